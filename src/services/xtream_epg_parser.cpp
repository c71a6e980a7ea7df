// The reading of programme guide answers: four JSON layouts, or XMLTV. Pure
// work on text, apart from the asking (xtream_epg.cpp), so that it runs on a
// worker thread and builds into the fuzz targets on its own.
//
// This file holds the entry and the JSON layouts. The times they carry are
// read in xtream_epg_time.cpp, XMLTV documents in xtream_epg_xmltv.cpp.

#include "xtream_epg.h"
#include "xtream_epg_time.h"
#include "core/utf8_text.h"

#include "core/failure.h"
#include "core/log.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

using xtream::Json;
using xtream::detail::integerText;
using xtream::detail::isoSeconds;
using xtream::detail::lenientSeconds;
using xtream::detail::localFromEpochSeconds;

namespace {

// Counted in UTF-16 units and without the "..." that follows a cut, so a shortened description is
// 203 units long.
constexpr int kDescriptionLimit = 200;

// A JSON null counts as missing, so callers can move on to the next key. The pointer leads into
// item and holds only while item lives unchanged.
const Json *presentValue(const Json &item, const char *key)
{
    if (!item.is_object())
        return nullptr;
    const auto it = item.find(key);
    if (it == item.end() || it->is_null())
        return nullptr;
    return &*it;
}

// has_archive as panels write it: 0 or 1, as a number, a text or a boolean.
std::optional<bool> archiveFlag(const Json &item)
{
    const Json *value = presentValue(item, "has_archive");
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // True for signed and unsigned integers alike. Any number other than 0 means yes, so 2 gives
    // true, while the text "2" is not recognised and gives nothing.
    if (value->is_number_integer())
        return value->get<qint64>() != 0;
    if (value->is_string()) {
        const std::string &text = value->get_ref<const std::string &>();
        if (text == "1" || text == "true")
            return true;
        if (text == "0" || text == "false")
            return false;
    }
    // A real number, a list or another text leaves the flag unknown, which is kept apart from a
    // plain "no".
    return std::nullopt;
}

// The order of keys is their priority: the first one holding anything but null wins. An empty text
// counts as present and hides the keys after it.
template <std::size_t N>
const Json *firstPresent(const Json &item, const std::array<const char *, N> &keys)
{
    for (const char *key : keys) {
        if (const Json *value = presentValue(item, key))
            return value;
    }
    return nullptr;
}

// item must be an object, since key() throws on the iterator of a list; createEpgProgramFromMap
// checks this before it calls.
QString keyList(const Json &item)
{
    QStringList keys;
    for (auto it = item.begin(); it != item.end(); ++it)
        keys << utf8Text(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// ---- XtreamEpgParser

XtreamEpgParser::XtreamEpgParser(xtream::LineLog log, QString password)
    : m_log(log), m_password(std::move(password))
{
}

// Lines written here can quote the raw answer, so they pass through maskSecrets with the account's
// password before they reach m_log.
void XtreamEpgParser::log(const QString &line) const
{
    m_log(maskSecrets(line, m_password));
}

// JSON is tried first and XMLTV only when the JSON does not parse. Failures are logged and give an
// empty list, so a caller cannot tell a failed reading from a guide without programmes.
// attemptIndex counts from 0 and serves the log line alone.
std::vector<EpgProgram> XtreamEpgParser::parseEpgResponse(const QString &body, const QString &channelId,
                                                          int attemptIndex) const
{
    log(QStringLiteral("🔍 Parseando resposta EPG (tentativa %1)").arg(attemptIndex + 1));
    try {
        // Without this test "{}" would go on as a single entry and be reported as a programme
        // without times.
        if (body.isEmpty() || body == QLatin1String("[]") || body == QLatin1String("{}")) {
            log(QStringLiteral("⚠️ Resposta EPG vazia ou inválida"));
            return {};
        }
        log(QStringLiteral("📋 Primeiros 500 caracteres: ")
            + (body.size() > 500 ? body.left(500) + QStringLiteral("...") : body));
        Json data;
        // A try of its own, so that only a syntax failure leads to the XMLTV check. What
        // parseEpgJson or parseXmltvEpg lets through reaches the outer handler.
        try {
            data = xtream::parseStrict(body);
        } catch (const std::exception &e) {
            log(QStringLiteral("⚠️ Falha no parse JSON: %1").arg(failureText(e)));
            if (body.contains(QLatin1String("<?xml")) || body.contains(QLatin1String("<tv>"))) {
                log(QStringLiteral("📋 Tentando parsear como XMLTV"));
                return parseXmltvEpg(body, channelId);
            }
            return {};
        }
        return parseEpgJson(data, channelId);
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro no parse da resposta EPG: %1").arg(failureText(e)));
        return {};
    }
}

// The first layout that fits decides: a bare list, "epg_listings", "data", then the object itself
// as one entry. An empty "epg_listings" therefore keeps "data" from being read. The result is
// declared outside the try, so programmes gathered before a failure are still returned.
std::vector<EpgProgram> XtreamEpgParser::parseEpgJson(const Json &data, const QString &channelId) const
{
    std::vector<EpgProgram> programs;
    try {
        const auto addEach = [&](const Json &list, const QString &errorLine) {
            for (const Json &element : list) {
                if (!element.is_object())
                    continue;
                try {
                    if (auto program = createEpgProgramFromMap(element, channelId))
                        programs.push_back(std::move(*program));
                } catch (const std::exception &e) {
                    log(errorLine.arg(failureText(e)));
                }
            }
        };
        if (data.is_array()) {
            addEach(data, QStringLiteral("⚠️ Erro ao processar item da lista: %1"));
        } else if (data.is_object() && data.contains("epg_listings")) {
            processEpgListings(data.at("epg_listings"), programs, channelId);
        } else if (data.is_object() && data.contains("data")) {
            // When "data" is not a list the answer gives no programmes; it is not tried as a
            // single entry.
            const Json &table = data.at("data");
            if (table.is_array())
                addEach(table, QStringLiteral("⚠️ Erro ao processar item data table: %1"));
        } else if (data.is_object()) {
            if (auto program = createEpgProgramFromMap(data, channelId))
                programs.push_back(std::move(*program));
        }

        // Compares instants, not wall-clock times, so an hour repeated at a clock change sorts
        // correctly. Being stable, it leaves programmes with the same start in the order of the
        // answer.
        std::stable_sort(programs.begin(), programs.end(), [](const EpgProgram &a, const EpgProgram &b) {
            return a.start.toMSecsSinceEpoch() < b.start.toMSecsSinceEpoch();
        });
        log(QStringLiteral("✅ Parse JSON concluído: %1 programas encontrados").arg(programs.size()));
        for (std::size_t i = 0; i < programs.size() && i < 3; ++i)
            log(QStringLiteral("   📺 %1 (%2)").arg(programs[i].title, programs[i].timeRange()));
    } catch (const std::exception &e) {
        // The dump below replaces invalid UTF-8; in its strict mode it would throw from this
        // handler and the programmes already gathered would be lost.
        log(QStringLiteral("❌ Erro no parse JSON: %1").arg(failureText(e)));
        log(QStringLiteral("📄 Dados problemáticos: %1")
                .arg(QString::fromStdString(data.dump(-1, ' ', false, Json::error_handler_t::replace))));
    }
    return programs;
}

// Appends to out and leaves sorting to parseEpgJson.
void XtreamEpgParser::processEpgListings(const Json &listings, std::vector<EpgProgram> &out,
                                         const QString &channelId) const
{
    try {
        if (listings.is_array()) {
            for (const Json &element : listings) {
                if (!element.is_object())
                    continue;
                if (auto program = createEpgProgramFromMap(element, channelId))
                    out.push_back(std::move(*program));
            }
        } else if (listings.is_object()) {
            // Some answers key the entries, as in {"0": {...}, "1": {...}}. The loop visits the
            // values and the keys are not used.
            for (const Json &value : listings) {
                if (!value.is_object())
                    continue;
                if (auto program = createEpgProgramFromMap(value, channelId))
                    out.push_back(std::move(*program));
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("⚠️ Erro ao processar epg_listings: %1").arg(failureText(e)));
    }
}

// An entry needs both times to become a programme; the other fields have a default or stay unset.
std::optional<EpgProgram> XtreamEpgParser::createEpgProgramFromMap(const Json &item, const QString &channelId) const
{
    try {
        log(QStringLiteral("🔍 Criando programa EPG a partir dos dados..."));
        if (!item.is_object())
            return std::nullopt;
        log(QStringLiteral("   🔑 Chaves: ") + keyList(item));
        // Decoded before the times so that the warning about missing times can name the programme.
        const QString title = decodeEpgTitle(item);
        const auto start = extractTimestamp(item, QStringLiteral("start"));
        const auto end = extractTimestamp(item, QStringLiteral("end"));
        if (!start || !end) {
            log(QStringLiteral("⚠️ Programa sem timestamps válidos: %1").arg(title));
            return std::nullopt;
        }
        EpgProgram program;
        program.title = title;
        program.description = decodeEpgDescription(item);
        // Throws for a time outside the accepted span, such as 9,000,000,000,000 seconds; the
        // handler below then drops this entry alone.
        program.start = localFromEpochSeconds(*start);
        program.end = localFromEpochSeconds(*end);
        program.category = decodeEpgCategory(item);
        program.icon = decodeEpgIcon(item);
        program.channelId = channelId;
        program.hasArchive = archiveFlag(item);
        log(QStringLiteral("✅ Programa EPG criado: %1 (%2)").arg(program.title, program.timeRange()));
        return program;
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro ao criar programa EPG: %1").arg(failureText(e)));
        return std::nullopt;
    }
}

// For "start" the keys are start_timestamp, start, start_time and start_timestamp_epoch, in that
// order. The first non-null one decides: if its value cannot be read, the later keys are not
// tried.
std::optional<qint64> XtreamEpgParser::extractTimestamp(const Json &item, const QString &prefix)
{
    try {
        const std::string p = prefix.toStdString();
        const std::array<std::string, 4> keys = {p + "_timestamp", p, p + "_time", p + "_timestamp_epoch"};
        const Json *value = nullptr;
        for (const auto &key : keys) {
            if ((value = presentValue(item, key.c_str())))
                break;
        }
        if (!value)
            return std::nullopt;
        // is_number_integer also holds for unsigned numbers, which need the range check below
        // first.
        if (value->is_number_integer() && !value->is_number_unsigned())
            return value->get<qint64>();
        if (value->is_number_unsigned()) {
            const auto u = value->get<quint64>();
            // A larger value would turn negative in the cast.
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        if (!value->is_string())
            return std::nullopt;
        const QString text = utf8Text(value->get_ref<const std::string &>());
        // Must come before the ISO reading, whose pattern also accepts bare digits: "1710500400"
        // would there become year 171050, month 04, day 00.
        if (auto n = integerText(text))
            return n;
        // A zone is honoured: "2024-03-15T12:00:00+01:00" gives 1710500400, which is 11:00 UTC.
        if (auto n = isoSeconds(text))
            return n;
        // Takes what the ISO pattern refuses, such as the single digits of "2024-3-5 7:05:00",
        // read as local time.
        return lenientSeconds(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Panels may send the title as Base64, so "Tm90aWNpYXM=" becomes "Noticias". Unlike the other
// fields, a missing title gets a fixed word.
QString XtreamEpgParser::decodeEpgTitle(const Json &item) const
{
    static const std::array<const char *, 4> keys = {"title", "name", "program_title", "event_title"};
    if (const Json *value = firstPresent(item, keys))
        return xtream::decodeJsonString(*value, m_log);
    return QStringLiteral("Programa");
}

std::optional<QString> XtreamEpgParser::decodeEpgDescription(const Json &item) const
{
    static const std::array<const char *, 4> keys = {"description", "desc", "plot", "event_description"};
    const Json *value = firstPresent(item, keys);
    if (!value)
        return std::nullopt;
    const QString text = xtream::decodeJsonString(*value, m_log);
    // decodeJsonString already cuts plain text to 100 characters and "...", so this limit acts on
    // longer results, such as decoded Base64: 450 characters become 200 and "...".
    if (text.size() > kDescriptionLimit)
        return text.left(kDescriptionLimit) + QStringLiteral("...");
    return text;
}

// "genre" is read only when "category" is missing or null; with neither, the field stays unset.
std::optional<QString> XtreamEpgParser::decodeEpgCategory(const Json &item) const
{
    static const std::array<const char *, 2> keys = {"category", "genre"};
    if (const Json *value = firstPresent(item, keys))
        return xtream::decodeJsonString(*value, m_log);
    return std::nullopt;
}

std::optional<QString> XtreamEpgParser::decodeEpgIcon(const Json &item) const
{
    static const std::array<const char *, 2> keys = {"icon", "image"};
    if (const Json *value = firstPresent(item, keys))
        return xtream::decodeJsonString(*value, m_log);
    return std::nullopt;
}
