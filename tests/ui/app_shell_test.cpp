#include "await.h"
#include "qml_harness.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(ZelmoraPlugin)

TEST(AppShell, MainWindowShowsTheStartupLoadingScreen)
{
    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadModuleFile(QStringLiteral("app/Main.qml"))) << qml.errors().join('\n').toStdString();
    EXPECT_EQ(qml.window()->title(), QStringLiteral("Zelmora Player"));
    ASSERT_NE(qml.find(QStringLiteral("startupLoadingScreen")), nullptr);
    QQuickItem *line = qml.find(QStringLiteral("loadingFadingText"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Preparando sua experiência..."));
    // The line fades in once over two seconds and stays opaque.
    EXPECT_TRUE(test::waitUntil([&] { return line->opacity() >= 1.0; }, 5000));
    test::processEvents(100);
    EXPECT_DOUBLE_EQ(line->opacity(), 1.0);
    EXPECT_TRUE(qml.errors().isEmpty()) << qml.errors().join('\n').toStdString();
}
