/*
 * gtest calls these overloads when it prints values, for instance in a failed check. They stand in
 * the global namespace, where lookup by argument type finds them for Qt's strings.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "models/compact_text.h"

#include <ostream>

// Readable gtest output for Qt strings.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}
inline void PrintTo(const CompactText &t, std::ostream *os)
{
    // Absent text prints without quotes, which tells it apart from a present string that reads
    // "absent".
    if (t)
        *os << '"' << t.value().toStdString() << '"' << (t.latin1() ? " (Latin-1)" : " (UTF-16)");
    else
        *os << "absent";
}
