// The XMLTV reader: zlib inflates when the stream is gzip, expat reads the
// XML as it arrives. Expat's callbacks never throw (they run inside a C
// library): a failure is kept, the parser stopped, and the failure raised
// once XML_Parse has returned.

#include "services/guide/xmltv_reader.h"

#include <QStringDecoder>

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>

namespace guide {

namespace {

// A title or description past this many bytes is cut and the import goes on. The limit applies to
// the UTF-8 bytes expat delivers, not to characters.
constexpr std::size_t kMaxFieldBytes = 16 * 1024; // longer texts are cut there
constexpr int kMaxDisplayNames = 16;
constexpr std::size_t kInflateChunk = 64 * 1024;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of its year. That is why no later line has to test for leap years.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so negative years are
    // shifted by 399 first to round down, which keeps the year of the era within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080. 4 *
    // 146097 + 135080 is 719468, and subtracting the constant gives day 0.
    return era * 146097 + qint64(doe) - 719468;
}

// Reads exactly count ASCII digits at a fixed position, without needing a terminating null. On
// failure value may hold 0 or the digits read so far, or be untouched when the range runs past
// size, so callers must go by the result.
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

enum class Field { None, DisplayName, Title, SubTitle, Description, Category, Episode };

// The set of fields depends on the parent: a title inside a channel is ignored, as is a
// display-name inside a programme. None makes characters() drop the element's text.
Field fieldOf(const char *name, bool inChannel)
{
    if (inChannel)
        return std::strcmp(name, "display-name") == 0 ? Field::DisplayName : Field::None;
    if (std::strcmp(name, "title") == 0)
        return Field::Title;
    if (std::strcmp(name, "sub-title") == 0)
        return Field::SubTitle;
    if (std::strcmp(name, "desc") == 0)
        return Field::Description;
    if (std::strcmp(name, "category") == 0)
        return Field::Category;
    if (std::strcmp(name, "episode-num") == 0)
        return Field::Episode;
    return Field::None;
}

// Expat passes attributes as alternating names and values ended by a null pointer, hence the step
// of two. The value returned belongs to expat and is valid only during the callback, so callers
// convert it to a QString at once.
const char *attribute(const XML_Char **attributes, const char *name)
{
    for (int i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    }
    return nullptr;
}

QString trimmed(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed(); }

} // namespace

// Reads the fixed positions first, then optional seconds, then an optional offset that must end
// the text. "20240101120000 +0100" is noon one hour ahead of UTC, so 3600 seconds are taken off
// and the result is 11:00 UTC, 1704106800000.
std::optional<qint64> parseXmltvTime(const char *text, std::size_t size)
{
    while (size > 0 && text[size - 1] == ' ')
        --size;
    int year, month, day, hour, minute, second = 0;
    if (!digitsAt(text, size, 0, 4, year) || !digitsAt(text, size, 4, 2, month) || !digitsAt(text, size, 6, 2, day)
        || !digitsAt(text, size, 8, 2, hour) || !digitsAt(text, size, 10, 2, minute))
        return std::nullopt;
    std::size_t at = 12;
    // Without seconds, as in "202401011230 +0000", the space at position 12 makes this fail with
    // second at 0 and the offset is looked for from there. A single digit there also fails, and is
    // then refused because it is not a sign.
    if (digitsAt(text, size, 12, 2, second))
        at = 14;
    // Second 60 is accepted for leap seconds; the sum below carries it into the next minute.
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
        // The offset says how far local time is ahead of UTC, so it is subtracted below: +0100
        // moves the time back an hour and -0300 moves it forward three.
        offsetSeconds = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    const qint64 seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60
                           + second - offsetSeconds;
    return seconds * 1000;
}

// Given 10:00 to 11:30, a second entry at 10:00, and 11:00 without an end, the result is 10:00 to
// 11:00 and 11:00 to 12:00: the first is cut, the duplicate skipped, and the last gets an hour.
void settleSchedule(std::vector<GuideProgramme> &programmes)
{
    constexpr qint64 kLastWithoutEndMs = 60 * 60 * 1000;
    // The sort must be stable: entries with equal starts keep the order they were given in, which
    // is what lets the first one win below.
    std::stable_sort(programmes.begin(), programmes.end(),
                     [](const GuideProgramme &a, const GuideProgramme &b) { return a.startMs < b.startMs; });
    std::vector<GuideProgramme> settled;
    settled.reserve(programmes.size());
    for (std::size_t i = 0; i < programmes.size(); ++i) {
        GuideProgramme &p = programmes[i];
        // The comparison is with the last entry kept, not the last one seen. If the first of
        // several equal starts was dropped for having no length, the next of them still gets its
        // turn.
        if (!settled.empty() && settled.back().startMs == p.startMs)
            continue;
        // Entries sharing this start are skipped to find the next distinct one; taking a duplicate
        // as the next programme would cut this one to zero length.
        std::size_t next = i + 1;
        while (next < programmes.size() && programmes[next].startMs == p.startMs)
            ++next;
        if (next < programmes.size()) {
            const qint64 nextStart = programmes[next].startMs;
            p.stopMs = p.stopMs > 0 ? std::min(p.stopMs, nextStart) : nextStart;
        } else if (p.stopMs <= 0) {
            p.stopMs = p.startMs + kLastWithoutEndMs;
        }
        if (p.stopMs > p.startMs)
            settled.push_back(std::move(p));
    }
    programmes = std::move(settled);
}

