/*
 * Turns KEY=VALUE text into a hash and keeps one process-wide set of values behind a mutex.
 * Loading replaces the values, the path and the loaded flag together under the lock, so a reader
 * sees the old set or the new one, not a mix. Lookups copy a value out under the same lock and
 * throw until something has been loaded.
 */
#include "env_config.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>

namespace {
QMutex g_mutex;
bool g_loaded = false;
QString g_path;
QHash<QString, QString> g_values;

QString unescapeDoubleQuoted(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (c == u'\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            switch (n.unicode()) {
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            default: out += n; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

QHash<QString, QString> EnvConfig::parse(const QString &text)
{
    static const QRegularExpression keyRx(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    QHash<QString, QString> values;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        QStringView view = QStringView(line).trimmed();
        if (view.isEmpty() || view.startsWith(u'#'))
            continue;
        if (view.startsWith(u"export ") || view.startsWith(u"export\t"))
            view = view.mid(7).trimmed();
        const qsizetype eq = view.indexOf(u'=');
        // Zero means nothing stands before the sign and -1 that there is none; neither line yields
        // a key.
        if (eq <= 0)
            continue;
        const QString key = view.left(eq).trimmed().toString();
        if (!keyRx.match(key).hasMatch())
            continue;
        QStringView rest = view.mid(eq + 1).trimmed();
        QString value;
        if (rest.startsWith(u'"') || rest.startsWith(u'\'')) {
            const QChar quote = rest[0];
            // Find the closing quote (a double-quoted value may span lines).
            QString body = rest.mid(1).toString();
            qsizetype close = -1;
            for (;;) {
                // Rescans from the start after each joined line. An escaped quote is skipped: for
                // "a\"b" the body is a\"b" and close becomes 4.
                for (qsizetype i = 0; i < body.size(); ++i) {
                    if (quote == u'"' && body[i] == u'\\') {
                        ++i;
                        continue;
                    }
                    if (body[i] == quote) {
                        close = i;
                        break;
                    }
                }
                if (close >= 0 || n + 1 >= lines.size())
                    break;
                QString next = lines[++n];
                // Joined lines are not trimmed, so a CRLF ending would otherwise stay inside the
                // value.
                if (next.endsWith(u'\r'))
                    next.chop(1);
                body += u'\n' + next;
            }
            // Without a closing quote the value takes all the remaining text; after one, the rest
            // of the line is dropped.
            const QStringView inner = close >= 0 ? QStringView(body).left(close) : QStringView(body);
            value = quote == u'"' ? unescapeDoubleQuoted(inner) : inner.toString();
        } else {
            // A # starts a comment only after whitespace: a#b # c gives a#b.
            static const QRegularExpression commentRx(QStringLiteral("\\s+#.*$"));
            value = rest.toString();
            value.remove(commentRx);
            value = value.trimmed();
        }
        // A repeated key keeps its last value.
        values.insert(key, value);
    }
    return values;
}

void EnvConfig::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw EnvLoadError("configuration file not found: " + path.toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw EnvLoadError("configuration file cannot be read: " + path.toStdString());
    const QByteArray bytes = file.readAll();
    // Parsed before g_values is touched, so a load that throws leaves the earlier values in use.
    auto values = parse(QString::fromUtf8(bytes));
    if (values.isEmpty())
        throw EnvLoadError("configuration file is empty: " + path.toStdString());
    QMutexLocker lock(&g_mutex);
    g_values = std::move(values);
    g_path = path;
    g_loaded = true;
}

void EnvConfig::loadFromText(const QString &text)
{
    QMutexLocker lock(&g_mutex);
    g_values = parse(text);
    g_path.clear();
    g_loaded = true;
}

void EnvConfig::reset()
{
    QMutexLocker lock(&g_mutex);
    g_values.clear();
    g_path.clear();
    g_loaded = false;
}

bool EnvConfig::isLoaded()
{
    QMutexLocker lock(&g_mutex);
    return g_loaded;
}

QString EnvConfig::loadedPath()
{
    QMutexLocker lock(&g_mutex);
    return g_path;
}

std::optional<QString> EnvConfig::value(const QString &key)
{
    QMutexLocker lock(&g_mutex);
    if (!g_loaded)
        throw EnvLoadError("configuration not loaded");
    auto it = g_values.constFind(key);
    // A key written as KEY= is present with an empty value; nullopt means it was not in the text.
    if (it == g_values.constEnd())
        return std::nullopt;
    return *it;
}
