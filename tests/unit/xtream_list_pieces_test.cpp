// The piecewise list pass against the whole-document decode it stands in
// for: on every body both must give the same records and the same log lines.

#include "qt_printers.h"
#include "services/xtream_json.h"
#include "services/xtream_list_stream.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

template <typename T>
struct Outcome {
    std::vector<T> records;
    QStringList log;
};

template <typename T>
Outcome<T> decode(const QByteArray &body, bool piecewise)
{
    Outcome<T> out;
    xtream::RecordList<T> list(&T::fromJson);
    const xtream::LineLog log(&out.log);
    if (piecewise)
        xtream::parseLargeJsonResponse(body, QStringLiteral("lista"), list, log);
    else
        xtream::detail::parseListThroughTree(body, QStringLiteral("lista"), list, log);
    out.records = list.take();
    return out;
}

template <typename T>
::testing::AssertionResult sameRecords(const std::vector<T> &pieces, const std::vector<T> &tree)
{
    if (pieces.size() != tree.size())
        return ::testing::AssertionFailure() << pieces.size() << " records against " << tree.size();
    for (size_t i = 0; i < tree.size(); ++i) {
        if (!(pieces[i] == tree[i]))
            return ::testing::AssertionFailure() << "record " << i << ": " << pieces[i].toJson().dump() << " against "
                                                 << tree[i].toJson().dump();
    }
    return ::testing::AssertionSuccess();
}

// The body as it arrives from the network, in cuts of each of these sizes.
constexpr size_t kNetworkCuts[] = {1, 7, 4096, 65536};

struct Streamed {
    bool read = false;
    qsizetype utf16Length = 0;
};

template <typename T>
Streamed stream(const QByteArray &body, size_t cut, std::vector<T> &records, size_t pieceBytes = 32 * 1024)
{
    xtream::RecordList<T> list(&T::fromJson);
    xtream::detail::ListStreamDecoder decoder(list, pieceBytes);
    decoder.setExpectedBytes(size_t(body.size()));
    for (qsizetype at = 0; at < body.size(); at += qsizetype(cut))
        decoder.feed(body.constData() + at, size_t(std::min<qsizetype>(qsizetype(cut), body.size() - at)));
    Streamed out;
    out.read = decoder.finish();
    out.utf16Length = decoder.utf16Length();
    records = list.take();
    return out;
}

