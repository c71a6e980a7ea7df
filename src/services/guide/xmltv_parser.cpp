// Expat's callbacks never throw (they run inside a C library): a failure is
// kept, the parser stopped, and the failure raised once XML_Parse returned.

#include "services/guide/xmltv_parser.h"

#include <QStringDecoder>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace guide {

namespace {

constexpr std::size_t kMaxFieldBytes = 16 * 1024; // longer texts are cut there
constexpr int kMaxDisplayNames = 16;

enum class Field { None, DisplayName, Title, SubTitle, Description, Category, Episode };

// The same name counts only inside the right parent: a title in a channel, or a display-name in a
// programme, is Field::None and its text is ignored.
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

const char *attribute(const XML_Char **attributes, const char *name)
{
    // Expat passes names and values in alternation, ended by a null name.
    for (int i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    }
    return nullptr;
}

QString trimmed(const char *text) { return QString::fromUtf8(text).trimmed(); }
QString trimmed(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed(); }

// The length of the white space (as QChar::isSpace has it) that starts at
// text, or that ends at end; 0 when there is none. The text is UTF-8.
std::size_t spaceAtStart(const unsigned char *text, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char c = text[0];
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    // The two-byte forms are U+0085 and U+00A0.
    if (size >= 2 && c == 0xC2 && (text[1] == 0x85 || text[1] == 0xA0))
        return 2;
    if (size < 3)
        return 0;
    const unsigned b = text[1], t = text[2];
    // The range in the second row covers U+2000 to U+200A, followed by U+2028, U+2029 and U+202F.
    const bool space = (c == 0xE1 && b == 0x9A && t == 0x80)                                        // U+1680
                       || (c == 0xE2 && b == 0x80 && ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF))
                       || (c == 0xE2 && b == 0x81 && t == 0x9F)                                     // U+205F
                       || (c == 0xE3 && b == 0x80 && t == 0x80);                                    // U+3000
    return space ? 3 : 0;
}

std::size_t spaceAtEnd(const unsigned char *text, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char last = text[size - 1];
    if (last < 0x80)
        return (last == ' ' || (last >= '\t' && last <= '\r')) ? 1 : 0;
    // The match must fill all n bytes. For a space followed by é (20 C3 A9), the three-byte try
    // finds only the one-byte space at its start, so the é is kept.
    for (std::size_t n : {std::size_t(2), std::size_t(3)}) {
        if (size >= n && spaceAtStart(text + size - n, n) == n)
            return n;
    }
    return 0;
}

// Drops the bytes of a character cut short at the end (a text cut at the limit).
void dropCutCharacter(std::string &text)
{
    // Steps back over at most three continuation bytes, so that lead - 1 is the index of the
    // character's first byte. A euro sign (E2 82 AC) cut to E2 82 announces 3 bytes but has 2, and
    // both are dropped; a whole one stays.
    std::size_t lead = text.size();
    while (lead > 0 && (uchar(text[lead - 1]) & 0xC0) == 0x80 && text.size() - lead < 3)
        --lead;
    if (lead == 0 || uchar(text[lead - 1]) < 0xC0)
        return; // ASCII at the end, or only continuation bytes (expat never gives those)
    const uchar c = uchar(text[lead - 1]);
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (text.size() - (lead - 1) < length)
        text.resize(lead - 1);
}

} // namespace

// What the callbacks share from one piece of the document to the next, since an element may begin
// in one parse() call and end in a later one. The batch is held by reference and must outlive the
// parser. A programme's texts go straight into it, while a channel is built here and moved over at
// its end.
struct XmltvParser::State {
    ReadBatch &out;
    XML_Parser parser = nullptr;
    qint64 lineOffset = 0;
    std::exception_ptr failure;

    // Where the parser is: depth 1 is the root, 2 a channel or programme, 3 its fields.
    int depth = 0;
    // Set by any root element, even one that start() then refuses.
    bool rootSeen = false;
    // None also stands for an unknown element at depth 2, whose children are then ignored.
    enum class Item { None, Channel, Programme } item = Item::None;
    // While this is None, character data is thrown away.
    Field field = Field::None;
    std::string text;
    bool textCut = false;
    GuideChannel channel;
    ReadProgramme programme;
    std::size_t programmeText = 0; // where the programme's texts begin in the batch
    // Decided at the start tag and acted on in endItem().
    bool programmeValid = false;

    explicit State(ReadBatch &batch) : out(batch) {}
    ~State()
    {
        // Null when the parser could not be created: XmltvParser's constructor then throws with
        // this state already built.
        if (parser)
            XML_ParserFree(parser);
    }

    // Runs a callback's work; what it throws stops the parser instead.
    template <class Work>
    static void guarded(void *state, Work &&work)
    {
        auto *s = static_cast<State *>(state);
        try {
            work(*s);
        } catch (...) {
            s->fail(std::current_exception());
        }
    }

