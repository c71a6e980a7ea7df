#pragma once

#include "core/http_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

// Client of the service's management server: device registration, approval
// and connection checks. Every failure reaches the caller as an AppException
// with a Portuguese message; answers are returned as decoded, unchanged.
class ApiService {
public:
    using Json = nlohmann::ordered_json;

    // Used when .env has no API_BASE_URL (or could not be read).
    static constexpr const char *kDefaultBaseUrl = "https://gestao.zelmora.example";

    // Read anew for every request, exactly as written in .env.
    static QString baseUrl();
    static HttpHeaders getHeaders();

    static QCoro::Task<Json> registerDevice(QString macAddress, QString deviceName, QString deviceModel);
    static QCoro::Task<Json> checkApproval(QString macAddress, QString securityCode);
    static QCoro::Task<bool> testConnection();
    static QCoro::Task<void> debugEndpoints();

    // The approval answer as logged: the account password masked.
    static QString describeForLog(const Json &answer);
};