// The streamed pass, in every network cut and with or without a byte-order
// mark in front, either reads the whole-document decode's records (and that
// decode then logged only its success line) or leaves the body to it. *reads
// counts the cuts it read the list in.
template <typename T>
::testing::AssertionResult streamsAlike(const QByteArray &body, const Outcome<T> &tree, int *reads = nullptr)
{
    const QStringList success{xtream::listParsedLine(QStringLiteral("lista"), tree.records.size())};
    for (const QByteArray &sent : {body, "\xEF\xBB\xBF" + body}) {
        for (size_t cut : kNetworkCuts) {
            std::vector<T> records;
            const Streamed streamed = stream(sent, cut, records, 100);
            if (!streamed.read)
                continue;
            if (reads && sent.size() == body.size())
                ++*reads;
            if (tree.log != success)
                return ::testing::AssertionFailure() << "streamed a list the decode logged as "
                                                     << tree.log.join(QLatin1Char('|')).toStdString();
            if (auto same = sameRecords(records, tree.records); !same)
                return same << " (streamed in cuts of " << cut << " bytes)";
            if (streamed.utf16Length != xtream::utf16Length(body))
                return ::testing::AssertionFailure() << "length " << streamed.utf16Length << " against "
                                                     << xtream::utf16Length(body) << " (cuts of " << cut << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The decode and the whole-document decode agree; and with pieces cut much
// smaller than a catalogue's (so that short bodies are cut too), the pass
// either reads the records the whole-document decode reads or leaves the
// body to it.
template <typename T>
::testing::AssertionResult sameOutcome(const QByteArray &body)
{
    const auto pieces = decode<T>(body, true);
    const auto tree = decode<T>(body, false);
    if (pieces.log != tree.log)
        return ::testing::AssertionFailure() << "log differs:\n  " << pieces.log.join(QLatin1Char('|')).toStdString()
                                             << "\n  " << tree.log.join(QLatin1Char('|')).toStdString();
    if (auto same = sameRecords(pieces.records, tree.records); !same)
        return same;
    if (auto same = streamsAlike(body, tree); !same)
        return same;
    for (size_t pieceBytes : {1, 16, 100}) {
        xtream::RecordList<T> list(&T::fromJson);
        bool decided = false;
        try {
            decided = xtream::detail::parseListPiecewise(body, list, pieceBytes);
        } catch (const std::exception &) {
        }
        if (decided) {
            if (auto same = sameRecords(list.take(), tree.records); !same)
                return same << " (pieces of " << pieceBytes << " bytes)";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameForEveryRecordType(const QByteArray &body)
{
    for (auto result : {sameOutcome<VodItem>(body), sameOutcome<Channel>(body), sameOutcome<SeriesItem>(body)}) {
        if (!result)
            return result << "\n  body: " << body.left(400).toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(XtreamListPieces, AgreesWithTheDocumentTree)
{
    const char *bodies[] = {
        // plain, escaped and unusual strings
        R"([{"name":"A\u00e7\/b \"q\"","stream_id":100000,"stream_icon":"http:\/\/x\/y.jpg","plot":""}])",
        R"([{"name":"\ud83d\ude00 \u0000 end","stream_icon":"\ufeffbom","url":"﻿raw bom","category_id":"1"}])",
        R"([{"name":"\ufeff\ufeffdouble mark, long enough","stream_icon":"﻿raw mark, long enough","plot":"mid \ufeff mark"}])",
        R"([{"name":"lone \udc00","stream_id":1},{"name":"lone \udc00 in a text long enough","plot":"another long enough text"}])",
        R"([{"plot":"Aç\u00e3o \u00ff end","stream_icon":"\u0100 past Latin-1","cover":"é"}])",
        R"([{"plot":"travessão — e 🎬","stream_icon":"lone \ud800 in an address","logo":"\udc00"}])",
        R"([{"plot":"","stream_icon":12,"description":"unread","image":"unread"}])",
        R"([{"name":"bad \x escape","stream_id":1}])",
        R"([{"name":"bad \ud800 pair","stream_id":1}])",
        // keys: escaped, repeated (the last value counts), near misses
        R"([{"na\u006de":"escaped key","stream_id":1,"stream_id":2,"rating":"5","rating":null}])",
        R"([{"Name":"case","name ":"space","id":"7","stream_id":"8"}])",
        // numbers
        R"([{"stream_id":-0,"rating":1e2,"year":-0.0,"duration":18446744073709551615,"plot":-9223372036854775808}])",
        R"([{"rating":0.099999999999999999999,"year":123456789012345678901.5,"duration":2e-400,"plot":5.30}])",
        R"([{"rating":1e400}])",
        R"([{"stream_id":18446744073709551616}])",
        R"([{"stream_id":01}])",
        R"([{"rating":4.5,"rating_5based":2.0,"year":2019,"category_id":7}])",
        // literals and nested values, read and unread
        R"([{"isLive":false,"streamType":"radio","name":true,"url":null,"logo":false}])",
        R"([{"isLive":"yes","name":"x"}])",
        R"([{"category":[1,2,{"a":null}],"name":"nested under a read key"}])",
        R"([{"cover":{"w":1},"name":"nested object under a read key"}])",
        R"([{"category_ids":[1026,"x",[[]],{}],"extra":{"a":{"b":[true,false,null]}},"name":"unread"}])",
        R"([{"name":tru}])",
        R"([{"name":nul}])",
        R"([{"name":"x","other":[1,2}])",
        // structure
        R"([])",
        R"(  [ {"name" : "a" } , { } ]  )",
        R"([{"name":"a"}] [{"name":"b"}])",
        R"([{"name":"a"}]])",
        R"([{"name":"a"})",
        R"([{"name":"a" "stream_id":1}])",
        R"([{"name":"72 HOURS (2026title":null,"stream_id":1}])",
        R"([{"name":"a",}])",
        R"([{"name":"a"},])",
        R"([{"name":"a"},1,"x"])",
        R"([{"name":"a"},[{"name":"b"}]])",
        R"({"name":"not a list"})",
        R"("text")",
        R"()",
        R"(   )",
        R"([{"name":"a"}]{"name":"b"})",
        R"([{"name":"a"},{"name":"b"}{"name":"c"}])",
    };
    for (const char *body : bodies)
        EXPECT_TRUE(sameForEveryRecordType(QByteArray(body)));
}

TEST(XtreamListPieces, AgreesOnDeepNesting)
{
    for (int depth : {60, 70, 1100}) {
        QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
        EXPECT_TRUE(sameForEveryRecordType(R"([{"name":"deep","extra":)" + nested + "}]")) << depth;
    }
}

TEST(XtreamListPieces, AgreesOnDamagedCatalogues)
{
    // Bytes inserted, removed and replaced at random places of real
    // catalogue answers: whatever the damage, both decodes must agree.
    const QByteArray seeds[] = {test::xtreamFixture("catalogue_vod_mixed.json"),
                                test::xtreamFixture("catalogue_live_six.json"),
                                test::xtreamFixture("catalogue_vod_one_broken.json")};
    const char *pieces[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", "0", "-", "1e5", "null", "true", "tru",
                            "\\u00e7", "\\ud800", "\\\"", " ", "\n", "é", "\"id\":1", "[[", "{\"a\":", "-0",
                            "0.1000000000000000000001", "99999999999999999999"};
    std::mt19937 rng(20261215);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        QByteArray body = seeds[rng() % std::size(seeds)];
        for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) {
            const auto at = body.isEmpty() ? 0 : qsizetype(rng() % size_t(body.size()));
            switch (rng() % 3) {
            case 0:
                body.insert(at, pieces[rng() % std::size(pieces)]);
                break;
            case 1:
                body.remove(at, qsizetype(1 + rng() % 4));
                break;
            default:
                if (!body.isEmpty())
                    body[at] = pieces[rng() % std::size(pieces)][0];
            }
        }
        body = QString::fromUtf8(body).toUtf8(); // bodies arrive as valid UTF-8
        const auto result = sameForEveryRecordType(body);
        EXPECT_TRUE(result);
        failures += !result;
    }
}

namespace {

// A catalogue of count movies; element(i) gives the members of movie i after
// its stream_id.
QByteArray catalogue(int count, const std::function<QString(int)> &element)
{
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += i % 7 ? "," : " ,\n ";
        body += QStringLiteral(R"({"stream_id":%1,%2})").arg(i).arg(element(i)).toUtf8();
    }
    return body + "]";
}

QString movie(int i)
{
    return QStringLiteral(R"("name":"Filme n\u00famero %1","stream_icon":"http:\/\/img.example\/%1.jpg",)"
                          R"("rating":"5.%2","category_id":"10%2","plot":"Enredo do filme %1, bastante longo.")")
        .arg(i)
        .arg(i % 10);
}

} // namespace

TEST(XtreamListPieces, ReadsLongCataloguesPieceByPiece)
{
    // Bodies of several pieces, with commas that look like the ones between
    // two movies inside titles and inside nested lists: a cut there makes a
    // piece that does not parse, and the pass must cut elsewhere, not give up.
    const struct {
        const char *what;
        std::function<QString(int)> element;
    } cases[] = {
        {"plain movies", movie},
        {"a title with \"},{\" in every movie",
         [](int i) { return movie(i) + QStringLiteral(R"(,"name":"Parte },{ %1 },{ fim")").arg(i); }},
        {"a title ending in \"},\" before a blank and \"{\"",
         [](int i) { return movie(i) + QStringLiteral(R"(,"plot":"x}, {y","name":"T %1 }, {")").arg(i); }},
        {"nested lists of objects",
         [](int i) { return movie(i) + QStringLiteral(R"(,"extra":[{"a":%1},{"b":[{"c":1},{"d":2}]}])").arg(i); }},
        {"one movie larger than a piece",
         [](int i) { return i == 150 ? QStringLiteral(R"("name":"%1")").arg(QString(70000, u'ç')) : movie(i); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray body = catalogue(600, c.element);
        ASSERT_GT(body.size(), 100 * 1024);
        xtream::RecordList<VodItem> list(&VodItem::fromJson);
        ASSERT_TRUE(xtream::detail::parseListPiecewise(body, list));
        EXPECT_EQ(list.size(), 600u);
        EXPECT_TRUE(sameOutcome<VodItem>(body));
        int reads = 0;
        EXPECT_TRUE(streamsAlike(body, decode<VodItem>(body, false), &reads));
        EXPECT_EQ(reads, int(std::size(kNetworkCuts))); // read as it came, in every cut
    }
}

TEST(XtreamListPieces, LeavesBrokenListsToTheWholeDocumentDecode)
{
    // Damage far into a long list: the pass gives up, and the decode ends as
    // the whole-document decode and its robust path end.
    const QByteArray good = catalogue(600, movie);
    const struct {
        const char *what;
        QByteArray body;
    } cases[] = {
        {"a missing quote in a late movie", QByteArray(good).replace("\"Filme n\\u00famero 500", "Filme n\\u00famero 500")},
        {"a trailing comma", QByteArray(good).replace("}]", "},]")},
        {"a number as an element", QByteArray(good).replace("{\"stream_id\":400,", "7,{\"stream_id\":400,")},
        {"text after the list", good + "x"},
        {"no closing bracket", good.chopped(1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xtream::RecordList<VodItem> list(&VodItem::fromJson);
        EXPECT_FALSE(xtream::detail::parseListPiecewise(c.body, list));
        EXPECT_TRUE(sameOutcome<VodItem>(c.body));
    }
}

TEST(XtreamListPieces, ReservesAboutTheRecordsItHolds)
{
    // The records are reserved from the first piece's movies per byte: short
    // movies first and long ones after (too little reserved), and the
    // reverse (too much), still end close to the room the records need.
    const auto shortThenLong = [](int i) {
        return i < 300 ? QStringLiteral(R"("name":"%1")").arg(i) : movie(i) + QStringLiteral(R"(,"extra":"%1")").arg(QString(400, u'x'));
    };
    const auto longThenShort = [&](int i) { return shortThenLong(599 - i); };
    for (const auto &element : {std::function<QString(int)>(shortThenLong), std::function<QString(int)>(longThenShort)}) {
        const auto items = xtream::parseLargeJsonResponse<VodItem>(catalogue(600, element), QStringLiteral("movies"),
                                                                   &VodItem::fromJson);
        ASSERT_EQ(items.size(), 600u);
        EXPECT_LE(items.capacity(), items.size() * 5 / 4);
    }
}

TEST(XtreamListPieces, TextsStayIndependentStrings)
{
    // The texts of one decode share blocks of memory; each must still behave
    // as a string of its own, while others are held and once they are gone.
    auto items = xtream::parseLargeJsonResponse<VodItem>(catalogue(3, movie), QStringLiteral("movies"),
                                                         &VodItem::fromJson);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, QStringLiteral("Filme número 0"));
    EXPECT_EQ(items[0].id, QStringLiteral("0"));
    EXPECT_EQ(items[0].streamId, QStringLiteral("0"));
    EXPECT_EQ(*items[1].plot, QStringLiteral("Enredo do filme 1, bastante longo."));

    // Changed while the other texts of the block are held.
    items[1].name.append(QStringLiteral(" (dublado)"));
    items[1].name[0] = u'f';
    EXPECT_EQ(items[1].name, QStringLiteral("filme número 1 (dublado)"));
    EXPECT_EQ(items[1].streamIcon, QStringLiteral("http://img.example/1.jpg"));
    EXPECT_EQ(items[2].name, QStringLiteral("Filme número 2"));

    // The last holder of the block may grow in place.
    QString name = items[2].name;
    const QString icon = *items[2].streamIcon;
    items.clear();
    EXPECT_EQ(name.utf16()[name.size()], 0); // each text is terminated
    name.append(QString(50, u'!'));
    EXPECT_EQ(name, QStringLiteral("Filme número 2") + QString(50, u'!'));
    EXPECT_EQ(icon, QStringLiteral("http://img.example/2.jpg"));
    name = QString();
    EXPECT_EQ(icon, QStringLiteral("http://img.example/2.jpg"));
}

TEST(XtreamListPieces, PicturesAndDescriptionsTakeOneBytePerLatin1Character)
{
    const QString longLatin1 = QString(1500, u'ã');
    const QString longWide = QString(1500, u'a') + QStringLiteral("—");
    struct Case {
        QString json; // the plot as written in the answer
        QString plot;
        bool latin1;
    };
    const Case cases[] = {
        {QStringLiteral("Enredo simples"), QStringLiteral("Enredo simples"), true},
        {QStringLiteral("Ação e emoção, coração"), QStringLiteral("Ação e emoção, coração"), true},
        {QStringLiteral("A\\u00e7\\u00e3o \\u00ff"), QStringLiteral("Ação ÿ"), true},
        {QStringLiteral(""), QStringLiteral(""), true},
        {QStringLiteral("Fim — 🎬"), QStringLiteral("Fim — 🎬"), false},
        {QStringLiteral("\\u0100"), QStringLiteral("Ā"), false},
        {longLatin1, longLatin1, true},
        {longWide, longWide, false},
    };
    for (const Case &c : cases) {
        const QByteArray body = catalogue(40, [&](int i) {
            return QStringLiteral(R"("name":"F %1","stream_icon":"http:\/\/img.example\/%1.jpg","plot":"%2")")
                .arg(i)
                .arg(c.json);
        });
        const auto pieces = decode<VodItem>(body, true);
        const auto tree = decode<VodItem>(body, false);
        ASSERT_EQ(pieces.records.size(), 40u) << c.json.left(40).toStdString();
        EXPECT_TRUE(sameRecords(pieces.records, tree.records)) << c.json.left(40).toStdString();
        for (const VodItem &v : {pieces.records.front(), pieces.records.back()}) {
            ASSERT_TRUE(v.plot.has_value());
            EXPECT_EQ(*v.plot, c.plot) << c.json.left(40).toStdString();
            EXPECT_EQ(v.plot.latin1() != nullptr, c.latin1) << c.json.left(40).toStdString();
            ASSERT_TRUE(v.streamIcon.latin1());
            EXPECT_EQ(*v.streamIcon.latin1(), QByteArray("http://img.example/") + v.id.toLatin1() + ".jpg");
        }
    }
}

TEST(XtreamListPieces, CountsUtf16UnitsOfAnyText)
{
    // The "characters" of the answer's log line: one or two units per code
    // point, counted 16 bytes at a time and byte by byte at the ends.
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("ç"), QStringLiteral("€"), QStringLiteral("😀"),
                              QStringLiteral("\u007f"), QStringLiteral("\u0080"), QStringLiteral("\uffff"),
                              QString(QChar(0xFEFF))};
    std::mt19937 rng(1216);
    for (int round = 0; round < 300; ++round) {
        QString text;
        for (int i = 0, n = int(rng() % 80); i < n; ++i)
            text += pieces[rng() % std::size(pieces)];
        const QByteArray utf8 = text.toUtf8();
        const auto skip = qsizetype(rng() % 3); // unaligned starts
        const QByteArray padded = QByteArray(skip, 'x') + utf8;
        EXPECT_EQ(xtream::utf16Length(padded.constData() + skip, size_t(utf8.size())), text.size()) << text.toStdString();
    }
}
