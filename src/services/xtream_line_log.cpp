// Log lines of decodes: straight to the log, or collected on a worker thread
// and replayed on the UI thread in order.

#include "core/log.h"
#include "xtream_json.h"

namespace xtream {

void LineLog::operator()(const QString &line) const
{
    if (m_buffer)
        m_buffer->append(line);
    else
        zlog(line);
}

void replayLog(const QStringList &lines)
{
    for (const auto &line : lines)
        zlog(line);
}

qsizetype utf16Length(const QByteArray &utf8)
{
    qsizetype n = 0;
    for (char c : utf8) {
        const auto b = uchar(c);
        if ((b & 0xC0) != 0x80)
            n += (b >= 0xF0) ? 2 : 1;
    }
    return n;
}

} // namespace xtream
