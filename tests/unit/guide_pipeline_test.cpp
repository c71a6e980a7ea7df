// The guide import's stages on their threads: a failure in a later stage
// reaches the one that feeds it, and a stage abandoned mid-document ends
// its thread without finishing what it read.

#include "gzip_bytes.h"
#include "services/guide/guide_pipeline.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

using namespace guide;

namespace {

QByteArray document(int programmes)
{
    QByteArray doc = "<tv><channel id=\"a\"><display-name>A</display-name></channel>\n";
    for (int i = 0; i < programmes; ++i)
        doc += "<programme start=\"20261201100000 +0000\" channel=\"a\"><title>T" + QByteArray::number(i) + "</title></programme>\n";
    return doc + "</tv>\n";
}

// Inflates and reads `body` through the stages, 4 KB at a time as a download would.
void feedAll(BodyInflater &inflater, const QByteArray &body)
{
    for (qsizetype at = 0; at < body.size(); at += 4096)
        inflater.feed(body.constData() + at, std::size_t(std::min<qsizetype>(4096, body.size() - at)));
    inflater.finish();
}

} // namespace

TEST(GuidePipelineTest, ReadsInflatesAndHearsTheFailureOfTheStageItFeeds)
{
    const QByteArray doc = document(20'000);
    struct Case {
        const char *name;
        QByteArray body;
        int failAt;          // the programme whose handler throws; 0: none
        const char *failure; // what the feeding side hears
    };
    QByteArray cut = test::gzipped(doc);
    cut.chop(cut.size() / 3);
    const Case cases[] = {
        {"gzip", test::gzipped(doc), 0, nullptr},
        {"plain", doc, 0, nullptr},
        {"a handler fails mid-document", test::gzipped(doc), 9'000, "o guia não pôde ser gravado"},
        {"gzip cut short", cut, 0, "o guia compactado chegou incompleto"},
    };
    for (const Case &c : cases) {
        std::atomic<int> seen{0};
        bool ended = false;
        XmltvReader reader({{}, [&](GuideProgramme &&) {
                                if (++seen == c.failAt)
                                    throw GuideReadError(QStringLiteral("o guia não pôde ser gravado (teste)"));
                            }});
        ParseStage parse(reader, [&] { ended = true; });
        BodyInflater inflater([&](const char *d, std::size_t n) { parse.feed(d, n); });
        try {
            feedAll(inflater, c.body);
            parse.finish();
            EXPECT_EQ(c.failure, nullptr) << c.name;
            EXPECT_EQ(seen.load(), 20'000) << c.name;
            EXPECT_TRUE(ended) << c.name;
        } catch (const GuideReadError &e) {
            ASSERT_NE(c.failure, nullptr) << c.name << ": " << e.text().toStdString();
            EXPECT_TRUE(e.text().startsWith(QString::fromUtf8(c.failure))) << c.name << ": " << e.text().toStdString();
            EXPECT_FALSE(ended) << c.name;
        }
    }
}

TEST(GuidePipelineTest, AStageAbandonedMidDocumentEndsItsThreadAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("guide.sqlite"));
    const QByteArray body = test::gzipped(document(20'000));
    bool ended = false;
    {
        GuideImport import(path, 0, std::numeric_limits<qint64>::max());
        StoreStage store(import);
        XmltvReader reader({{}, [&](GuideProgramme &&p) { store.add(std::move(p)); }});
        ParseStage parse(reader, [&] {
            store.finish();
            ended = true;
        });
        BodyInflater inflater([&](const char *d, std::size_t n) { parse.feed(d, n); });
        inflater.feed(body.constData(), std::size_t(body.size() / 2)); // then the download goes
    }
    EXPECT_FALSE(ended);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
}
