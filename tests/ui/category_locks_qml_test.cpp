// The locked and hidden categories from the keyboard, through the main
// screen's QML: B locks a category (choosing the PIN), the PIN dialog opens
// it, H hides one and "Categorias ocultas" brings it back.

#include "await.h"
#include "catalogue_screen_fixture.h"
#include "core/http_client.h"
#include "qml_harness.h"
#include "qml_queries.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

struct CategoryLocksQmlTest : test::CatalogueScreen {
    void TearDown() override { EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; })); }

    std::unique_ptr<test::QmlHarness> openScreen()
    {
        auto h = std::make_unique<test::QmlHarness>();
        const QString json = QString::fromStdString(approval().dump());
        EXPECT_TRUE(h->loadInline("import Zelmora\nPlayerScreen {}", {{QStringLiteral("approvalJson"), json}}))
            << h->errors().join('\n').toStdString();
        h->window()->resize(1280, 720);
        qobject_cast<QQuickItem *>(h->root())->setSize({1280, 720});
        EXPECT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("layoutLandscape")) != nullptr; }));
        return h;
    }
    static bool pinDialogOpen(test::QmlHarness &h)
    {
        QObject *dialog = h.findObject(QStringLiteral("pinDialog"));
        return dialog && dialog->property("opened").toBool();
    }
    // Closed, its closing transition over: the screen under it takes clicks again.
    static bool pinDialogGone(test::QmlHarness &h)
    {
        QObject *dialog = h.findObject(QStringLiteral("pinDialog"));
        return dialog && !dialog->property("visible").toBool();
    }
    static void typePin(test::QmlHarness &h, const char *digits)
    {
        for (const char *d = digits; *d; ++d)
            h.keyClick(Qt::Key(Qt::Key_0 + (*d - '0')));
    }
    // A picture for whoever reviews the change, when asked for.
    static void picture(test::QmlHarness &h, const char *name)
    {
        const QByteArray dir = qgetenv("ZELMORA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            h.grab(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
    }
};

} // namespace

TEST_F(CategoryLocksQmlTest, TheKeyboardLocksOpensAndHidesCategories)
{
    auto h = openScreen();
    PlayerScreenState *st = test::screenStateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));
    h->find(QStringLiteral("categoryList"))->forceActiveFocus();

    // Down to "Notícias" (after Todos, Favoritos, Esportes); B locks it and asks for a new PIN.
    for (int i = 0; i < 3; ++i)
        h->keyClick(Qt::Key_Down);
    h->keyClick(Qt::Key_B);
    ASSERT_TRUE(test::waitUntil([&] { return pinDialogOpen(*h); }));
    EXPECT_EQ(test::itemText(*h, QStringLiteral("pinDialogTitle")), QStringLiteral("Criar PIN"));
    EXPECT_TRUE(test::itemHasFocus(*h, QStringLiteral("pinField")));
    picture(*h, "pin-create.png");
    typePin(*h, "2580");
    EXPECT_EQ(test::itemText(*h, QStringLiteral("pinDialogTitle")), QStringLiteral("Confirmar PIN"));
    EXPECT_EQ(test::itemText(*h, QStringLiteral("pinField")), QString());
    typePin(*h, "2580");
    ASSERT_TRUE(test::waitUntil([&] { return pinDialogGone(*h); }));
    EXPECT_EQ(test::itemText(*h, QStringLiteral("category_2")), QStringLiteral("🔒 Notícias"));

    // Locked again: Enter on it asks for the PIN; a wrong one says so and keeps it shut.
    st->locks().relock();
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 2; }));
    h->find(QStringLiteral("categoryList"))->forceActiveFocus();
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pinDialogOpen(*h); }));
    EXPECT_EQ(test::itemText(*h, QStringLiteral("pinDialogTitle")), QStringLiteral("Categoria Bloqueada"));
    typePin(*h, "1111");
    EXPECT_EQ(test::itemText(*h, QStringLiteral("pinDialogError")), QStringLiteral("PIN incorreto. Tente novamente."));
    EXPECT_TRUE(pinDialogOpen(*h));
    picture(*h, "pin-wrong.png");
    h->keyClick(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return pinDialogGone(*h); }));
    EXPECT_EQ(st->locks().pinStep(), QString());
    EXPECT_EQ(st->browsing().selectedCategory(), QString());

    h->find(QStringLiteral("categoryList"))->forceActiveFocus();
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pinDialogOpen(*h); }));
    typePin(*h, "2580");
    ASSERT_TRUE(test::waitUntil([&] { return st->browsing().selectedCategory() == QLatin1String("2")
                                             && !st->browsing().isLoadingContent(); }));
    EXPECT_EQ(modelNames(*st), QStringList{"Jornal 24h"});
    ASSERT_TRUE(test::waitUntil([&] { return pinDialogGone(*h); }));

    // H hides "Esportes"; "Categorias ocultas" closes the list and brings it back.
    h->find(QStringLiteral("categoryList"))->forceActiveFocus();
    h->keyClick(Qt::Key_Up);
    h->keyClick(Qt::Key_H);
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("category_hidden_special")) != nullptr; }));
    EXPECT_FALSE(h->find(QStringLiteral("category_1")));
    picture(*h, "hidden-categories.png");
    ASSERT_TRUE(h->click(QStringLiteral("category_hidden_special")));
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("category_1")) != nullptr; }));
    EXPECT_EQ(test::itemText(*h, QStringLiteral("category_1")), QStringLiteral("🙈 Esportes"));
    QQuickItem *list = h->find(QStringLiteral("categoryList"));
    list->forceActiveFocus();
    list->setProperty("currentIndex", list->property("count").toInt() - 1);
    h->keyClick(Qt::Key_H);
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("category_hidden_special")) == nullptr; }));
    EXPECT_EQ(test::itemText(*h, QStringLiteral("category_1")), QStringLiteral("Esportes"));
}
