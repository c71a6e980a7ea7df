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
//
// Full screen is the window manager's job. Without one (a kiosk-like
// set-top box, an X server alone) the window is sized to its screen while it
// is in full screen, and given its windowed geometry back after.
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
    // Whether a window manager carries out full screen: on X11, one that
    // announces itself on the root window; other platforms do it themselves.
    static bool hasWindowManager();

private:
    void remember();
    void save();
    void stateChanged();

    bool m_fullScreen;
    QPointer<QQuickWindow> m_window;
    QRect m_windowed; // the last geometry seen outside full screen and maximised
    bool m_saved = false;
    bool m_fitted = false; // sized to its screen by us (no window manager)
};
