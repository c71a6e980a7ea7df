/*
 * Keeps the device's identity and its registration record in the preferences store, and turns
 * loosely typed JSON into text or strict booleans for that work. The unique ID is made once and
 * outlives a cleared session, while the registration record is written by saveDeviceData, read
 * back by loadDeviceData and removed by clearSessionData. Readers log a store failure and fall
 * back to a temporary ID, an empty object or false; the writers log it and rethrow, so their
 * callers know that nothing can be assumed saved. Approval lives under two keys that are written
 * together and read as either-or.
 */
#include "device_service.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <QMutex>
#include <QSysInfo>

namespace {

// This key is the one clearSessionData keeps. It is separate from device_id below, which belongs
// to the registration record and goes with it.
const QString kUniqueId = QStringLiteral("device_unique_id");
const QString kDeviceId = QStringLiteral("device_id");
const QString kDbId = QStringLiteral("device_db_id");
const QString kCode = QStringLiteral("security_code");
// Approval is stored twice. Readers accept either flag, so a writer has to set both: clearing just
// one would leave the device approved.
const QString kApproved = QStringLiteral("approved");
const QString kIsApproved = QStringLiteral("is_approved");

// Typed reads for the record: absent gives the default, a wrong type fails.
template <typename T>
T readOr(const StoreValue<T> &v, T fallback, const QString &key)
{
    // The throw separates damaged data from data never written. The callers catch it, so one bad
    // entry makes loadDeviceData return an empty object and isDeviceRegistered return false.
    if (v.wrongType())
        throw StoreError(QStringLiteral("wrong type stored under %1").arg(key));
    return v.ok() ? v.value : fallback;
}

qint64 nowMs() { return Clock::instance().nowMs(); }

// The identity used while the store cannot give one: made once per run, so
// every call (and the registration) names the same device.
QString temporaryIdentity()
{
    static QMutex mutex;
    static QString id;
    // The lock covers both the test and the assignment; without it two threads could each make an
    // ID at different milliseconds and report different devices. The ID is not stored, so it lasts
    // until the process ends.
    QMutexLocker lock(&mutex);
    if (id.isEmpty())
        id = QStringLiteral("%1-%2").arg(QLatin1String(DeviceService::kFallbackIdPrefix)).arg(nowMs());
    return id;
}

// The device information service of the desktop build: its answer is not
// used beyond the operating system's name and version.
struct DeviceInfo {
    QString platform;
    QString platformVersion;
};

DeviceInfo queryDeviceInfo()
{
#ifdef Q_OS_WIN
    // The name is fixed here because QSysInfo::kernelType() reports "winnt" on Windows. Elsewhere
    // the kernel name is used, for example "linux".
    return {QStringLiteral("windows"), QSysInfo::productVersion()};
#else
    return {QSysInfo::kernelType().toLower(), QSysInfo::productVersion()};
#endif
}

} // namespace

