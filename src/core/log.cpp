#include "log.h"

#include <QUrl>
#include <mutex>

namespace {
std::mutex g_mutex;
std::FILE *g_stream = stdout;
LogSink g_sink;
bool g_quiet = false;
} // namespace

void zlog(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(g_mutex);
    if (g_sink)
        g_sink(line);
    if (g_quiet || !g_stream)
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), g_stream);
    std::fputc('\n', g_stream);
    std::fflush(g_stream);
}

QString maskPassword(const QString &password)
{
    return QStringLiteral("***") + QString(password.size(), QLatin1Char('*'));
}

QString maskSecrets(const QString &text, const QString &password)
{
    if (password.isEmpty())
        return text;
    const QString mask = maskPassword(password);
    QString out = text;
    out.replace(password, mask);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    if (encoded != password) {
        out.replace(encoded, mask);
        // Some encoders leave a blank as "+" in query values.
        const QString plus = QString(encoded).replace(QStringLiteral("%20"), QStringLiteral("+"));
        if (plus != encoded)
            out.replace(plus, mask);
    }
    return out;
}

void setLogStream(std::FILE *stream)
{
    std::lock_guard lock(g_mutex);
    g_stream = stream;
}

void setLogSink(LogSink sink, bool quiet)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
    g_quiet = g_sink ? quiet : false;
}
