#include "window_placement.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#if defined(ZELMORA_HAVE_XCB) && QT_CONFIG(xcb)
#include <cstdlib>
#include <xcb/xcb.h>
#define ZELMORA_X11_CHECK 1
#endif

namespace {

const QString kGeometryKey = QStringLiteral("window_geometry");
constexpr int kMinSide = 240;

// Whether a stored position still lands on this desktop (a monitor unplugged
// since then loses it: the window system places the window).
bool onAScreen(const QRect &rect)
{
    // The centre decides, so a window partly over an edge keeps its place. 1900,100,800,600 has
    // its centre at x 2299 and is turned down on a desktop 1920 wide.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableVirtualGeometry().contains(rect.center()))
            return true;
    }
    return false;
}

} // namespace

WindowPlacement::WindowPlacement(bool fullScreen, QObject *parent) : QObject(parent), m_fullScreen(fullScreen) {}

QRect WindowPlacement::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

QString WindowPlacement::format(const QRect &rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QVariantMap WindowPlacement::initialProperties() const
{
    QVariantMap props;
    QRect saved;
    try {
        saved = parse(PreferencesStore::instance().getString(kGeometryKey).valueOr({}));
    } catch (const std::exception &) {
        // No usable store: the window opens at its default size.
    }
    // Text that is missing or malformed parses to a null rectangle of width 0, so it fails here
    // like a window under 240 a side. A good size is kept even when the position is not.
    if (saved.width() >= kMinSide && saved.height() >= kMinSide) {
        props.insert(QStringLiteral("width"), saved.width());
        props.insert(QStringLiteral("height"), saved.height());
        if (onAScreen(saved)) {
            props.insert(QStringLiteral("x"), saved.x());
            props.insert(QStringLiteral("y"), saved.y());
        }
    }
    if (m_fullScreen)
        props.insert(QStringLiteral("visibility"), int(QWindow::FullScreen));
    return props;
}

void WindowPlacement::watch(QQuickWindow *window)
{
    if (!window)
        return;
    m_window = window;
    remember();
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &WindowPlacement::remember);
    connect(window, &QWindow::windowStateChanged, this, &WindowPlacement::stateChanged);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &WindowPlacement::save);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
    // Started in full screen (--fullscreen) before it was watched.
    stateChanged();
}

void WindowPlacement::stateChanged()
{
    if (m_window && (m_window->windowStates() & Qt::WindowFullScreen)) {
        QScreen *screen = m_window->screen();
        if (screen && m_window->geometry() != screen->geometry() && !hasWindowManager()) {
            m_fitted = true;
            m_window->setGeometry(screen->geometry());
        }
    } else if (m_window && std::exchange(m_fitted, false) && m_windowed.isValid()) {
        m_window->setGeometry(m_windowed);
    }
    remember();
}

bool WindowPlacement::hasWindowManager()
{
#ifdef ZELMORA_X11_CHECK
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!root)
        return true;
    // A compliant window manager keeps a window of its own named in this root property.
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *property =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = property && xcb_get_property_value_length(property) >= int(sizeof(xcb_window_t));
    std::free(property);
    return present;
#else
    return true;
#endif
}

void WindowPlacement::remember()
{
    if (m_window && m_window->isVisible() && m_window->windowStates() == Qt::WindowNoState)
        m_windowed = m_window->geometry();
}

void WindowPlacement::save()
{
    if (m_saved || !m_windowed.isValid())
        return;
    // Set before the write: closing the last window and quitting can both lead here, and only the
    // first call writes, even if it fails.
    m_saved = true;
    try {
        PreferencesStore::instance().setString(kGeometryKey, format(m_windowed));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("⚠️ Posição da janela não guardada: %1").arg(failureText(e)));
    }
}
