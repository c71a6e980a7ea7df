/*
 * Picks a layout by the answer's shape (a direct list, lists grouped by season, or the answer
 * itself as one episode); when that gives nothing it searches the lists under nested objects, and
 * last the top-level lists. All these routes end in createEpisodeFromData, which asks m_urls for a
 * stream address first and gives nothing without one. Labels and numbers come from alternative
 * keys read in order. Failures are caught and logged near where they arise, so that a bad entry
 * need not cost the whole answer.
 */
#include "xtream_episodes.h"
#include "core/utf8_text.h"

#include "core/failure.h"
#include "core/log.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

using nlohmann::ordered_json;

namespace {

// Order is priority in these lists: firstUsable stops at the first key that gives a text. An item
// with both id and stream_id takes its id, so moving an entry changes the result for items that
// carry several of the keys.
const std::array<const char *, 5> kIdKeys = {"id", "episode_id", "stream_id", "movie_id", "video_id"};
const std::array<const char *, 6> kTitleKeys = {"title", "name", "episode_title", "episodename", "episode_name", "label"};
const std::array<const char *, 4> kSeasonKeys = {"season", "season_num", "season_number", "temporada"};
const std::array<const char *, 4> kEpisodeKeys = {"episode", "episode_num", "episode_number", "episodio"};
const std::array<const char *, 5> kPlotKeys = {"plot", "description", "overview", "sinopse", "desc"};
const std::array<const char *, 4> kDurationKeys = {"duration", "runtime", "length", "duracao"};

template <std::size_t N>
OptText firstUsable(const ordered_json &item, const std::array<const char *, N> &keys)
{
    for (const char *key : keys) {
        if (auto text = XtreamStreamUrls::usableText(item, key))
            return text;
    }
    return std::nullopt;
}

// The text of key when it is present and not null (an empty text counts).
OptText presentText(const ordered_json &item, const char *key)
{
    if (!item.is_object())
        return std::nullopt;
    const auto it = item.find(key);
    if (it == item.end())
        return std::nullopt;
    return jsonValueText(*it);
}

// Reads "season" alone, not the other names in kSeasonKeys. Only a missing or null value becomes
// 1; an empty text stays empty.
QString seasonOrOne(const ordered_json &item)
{
    return presentText(item, "season").value_or(QStringLiteral("1"));
}

QString episodeOrOne(const ordered_json &item)
{
    if (auto e = presentText(item, "episode"))
        return *e;
    return presentText(item, "episode_num").value_or(QStringLiteral("1"));
}

// Needs an object: key() throws on iterators over plain values, so createEpisodeFromData tests
// is_object before calling this.
QString keyList(const ordered_json &item)
{
    QStringList keys;
    for (auto it = item.begin(); it != item.end(); ++it)
        keys << utf8Text(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A decimal integer (optional sign, ASCII digits); 0 for anything else.
qint64 sortNumber(const OptText &text)
{
    if (!text || text->isEmpty())
        return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text->at(0) == QLatin1Char('+') || text->at(0) == QLatin1Char('-')) {
        negative = text->at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i == text->size())
        return 0;
    qint64 value = 0;
    for (; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. For 9223372036854775808
        // the last digit is 8 and the limit (max - 8) / 10 is one below the value so far, so the
        // result is 0; with a last digit of 7 the number still fits. The sign is applied at the
        // end, to a magnitude that can always be negated.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

// nowMs must hold a callable. An empty one throws only when an id has to be generated, and
// createEpisodeFromData turns that into a dropped episode rather than an error the caller sees.
XtreamEpisodes::XtreamEpisodes(XtreamStreamUrls urls, std::function<qint64()> nowMs)
    : m_urls(std::move(urls)), m_nowMs(std::move(nowMs))
{
}

std::vector<Episode> XtreamEpisodes::episodesFromAnswer(const ordered_json &data, const QString &seriesId) const
{
    // This call already includes the deep search, so an empty result means that every layout
    // failed, not just the first.
    std::vector<Episode> episodes = extractAllEpisodesFromSeasons(data);
    if (!episodes.empty()) {
        zlog(QStringLiteral("✅ %1 episódios encontrados para série %2").arg(episodes.size()).arg(seriesId));
        sortEpisodes(episodes);
        return episodes;
    }
    zlog(QStringLiteral("⚠️ Nenhum episódio encontrado na estrutura de temporadas"));
    return extractEpisodesFallback(data);
}

std::vector<Episode> XtreamEpisodes::extractAllEpisodesFromSeasons(const ordered_json &data) const
{
    std::vector<Episode> episodes;
    try {
        zlog(QStringLiteral("🔍 Analisando estrutura de temporadas..."));
        // For an answer that is not an object both iterators equal data.end(), so it falls through
        // to the last branch, where createEpisodeFromData refuses it.
        const auto episodesIt = data.is_object() ? data.find("episodes") : data.end();
        const auto seasonsIt = data.is_object() ? data.find("seasons") : data.end();

        // The shape alone picks the branch, whether or not it yields anything: an "episodes" list
        // without usable entries is followed by the deep search, not by a look at "seasons". An
        // "episodes" value that is an object does not match here.
        if (episodesIt != data.end() && episodesIt->is_array()) {
            zlog(QStringLiteral("📋 Estrutura: Lista direta de episódios"));
            const ordered_json &list = *episodesIt;
            for (std::size_t i = 0; i < list.size(); ++i) {
                try {
                    if (!list[i].is_object())
                        continue;
                    if (auto episode = createEpisodeFromData(list[i])) {
                        episodes.push_back(std::move(*episode));
                        if (episodes.size() <= 3)
                            zlog(QStringLiteral("   📺 Episódio %1: %2").arg(episodes.size()).arg(episodes.back().title));
                    }
                } catch (const std::exception &e) {
                    zlog(QStringLiteral("⚠️ Erro ao processar episódio %1: %2").arg(i).arg(m_urls.masked(failureText(e))));
                }
            }
            zlog(QStringLiteral("   📊 Total: %1 episódios em lista direta").arg(list.size()));
        } else if (seasonsIt != data.end() && seasonsIt->is_object()) {
            zlog(QStringLiteral("📚 Estrutura: Temporadas organizadas"));
            const ordered_json &seasons = *seasonsIt;
            zlog(QStringLiteral("📖 %1 temporadas encontradas").arg(seasons.size()));
            for (auto season = seasons.begin(); season != seasons.end(); ++season) {
                const QString key = utf8Text(season.key());
                zlog(QStringLiteral("   🎬 Temporada %1:").arg(key));
                const ordered_json &value = season.value();
                // A season may be an object with an "episodes" list or the list itself. Any other
                // form leaves the pointer null and the season is passed over.
                const ordered_json *list = nullptr;
                if (value.is_object()) {
                    const auto inner = value.find("episodes");
                    if (inner != value.end() && inner->is_array())
                        list = &*inner;
                } else if (value.is_array()) {
                    list = &value;
                }
                if (!list)
                    continue;
                int inSeason = 0;
                for (std::size_t i = 0; i < list->size(); ++i) {
                    try {
                        if (!(*list)[i].is_object())
                            continue;
                        // The answer is const, so the season goes into a copy. It replaces a
                        // season the item already has: an item saying 1 under the key "2" becomes
                        // season 2. This must happen before the episode is made, because the
                        // address lookup, the numbers and any generated title or id all read this
                        // item.
                        ordered_json item = (*list)[i];
                        item["season"] = season.key();
                        if (auto episode = createEpisodeFromData(item)) {
                            episodes.push_back(std::move(*episode));
                            if (++inSeason <= 2)
                                zlog(QStringLiteral("      📺 Episódio %1: %2").arg(inSeason).arg(episodes.back().title));
                        }
                    } catch (const std::exception &e) {
                        zlog(QStringLiteral("⚠️ Erro ao processar episódio %1 da temporada %2: %3")
                                 .arg(i)
                                 .arg(key, m_urls.masked(failureText(e))));
                    }
                }
            }
        } else {
            zlog(QStringLiteral("🔍 Estrutura: Campos diretos (episódio único)"));
            if (auto episode = createEpisodeFromData(data))
                episodes.push_back(std::move(*episode));
        }

        // Reached from all three branches, so it also covers a list or seasons that held nothing
        // playable.
        if (episodes.empty()) {
            zlog(QStringLiteral("🔍 Estrutura: Buscando episódios em campos alternativos..."));
            std::vector<Episode> deep = findEpisodesInDeepStructure(data);
            std::move(deep.begin(), deep.end(), std::back_inserter(episodes));
        }
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao extrair episódios das temporadas: %1").arg(m_urls.masked(failureText(e))));
    }
    return episodes;
}

// No try is needed around each element, because createEpisodeFromData reports its own failures as
// an empty result. Nothing is removed from out, so repeated calls gather several lists into one.
void XtreamEpisodes::addFromList(const ordered_json &list, std::vector<Episode> &out) const
{
    for (const auto &element : list) {
        if (!element.is_object())
            continue;
        if (auto episode = createEpisodeFromData(element))
            out.push_back(std::move(*episode));
    }
}

// Only the elements of arrays are tried as episodes; objects met on the way are just searched. The
// elements themselves are not searched further. For {"a": {"b": [x]}, "c": [y]} the result is x,
// then y.
std::vector<Episode> XtreamEpisodes::findEpisodesInDeepStructure(const ordered_json &data) const
{
    std::vector<Episode> episodes;
    if (!data.is_object())
        return episodes;
    try {
        // Depth first in document order; an explicit stack, so that a deeply
        // nested answer cannot exhaust the call stack.
        struct Frame {
            const ordered_json *object;
            ordered_json::const_iterator next;
        };
        std::vector<Frame> stack{{&data, data.cbegin()}};
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.next == top.object->cend()) {
                stack.pop_back();
                continue;
            }
            const ordered_json &value = *top.next;
            // Advanced before the push, for two reasons: the push may move the frames and leave
            // top dangling, and the parent must resume at its next member once the nested object
            // is done. value refers to the answer itself, so it stays valid.
            ++top.next;
            if (value.is_array())
                addFromList(value, episodes);
            else if (value.is_object())
                stack.push_back({&value, value.cbegin()}); // top is not used after this
        }
    } catch (const std::exception &e) {
        zlog(QStringLiteral("⚠️ Erro na busca profunda por episódios: %1").arg(m_urls.masked(failureText(e))));
    }
    if (!episodes.empty())
        zlog(QStringLiteral("   🔍 Encontrados %1 episódios em estrutura profunda").arg(episodes.size()));
    return episodes;
}

// Looks at the answer's own members only and does not descend. The episodes keep document order.
std::vector<Episode> XtreamEpisodes::extractEpisodesFallback(const ordered_json &data) const
{
    zlog(QStringLiteral("🔄 Usando fallback para extrair episódios..."));
    std::vector<Episode> episodes;
    try {
        if (data.is_object()) {
            for (const auto &value : data) {
                if (value.is_array() && !value.empty())
                    addFromList(value, episodes);
            }
        }
        zlog(QStringLiteral("🔧 %1 episódios encontrados via fallback").arg(episodes.size()));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro no fallback: %1").arg(m_urls.masked(failureText(e))));
    }
    return episodes;
}

std::optional<Episode> XtreamEpisodes::createEpisodeFromData(const ordered_json &item) const
{
    try {
        zlog(QStringLiteral("🔍 Criando episódio a partir dos dados..."));
        if (!item.is_object())
            return std::nullopt;
        zlog(QStringLiteral("   🔑 Chaves: ") + m_urls.masked(keyList(item)));
        // Settled before the other fields, as an object without an address is no episode whatever
        // else it holds. The episode keeps the address as it came; only the log gets the masked
        // form.
        const auto url = m_urls.extractOrGenerateStreamUrl(item);
        if (!url || url->isEmpty()) {
            zlog(QStringLiteral("❌ EPISÓDIO IGNORADO: Sem URL de stream válido"));
            return std::nullopt;
        }
        OptText id = extractEpisodeId(item);
        const QString title = extractEpisodeTitle(item);
        const SeasonAndEpisode numbers = extractSeasonAndEpisode(item);
        const OptText plot = extractPlot(item);
        const OptText duration = extractDuration(item);
        // Generated only when none of kIdKeys gave a text, so an id from the server always wins
        // and stays the same between calls, while a generated one carries the current time.
        if (!id)
            id = generateEpisodeId(item);
        Episode episode{*id, title, *url, plot, duration, numbers.season, numbers.episode};
        zlog(QStringLiteral("✅ Episódio criado: %1").arg(title));
        zlog(QStringLiteral("   🔗 URL: %1").arg(m_urls.masked(*url)));
        return episode;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao criar episódio: %1").arg(m_urls.masked(failureText(e))));
        return std::nullopt;
    }
}

OptText XtreamEpisodes::extractEpisodeId(const ordered_json &item)
{
    return firstUsable(item, kIdKeys);
}

// Reads only "title", so an item named under another key gets the word episode: with season 2, no
// episode number and a clock at 1000 the id is episode_S2E1_1000. The four texts go into one arg
// call, which fills all places at once; chained calls would take a "%2" inside a title for a
// placeholder.
QString XtreamEpisodes::generateEpisodeId(const ordered_json &item) const
{
    const QString title = presentText(item, "title").value_or(QStringLiteral("episode"));
    return QStringLiteral("%1_S%2E%3_%4")
        .arg(title, seasonOrOne(item), episodeOrOne(item), QString::number(m_nowMs()));
}

QString XtreamEpisodes::extractEpisodeTitle(const ordered_json &item)
{
    if (auto title = firstUsable(item, kTitleKeys))
        return *title;
    return QStringLiteral("Episódio S%1E%2").arg(seasonOrOne(item), episodeOrOne(item));
}

// A missing number stays empty here, while the generated title shows it as 1. An item with neither
// number can thus be titled S1E1 and still sort as 0.
XtreamEpisodes::SeasonAndEpisode XtreamEpisodes::extractSeasonAndEpisode(const ordered_json &item)
{
    return {firstUsable(item, kSeasonKeys), firstUsable(item, kEpisodeKeys)};
}

OptText XtreamEpisodes::extractPlot(const ordered_json &item)
{
    if (auto plot = firstUsable(item, kPlotKeys))
        return plot;
    if (item.is_object()) {
        const auto info = item.find("info");
        if (info != item.end() && info->is_object())
            return firstUsable(*info, kPlotKeys);
    }
    return std::nullopt;
}

OptText XtreamEpisodes::extractDuration(const ordered_json &item)
{
    return firstUsable(item, kDurationKeys);
}

// Compares numbers, not texts, so episode 10 follows episode 9. The sort is stable: episodes with
// equal numbers, including those whose numbers are missing or unreadable, keep the order of the
// answer.
void XtreamEpisodes::sortEpisodes(std::vector<Episode> &episodes)
{
    std::stable_sort(episodes.begin(), episodes.end(), [](const Episode &a, const Episode &b) {
        const qint64 sa = sortNumber(a.season), sb = sortNumber(b.season);
        if (sa != sb)
            return sa < sb;
        return sortNumber(a.episode) < sortNumber(b.episode);
    });
}
