/*
 * Collects log lines in memory through a sink that holds this object's address. The sink and the
 * readers share one mutex, and the search helpers work on a copy of the list taken under it.
 */
#pragma once

#include "core/log.h"
#include "qt_printers.h"

#include <QMutex>
#include <QStringList>

namespace test {

// Captures every log line for the lifetime of the object.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true)
    {
        setLogSink([this](const QString &line) {
            QMutexLocker lock(&m_mutex);
            m_lines.append(line);
        }, quiet);
    }
    // The sink's lambda uses the mutex and the list, so it is replaced here, before those members
    // are destroyed.
    ~LogCapture() { setLogSink({}); }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString &fragment) const { return text().contains(fragment); }
    bool hasLine(const QString &line) const { return lines().contains(line); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace test
