// The start-up benchmark's yardstick: the emptiest Qt Quick Controls window
// with the player's style and graphics API (one ApplicationWindow with a
// Label, Material dark, OpenGL), its QML compiled ahead of time like the
// player's. It reports its window and first frame the way the player does.

#include "app/startup_trace.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

namespace {
void writeLine(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    startup_trace::installIfAsked(writeLine);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/EmptyWindow/empty_window/Main.qml")));
    return app.exec();
}
