#pragma once

#include "services/xtream_service.h"

#include <QString>

#include <memory>

// Creates the playlist source of an account. Only the type "xtream" (any
// letter case) is supported.
class PlaylistFactory {
public:
    struct ServiceConfig {
        QString type;
        QString url;
        QString username;
        QString password;
    };

    // Throws AppException "Tipo de playlist não suportado: {type}" for another
    // type, and the service's own failure for an unusable URL.
    static std::unique_ptr<XtreamService> createService(const ServiceConfig &config);
};
