/*
 * Carries the window's geometry from one run to the next as text in the preferences store. The
 * stored text is turned into initial properties for the window, and watch then follows the live
 * window: remember notes its geometry while it is in the normal state, and save writes the last
 * one noted. A store that throws costs only the placement, since both the read and the write catch
 * it.
 */
#include "window_placement.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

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
    connect(window, &QWindow::windowStateChanged, this, &WindowPlacement::remember);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &WindowPlacement::save);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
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
