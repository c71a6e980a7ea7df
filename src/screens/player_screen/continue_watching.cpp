// Continue watching: the entries playback writes under
// "continue_watching_{type}", newest first, and their content records.

#include "player_screen_state.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_json.h"

#include <algorithm>

using namespace content;

namespace {

using Json = nlohmann::ordered_json;

qint64 timestampOf(const Json &entry)
{
    const auto it = entry.find("timestamp");
    if (it == entry.end())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number())
        return qint64(it->get<double>());
    return 0;
}

} // namespace

ContinueWatchingUnit::ContinueWatchingUnit(PlayerScreenState &owner) : m_owner(owner)
{
    for (const QString &type : typeKeys())
        m_continueWatching[type];
}

void ContinueWatchingUnit::loadAllContinueWatching()
{
    for (const QString &type : typeKeys())
        loadContinueWatchingForType(type);
}

void ContinueWatchingUnit::loadContinueWatchingForType(const QString &type)
{
    const QString key = QStringLiteral("continue_watching_") + type;
    QStringList texts;
    try {
        texts = readStoredTextList(m_owner.prefs(), key);
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao carregar continuar assistindo (%1): %2").arg(type, failureText(e)));
        return;
    }
    std::vector<ContentRecord> entries;
    for (const QString &text : texts) {
        try {
            Json entry = xtream::parseStrict(text);
            if (!entry.is_object())
                throw JsonTypeError(QStringLiteral("not a JSON object: %1").arg(text));
            entries.push_back(std::move(entry));
        } catch (const std::exception &e) {
            zlog(QStringLiteral("❌ Erro ao decodificar item de continuar assistindo: %1").arg(failureText(e)));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Json &a, const Json &b) { return timestampOf(a) > timestampOf(b); });
    m_continueWatching[type] = std::move(entries);
    m_lists.erase(type);
    zlog(QStringLiteral("⏱️ %1 itens para continuar (%2)").arg(m_continueWatching[type].size()).arg(type));
    m_owner.update();
}

ContentRecord ContinueWatchingUnit::createContentFromContinue(const ContentRecord &entry) const
{
    const auto text = [&](const char *key) { return recordText(entry, key); };
    const QString id = text("contentId").value_or(QString());
    const QString cover = text("cover").value_or(QString());
    const QString type = text("contentType").value_or(QString());
    const QString progress = text("progressText").value_or(QStringLiteral("Novo"));
    const QString description = text("contentDescription").value_or(QString());
    const bool hasProgress = recordFlag(entry, "hasProgress");
    const ContentItem asItem = entry;
    const bool isFavorite = m_owner.favorites().isFavorite(&asItem);

    if (!recordFlag(entry, "isEpisode")) {
        const QString shown = hasProgress ? QStringLiteral("⏱️ %1 • %2").arg(progress, description)
                                          : QStringLiteral("▶️ Novo • %1").arg(description);
        return createGenericContent(id, text("contentName").value_or(QString()), shown, cover, type, isFavorite);
    }

    const QString name = text("seriesName").value_or(text("contentName").value_or(QString()));
    const QString title = text("episodeTitle").value_or(QStringLiteral("Episódio"));
    const QString season = text("season").value_or(QStringLiteral("1"));
    const QString number = text("episodeNumber").value_or(QStringLiteral("1"));
    const QString shown = hasProgress ? QStringLiteral("▶️ %1 • Temp %2 • %3").arg(title, season, progress)
                                      : QStringLiteral("▶️ %1 • Temp %2 • Ep %3").arg(title, season, number);
    Json info = Json::object();
    info["episodeTitle"] = title.toStdString();
    info["season"] = season.toStdString();
    info["episodeNumber"] = number.toStdString();
    const auto saved = entry.find("savedPosition");
    info["savedPosition"] = saved != entry.end() && saved->is_number() ? *saved : Json(0);
    return createGenericContent(id, name, shown, cover, type, isFavorite,
                                EpisodeOptions(true, text("seriesId"), std::move(info)));
}

ContentListPtr ContinueWatchingUnit::listFor(const QString &type) const
{
    auto &cached = m_lists[type];
    if (!cached)
        cached = buildRecordList(m_continueWatching, type,
                                 [this](const ContentRecord &e) { return createContentFromContinue(e); });
    return cached;
}

size_t ContinueWatchingUnit::count(const QString &type) const
{
    const auto it = m_continueWatching.find(type);
    return it == m_continueWatching.end() ? 0 : it->second.size();
}
