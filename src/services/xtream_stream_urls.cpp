/*
 * Turns an account's origin and credentials, or the fields of a JSON episode object, into playable
 * addresses. The constructors fix the origin, and the generate methods append a kind, both
 * credentials and an id to it. For an episode object, extractOrGenerateStreamUrl scans its values
 * in three passes, from complete addresses through ids to media paths, and the first hit ends the
 * search. The static predicates decide which texts count as complete, doubled or numeric, and both
 * generateSeriesStreamUrl and the scan depend on them. After construction no method changes the
 * object, so calls need no particular order.
 */
#include "xtream_stream_urls.h"
#include "core/utf8_text.h"

#include "core/log.h"
#include "services/xtream_service.h" // XtreamAccount

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <array>

using nlohmann::ordered_json;

namespace {

// Any of these, anywhere in an http(s) text, makes isValidCompleteUrl accept it. The comparison is
// case-sensitive.
const std::array<const char *, 4> kMediaExtensions = {".mp4", ".mkv", ".m3u8", ".ts"};
// Extensions that make a path from the data worth building into an address.
const std::array<const char *, 3> kPathExtensions = {".mp4", ".mkv", ".ts"};
// The array order is the priority: with both "id" and "stream_id" usable, "id" is tried first.
const std::array<const char *, 6> kIdKeys = {"id", "episode_id", "stream_id", "movie_id", "video_id", "streamId"};
const std::array<const char *, 9> kAddressKeys = {"direct_source", "url",         "stream_url", "video_url", "movie_url",
                                                  "link",          "stream_link", "source",     "file"};
const std::array<const char *, 5> kDebugKeys = {"id", "episode_id", "stream_id", "direct_source", "url"};

template <std::size_t N>
bool containsAny(const QString &text, const std::array<const char *, N> &needles)
{
    for (const char *n : needles) {
        if (text.contains(QLatin1String(n)))
            return true;
    }
    return false;
}

// Percent-encodes everything but the unreserved characters.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The digits after the last "/" when the text ends in "/" and digits.
std::optional<QString> trailingDigits(const QString &text)
{
    // \z matches only at the very end, whereas $ would also match before a final line break.
    // "/series/u/p/55" gives "55"; "/series/u/p/55.mp4" gives nothing.
    static const QRegularExpression re(QStringLiteral("/(\\d+)\\z"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("sim") : QStringLiteral("não");
}

QString keyList(const ordered_json &item)
{
    QStringList keys;
    if (item.is_object()) {
        for (auto it = item.begin(); it != item.end(); ++it)
            keys << utf8Text(it.key());
    }
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

XtreamStreamUrls::XtreamStreamUrls(const QString &baseUrl, const QString &username, const QString &password)
    : m_username(username), m_password(password)
{
    const QUrl url(baseUrl);
    const QString scheme = url.scheme().toLower();
    // FullyEncoded yields the ASCII form of an international host name, which can go into an
    // address as it is.
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
    // QUrl::port() returns -1 when no port is written, which leads to the scheme's default below.
    int port = url.port();
    if (port <= 0)
        port = scheme == QLatin1String("https") ? 443 : 80;
    m_origin = scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

// The same origin as XtreamAccount::serverRoot(), from the account's fields
// alone, so that this unit links without the service's network code.
XtreamStreamUrls::XtreamStreamUrls(const XtreamAccount &account)
    : m_origin(account.scheme + QStringLiteral("://") + account.host + QLatin1Char(':') + QString::number(account.port)),
      m_username(account.username), m_password(account.password)
{
}

// Passes the user name to maskSecrets along with the password. Log lines that carry an address or
// a value from the data go through here.
QString XtreamStreamUrls::masked(const QString &text) const
{
    return maskSecrets(text, m_password, m_username);
}

// With user "a b", password "p/q" and id "7", kind "movie" gives "{origin}/movie/a%20b/p%2Fq/7".
// Encoding each part separately keeps a slash inside a credential from adding a path segment.
QString XtreamStreamUrls::accountAddress(const QString &kind, const QString &id) const
{
    return m_origin + QLatin1Char('/') + kind + QLatin1Char('/') + pathSegment(m_username) + QLatin1Char('/')
         + pathSegment(m_password) + QLatin1Char('/') + pathSegment(id);
}

QString XtreamStreamUrls::generateLiveStreamUrl(const QString &streamId) const
{
    const QString url = accountAddress(QStringLiteral("live"), streamId);
    zlog(QStringLiteral("🔗 URL Live Stream: ") + masked(url));
    return url;
}

QString XtreamStreamUrls::generateMovieStreamUrl(const QString &streamId) const
{
    const QString url = accountAddress(QStringLiteral("movie"), streamId);
    zlog(QStringLiteral("🔗 URL Movie Stream: ") + masked(url));
    return url;
}

// Accepts a bare number, a complete address, a doubled address or a series address ending in a
// number. The tests run from the most complete form to the least, so an address that is already
// playable is never rebuilt.
QString XtreamStreamUrls::generateSeriesStreamUrl(const QString &episodeId) const
{
    zlog(QStringLiteral("🔗 generateSeriesStreamUrl chamado com episodeId: ") + masked(episodeId));
    if (isValidCompleteUrl(episodeId))
        return episodeId;
    // If the part after the last scheme is still not complete, control falls through and the
    // original text is tried for trailing digits.
    if (isDuplicatedUrl(episodeId)) {
        const QString clean = extractCleanUrl(episodeId);
        if (isValidCompleteUrl(clean))
            return clean;
    }
    QString id = episodeId;
    if (episodeId.contains(QLatin1String("http")) && episodeId.contains(QLatin1String("/series/"))) {
        const auto digits = trailingDigits(episodeId);
        if (!digits) {
            zlog(QStringLiteral("   ⚠️ Não foi possível extrair ID da URL, usando URL original"));
            return episodeId;
        }
        id = *digits;
    }
    // Also catches the empty text, which would otherwise give an address without an id.
    if (!isAllDigits(id)) {
        zlog(QStringLiteral("   ❌ cleanEpisodeId não é um número válido: ") + masked(id));
        return episodeId;
    }
    const QString url = accountAddress(QStringLiteral("series"), id);
    zlog(QStringLiteral("   🔗 URL final gerado: ") + masked(url));
    return url;
}

// Removes a single leading slash so that "/a.mkv" and "a.mkv" give the same address. The path is
// not percent-encoded here.
QString XtreamStreamUrls::buildFullUrl(const QString &path) const
{
    const QString rest = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return m_origin + QLatin1Char('/') + rest;
}

bool XtreamStreamUrls::isDuplicatedUrl(const QString &text)
{
    // Matches of https?:// never overlap, so counting both spellings is exact.
    const qsizetype starts = text.count(QLatin1String("http://")) + text.count(QLatin1String("https://"));
    return starts > 1;
}

// Complete means one lower-case http(s) scheme at the start, plus either an all-numeric series
// path or a known media extension.
bool XtreamStreamUrls::isValidCompleteUrl(const QString &text)
{
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        return false;
    if (isDuplicatedUrl(text))
        return false;
    static const QRegularExpression numericSeries(
        QRegularExpression::anchoredPattern(QStringLiteral("https?://[^/]+/series/\\d+/\\d+/\\d+")));
    if (numericSeries.match(text).hasMatch())
        return true;
    return containsAny(text, kMediaExtensions);
}

QString XtreamStreamUrls::extractCleanUrl(const QString &text) const
{
    zlog(QStringLiteral("   🔧 Tentando limpar URL duplicada: ") + masked(text));
    // lastIndexOf gives -1 for an absent spelling, so the maximum is the later start, or -1 when
    // neither occurs and the text is returned whole.
    const qsizetype start = std::max(text.lastIndexOf(QLatin1String("http://")), text.lastIndexOf(QLatin1String("https://")));
    const QString clean = start < 0 ? text : text.mid(start);
    zlog(QStringLiteral("   ✅ URL limpa: ") + masked(clean));
    return clean;
}

std::optional<QString> XtreamStreamUrls::usableText(const ordered_json &item, const char *key)
{
    if (!item.is_object())
        return std::nullopt;
    const auto it = item.find(key);
    if (it == item.end())
        return std::nullopt;
    auto text = jsonValueText(*it);
    if (!text || text->isEmpty() || *text == QLatin1String("null"))
        return std::nullopt;
    return text;
}

// Compares against '0' to '9' directly, so digits of other scripts are refused, which
// QChar::isDigit() would accept.
bool XtreamStreamUrls::isAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Only writes log lines; the search result does not depend on it.
void XtreamStreamUrls::debugUrlGeneration(const ordered_json &item) const
{
    if (!item.is_object())
        return;
    zlog(QStringLiteral("   🐛 Diagnóstico de URL:"));
    for (const char *key : kDebugKeys) {
        const auto it = item.find(key);
        if (it == item.end())
            continue;
        const QString value = jsonValueText(*it).value_or(QStringLiteral("null"));
        zlog(QStringLiteral("      %1: %2 (só dígitos: %3, contém http: %4, URL completa: %5, URL duplicada: %6)")
                 .arg(QLatin1String(key), masked(value), yesNo(isAllDigits(value)),
                      yesNo(value.contains(QLatin1String("http"))), yesNo(isValidCompleteUrl(value)),
                      yesNo(isDuplicatedUrl(value))));
    }
    for (auto it = item.begin(); it != item.end(); ++it) {
        const auto value = jsonValueText(it.value());
        if (!value || !value->contains(QLatin1String("/series/")))
            continue;
        const QString shown = value->size() > 100 ? value->left(100) + QStringLiteral("...") : *value;
        zlog(QStringLiteral("      /series/ em %1: %2").arg(utf8Text(it.key()), masked(shown)));
    }
}

// The order of the passes matters: an address supplied under any key wins over one generated from
// an id, even if the id comes first in the object.
std::optional<QString> XtreamStreamUrls::extractOrGenerateStreamUrl(const ordered_json &item) const
{
    zlog(QStringLiteral("🔍 Buscando URL de stream nos dados..."));
    zlog(QStringLiteral("   🔑 Chaves: ") + keyList(item));
    if (!item.is_object()) {
        zlog(QStringLiteral("❌ Nenhum URL válido encontrado ou gerado"));
        return std::nullopt;
    }
    debugUrlGeneration(item);

    auto found = [this](const QString &key, const QString &url) {
        zlog(QStringLiteral("   ✅ URL de stream obtido de '%1': %2").arg(key, masked(url)));
        return std::optional<QString>(url);
    };

    // Every value, in the item's own order: a complete address, or two
    // addresses written one after the other of which the last is complete.
    for (auto it = item.begin(); it != item.end(); ++it) {
        const QString key = utf8Text(it.key());
        const auto value = jsonValueText(it.value());
        if (!value || value->isEmpty() || *value == QLatin1String("null"))
            continue;
        if (isValidCompleteUrl(*value))
            return found(key, *value);
        if (isDuplicatedUrl(*value)) {
            const QString clean = extractCleanUrl(*value);
            if (isValidCompleteUrl(clean))
                return found(key, clean);
        }
    }

    // An id: the series address of its number.
    for (const char *key : kIdKeys) {
        const auto value = usableText(item, key);
        if (!value)
            continue;
        if (isValidCompleteUrl(*value))
            return found(QLatin1String(key), *value);
        if (isAllDigits(*value))
            return found(QLatin1String(key), generateSeriesStreamUrl(*value));
        // Without trailing digits the next key is tried, whereas generateSeriesStreamUrl would
        // hand back the unusable text.
        if (value->contains(QLatin1String("http")) && value->contains(QLatin1String("/series/"))) {
            if (const auto digits = trailingDigits(*value))
                return found(QLatin1String(key), generateSeriesStreamUrl(*digits));
        }
    }

    // An address or a path of a media file on the server.
    for (const char *key : kAddressKeys) {
        const auto value = usableText(item, key);
        if (!value)
            continue;
        if (isValidCompleteUrl(*value))
            return found(QLatin1String(key), *value);
        // The value is treated as a path on this server: "/vod/a.mkv" becomes
        // "{origin}/vod/a.mkv". A relative ".m3u8" path is not in this list and is passed over.
        if (containsAny(*value, kPathExtensions))
            return found(QLatin1String(key), buildFullUrl(*value));
    }

    zlog(QStringLiteral("❌ Nenhum URL válido encontrado ou gerado"));
    return std::nullopt;
}
