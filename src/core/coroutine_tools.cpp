/*
 * A per-thread receiver object makes the calling thread's event loop run the resume.
 */
#include "coroutine_tools.h"

#include <QObject>

void detail::resumeLater(std::coroutine_handle<> handle)
{
    static thread_local QObject resumer;
    QMetaObject::invokeMethod(&resumer, [handle] { handle.resume(); }, Qt::QueuedConnection);
}