QString jsonTextForm(const nlohmann::ordered_json &value)
{
    // Text is unwrapped first because dump() would keep its quotes: the string "42" and the number
    // 42 both give 42. Null gives an empty string, true gives "true", and objects or arrays give
    // their JSON.
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString jsonTextOf(const nlohmann::ordered_json &obj, const char *key, const QString &fallback)
{
    // The order matters: on a const object, operator[] requires the key to exist, so contains has
    // to be asked first. A null value counts as absent, but an empty string is returned as it is.
    if (!obj.is_object() || !obj.contains(key) || obj[key].is_null())
        return fallback;
    return jsonTextForm(obj[key]);
}

bool jsonIsTrue(const nlohmann::ordered_json &obj, const char *key)
{
    // Strict on purpose of type: 1 and "true" are false here, and so is a missing key or a value
    // that is no object.
    return obj.is_object() && obj.contains(key) && obj[key] == true;
}

DeviceCredentials requireDeviceCredentials(const QString &missingMessage)
{
    const auto record = DeviceService::loadDeviceData();
    DeviceCredentials c{jsonTextOf(record, "device_id"), jsonTextOf(record, "security_code")};
    // Being present is not enough, since loadDeviceData fills in an empty string for an entry
    // never saved. The caller supplies the message, which becomes the user's error text.
    if (c.deviceId.isEmpty() || c.securityCode.isEmpty())
        throw AppException(missingMessage);
    return c;
}

// Returns the stored ID if there is a usable one, otherwise makes and stores a new one, such as
// UNK-1700000000000 for that clock value. Later calls then find it in the store.
QString DeviceService::getDeviceId()
{
    try {
        auto &store = PreferencesStore::instance();
        const auto stored = store.getString(kUniqueId);
        if (stored.ok() && !stored.value.isEmpty()) {
            zlog(QStringLiteral("🆔 ID único do dispositivo: %1").arg(stored.value));
            return stored.value;
        }
        queryDeviceInfo();
        const QString id = QStringLiteral("UNK-%1").arg(nowMs());
        // The new ID is returned only after it has been stored. If storing throws, the handler
        // gives the temporary identity instead, which stays the same for repeated calls in this
        // run.
        store.setString(kUniqueId, id);
        zlog(QStringLiteral("🆔 Novo ID único gerado: %1").arg(id));
        return id;
    } catch (const std::exception &e) {
        const QString fallback = temporaryIdentity();
        zlog(QStringLiteral("❌ Erro ao obter ID do dispositivo: %1 - usando %2").arg(failureText(e), fallback));
        return fallback;
    }
}

// No network hardware is queried: the value sent and logged as the MAC address is the ID from
// getDeviceId, so it has the form of that ID and not of six hex pairs.
QString DeviceService::getMacAddress()
{
    zlog(QStringLiteral("🔍 Tentando obter endereço MAC..."));
    zlog(QStringLiteral("⚠️ Endereço MAC indisponível - usando ID do dispositivo"));
    return getDeviceId();
}

QString DeviceService::getDeviceName()
{
    try {
        queryDeviceInfo();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao obter nome do dispositivo: %1").arg(failureText(e)));
    }
    // The same text is returned whether or not the query succeeded, so callers cannot tell the two
    // apart.
    return QStringLiteral("Unknown Device");
}

QString DeviceService::getDeviceModel()
{
    try {
        queryDeviceInfo();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao obter modelo do dispositivo: %1").arg(failureText(e)));
    }
    return QStringLiteral("Unknown Model");
}

DeviceService::Json DeviceService::getDetailedDeviceInfo()
{
    try {
        const DeviceInfo info = queryDeviceInfo();
        Json d = Json::object();
        d["mac_address"] = getMacAddress().toStdString();
        d["device_name"] = getDeviceName().toStdString();
        d["device_model"] = getDeviceModel().toStdString();
        d["platform"] = info.platform.toStdString();
        d["platform_version"] = info.platformVersion.toStdString();
        d["timestamp"] = nowMs();
        return d;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao obter informações do dispositivo: %1").arg(failureText(e)));
        // The object is built afresh, so no half-filled fields remain. It carries error in place
        // of platform and platform_version; the three getters can be called again because they
        // handle their own store failures.
        Json d = Json::object();
        d["mac_address"] = getMacAddress().toStdString();
        d["device_name"] = getDeviceName().toStdString();
        d["device_model"] = getDeviceModel().toStdString();
        d["error"] = failureText(e).toStdString();
        d["timestamp"] = nowMs();
        return d;
    }
}

// A partial update: a key that is absent or null leaves the stored value alone. Saving only
// {"approved": true} keeps the device ID and security code already there.
void DeviceService::saveDeviceData(const Json &record)
{
    try {
        auto &store = PreferencesStore::instance();
        auto present = [&](const char *key) { return record.is_object() && record.contains(key) && !record[key].is_null(); };

        // Parse first, so that a bad number leaves the stored record untouched.
        std::optional<qint64> dbId;
        if (present("device_db_id")) {
            // The server may send the number or its text: 42 and "42" both give 42. Text such as
            // "4.5", "abc" or a value beyond 64 bits clears ok and is refused.
            const QString text = jsonTextForm(record["device_db_id"]);
            bool ok = false;
            const qint64 n = text.toLongLong(&ok, 10);
            if (!ok)
                throw AppException(QStringLiteral("device_db_id inválido: %1").arg(text));
            dbId = n;
        }
        // One transaction: a killed process keeps the whole record or the one before.
        store.transaction([&] {
            if (present("device_id"))
                store.setString(kDeviceId, jsonTextForm(record["device_id"]));
            if (dbId)
                store.setInt(kDbId, *dbId);
            if (present("security_code"))
                store.setString(kCode, jsonTextForm(record["security_code"]));
            if (present("approved")) {
                // Anything but a boolean is stored as false, so "approved": "true" withdraws the
                // approval, whereas leaving the key out keeps it.
                const bool approved = record["approved"].is_boolean() && record["approved"].get<bool>();
                store.setBool(kApproved, approved);
                store.setBool(kIsApproved, approved);
            }
        });
        // The record is read again so that the log shows what the store now holds. loadDeviceData
        // may return an empty object, hence the defaults given to value().
        const Json saved = loadDeviceData();
        zlog(QStringLiteral("💾 Dados do dispositivo salvos: device_id=%1, device_db_id=%2, security_code=%3, approved=%4")
                 .arg(jsonTextForm(saved.value("device_id", Json(""))), jsonTextForm(saved.value("device_db_id", Json(0))),
                      jsonTextForm(saved.value("security_code", Json(""))),
                      jsonTextForm(saved.value("approved", Json(false)))));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao salvar dados do dispositivo: %1").arg(failureText(e)));
        throw;
    }
}

// A readable store gives all four keys, with "", 0, "" and false for entries never written. A
// failure gives an object without keys, so use lookups that tolerate a missing key.
DeviceService::Json DeviceService::loadDeviceData()
{
    try {
        auto &store = PreferencesStore::instance();
        Json record = Json::object();
        record["device_id"] = readOr(store.getString(kDeviceId), QString(), kDeviceId).toStdString();
        // The type is spelled out because the literal 0 is an int, which would conflict with the
        // qint64 deduced from getInt.
        record["device_db_id"] = readOr<qint64>(store.getInt(kDbId), 0, kDbId);
        record["security_code"] = readOr(store.getString(kCode), QString(), kCode).toStdString();
        record["approved"] = readOr(store.getBool(kApproved), false, kApproved)
            || readOr(store.getBool(kIsApproved), false, kIsApproved);
        return record;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao carregar dados do dispositivo: %1").arg(failureText(e)));
        return Json::object();
    }
}

bool DeviceService::isDeviceRegistered()
{
    try {
        auto &store = PreferencesStore::instance();
        const QString id = readOr(store.getString(kDeviceId), QString(), kDeviceId);
        const qint64 dbId = readOr<qint64>(store.getInt(kDbId), 0, kDbId);
        const QString code = readOr(store.getString(kCode), QString(), kCode);
        // All three parts are needed. An ID and a code with the default number 0 still mean
        // unregistered; approval plays no part here.
        const bool registered = !id.isEmpty() && dbId > 0 && !code.isEmpty();
        zlog(QStringLiteral("📋 Dispositivo registrado: %1").arg(registered ? QStringLiteral("true") : QStringLiteral("false")));
        return registered;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao verificar registro: %1").arg(failureText(e)));
        return false;
    }
}

bool DeviceService::isDeviceApproved()
{
    try {
        auto &store = PreferencesStore::instance();
        // The second flag is read only when the first is false, so a wrong type under it goes
        // unnoticed while the first is true.
        const bool approved = readOr(store.getBool(kApproved), false, kApproved)
            || readOr(store.getBool(kIsApproved), false, kIsApproved);
        zlog(QStringLiteral("📋 Dispositivo aprovado: %1").arg(approved ? QStringLiteral("true") : QStringLiteral("false")));
        return approved;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao verificar aprovação: %1").arg(failureText(e)));
        return false;
    }
}

void DeviceService::updateApprovalStatus()
{
    try {
        auto &store = PreferencesStore::instance();
        // Both flags change in one transaction, so a failure between the two writes does not leave
        // them disagreeing.
        store.transaction([&] {
            store.setBool(kApproved, true);
            store.setBool(kIsApproved, true);
        });
        zlog(QStringLiteral("✅ Status de aprovação atualizado"));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao atualizar status de aprovação: %1").arg(failureText(e)));
        throw;
    }
}

// Afterwards isDeviceRegistered and isDeviceApproved give false, while getDeviceId still returns
// the same stored ID, so a new registration names the same device.
void DeviceService::clearSessionData()
{
    try {
        auto &store = PreferencesStore::instance();
        // One statement: the identity survives even a crash half-way.
        store.clearExcept({kUniqueId});
        zlog(QStringLiteral("🧹 Dados da sessão removidos"));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao limpar dados da sessão: %1").arg(failureText(e)));
        throw;
    }
}

QString DeviceService::takeDataNotice()
{
    try {
        auto &store = PreferencesStore::instance();
        const auto &recovery = store.recovery();
        // The claim is tested last, so it is made only when a recovery took place and the unique
        // ID was not among the recovered keys. In other cases the result is empty and there is
        // nothing to show.
        if (!recovery || recovery->recoveredKeys.contains(kUniqueId) || !store.claimRecoveryNotice())
            return {};
        zlog(QStringLiteral("⚠️ Identidade do dispositivo perdida com os dados danificados - cópia em %1").arg(recovery->damagedCopy));
        return QStringLiteral("Os dados locais estavam danificados e foram recriados.");
    } catch (const std::exception &) {
        return {};
    }
}

QString DeviceService::storeProblem()
{
    try {
        // Obtaining the instance is itself the test: if that throws, the store's own message is
        // returned. An empty string means there is no problem to report.
        PreferencesStore::instance();
        return {};
    } catch (const std::exception &) {
        return PreferencesStore::unavailableMessage();
    }
}
