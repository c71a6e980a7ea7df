// A guide row's cells when its span moves: the cells still in the span are
// kept (their items with them), only the ones that left or came are removed
// or inserted; anything else is read anew.

#include "guide/guide_rows.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

std::vector<GuideCell> cells(std::initializer_list<int> ids)
{
    std::vector<GuideCell> out;
    for (int id : ids)
        out.push_back({id, id * 1000LL, id * 1000LL + 1000, QStringLiteral("P%1").arg(id), QString(), false});
    return out;
}

// What the model told its views, as "-first..last", "+first..last" and "reset".
QStringList changes(GuideCellModel &model, std::vector<GuideCell> next)
{
    QStringList said;
    const auto c1 = QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int a, int b) {
        said << QStringLiteral("-%1..%2").arg(a).arg(b);
    });
    const auto c2 = QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int a, int b) {
        said << QStringLiteral("+%1..%2").arg(a).arg(b);
    });
    const auto c3 = QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { said << QStringLiteral("reset"); });
    model.setCells(std::move(next));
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
        {"no cell in common", cells({1, 2}), cells({8, 9}), {"reset"}},
        {"a cell kept but changed", cells({1, 2, 3}), {cells({2}).front(), retitled}, {"reset"}},
        {"from none", {}, cells({1, 2}), {"reset"}},
        {"to none", cells({1, 2}), {}, {"reset"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuideCellModel model;
        model.setCells(c.before);
        EXPECT_FALSE(model.stale);
        EXPECT_EQ(changes(model, c.after), c.said);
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
