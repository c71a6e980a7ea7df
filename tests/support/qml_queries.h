#pragma once

// What a QML test reads of the main screen: its state, and an item's text,
// visibility and keyboard focus by objectName.

#include "player_screen_state.h"
#include "qml_harness.h"

#include <QQuickItem>
#include <QString>

namespace test {

inline PlayerScreenState *screenStateOf(QmlHarness &h)
{
    return qobject_cast<PlayerScreenState *>(h.findObject(QStringLiteral("playerScreenState")));
}
inline QString itemText(QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}
inline bool itemVisible(QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item && item->isVisible();
}
inline bool itemHasFocus(QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item && item->hasActiveFocus();
}

} // namespace test
