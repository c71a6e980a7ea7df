// The guide read in pieces on several threads: whatever the pieces and the
// document, the consumer hears in order what the reader of one stream reads,
// and the same failure; a failing consumer stops the reading, and a reading
// abandoned mid-document ends its threads and leaves no file.

#include "gzip_bytes.h"
#include "services/guide/guide_pipeline.h"
#include "services/guide/guide_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace guide;

namespace {

// Gives programmes + 2 items: channel a first, channel b after the last programme, and the
// programmes between them. The ">" inside the generator attribute means the root tag does not end
// at the first ">". extra goes in right after programme number programmes / 2, so 400 programmes
// put it behind number 200.
QByteArray document(int programmes, const QByteArray &extra = {})
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv generator=\"a>b\">\n"
                     "<channel id=\"a\"><display-name>A</display-name></channel>\n";
    for (int i = 0; i < programmes; ++i) {
        // One programme a minute, starting again after 1440. Adding 100 and keeping two digits
        // pads with a zero: i = 75 gives hour 101, "01", and minute 115, "15", so the start is
        // 20261201011500 +0000.
        const QByteArray start = "20261201" + QByteArray::number(100 + i / 60 % 24).right(2) + QByteArray::number(100 + i % 60).right(2) + "00 +0000";
        doc += "<programme start=\"" + start + "\" channel=\"" + (i % 7 ? "a" : "b")
               + "\">\n  <title>Título " + QByteArray::number(i) + " &amp; &#x263A;</title><desc>  Sobre " + QByteArray::number(i)
               + "  </desc></programme>\n";
        if (i == programmes / 2)
            doc += extra;
    }
    return doc + "<channel id=\"b\"><display-name>B</display-name></channel>\n</tv>\n";
}

// What a reading made of a document: its channels and programmes in order, as text, or its failure.
struct Heard {
    std::vector<std::string> items;
    std::string error;
};

// The five texts go through one arg call, so a "%7" inside a title is not taken for a placeholder.
// The brackets show where each field ends, even an empty one.
std::string describe(const GuideProgramme &p)
{
    return QStringLiteral("P %1 %2-%3 [%4] [%5] [%6] [%7] [%8]")
        .arg(p.channelId)
        .arg(p.startMs)
        .arg(p.stopMs)
        .arg(p.title, p.subTitle, p.description, p.category, p.episode)
        .toStdString();
}

std::string describe(const GuideChannel &c)
{
    return QStringLiteral("C %1 [%2] %3").arg(c.id, c.displayNames.join(u'|'), c.icon).toStdString();
}

// The reference for the comparisons: the whole document in one feed, on one reader. Items heard
// before a failure stay in the result beside its message.
Heard readAsOneStream(const QByteArray &bytes, qint64 maxBytes)
{
    Heard heard;
    try {
        XmltvReader reader({[&](GuideChannel &&c) { heard.items.push_back(describe(c)); },
                            [&](GuideProgramme &&p) { heard.items.push_back(describe(p)); }},
                           maxBytes);
        reader.feed(bytes.constData(), std::size_t(bytes.size()));
        reader.finish();
    } catch (const GuideReadError &e) {
        heard.error = e.what();
    }
    return heard;
}

// apart is written only after finish succeeds, so a caller's starting value survives a failed
// reading.
Heard readInPieces(const QByteArray &bytes, PiecewiseReader::Options options, qint64 *apart = nullptr)
{
    Heard heard;
    try {
        // heard.items is filled without a lock, so this relies on the consumer being called for
        // one batch at a time. heard is declared outside the try block and so outlives the reader
        // that refers to it.
        PiecewiseReader reader(
            [&](ReadBatch &batch) {
                // batch.programme turns the batch's compact record into a GuideProgramme, so both
                // ways of reading are described by the same function.
                batch.forEach([&](GuideChannel &c) { heard.items.push_back(describe(c)); },
                              [&](const ReadProgramme &p) { heard.items.push_back(describe(batch.programme(p))); });
            },
            options);
        // As a download hands them: 1 KB at a time.
        for (qsizetype at = 0; at < bytes.size(); at += 1024)
            reader.feed(bytes.constData() + at, std::size_t(std::min<qsizetype>(1024, bytes.size() - at)));
        reader.finish();
        if (apart)
            *apart = reader.piecesReadApart();
    } catch (const GuideReadError &e) {
        heard.error = e.what();
    }
    return heard;
}

} // namespace

