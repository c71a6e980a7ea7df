// The XMLTV reader: the body inflated when it is gzip, the XML read by
// XmltvParser, what it read handed to the handlers after each piece.

#include "services/guide/xmltv_reader.h"

#include "services/guide/body_inflater.h"
#include "services/guide/read_batch.h"
#include "services/guide/xmltv_parser.h"

namespace guide {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February go to the year before and a leap day
    // becomes the last day of its year.
    y -= m <= 2;
    // Integer division truncates toward zero; taking off 399 first rounds negative years down
    // instead, which keeps yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the March-based year, from 0: March gives month 0, January month 10. The -3 wraps in
    // unsigned arithmetic and comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    return era * 146097 + qint64(doe) - 719468;
}

// Reads exactly count ASCII digits and accepts no sign or blank. On false, value may hold the
// digits read before the failure.
bool digitsAt(const char *text, std::size_t size, std::size_t at, std::size_t count, int &value)
{
    if (at + count > size)
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<qint64> parseXmltvTime(const char *text, std::size_t size)
{
    // Blanks at the end go first, so the offset check below can demand that the text stops right
    // after its last digit.
    while (size > 0 && text[size - 1] == ' ')
        --size;
    int year, month, day, hour, minute, second = 0;
    if (!digitsAt(text, size, 0, 4, year) || !digitsAt(text, size, 4, 2, month) || !digitsAt(text, size, 6, 2, day)
        || !digitsAt(text, size, 8, 2, hour) || !digitsAt(text, size, 10, 2, minute))
        return std::nullopt;
    std::size_t at = 12;
    if (digitsAt(text, size, 12, 2, second))
        at = 14;
    // Second 60 is let through for leap seconds; the sum below turns it into the first second of
    // the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    qint64 offsetSeconds = 0;
    while (at < size && text[at] == ' ')
        ++at;
    if (at < size) {
        const char sign = text[at];
        int hours, minutes;
        if ((sign != '+' && sign != '-') || !digitsAt(text, size, at + 1, 2, hours) || !digitsAt(text, size, at + 3, 2, minutes)
            || at + 5 != size || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    // The offset is taken off to reach UTC: "20240101120000 +0300" has offsetSeconds 10800 and
    // gives 09:00 UTC.
    const qint64 seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60
                           + second - offsetSeconds;
    return seconds * 1000;
}

// Needs the batch to still hold the texts p refers to, so drain() calls it before clearRead().
GuideProgramme ReadBatch::programme(const ReadProgramme &p) const
{
    GuideProgramme out;
    out.channelId = string(p.channelId);
    out.startMs = p.startMs;
    out.stopMs = p.stopMs;
    out.title = string(p.title);
    out.subTitle = string(p.subTitle);
    out.description = string(p.description);
    out.category = string(p.category);
    out.episode = string(p.episode);
    return out;
}

// The parser keeps a reference to batch, so batch must be declared before it. The inflater's
// callback captures this, so a State must stay at one address; XmltvReader holds it by pointer.
struct XmltvReader::State {
    Handlers handlers;
    qint64 maxDocumentBytes;
    ReadBatch batch;
    XmltvParser parser{batch};
    BodyInflater inflater{[this](const char *data, std::size_t size) { parse(data, size); }};
    bool anyBytes = false;
    qint64 documentBytes = 0;
    qint64 programmes = 0;

    State(Handlers h, qint64 maxBytes) : handlers(std::move(h)), maxDocumentBytes(maxBytes) {}

    void parse(const char *data, std::size_t size)
    {
        // Counted and checked before parsing, so the piece that crosses the limit never reaches
        // the XML parser. The count is of inflated bytes, which bounds a small gzip body that
        // expands enormously.
        documentBytes += qint64(size);
        if (documentBytes > maxDocumentBytes)
            throw GuideReadError(QStringLiteral("o guia passa de %1 MB descompactado").arg(maxDocumentBytes / (1024 * 1024)));
        parser.parse(data, size, false);
        drain();
    }

    // What the parser read, to the handlers in the document's order.
    void drain()
    {
        batch.forEach(
            [this](GuideChannel &c) {
                if (handlers.channel)
                    handlers.channel(std::move(c));
            },
            [this](const ReadProgramme &p) {
                // Counted even when no programme handler is set.
                ++programmes;
                if (handlers.programme)
                    handlers.programme(batch.programme(p));
            });
        parser.clearRead();
    }
};

XmltvReader::XmltvReader(Handlers handlers, qint64 maxDocumentBytes)
    : d(std::make_unique<State>(std::move(handlers), maxDocumentBytes))
{
}

XmltvReader::~XmltvReader() = default;

void XmltvReader::feed(const char *data, std::size_t size)
{
    // An empty piece does not set anyBytes, so finish() still reports an empty guide if nothing
    // else came.
    if (size == 0)
        return;
    d->anyBytes = true;
    d->inflater.feed(data, size);
}

void XmltvReader::finish()
{
    if (!d->anyBytes)
        throw GuideReadError(QStringLiteral("o guia chegou vazio"));
    // The inflater ends before the parser is told of the last byte, because whatever it hands on
    // still goes through State::parse() as a non-final piece.
    d->inflater.finish();
    d->parser.parse(nullptr, 0, true);
    d->drain();
    // Bytes may have come without a root element ever beginning; that gets the same message as no
    // bytes at all.
    if (!d->parser.rootSeen())
        throw GuideReadError(QStringLiteral("o guia chegou vazio"));
}

qint64 XmltvReader::documentBytes() const { return d->documentBytes; }
qint64 XmltvReader::programmeCount() const { return d->programmes; }

} // namespace guide
