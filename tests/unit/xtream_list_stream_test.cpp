// The streaming list pass against the document-tree decode it stands in for:
// on every body both must give the same records and the same log lines.

#include "qt_printers.h"
#include "services/xtream_json.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <random>

namespace {

template <typename T>
struct Outcome {
    std::vector<T> records;
    QStringList log;
};

template <typename T>
Outcome<T> decode(const QByteArray &body, bool streaming)
{
    Outcome<T> out;
    xtream::RecordList<T> list(&T::fromJson);
    const xtream::LineLog log(&out.log);
    if (streaming)
        xtream::parseLargeJsonResponse(body, QStringLiteral("lista"), list, log);
    else
        xtream::detail::parseListThroughTree(body, QStringLiteral("lista"), list, log);
    out.records = list.take();
    return out;
}

template <typename T>
::testing::AssertionResult sameOutcome(const QByteArray &body)
{
    const auto streamed = decode<T>(body, true);
    const auto tree = decode<T>(body, false);
    if (streamed.log != tree.log)
        return ::testing::AssertionFailure() << "log differs:\n  " << streamed.log.join(QLatin1Char('|')).toStdString()
                                             << "\n  " << tree.log.join(QLatin1Char('|')).toStdString();
    if (streamed.records.size() != tree.records.size())
        return ::testing::AssertionFailure() << streamed.records.size() << " records against " << tree.records.size();
    for (size_t i = 0; i < tree.records.size(); ++i) {
        if (!(streamed.records[i] == tree.records[i]))
            return ::testing::AssertionFailure() << "record " << i << ": " << streamed.records[i].toJson().dump()
                                                 << " against " << tree.records[i].toJson().dump();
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

TEST(XtreamListStream, AgreesWithTheDocumentTree)
{
    const char *bodies[] = {
        // plain, escaped and unusual strings
        R"([{"name":"A\u00e7\/b \"q\"","stream_id":100000,"stream_icon":"http:\/\/x\/y.jpg","plot":""}])",
        R"([{"name":"\ud83d\ude00 \u0000 end","stream_icon":"\ufeffbom","url":"﻿raw bom","category_id":"1"}])",
        R"([{"name":"\ufeff\ufeffdouble mark, long enough","stream_icon":"﻿raw mark, long enough","plot":"mid \ufeff mark"}])",
        R"([{"name":"lone \udc00","stream_id":1},{"name":"lone \udc00 in a text long enough","plot":"another long enough text"}])",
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

TEST(XtreamListStream, AgreesOnDeepNesting)
{
    for (int depth : {60, 70, 1100}) {
        QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
        EXPECT_TRUE(sameForEveryRecordType(R"([{"name":"deep","extra":)" + nested + "}]")) << depth;
    }
}

TEST(XtreamListStream, AgreesOnDamagedCatalogues)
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

TEST(XtreamListStream, RepeatedValuesShareOneString)
{
    const QByteArray body = R"([
        {"stream_id":11,"name":"Ação","category_id":"1026","rating":"5.4","plot":"same plot"},
        {"stream_id":12,"name":"B","category_id":"1026","rating":5.4,"plot":"same plot"},
        {"stream_id":13,"name":"C","category_id":"1026","rating":"5.4"}])";
    const auto items = xtream::parseLargeJsonResponse<VodItem>(body, QStringLiteral("movies"), &VodItem::fromJson);
    ASSERT_EQ(items.size(), 3u);
    // id and streamId both read stream_id: one string.
    EXPECT_EQ(items[0].id, QStringLiteral("11"));
    EXPECT_EQ(items[0].id.constData(), items[0].streamId.constData());
    // Short values seen again share the text of the one before.
    EXPECT_EQ(items[1].categoryId->constData(), items[2].categoryId->constData());
    EXPECT_EQ(*items[1].rating, QStringLiteral("5.4"));
    // Texts hold no spare room for their UTF-8 length.
    EXPECT_EQ(items[0].name, QStringLiteral("Ação"));
    EXPECT_EQ(items[0].name.capacity(), items[0].name.size());
}

TEST(XtreamListStream, TextsOfOneRecordStayIndependent)
{
    // From the second record on, the long texts a record reads share one
    // allocation; each must still behave as a string of its own.
    QByteArray body = "[";
    for (int i = 0; i < 3; ++i)
        body += QStringLiteral(R"(%1{"stream_id":%2,"name":"Filme número %2 com nome longo",)"
                               R"("stream_icon":"http:\/\/img.example\/%2.jpg","plot":"Enredo bastante longo %2"})")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i)
                    .toUtf8();
    body += "]";
    auto items = xtream::parseLargeJsonResponse<VodItem>(body, QStringLiteral("movies"), &VodItem::fromJson);
    ASSERT_EQ(items.size(), 3u);
    QString name = items[2].name;
    QString icon = *items[2].streamIcon;
    const QString plot = *items[2].plot;
    const auto gap = icon.constData() - name.constData();
    EXPECT_EQ(gap, name.size() + 1) << "name and picture address are not in one block";
    items.clear(); // the block now lives through the three strings alone

    EXPECT_EQ(name, QStringLiteral("Filme número 2 com nome longo"));
    EXPECT_EQ(icon, QStringLiteral("http://img.example/2.jpg"));
    EXPECT_EQ(plot, QStringLiteral("Enredo bastante longo 2"));
    EXPECT_EQ(name.utf16()[name.size()], 0); // each text is terminated
    name.append(QStringLiteral(" (dublado)"));
    name[0] = u'f';
    icon.replace(QStringLiteral("jpg"), QStringLiteral("png"));
    EXPECT_EQ(name, QStringLiteral("filme número 2 com nome longo (dublado)"));
    EXPECT_EQ(icon, QStringLiteral("http://img.example/2.png"));
    EXPECT_EQ(plot, QStringLiteral("Enredo bastante longo 2"));
}
