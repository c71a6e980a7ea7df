// The reading of XMLTV guide answers: the programme elements of one channel,
// their texts with XML's entities decoded. Its time format is read in
// xtream_epg_time.cpp; a JSON answer never comes here.

#include "xtream_epg.h"

#include "core/failure.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

namespace {

// The result is a copy, so it outlives the match. The patterns used here all ask for one or more
// characters in the group, so a value is never empty: an attribute written as start="" counts as
// absent. When an element repeats a tag, say two titles, the first one in the text wins.
std::optional<QString> firstGroup(const QRegularExpression &re, QStringView text)
{
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// The characters XML 1.0 admits. Surrogates (0xD800 to 0xDFFF), 0xFFFE, 0xFFFF and the codes below
// 0x20 other than tab, line feed and carriage return are refused, so a reference such as &#0;
// stays in the text as written.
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
        // Checked after each digit: the next step then starts from at most 0x10FFFF, and 0x10FFFF
        // * 16 + 15 still fits in 32 bits. Without it a long run of digits could wrap round to a
        // valid code point.
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    if (!isXmlChar(value))
        return std::nullopt;
    return value;
}

} // namespace

std::vector<EpgProgram> XtreamEpgParser::parseXmltvEpg(const QString &xml, const QString &channelId) const
{
    // Declared outside the try, so that a failure caught at the end still returns the programmes
    // gathered before it.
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
            // With an opening at 100 and its closing tag at 250, the span is 250 + 12 - 100 = 162
            // characters long and the next search starts at 262. Resuming past the closing tag
            // keeps spans from overlapping.
            elements.push_back({open, close + kClose.size() - open});
            pos = close + kClose.size();
        }
        log(QStringLiteral("📊 Encontrados %1 programas no XML").arg(elements.size()));

        // Each pattern runs within one element only.
        thread_local const QRegularExpression channelRe(QStringLiteral(R"re(channel="([^"]+)")re"));
        thread_local const QRegularExpression startRe(QStringLiteral(R"re(start="([^"]+)")re"));
        thread_local const QRegularExpression stopRe(QStringLiteral(R"re(stop="([^"]+)")re"));
        // The text group ends at the first "<", so only plain text matches. A title that holds a
        // CDATA section or a nested tag gives nothing, and its programme is skipped below.
        thread_local const QRegularExpression titleRe(QStringLiteral(R"re(<title[^>]*>([^<]+)</title>)re"));
        thread_local const QRegularExpression descRe(QStringLiteral(R"re(<desc[^>]*>([^<]+)</desc>)re"));
        thread_local const QRegularExpression categoryRe(QStringLiteral(R"re(<category[^>]*>([^<]+)</category>)re"));

        for (const Span &span : elements) {
            try {
                const QStringView element = doc.mid(span.from, span.length);
                const auto channel = firstGroup(channelRe, element);
                // Caught inside the loop: this element is logged and dropped, and the next one is
                // still read.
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
                // A time shorter than 14 characters gives nothing and logs nothing; a non-digit
                // within the first 14 is logged by parseXmltvTime. Either way the programme is
                // left out.
                const auto startTime = parseXmltvTime(*start);
                const auto stopTime = parseXmltvTime(*stop);
                if (!startTime || !stopTime)
                    continue;
                EpgProgram program;
                // Decoded only after the patterns have run: an escaped &lt; turned into a real "<"
                // any earlier would have cut the title's match short.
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

// One pass from left to right. Decoded characters go to out and are not read again, so &amp;lt;
// becomes &lt; and not "<". An ampersand that starts no known reference is copied as it stands,
// and reading resumes right after it.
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
        // The window holds the longest name plus its semicolon, 33 characters, so a text full of
        // bare ampersands does not cause a search to its end for each one.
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
                // Steps over the ampersand, the name and the semicolon: for &amp; semi is 3 and i
                // moves by 5.
                i += semi + 2;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}