    // Only the first error is kept, because Expat may still deliver a callback after being
    // stopped, such as the end of an empty element. The stop is final and makes XML_Parse return
    // an error, but parse() looks at failure first, so this error is the one raised.
    void fail(std::exception_ptr error)
    {
        if (!failure)
            failure = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }

    // Trims a text and appends it to the batch. With 50 bytes in the buffer, " News " adds 4 bytes
    // and gives the span {50, 4}. A text of white space alone adds nothing and gives an empty
    // span, the same as a missing one.
    TextSpan keep(const char *data, std::size_t size)
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        while (std::size_t n = spaceAtStart(bytes, size)) {
            bytes += n;
            size -= n;
        }
        while (std::size_t n = spaceAtEnd(bytes, size))
            size -= n;
        if (size == 0)
            return {};
        const TextSpan span{std::uint32_t(out.text.size()), std::uint32_t(size)};
        out.text.append(reinterpret_cast<const char *>(bytes), size);
        return span;
    }

    void start(const XML_Char *name, const XML_Char **attributes)
    {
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
                channel.id = id ? trimmed(id) : QString();
            } else if (std::strcmp(name, "programme") == 0) {
                item = Item::Programme;
                programme = {};
                // Recorded before the channel id is kept, so that dropping the programme takes the
                // id's bytes away too.
                programmeText = out.text.size();
                const char *channelId = attribute(attributes, "channel");
                const char *startText = attribute(attributes, "start");
                const char *stopText = attribute(attributes, "stop");
                const auto startMs = startText ? parseXmltvTime(startText, std::strlen(startText)) : std::nullopt;
                const auto stopMs = stopText ? parseXmltvTime(stopText, std::strlen(stopText)) : std::nullopt;
                if (channelId)
                    programme.channelId = keep(channelId, std::strlen(channelId));
                programme.startMs = startMs.value_or(0);
                const qint64 stop = stopMs.value_or(0);
                // A stop that is missing, unreadable or not after the start becomes 0, meaning
                // none given. With a start of 1000, a stop of 1600 is kept and one of 1000 becomes
                // 0.
                programme.stopMs = stop > programme.startMs ? stop : 0;
                // Without a readable start or a channel the programme cannot be placed; a missing
                // stop does not rule it out.
                programmeValid = startMs && !programme.channelId.empty();
            }
            return;
        }
        if (depth == 3 && item != Item::None) {
            if (item == Item::Channel && std::strcmp(name, "icon") == 0) {
                const char *src = attribute(attributes, "src");
                // The first icon with a source wins. Returning here leaves field at None, as an
                // icon carries its data in an attribute.
                if (src && channel.icon.isEmpty())
                    channel.icon = trimmed(src);
                return;
            }
            // Elements nested deeper do not change the field, so their text is added to that of
            // the field around them.
            field = fieldOf(name, item == Item::Channel);
            text.clear();
            textCut = false;
        }
    }

    void end()
    {
        // depth is still that of the element being closed, which is why it is lowered last. A
        // depth-3 element with no field, such as an icon, needs nothing here.
        if (depth == 3 && field != Field::None)
            endField();
        else if (depth == 2)
            endItem();
        --depth;
    }

    void endField()
    {
        // Switched off at once, so that the white space before the next element is not collected.
        const Field done = std::exchange(field, Field::None);
        if (text.empty())
            return;
        // Only the cut in characters() can split a character; Expat itself delivers whole ones.
        if (textCut)
            dropCutCharacter(text);
        // The first of each (a guide may give a title per language).
        const auto keepFirst = [this](TextSpan &target) {
            // A text of white space alone leaves the target empty, so the next element of that
            // name still gets its chance.
            if (target.empty())
                target = keep(text.data(), text.size());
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
        // The number stored is that of the programmes already in the batch. A channel read after 3
        // programmes gets 3, and forEach hands it on between the third and the fourth. A channel
        // without an id is dropped.
        if (done == Item::Channel && !channel.id.isEmpty())
            out.channels.emplace_back(out.programmes.size(), std::move(channel));
        if (done != Item::Programme)
            return;
        if (programmeValid)
            out.programmes.push_back(programme);
        else
            out.text.resize(programmeText); // its texts go with it
    }

    // Expat may deliver one text in several calls, so the pieces are joined up to the limit. With
    // 16380 bytes held and 10 arriving, 4 are added and textCut is set; later pieces add nothing.
    void characters(const XML_Char *data, int size)
    {
        if (field == Field::None || size <= 0)
            return;
        const std::size_t room = kMaxFieldBytes > text.size() ? kMaxFieldBytes - text.size() : 0;
        if (std::size_t(size) > room)
            textCut = true;
        text.append(data, std::min(room, std::size_t(size)));
    }

    QString xmlError(bool atEnd) const
    {
        const XML_Error code = XML_GetErrorCode(parser);
        // Expat counts lines from where its own input began; the offset moves that to the line in
        // the whole document.
        const QString where = QStringLiteral("linha %1: %2")
                                  .arg(qint64(XML_GetCurrentLineNumber(parser)) + lineOffset)
                                  .arg(QString::fromUtf8(XML_ErrorString(code)));
        // On the last piece these codes mean that the input ran out too early, inside a tag for
        // instance. Other errors, such as a mismatched tag, are reported as invalid XML even
        // there.
        if (atEnd && (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN || code == XML_ERROR_UNCLOSED_CDATA_SECTION
                      || code == XML_ERROR_PARTIAL_CHAR))
            return QStringLiteral("o guia chegou incompleto (%1)").arg(where);
        return QStringLiteral("o guia não é um XML válido (%1)").arg(where);
    }
};

