#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

class QQuickWindow;

// The main window's place on the desktop: started in full screen on request
// (--fullscreen, a set-top box), otherwise where and as large as the viewer
// left it. The windowed geometry is kept in the preferences store
// ("window_geometry", "x,y,width,height") when the window closes; a window
// closed in full screen keeps the geometry it last had outside it.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    explicit WindowPlacement(bool fullScreen, QObject *parent = nullptr);

    // Initial properties of the root window (QQmlApplicationEngine::setInitialProperties).
    QVariantMap initialProperties() const;
    // Follows the window from now on and stores its geometry when it closes.
    void watch(QQuickWindow *window);

    static QRect parse(const QString &text);
    static QString format(const QRect &rect);

private:
    void remember();
    void save();

    bool m_fullScreen;
    QPointer<QQuickWindow> m_window;
    QRect m_windowed; // the last geometry seen outside full screen and maximised
    bool m_saved = false;
};