// Everything a read needs between calls. Bytes go from begin() or inflateInto() to parse(), and
// expat calls back into start(), characters() and end(), which fill one channel or programme and
// hand it over when its element closes. The struct owns the parser and the zlib stream.
struct XmltvReader::State {
    Handlers handlers;
    qint64 maxDocumentBytes;
    XML_Parser parser = nullptr;

    enum class Compression { Unknown, Plain, Gzip } compression = Compression::Unknown;
    std::string header; // the first bytes, until the compression is known
    z_stream zs{};
    // Set once inflateInit2 has succeeded, so the destructor releases zlib's state only when there
    // is some.
    bool inflating = false;
    bool gzipEnded = false;
    std::array<char, kInflateChunk> inflated{};

    qint64 documentBytes = 0;
    qint64 programmes = 0;
    // Not cleared once set, so a further call to parse() raises the same failure again.
    std::exception_ptr failure;

    // Where the reader is: depth 1 is the root, 2 a channel or programme, 3 its fields.
    int depth = 0;
    bool rootSeen = false;
    enum class Item { None, Channel, Programme } item = Item::None;
    Field field = Field::None;
    int fieldDepth = 0;
    std::string text;
    GuideChannel channel;
    GuideProgramme programme;
    bool programmeValid = false;

    ~State()
    {
        if (parser)
            XML_ParserFree(parser);
        if (inflating)
            inflateEnd(&zs);
    }

    // The first failure wins, since expat may still deliver a callback or two after being stopped.
    // XML_FALSE makes the stop final rather than a pause.
    void fail(std::exception_ptr error)
    {
        if (!failure)
            failure = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }

    void start(const XML_Char *name, const XML_Char **attributes)
    {
        // Depth is raised before anything else and lowered last in end(), so both callbacks see
        // the same number for the same element.
        ++depth;
        if (depth == 1) {
            rootSeen = true;
            if (std::strcmp(name, "tv") != 0)
                fail(std::make_exception_ptr(GuideReadError(
                    QStringLiteral("o documento não é um guia XMLTV (começa por <%1>)").arg(QString::fromUtf8(name).left(40)))));
            return;
        }
        if (depth == 2) {
            if (std::strcmp(name, "channel") == 0) {
                item = Item::Channel;
                channel = {};
                const char *id = attribute(attributes, "id");
                channel.id = id ? QString::fromUtf8(id).trimmed() : QString();
            } else if (std::strcmp(name, "programme") == 0) {
                item = Item::Programme;
                // The previous programme may have been moved from by its handler; assigning a
                // fresh value also keeps its texts from leaking into this one.
                programme = {};
                const char *channelId = attribute(attributes, "channel");
                const char *startText = attribute(attributes, "start");
                const char *stopText = attribute(attributes, "stop");
                const auto startMs = startText ? parseXmltvTime(startText, std::strlen(startText)) : std::nullopt;
                const auto stopMs = stopText ? parseXmltvTime(stopText, std::strlen(stopText)) : std::nullopt;
                programme.channelId = channelId ? QString::fromUtf8(channelId).trimmed() : QString();
                programme.startMs = startMs.value_or(0);
                const qint64 stop = stopMs.value_or(0);
                // A stop at or before the start is treated as not given, so settleSchedule() works
                // out an end and the programme is kept.
                programme.stopMs = stop > programme.startMs ? stop : 0;
                // A programme needs a readable start and a channel. Without them its fields are
                // still collected, but endItem() neither counts it nor passes it on.
                programmeValid = startMs && !programme.channelId.isEmpty();
            }
            return;
        }
        if (depth == 3 && item != Item::None) {
            if (item == Item::Channel && std::strcmp(name, "icon") == 0) {
                const char *src = attribute(attributes, "src");
                if (src && channel.icon.isEmpty())
                    channel.icon = QString::fromUtf8(src).trimmed();
                return;
            }
            // Deeper elements do not reach this line, so the field stays open until its own tag
            // closes and text inside nested markup is added to it.
            field = fieldOf(name, item == Item::Channel);
            fieldDepth = depth;
            text.clear();
        }
    }