TEST(PiecewiseReaderTest, HearsWhatTheOneStreamReaderReadsWhateverThePieces)
{
    const QByteArray good = document(400);
    QByteArray latin1 = document(400);
    // The declaration is renamed first and the bytes are converted after, so the two agree. The í
    // of "Título" shrinks from two bytes to one.
    latin1.replace("UTF-8", "ISO-8859-1");
    latin1 = QString::fromUtf8(latin1).toLatin1(); // the ☺ reference stays a reference
    QByteArray badMiddle = good;
    // A bare "&" followed by a space is not well-formed XML. The number 250 occurs in one title
    // only, so there is a single fault, past the middle of the document.
    badMiddle.replace("Título 250 &amp;", "Título 250 & ");
    QByteArray utf16;
    {
        const QString text = QString::fromUtf8(QByteArray(good).replace("UTF-8", "UTF-16"));
        // utf16() gives the host's byte order, so the FF FE mark fits a little-endian machine. The
        // QByteArray constructor copies the bytes, which lets them outlive text.
        utf16 = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).prepend("\xFF\xFE");
    }
    QByteArray subset = good;
    // The space after the 7 limits the replacement to programme 7; "Título 70" does not match. The
    // entity is declared in the prologue, which readHead answers by refusing to cut the document.
    subset.replace("\"xmltv.dtd\">", "\"xmltv.dtd\" [<!ENTITY canal \"Canal Um\">]>").replace("Título 7 ", "&canal; ");
    struct Case {
        const char *name;
        QByteArray bytes;
        bool apart = true; // some pieces read apart
        qint64 maxBytes = XmltvReader::kDefaultMaxDocumentBytes;
    };
    // The failure text names a line, so the CR and CR LF variants check that line breaks are
    // counted alike when a piece starts far into the document. The closing tags inside a comment
    // and CDATA look like places to cut but are not, and must still give the same items.
    const Case cases[] = {
        {"a guide", good},
        {"Latin-1 declared", latin1},
        {"a closing tag in a comment and in CDATA",
         document(400, "<!-- </programme> --><programme start=\"20261201120000\" channel=\"a\"><desc><![CDATA[ </programme> "
                       "</channel> ]]></desc></programme>\n")},
        {"a programme inside a channel",
         document(400, "<channel id=\"c\"><display-name>C</display-name>"
                       "<programme start=\"20261201120000\" channel=\"c\"><title>dentro</title></programme></channel>\n")},
        {"an entity of its own DOCTYPE", subset, false},
        {"an entity of the external DTD, skipped", document(400, "<programme start=\"20261201120000\" channel=\"a\"><title>a&nbsp;b</title></programme>")},
        {"malformed in the middle", badMiddle},
        {"malformed in the middle, lines ending in CR", QByteArray(badMiddle).replace('\n', '\r')},
        {"malformed in the middle, lines ending in CR LF", QByteArray(badMiddle).replace("\n", "\r\n")},
        {"cut inside an element", good.left(good.size() * 3 / 4), true},
        {"cut right after a programme", good.left(good.lastIndexOf("</programme>") + 12)},
        {"programmes after the root", QByteArray(good).append("<programme start=\"20261201120000\" channel=\"a\"></programme>\n")},
        {"UTF-16", utf16, false},
        {"not a guide", "<html><body>" + QByteArray(300'000, 'x') + "</body></html>", false},
        {"empty", "", false},
        {"bigger than the limit", good, false, 100'000},
    };
    for (const Case &c : cases) {
        const Heard expected = readAsOneStream(c.bytes, c.maxBytes);
        // 64 bytes is less than one programme element, which takes about 135; 3000 holds some
        // twenty of them; 1 MiB is more than any of these documents.
        for (const std::size_t pieceBytes : {std::size_t(64), std::size_t(3000), std::size_t(1 << 20)}) {
            for (const int readers : {1, 3}) {
                qint64 apart = -1;
                const Heard heard = readInPieces(c.bytes, {readers, pieceBytes, c.maxBytes}, &apart);
                const std::string at = std::string(c.name) + ", pieces of " + std::to_string(pieceBytes) + ", "
                                       + std::to_string(readers) + " readers";
                // The whole message is compared, line number included, so a failure found in a
                // later piece must be placed in the full document.
                EXPECT_EQ(heard.error, expected.error) << at;
                // What came before a failure is thrown away with the import.
                if (expected.error.empty()) {
                    EXPECT_EQ(heard.items.size(), expected.items.size()) << at;
                    // Compared as a bool, so a mismatch reports only the case and does not print
                    // both lists.
                    EXPECT_TRUE(heard.items == expected.items) << at;
                }
                // Checked at 3000 only: at 1 MiB the document fits in one piece, so there would be
                // nothing to count.
                if (c.apart && pieceBytes == 3000 && expected.error.empty()) {
                    EXPECT_GT(apart, 2) << at;
                }
            }
        }
    }
    // The cases read something: a guide, and failures that say why.
    EXPECT_EQ(readAsOneStream(good, XmltvReader::kDefaultMaxDocumentBytes).items.size(), 402u);
    // Guards against an empty comparison: if the bad document gave no error at all, the loop above
    // would still find both sides equal.
    EXPECT_NE(readAsOneStream(badMiddle, XmltvReader::kDefaultMaxDocumentBytes).error.find("linha"), std::string::npos);
}

TEST(PiecewiseReaderTest, AConsumerThatFailsStopsTheReading)
{
    // At roughly 135 bytes a programme this is over 2 MB, hundreds of pieces of 4096, so the third
    // batch comes long before the end.
    const QByteArray doc = document(20'000);
    int batches = 0;
    PiecewiseReader reader(
        [&](ReadBatch &) {
            if (++batches == 3)
                throw GuideReadError(QStringLiteral("o guia não pôde ser gravado (teste)"));
        },
        {3, 4096});
    // Batches are consumed while others are still being read, so the failure may surface in a
    // later feed or only in finish; both are inside the try.
    try {
        for (qsizetype at = 0; at < doc.size(); at += 4096)
            reader.feed(doc.constData() + at, std::size_t(std::min<qsizetype>(4096, doc.size() - at)));
        reader.finish();
        ADD_FAILURE() << "the failure was not heard";
    } catch (const GuideReadError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("o guia não pôde ser gravado (teste)"));
    }
    // Exactly three: after the throw the consumer must not be called again, even if more pieces
    // had already been read.
    EXPECT_EQ(batches, 3);
}

TEST(PiecewiseReaderTest, AReadingAbandonedMidDocumentEndsItsThreadsAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("guide.sqlite"));
    const QByteArray body = document(20'000);
    {
        // Declared before the reader so that it is destroyed after it: the reader's consumer
        // writes into import by reference.
        GuideImport import(path, 0, std::numeric_limits<qint64>::max());
        PiecewiseReader reader(
            [&](ReadBatch &batch) {
                for (const ReadProgramme &p : batch.programmes)
                    import.addProgramme(batch, p, batch.string(p.channelId));
            },
            {3, 4096});
        // There is no finish on purpose: leaving the scope is what must end the threads and drop
        // the unfinished import.
        reader.feed(body.constData(), std::size_t(body.size() / 2)); // then the download goes
    }
    EXPECT_FALSE(QFile::exists(path));
    // The ".new" file beside the target must be gone too, not only the target.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
}

TEST(GuidePiecesTest, WhereADocumentCanBeCut)
{
    struct Head {
        const char *name;
        std::string_view bytes;
        const char *prologue; // nullptr: read as one stream
    };
    // The prologue runs up to and including the root's start tag. In the first head the "<tv>" in
    // the comment is not the root, and the ">" in a='1>2' does not end the tag. The UTF-16 bytes
    // need an explicit length of 10, since a C string would stop at the first zero.
    const Head heads[] = {
        {"declaration, DOCTYPE, comment", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE tv SYSTEM \"x.dtd\">\n"
                                           "<!-- <tv> -->\n<tv a='1>2'>\n<channel id=\"a\"/>",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE tv SYSTEM \"x.dtd\">\n<!-- <tv> -->\n<tv a='1>2'>"},
        {"no declaration", "<tv><programme/>", "<tv>"},
        {"a DOCTYPE that declares", "<!DOCTYPE tv [<!ENTITY e \"x\">]><tv><programme/>", nullptr},
        {"an empty root", "<tv/>", nullptr},
        {"another root", "<tvx><programme/>", nullptr},
        {"UTF-16", std::string_view("\xFF\xFE<\0t\0v\0>\0", 10), nullptr},
        {"text first", "oops<tv>", nullptr},
        {"a prologue cut short", "<?xml version=\"1.0\"", nullptr},
    };
    for (const Head &h : heads) {
        const DocumentHead head = readHead(h.bytes);
        EXPECT_EQ(head.piecewise, h.prologue != nullptr) << h.name;
        if (h.prologue) {
            EXPECT_EQ(head.prologue, h.prologue) << h.name;
            // The first head's prologue has 3 line breaks: after the declaration, the DOCTYPE and
            // the comment.
            EXPECT_EQ(head.prologueLines, lineBreaks(h.prologue)) << h.name;
        }
    }
    struct Cut {
        std::string_view bytes;
        std::size_t at;
    };
    // The offset is just past the last complete closing tag of a programme or channel: 11
    // characters of "<programme>" and 12 of "</programme>" make 23. White space before the ">" is
    // allowed. "</programmes>" is another element and "</programme" is unfinished, so neither
    // counts.
    const Cut cuts[] = {
        {"<programme></programme><programme>", 23},
        {"</channel >\n<programme", 11},
        {"</programme>x</channel\t>y", 24},
        {"</programmes></programme", std::string_view::npos},
        {"<title>a</title>", std::string_view::npos},
    };
    for (const Cut &c : cuts)
        EXPECT_EQ(lastCut(c.bytes), c.at) << c.bytes;
    // CR LF counts once and a lone CR counts too: LF, CR LF, CR and the final CR make 4.
    EXPECT_EQ(lineBreaks("a\nb\r\nc\rd\r"), 4);
}