namespace {

// Single-byte encodings that expat does not know (windows-1252, ISO-8859-15,
// ...) are mapped byte by byte through Qt's converters.
int XMLCALL unknownEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    QStringDecoder decoder(name);
    // Expat then reports the encoding as unknown and parsing ends with an error.
    if (!decoder.isValid())
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        // A new stateless decoder for each byte, so that no byte affects how the next one is read.
        QStringDecoder one(name, QStringDecoder::Flag::Stateless);
        const QString decoded = one.decode(QByteArrayView(&c, 1));
        // A byte that does not give exactly one UTF-16 unit is marked -1, which Expat treats as
        // malformed input; below 0x80 it stands for itself. In windows-1252 the byte 0x80 decodes
        // to U+20AC, so its entry is 0x20AC.
        if (decoded.size() != 1 || one.hasError())
            info->map[byte] = byte < 0x80 ? byte : -1;
        else
            info->map[byte] = decoded[0].unicode();
    }
    info->data = nullptr;
    // With no converter, the map may hold only single-byte entries, which is all the loop writes.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace

XmltvParser::XmltvParser(ReadBatch &out) : d(std::make_unique<State>(out))
{
    d->parser = XML_ParserCreate(nullptr);
    if (!d->parser)
        throw GuideReadError(QStringLiteral("sem memória para ler o guia"));
    // The callbacks get the State itself, whose address stays the same for the parser's whole
    // life.
    XML_SetUserData(d->parser, d.get());
    XML_SetElementHandler(
        d->parser,
        [](void *s, const XML_Char *name, const XML_Char **attributes) {
            State::guarded(s, [&](State &state) { state.start(name, attributes); });
        },
        [](void *s, const XML_Char *) { State::guarded(s, [](State &state) { state.end(); }); });
    XML_SetCharacterDataHandler(d->parser, [](void *s, const XML_Char *data, int size) {
        State::guarded(s, [&](State &state) { state.characters(data, size); });
    });
    XML_SetUnknownEncodingHandler(d->parser, unknownEncoding, nullptr);
}

// Defined here because unique_ptr needs the complete State to delete it.
XmltvParser::~XmltvParser() = default;

// Empties the batch between two parse() calls without losing a programme that is half read. Its
// texts are already in the buffer, so they move to the front and its spans with them: with
// programmeText at 5000, a title at 5040 moves to 40. The batch's text must still be in place when
// this is called. A half-read channel or field is held in State and needs no care.
void XmltvParser::clearRead()
{
    ReadBatch &out = d->out;
    out.programmes.clear();
    out.channels.clear();
    if (d->item != State::Item::Programme) {
        out.text.clear();
        return;
    }
    const auto from = std::uint32_t(d->programmeText);
    out.text.erase(0, from);
    ReadProgramme &p = d->programme;
    for (TextSpan *span : {&p.channelId, &p.title, &p.subTitle, &p.description, &p.category, &p.episode}) {
        // An empty span has its place at 0, and subtracting from that would wrap around.
        if (!span->empty())
            span->at -= from;
    }
    d->programmeText = 0;
}

void XmltvParser::setLineOffset(qint64 lines) { d->lineOffset = lines; }

bool XmltvParser::rootSeen() const { return d->rootSeen; }

void XmltvParser::parse(const char *data, std::size_t size, bool final)
{
    // XML_Parse takes an int length, so a large input goes in pieces of at most 1 GiB, and only
    // the last of them may be marked final. The body runs even for a size of 0, so an empty final
    // call still tells Expat that the document has ended.
    while (true) {
        const int piece = int(std::min<std::size_t>(size, 1 << 30));
        const XML_Status status = XML_Parse(d->parser, data, piece, final && std::size_t(piece) == size);
        // Checked before the status: a stopped parser also returns an error, but its own message
        // would only say that parsing was aborted.
        if (d->failure)
            std::rethrow_exception(d->failure);
        if (status != XML_STATUS_OK)
            throw GuideReadError(d->xmlError(final));
        data += piece;
        size -= std::size_t(piece);
        if (size == 0)
            break;
    }
}

} // namespace guide