    void end()
    {
        if (depth == 3 && field != Field::None)
            endField();
        else if (depth == 2)
            endItem();
        --depth;
    }

    void endField()
    {
        const Field done = std::exchange(field, Field::None);
        if (text.empty())
            return;
        // The first of each (a guide may give a title per language).
        const auto keepFirst = [this](QString &target) {
            // A text of nothing but spaces trims to empty, so a later element of the same kind can
            // still fill the target.
            if (target.isEmpty())
                target = trimmed(text);
        };
        switch (done) {
        case Field::DisplayName:
            if (channel.displayNames.size() < kMaxDisplayNames) {
                const QString name = trimmed(text);
                if (!name.isEmpty())
                    channel.displayNames.append(name);
            }
            break;
        case Field::Title:
            keepFirst(programme.title);
            break;
        case Field::SubTitle:
            keepFirst(programme.subTitle);
            break;
        case Field::Description:
            keepFirst(programme.description);
            break;
        case Field::Category:
            keepFirst(programme.category);
            break;
        case Field::Episode:
            keepFirst(programme.episode);
            break;
        case Field::None:
            break;
        }
    }

    void endItem()
    {
        const Item done = std::exchange(item, Item::None);
        // The handlers are the caller's code and may throw. The exception is caught here, before
        // it can cross expat's C frames, and parse() raises it again with its original type.
        try {
            if (done == Item::Channel && !channel.id.isEmpty() && handlers.channel)
                handlers.channel(std::move(channel));
            if (done == Item::Programme && programmeValid) {
                ++programmes;
                if (handlers.programme)
                    handlers.programme(std::move(programme));
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void characters(const XML_Char *data, int size)
    {
        if (field == Field::None || size <= 0)
            return;
        // Expat may deliver one text in several pieces, so the room left is worked out each time.
        // Once the field is full, further pieces append nothing.
        const std::size_t room = kMaxFieldBytes > text.size() ? kMaxFieldBytes - text.size() : 0;
        text.append(data, std::min(room, std::size_t(size)));
    }

    void parse(const char *data, std::size_t size, bool final)
    {
        // Counted before parsing, so a block that crosses the limit is refused whole. A document
        // of exactly the limit passes.
        documentBytes += qint64(size);
        if (documentBytes > maxDocumentBytes)
            throw GuideReadError(QStringLiteral("o guia passa de %1 MB descompactado").arg(maxDocumentBytes / (1024 * 1024)));
        while (true) {
            // XML_Parse takes its length as an int, so larger blocks go in pieces of at most 1
            // GiB, and only the last may carry the final mark. The loop runs once even for size 0,
            // which is how finish() signals the end.
            const int piece = int(std::min<std::size_t>(size, 1 << 30));
            const XML_Status status = XML_Parse(parser, data, piece, final && std::size_t(piece) == size);
            // Checked before the status: after a stop, expat reports merely that parsing was
            // aborted, which would hide the real reason.
            if (failure)
                std::rethrow_exception(failure);
            if (status != XML_STATUS_OK)
                throw GuideReadError(xmlError(final));
            data += piece;
            size -= std::size_t(piece);
            if (size == 0)
                break;
        }
    }

    QString xmlError(bool atEnd) const
    {
        const XML_Error code = XML_GetErrorCode(parser);
        const QString where = QStringLiteral("linha %1: %2")
                                  .arg(XML_GetCurrentLineNumber(parser))
                                  .arg(QString::fromUtf8(XML_ErrorString(code)));
        // At the end of input these codes mean the text ran out inside an element, token, CDATA
        // section or character, so the message speaks of an incomplete guide instead of invalid
        // XML.
        if (atEnd && (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN || code == XML_ERROR_UNCLOSED_CDATA_SECTION
                      || code == XML_ERROR_PARTIAL_CHAR))
            return QStringLiteral("o guia chegou incompleto (%1)").arg(where);
        return QStringLiteral("o guia não é um XML válido (%1)").arg(where);
    }

    void inflateInto(const char *data, std::size_t size)
    {
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        zs.avail_in = uInt(size);
        while (zs.avail_in > 0) {
            if (gzipEnded) {
                // Another gzip member follows (concatenated streams are one document).
                if (inflateReset(&zs) != Z_OK)
                    throw GuideReadError(QStringLiteral("o guia compactado está corrompido"));
                gzipEnded = false;
            }
            // The same buffer serves each round. Expat has used or copied the bytes by the time
            // parse() returns, so they can be overwritten.
            zs.next_out = reinterpret_cast<Bytef *>(inflated.data());
            zs.avail_out = uInt(inflated.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR is no damage: it means zlib could make no progress with the input and
            // room it had.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw GuideReadError(QStringLiteral("o guia compactado está corrompido (%1)")
                                         .arg(QString::fromUtf8(zs.msg ? zs.msg : "zlib")));
            const std::size_t produced = inflated.size() - zs.avail_out;
            if (produced > 0)
                parse(inflated.data(), produced, false);
            // The reset waits until more input shows up. If none does, the flag stays set and
            // finish() knows the stream was complete.
            if (rc == Z_STREAM_END)
                gzipEnded = true;
            else if (rc == Z_BUF_ERROR && produced == 0)
                break;
        }
    }

    // Decides the compression from the first two bytes, then sends what was held.
    void begin(const char *data, std::size_t size, bool last)
    {
        header.append(data, size);
        // A first chunk of one byte cannot settle the question, so it is held until the next. At
        // the end a lone byte is treated as plain text.
        if (header.size() < 2 && !last)
            return;
        if (header.size() >= 2 && uchar(header[0]) == 0x1f && uchar(header[1]) == 0x8b) {
            compression = Compression::Gzip;
            // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and check
            // the gzip trailer.
            if (inflateInit2(&zs, 15 + 16) != Z_OK)
                throw GuideReadError(QStringLiteral("o guia compactado não pôde ser aberto"));
            inflating = true;
            inflateInto(header.data(), header.size());
        } else {
            compression = Compression::Plain;
            parse(header.data(), header.size(), false);
        }
        header.clear();
        header.shrink_to_fit();
    }
};

namespace {

// Single-byte encodings that expat does not know (windows-1252, ISO-8859-15,
// ...) are mapped byte by byte through Qt's converters.
int XMLCALL unknownEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    // The first decoder only tests whether Qt knows the name. If it does not, the error status
    // makes expat reject the document, and parse() reports it.
    QStringDecoder decoder(name);
    if (!decoder.isValid())
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        QStringDecoder one(name, QStringDecoder::Flag::Stateless);
        const QString decoded = one.decode(QByteArrayView(&c, 1));
        // Expat takes -1 as a byte that is invalid in this encoding. In a multi-byte encoding a
        // lead byte decodes to no single character, so it gets -1 and a document using it fails
        // instead of being misread.
        if (decoded.size() != 1 || one.hasError())
            info->map[byte] = byte < 0x80 ? byte : -1;
        else
            info->map[byte] = decoded[0].unicode();
    }
    info->data = nullptr;
    // No converter is needed because no entry in the map announces a longer sequence, which expat
    // marks with values below -1.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace

XmltvReader::XmltvReader(Handlers handlers, qint64 maxDocumentBytes) : d(std::make_unique<State>())
{
    d->handlers = std::move(handlers);
    d->maxDocumentBytes = maxDocumentBytes;
    d->parser = XML_ParserCreate(nullptr);
    if (!d->parser)
        throw GuideReadError(QStringLiteral("sem memória para ler o guia"));
    // Expat keeps this raw pointer for its callbacks. State lives on the heap and the reader
    // cannot be copied, so the address holds as long as the parser does.
    XML_SetUserData(d->parser, d.get());
    XML_SetElementHandler(
        d->parser, [](void *s, const XML_Char *name, const XML_Char **attributes) { static_cast<State *>(s)->start(name, attributes); },
        [](void *s, const XML_Char *) { static_cast<State *>(s)->end(); });
    XML_SetCharacterDataHandler(d->parser, [](void *s, const XML_Char *data, int size) { static_cast<State *>(s)->characters(data, size); });
    XML_SetUnknownEncodingHandler(d->parser, unknownEncoding, nullptr);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
XmltvReader::~XmltvReader() = default;

void XmltvReader::feed(const char *data, std::size_t size)
{
    if (size == 0)
        return;
    switch (d->compression) {
    case State::Compression::Unknown:
        d->begin(data, size, false);
        break;
    case State::Compression::Plain:
        d->parse(data, size, false);
        break;
    case State::Compression::Gzip:
        d->inflateInto(data, size);
        break;
    }
}

void XmltvReader::finish()
{
    if (d->compression == State::Compression::Unknown && d->header.empty())
        throw GuideReadError(QStringLiteral("o guia chegou vazio"));
    // Input of a single byte is still held in the header; this sends it to the parser before the
    // end is signalled.
    if (d->compression == State::Compression::Unknown)
        d->begin(nullptr, 0, true);
    // Tested before the final parse, so a cut download is reported as broken off compression and
    // not as the XML error it would also cause.
    if (d->compression == State::Compression::Gzip && !d->gzipEnded)
        throw GuideReadError(QStringLiteral("o guia compactado chegou incompleto"));
    d->parse(nullptr, 0, true);
    if (!d->rootSeen)
        throw GuideReadError(QStringLiteral("o guia chegou vazio"));
}

qint64 XmltvReader::documentBytes() const { return d->documentBytes; }
qint64 XmltvReader::programmeCount() const { return d->programmes; }

} // namespace guide
