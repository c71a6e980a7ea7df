#pragma once

#include "services/xtream_service.h"

#include <QString>

#include <functional>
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

    // The playlist source as the screens hold it: createService's, or what a
    // maker installed with Override gives (tests drive failures through a
    // fake source that a real server cannot produce).
    static std::unique_ptr<IPlaylistService> createPlaylistService(const ServiceConfig &config);

    using Maker = std::function<std::unique_ptr<IPlaylistService>(const ServiceConfig &)>;
    class Override {
    public:
        explicit Override(Maker maker);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;
    };
};
