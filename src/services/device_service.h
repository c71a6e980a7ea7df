#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The installation's identity and its enrolment record in the preferences
// store. Reads never fail (they fall back); writes log and raise again.
//
// The device record: device_id (text), device_db_id (integer),
// security_code (text), approved (boolean).
class DeviceService {
public:
    using Json = nlohmann::ordered_json;

    static QString getDeviceId();
    static QString getMacAddress();
    static QString getDeviceName();
    static QString getDeviceModel();
    static Json getDetailedDeviceInfo();

    static void saveDeviceData(const Json &record);
    static Json loadDeviceData();
    static bool isDeviceRegistered();
    static bool isDeviceApproved();
    static void updateApprovalStatus();
    static void clearSessionData();

    // Once, after a damaged store was recreated without the installation's
    // identity: the text the viewer is told. Empty otherwise.
    static QString takeDataNotice();
    // Why there is no store this run, as the viewer reads it ("Não foi
    // possível gravar em {folder}: {reason}"); empty while there is one.
    static QString storeProblem();

    // Prefix of the identity used when the store cannot give one: one
    // "TEMP-{ms}" identity for the whole run.
    static constexpr const char *kFallbackIdPrefix = "TEMP";
};

// The text form of a JSON value: a string as it is, numbers and booleans as
// their JSON text, null as the empty text.
QString jsonTextForm(const nlohmann::ordered_json &value);

// The text form of obj[key]; fallback when obj is no object or the key is absent or null.
QString jsonTextOf(const nlohmann::ordered_json &obj, const char *key, const QString &fallback = {});

// Whether obj[key] is the JSON value true (the text "true" is not).
bool jsonIsTrue(const nlohmann::ordered_json &obj, const char *key);

// The stored identity and security code of the device record, each empty when
// absent; throws AppException(missingMessage) when either is empty.
struct DeviceCredentials {
    QString deviceId;
    QString securityCode;
};
DeviceCredentials requireDeviceCredentials(const QString &missingMessage);
