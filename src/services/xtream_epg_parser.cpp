// The reading of programme guide answers: four JSON layouts, or XMLTV. Pure
// work on text, apart from the asking (xtream_epg.cpp), so that it runs on a
// worker thread and builds into the fuzz targets on its own.

#include "xtream_epg.h"
#include "core/utf8_text.h"

#include "core/failure.h"
#include "core/log.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <limits>

using xtream::Json;

namespace {

// The widest span of time a guide entry may name: 100,000,000 days either
// side of the epoch. Anything beyond is an unusable time, not a programme.
constexpr qint64 kMaxEpochSeconds = 8'640'000'000'000LL;

constexpr int kDescriptionLimit = 200;

const Json *presentValue(const Json &item, const char *key)
{
    if (!item.is_object())
        return nullptr;
    const auto it = item.find(key);
    if (it == item.end() || it->is_null())
        return nullptr;
    return &*it;
}

template <std::size_t N>
const Json *firstPresent(const Json &item, const std::array<const char *, N> &keys)
{
    for (const char *key : keys) {
        if (const Json *value = presentValue(item, key))
            return value;
    }
    return nullptr;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days from 1970-01-01 to the first day of month m (1-12) of year y, on the
// proleptic Gregorian calendar with astronomical years (year 0 is 1 BC).
qint64 daysFromCivil(qint64 y, int m)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

// A calendar date and wall-clock time whose parts may overflow (month 13,
// minute 75) are carried over into the next unit, as a lenient reader does.
// Years run on the proleptic Gregorian calendar, year 0 and before included.
// Local time unless utcOffsetSeconds is given. Nothing when the result lies
// beyond the widest span a guide entry may name, or is an invalid local time.
std::optional<QDateTime> composeDateTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                         qint64 second, std::optional<qint64> utcOffsetSeconds = std::nullopt)
{
    constexpr qint64 kJulianDayOfEpoch = 2'440'588;
    constexpr qint64 kYearsInSpan = 300'000; // well past the span either side
    const qint64 months = year * 12 + (month - 1);
    const qint64 y = floorDiv(months, 12);
    const int m = int(months - y * 12) + 1;
    if (y < -kYearsInSpan || y > kYearsInSpan)
        return std::nullopt;
    const qint64 seconds = hour * 3600 + minute * 60 + second;
    const qint64 carry = floorDiv(seconds, 86'400);
    const QDate date = QDate::fromJulianDay(kJulianDayOfEpoch + daysFromCivil(y, m) + (day - 1) + carry);
    if (!date.isValid())
        return std::nullopt;
    const QTime time = QTime(0, 0).addSecs(int(seconds - carry * 86'400));
    QDateTime result = utcOffsetSeconds ? QDateTime(date, time, QTimeZone::utc()).addSecs(-*utcOffsetSeconds)
                                        : QDateTime(date, time);
    if (!result.isValid())
        return std::nullopt;
    const qint64 epochSeconds = floorDiv(result.toMSecsSinceEpoch(), 1000);
    if (epochSeconds > kMaxEpochSeconds || epochSeconds < -kMaxEpochSeconds)
        return std::nullopt;
    return result;
}

// Optional blanks, an optional sign and decimal digits that fit in 64 bits.
std::optional<qint64> integerText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 20)
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == t.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
    }
    return negative ? -qint64(value) : qint64(value);
}

qint64 number(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// ISO 8601: date, then optionally "T" or a blank and the time, optionally
// a zone ("Z" or an offset). Without a zone the text is local time.
std::optional<qint64> isoSeconds(const QString &text)
{
    thread_local const QRegularExpression iso(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const auto m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QStringView yearText = m.capturedView(1);
    bool negativeYear = false;
    if (yearText.startsWith(u'+') || yearText.startsWith(u'-')) {
        negativeYear = yearText.startsWith(u'-');
        yearText = yearText.mid(1);
    }
    const qint64 year = negativeYear ? -number(yearText) : number(yearText);
    std::optional<qint64> offset;
    if (m.hasCaptured(8)) {
        offset = 0;
        if (m.hasCaptured(9)) {
            const qint64 minutes = number(m.capturedView(10)) * 60 + (m.hasCaptured(11) ? number(m.capturedView(11)) : 0);
            offset = (m.capturedView(9) == QLatin1String("-") ? -minutes : minutes) * 60;
        }
    }
    const auto part = [&m](int n) { return m.hasCaptured(n) ? number(m.capturedView(n)) : 0; };
    const auto dt = composeDateTime(year, part(2), part(3), part(4), part(5), part(6), offset);
    if (!dt)
        return std::nullopt;
    return dt->toMSecsSinceEpoch() / 1000;
}

// "yyyy-MM-dd HH:mm:ss", leniently: blanks around the separators, fewer
// digits, and parts that overflow into the next unit.
std::optional<qint64> lenientSeconds(const QString &text)
{
    thread_local const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{1,6})\s*-\s*(\d{1,4})\s*-\s*(\d{1,4})\s+(\d{1,4})\s*:\s*(\d{1,4})\s*:\s*(\d{1,4})\s*$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto part = [&m](int n) { return number(m.capturedView(n)); };
    const auto dt = composeDateTime(part(1), part(2), part(3), part(4), part(5), part(6));
    if (!dt)
        return std::nullopt;
    return dt->toMSecsSinceEpoch() / 1000;
}

QDateTime localFromEpochSeconds(qint64 seconds)
{
    if (seconds > kMaxEpochSeconds || seconds < -kMaxEpochSeconds)
        throw PlatformFailure(QStringLiteral("RangeError: timestamp fora do intervalo de datas: %1").arg(seconds));
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(seconds * 1000);
    if (!dt.isValid())
        throw PlatformFailure(QStringLiteral("RangeError: timestamp fora do intervalo de datas: %1").arg(seconds));
    return dt;
}

QString keyList(const Json &item)
{
    QStringList keys;
    for (auto it = item.begin(); it != item.end(); ++it)
        keys << utf8Text(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<QString> firstGroup(const QRegularExpression &re, QStringView text)
{
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of "#123" or "#x7B"; nothing when it is not one.
std::optional<char32_t> characterReference(QStringView name)
{
    if (name.size() < 2 || name[0] != u'#')
        return std::nullopt;
    const bool hex = name[1] == u'x';
    const QStringView digits = name.mid(hex ? 2 : 1);
    if (digits.isEmpty())
        return std::nullopt;
    char32_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + char32_t(d);
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    if (!isXmlChar(value))
        return std::nullopt;
    return value;
}

} // namespace

// ---- XtreamEpgParser

XtreamEpgParser::XtreamEpgParser(xtream::LineLog log, QString password)
    : m_log(log), m_password(std::move(password))
{
}

void XtreamEpgParser::log(const QString &line) const
{
    m_log(maskSecrets(line, m_password));
}

std::vector<EpgProgram> XtreamEpgParser::parseEpgResponse(const QString &body, const QString &channelId,
                                                          int attemptIndex) const
{
    log(QStringLiteral("🔍 Parseando resposta EPG (tentativa %1)").arg(attemptIndex + 1));
    try {
        if (body.isEmpty() || body == QLatin1String("[]") || body == QLatin1String("{}")) {
            log(QStringLiteral("⚠️ Resposta EPG vazia ou inválida"));
            return {};
        }
        log(QStringLiteral("📋 Primeiros 500 caracteres: ")
            + (body.size() > 500 ? body.left(500) + QStringLiteral("...") : body));
        Json data;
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
            const Json &table = data.at("data");
            if (table.is_array())
                addEach(table, QStringLiteral("⚠️ Erro ao processar item data table: %1"));
        } else if (data.is_object()) {
            if (auto program = createEpgProgramFromMap(data, channelId))
                programs.push_back(std::move(*program));
        }

        std::stable_sort(programs.begin(), programs.end(), [](const EpgProgram &a, const EpgProgram &b) {
            return a.start.toMSecsSinceEpoch() < b.start.toMSecsSinceEpoch();
        });
        log(QStringLiteral("✅ Parse JSON concluído: %1 programas encontrados").arg(programs.size()));
        for (std::size_t i = 0; i < programs.size() && i < 3; ++i)
            log(QStringLiteral("   📺 %1 (%2)").arg(programs[i].title, programs[i].timeRange()));
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro no parse JSON: %1").arg(failureText(e)));
        log(QStringLiteral("📄 Dados problemáticos: %1")
                .arg(QString::fromStdString(data.dump(-1, ' ', false, Json::error_handler_t::replace))));
    }
    return programs;
}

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

std::optional<EpgProgram> XtreamEpgParser::createEpgProgramFromMap(const Json &item, const QString &channelId) const
{
    try {
        log(QStringLiteral("🔍 Criando programa EPG a partir dos dados..."));
        if (!item.is_object())
            return std::nullopt;
        log(QStringLiteral("   🔑 Chaves: ") + keyList(item));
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
        program.start = localFromEpochSeconds(*start);
        program.end = localFromEpochSeconds(*end);
        program.category = decodeEpgCategory(item);
        program.icon = decodeEpgIcon(item);
        program.channelId = channelId;
        log(QStringLiteral("✅ Programa EPG criado: %1 (%2)").arg(program.title, program.timeRange()));
        return program;
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro ao criar programa EPG: %1").arg(failureText(e)));
        return std::nullopt;
    }
}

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
        if (value->is_number_integer() && !value->is_number_unsigned())
            return value->get<qint64>();
        if (value->is_number_unsigned()) {
            const auto u = value->get<quint64>();
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        if (!value->is_string())
            return std::nullopt;
        const QString text = utf8Text(value->get_ref<const std::string &>());
        if (auto n = integerText(text))
            return n;
        if (auto n = isoSeconds(text))
            return n;
        return lenientSeconds(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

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
    if (text.size() > kDescriptionLimit)
        return text.left(kDescriptionLimit) + QStringLiteral("...");
    return text;
}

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

std::vector<EpgProgram> XtreamEpgParser::parseXmltvEpg(const QString &xml, const QString &channelId) const
{
    std::vector<EpgProgram> programs;
    try {
        log(QStringLiteral("📋 Parseando EPG em formato XMLTV"));

        // The programme elements: "<programme", its opening tag up to the
        // first ">", and the content up to the first "</programme>" after it
        // (the shortest match). One pass with plain searches: once an
        // opening tag or a closing tag is missing, no later element can be
        // complete either.
        struct Span {
            qsizetype from;
            qsizetype length;
        };
        std::vector<Span> elements;
        const QStringView doc(xml);
        static constexpr QStringView kOpen = u"<programme";
        static constexpr QStringView kClose = u"</programme>";
        for (qsizetype pos = 0;;) {
            const qsizetype open = doc.indexOf(kOpen, pos);
            if (open < 0)
                break;
            const qsizetype tagEnd = doc.indexOf(u'>', open + kOpen.size());
            if (tagEnd < 0)
                break;
            const qsizetype close = doc.indexOf(kClose, tagEnd + 1);
            if (close < 0)
                break;
            elements.push_back({open, close + kClose.size() - open});
            pos = close + kClose.size();
        }
        log(QStringLiteral("📊 Encontrados %1 programas no XML").arg(elements.size()));

        // Each pattern runs within one element only.
        thread_local const QRegularExpression channelRe(QStringLiteral(R"re(channel="([^"]+)")re"));
        thread_local const QRegularExpression startRe(QStringLiteral(R"re(start="([^"]+)")re"));
        thread_local const QRegularExpression stopRe(QStringLiteral(R"re(stop="([^"]+)")re"));
        thread_local const QRegularExpression titleRe(QStringLiteral(R"re(<title[^>]*>([^<]+)</title>)re"));
        thread_local const QRegularExpression descRe(QStringLiteral(R"re(<desc[^>]*>([^<]+)</desc>)re"));
        thread_local const QRegularExpression categoryRe(QStringLiteral(R"re(<category[^>]*>([^<]+)</category>)re"));

        for (const Span &span : elements) {
            try {
                const QStringView element = doc.mid(span.from, span.length);
                const auto channel = firstGroup(channelRe, element);
                if (!channel)
                    throw AppException(QStringLiteral("programa sem atributo channel"));
                if (!channel->contains(channelId))
                    continue; // equal to the id or containing it
                const auto start = firstGroup(startRe, element);
                const auto stop = firstGroup(stopRe, element);
                const auto title = firstGroup(titleRe, element);
                if (!start || !stop || !title)
                    continue;
                const auto description = firstGroup(descRe, element);
                const auto category = firstGroup(categoryRe, element);
                const auto startTime = parseXmltvTime(*start);
                const auto stopTime = parseXmltvTime(*stop);
                if (!startTime || !stopTime)
                    continue;
                EpgProgram program;
                program.title = decodeXmlEntities(*title);
                if (description)
                    program.description = decodeXmlEntities(*description);
                program.start = *startTime;
                program.end = *stopTime;
                if (category)
                    program.category = decodeXmlEntities(*category);
                program.channelId = channelId;
                programs.push_back(std::move(program));
            } catch (const std::exception &e) {
                log(QStringLiteral("⚠️ Erro ao parsear programa XMLTV: %1").arg(failureText(e)));
            }
        }
        log(QStringLiteral("✅ XMLTV parseado: %1 programas para canal %2").arg(programs.size()).arg(channelId));
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro ao parsear XMLTV: %1").arg(failureText(e)));
    }
    return programs;
}

std::optional<QDateTime> XtreamEpgParser::parseXmltvTime(const QString &text) const
{
    if (text.size() <= 13)
        return std::nullopt;
    // year, month, day, hour, minute, second; anything after them is ignored
    static constexpr std::array<std::pair<int, int>, 6> kParts = {
        {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}}};
    std::array<qint64, 6> values{};
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        const QStringView part = QStringView(text).mid(kParts[i].first, kParts[i].second);
        const bool digits = std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!digits) {
            log(QStringLiteral("❌ Erro ao parsear tempo XMLTV: FormatException: Invalid radix-10 number: %1")
                    .arg(part.toString()));
            return std::nullopt;
        }
        values[i] = number(part);
    }
    auto time = composeDateTime(values[0], values[1], values[2], values[3], values[4], values[5]);
    if (!time)
        log(QStringLiteral("❌ Erro ao parsear tempo XMLTV: RangeError: data fora do calendário: %1").arg(text.left(14)));
    return time;
}

QString XtreamEpgParser::decodeXmlEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static constexpr qsizetype kLongestName = 32;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        const QStringView rest = QStringView(text).mid(i + 1, kLongestName + 1);
        const qsizetype semi = rest.indexOf(u';');
        if (semi > 0) {
            const QStringView name = rest.left(semi);
            std::optional<char32_t> decoded;
            if (name == QLatin1String("amp"))
                decoded = U'&';
            else if (name == QLatin1String("lt"))
                decoded = U'<';
            else if (name == QLatin1String("gt"))
                decoded = U'>';
            else if (name == QLatin1String("quot"))
                decoded = U'"';
            else if (name == QLatin1String("apos"))
                decoded = U'\'';
            else
                decoded = characterReference(name);
            if (decoded) {
                const char32_t cp = *decoded;
                out.append(QString::fromUcs4(&cp, 1));
                i += semi + 2;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}
