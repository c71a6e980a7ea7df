// A guide row's cells when its span moves: the cells still in the span are
// kept (their items with them), only the ones that left or came are removed
// or inserted; anything else (another row, the row read anew) is given to
// the cells there in place, with only the count's difference inserted or
// removed, so a reused row makes no items but those.

#include "guide/guide_rows.h"

#include <QStringList>
#include <functional>
#include <map>
#include <gtest/gtest.h>

namespace {

std::vector<GuideCell> cells(std::initializer_list<int> ids)
{
    std::vector<GuideCell> out;
    for (int id : ids)
        out.push_back({id, id * 1000LL, id * 1000LL + 1000, QStringLiteral("P%1").arg(id), QString(), false});
    return out;
}

// What the model told its views, as "-first..last" (removed), "+first..last"
// (inserted), "=first..last" (changed in place) and "reset".
QStringList changes(GuideCellModel &model, const std::function<void()> &change)
{
    QStringList said;
    const auto c0 = QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b) {
        said << QStringLiteral("=%1..%2").arg(a.row()).arg(b.row());
    });
    const auto c1 = QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int a, int b) {
        said << QStringLiteral("-%1..%2").arg(a).arg(b);
    });
    const auto c2 = QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int a, int b) {
        said << QStringLiteral("+%1..%2").arg(a).arg(b);
    });
    const auto c3 = QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { said << QStringLiteral("reset"); });
    change();
    QObject::disconnect(c0);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    return said;
}

} // namespace

TEST(GuideCellsTest, ASpanThatMovesKeepsTheCellsItStillHolds)
{
    struct Case {
        const char *what;
        std::vector<GuideCell> before, after;
        QStringList said;
    };
    GuideCell retitled = cells({3}).front();
    retitled.title = QStringLiteral("Outro");
    const std::vector<Case> cases = {
        {"the same cells", cells({1, 2, 3}), cells({1, 2, 3}), {}},
        {"later: some go, some come", cells({1, 2, 3, 4}), cells({3, 4, 5, 6, 7}), {"-0..1", "+2..4"}},
        {"later: only some go", cells({1, 2, 3}), cells({2, 3}), {"-0..0"}},
        {"later: only some come", cells({1, 2}), cells({1, 2, 3}), {"+2..2"}},
        {"earlier: some go, some come", cells({5, 6, 7}), cells({3, 4, 5, 6}), {"-2..2", "+0..1"}},
        {"earlier: only some come", cells({5, 6}), cells({4, 5, 6}), {"+0..0"}},
        {"no cell in common", cells({1, 2}), cells({8, 9}), {"=0..1"}},
        {"no cell in common, more", cells({1, 2}), cells({7, 8, 9}), {"=0..1", "+2..2"}},
        {"no cell in common, fewer", cells({1, 2, 3}), cells({9}), {"=0..0", "-1..2"}},
        {"only the last differs", cells({1, 2, 3}), {cells({1}).front(), cells({2}).front(), retitled}, {"=2..2"}},
        {"a cell kept but changed", cells({1, 2, 3}), {cells({2}).front(), retitled}, {"=0..1", "-2..2"}},
        {"from none", {}, cells({1, 2}), {"+0..1"}},
        {"to none", cells({1, 2}), {}, {"-0..1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuideCellModel model;
        model.setCells(c.before);
        EXPECT_EQ(changes(model, [&] { model.setCells(c.after); }), c.said);
        EXPECT_EQ(model.cells(), c.after);
        EXPECT_EQ(model.rowCount(), int(c.after.size()));
    }
}

TEST(GuideCellsTest, ACellReachesQmlByItsRoles)
{
    GuideCellModel model;
    std::vector<GuideCell> list = cells({7});
    list.front().color = QStringLiteral("#336699");
    list.front().catchup = true;
    model.setCells(list);
    const QHash<int, QByteArray> roles = model.roleNames();
    const auto value = [&](const char *name) { return model.data(model.index(0), roles.key(name)); };
    EXPECT_EQ(value("programmeId").toDouble(), 7.0);
    EXPECT_EQ(value("startMs").toDouble(), 7000.0);
    EXPECT_EQ(value("stopMs").toDouble(), 8000.0);
    EXPECT_EQ(value("title").toString(), QStringLiteral("P7"));
    EXPECT_EQ(value("genreColor").toString(), QStringLiteral("#336699"));
    EXPECT_TRUE(value("catchup").toBool());
    EXPECT_FALSE(value("times").toString().isEmpty());
    EXPECT_FALSE(model.data(model.index(1), roles.key("title")).isValid());
}

// The cells model of a delegate follows its row: a row of its own is read
// once until the rows say it changed, another row (the delegate reused) is
// given to the same cells, and a change of rows it does not show leaves it.
TEST(GuideCellsTest, ADelegatesCellsFollowItsRow)
{
    std::map<QString, std::vector<GuideCell>> guide = {
        {QStringLiteral("a"), cells({1, 2, 3})}, {QStringLiteral("b"), cells({4, 5})}, {QStringLiteral("c"), cells({6, 7, 8})}};
    std::map<QString, int> reads;
    GuideChannelModel rows([&](const GuideRow &row) { ++reads[row.streamId]; return guide[row.streamId]; },
                           [](const GuideRow &) { return false; });
    std::vector<GuideRow> list;
    for (const char *id : {"a", "b", "c"})
        list.push_back({QString::fromLatin1(id), QString::fromLatin1(id), QString(), QString(), QString(), 0});
    rows.setRows(list);

    GuideCellModel shown;
    shown.setChannels(&rows);
    EXPECT_EQ(changes(shown, [&] { shown.setRow(0); }), QStringList{"+0..2"});
    EXPECT_EQ(shown.cells(), guide["a"]);
    // Another delegate of the same row reads nothing more.
    GuideCellModel other;
    other.setChannels(&rows);
    other.setRow(0);
    EXPECT_EQ(reads[QStringLiteral("a")], 1);

    // Reused for the row below: the same cells, one fewer.
    EXPECT_EQ(changes(shown, [&] { shown.setRow(1); }), (QStringList{"=0..1", "-2..2"}));
    EXPECT_EQ(shown.cells(), guide["b"]);

    // The row shown changed: read again; a change elsewhere is not its own.
    guide[QStringLiteral("b")] = cells({4, 5, 9});
    EXPECT_EQ(changes(shown, [&] { rows.rowProgrammesChanged(2); }), QStringList{});
    EXPECT_EQ(changes(shown, [&] { rows.rowProgrammesChanged(1); }), QStringList{"+2..2"});
    EXPECT_EQ(reads[QStringLiteral("b")], 2);
    EXPECT_EQ(reads[QStringLiteral("c")], 0); // no delegate showed it

    // Every row read again (the span moved) reaches both.
    guide[QStringLiteral("a")] = cells({2, 3, 10});
    rows.programmesChanged();
    EXPECT_EQ(other.cells(), guide["a"]);
    EXPECT_EQ(shown.cells(), guide["b"]);

    // Rows set anew: a delegate reused for the index it had reads the new row
    // when told; a row that is not there shows nothing.
    list.erase(list.begin());
    rows.setRows(list);
    shown.reread();
    EXPECT_EQ(shown.cells(), guide["c"]);
    shown.setRow(5);
    EXPECT_EQ(shown.rowCount(), 0);
}
