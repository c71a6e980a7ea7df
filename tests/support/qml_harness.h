#pragma once

#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include <QStringList>

namespace test {

// Buttons, sliders and mouse areas below root without an objectName.
QStringList unnamedInteractive(QQuickItem *root);

// Loads QML (offscreen), finds items by objectName, clicks and types.
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();

    QQmlApplicationEngine &engine() { return m_engine; }

    // Loads a file from the Zelmora module (e.g. "app/Main.qml") or any URL;
    // returns false on QML errors.
    bool load(const QUrl &url);
    bool loadModuleFile(const QString &relativePath);
    // Loads inline QML; a non-window root is placed in a window.
    bool loadInline(const QByteArray &qml, const QVariantMap &properties = {});

    QQuickWindow *window() const { return m_window; }
    QObject *root() const { return m_root; }
    QQuickItem *find(const QString &objectName) const;
    QObject *findObject(const QString &objectName) const;

    bool click(const QString &objectName);
    void keyClick(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void typeText(const QString &text);
    // Saves a picture of the window (software-rendered offscreen).
    bool grab(const QString &path);

    QStringList errors() const { return m_errors; }

private:
    QQmlApplicationEngine m_engine;
    QObject *m_root = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickWindow *m_ownedWindow = nullptr;
    QStringList m_errors;
};

} // namespace test
