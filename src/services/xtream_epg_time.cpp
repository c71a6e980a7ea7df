// Times in programme guide answers: the calendar arithmetic the readings
// share, the texts a JSON entry may give for a time, and XMLTV's
// "YYYYMMDDhhmmss". Kept apart from the layouts (xtream_epg_parser.cpp,
// xtream_epg_xmltv.cpp) so that every calendar rule is read in one place.

#include "xtream_epg_time.h"
#include "xtream_epg.h"

#include "core/failure.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// The widest span of time a guide entry may name: 100,000,000 days either
// side of the epoch. Anything beyond is an unusable time, not a programme.
constexpr qint64 kMaxEpochSeconds = 8'640'000'000'000LL;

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

qint64 number(QStringView digits)
{
    qint64 value = 0;
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

} // namespace

namespace xtream::detail {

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

} // namespace xtream::detail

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
