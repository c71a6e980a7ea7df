/*
 * Turns an account's settings into a playlist source. Callers asking for the interface get the
 * installed maker's result when there is one, otherwise the concrete service, built after its
 * inputs are logged with the password masked.
 */
#include "playlist_factory.h"

#include "core/log.h"

std::unique_ptr<XtreamService> PlaylistFactory::createService(const ServiceConfig &config)
{
    zlog(QStringLiteral("🏭 PlaylistFactory.createService:"));
    zlog(QStringLiteral("   - Tipo: %1").arg(config.type));
    zlog(QStringLiteral("   - URL: %1").arg(config.url));
    zlog(QStringLiteral("   - Usuário: %1").arg(config.username));
    zlog(QStringLiteral("   - Senha: %1").arg(maskPassword(config.password)));

    if (config.type.toLower() == QLatin1String("xtream")) {
        zlog(QStringLiteral("✅ Criando XtreamService"));
        return std::make_unique<XtreamService>(config.url, config.username, config.password);
    }
    throw AppException(QStringLiteral("Tipo de playlist não suportado: %1").arg(config.type));
}

namespace {
// Empty means no override, and an empty std::function tests false in createPlaylistService.
PlaylistFactory::Maker g_maker;
} // namespace

std::unique_ptr<IPlaylistService> PlaylistFactory::createPlaylistService(const ServiceConfig &config)
{
    if (g_maker)
        return g_maker(config);
    return createService(config);
}

PlaylistFactory::Override::Override(Maker maker) { g_maker = std::move(maker); }

// Empties the slot rather than putting back an earlier maker, so overrides do not nest.
PlaylistFactory::Override::~Override() { g_maker = {}; }
