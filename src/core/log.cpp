/*
 * Hands one line of text to up to three outputs (a sink, a size-limited file and a C stream) and,
 * as a separate step, masks passwords in text. zlog holds one mutex while it passes a line to the
 * sink, then the file, then the stream, so lines from different threads don't mix; the setters
 * take the same mutex. zlog writes what it is given, so callers run maskSecrets first where a line
 * may hold a password. Masking finds candidate values by pattern and replaces those that equal the
 * password in one of its written forms.
 */
#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <memory>
#include <mutex>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex g_mutex;
std::FILE *g_stream = stdout;
LogSink g_sink;
bool g_quiet = false;

// The support log file; guarded by g_mutex like the rest.
struct LogFile {
    QByteArray path; // local 8-bit, for the system calls
    LogFileLimits limits;
    int fd = -1;
    qint64 size = 0;

    // Takes the current length from the file itself, so that text already there counts when write
    // decides to rotate. On failure fd stays negative and size keeps its old value.
    bool open()
    {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        struct stat st {};
        size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
        return true;
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    QByteArray numbered(int n) const { return n == 0 ? path : path + '.' + QByteArray::number(n); }
    void rotate()
    {
        // Closed first because an open descriptor follows a renamed file: later lines would go on
        // into name.1.
        close();
        if (limits.files <= 1) {
            ::unlink(path.constData());
        } else {
            // Highest number first, so each name is free before the next file moves into it. With
            // 3 files, name.1 replaces name.2, then name becomes name.1.
            for (int n = limits.files - 1; n >= 1; --n)
                std::rename(numbered(n - 1).constData(), numbered(n).constData());
        }
        open();
    }
    void write(const QByteArray &text)
    {
        const QByteArray line = logFileLine(QDateTime::currentDateTime(), text);
        const qint64 length = line.size() + 1;
        // The length includes the 24-byte time prefix and the newline. With maxBytes 100, a 9-byte
        // text needs 34 bytes: at size 66 it still fits, at 67 the file rotates first. An empty
        // file never rotates, so a line longer than the limit is still written.
        if (size > 0 && size + length > limits.maxBytes)
            rotate();
        // Reached when rotate could not reopen the file; the line then goes only to the other
        // outputs.
        if (fd < 0)
            return;
        QByteArray bytes = line;
        bytes += '\n';
        const char *data = bytes.constData();
        qint64 left = bytes.size();
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped, and
        // size counts only what was accepted.
        while (left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n <= 0)
                break;
            data += n;
            left -= n;
            size += n;
        }
    }
};
std::unique_ptr<LogFile> g_file;
} // namespace

QByteArray logFileLine(const QDateTime &at, const QByteArray &line)
{
    QByteArray out = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    out.reserve(out.size() + 1 + line.size());
    out += ' ';
    out += line;
    return out;
}

void zlog(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(g_mutex);
    // The sink runs with g_mutex held, and that mutex is not recursive: a sink must not call zlog
    // or the setters here.
    if (g_sink)
        g_sink(line);
    if (g_file)
        g_file->write(bytes);
    if (g_quiet || !g_stream)
        return;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), g_stream);
    std::fputc('\n', g_stream);
    std::fflush(g_stream);
}

QString maskPasswordStars(const QString &password) { return QString(password.size(), QLatin1Char('*')); }

QString maskPassword(const QString &password) { return QStringLiteral("***") + maskPasswordStars(password); }

namespace {

// A JSON string's content as text: \/, \", \\ and \uXXXX read back.
QString jsonUnescaped(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        if (n == QLatin1Char('u') && i + 4 < value.size()) {
            bool ok = false;
            const ushort code = value.mid(i + 1, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 4;
                continue;
            }
        }
        out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : n;
    }
    return out;
}

// Whether a value written in a query, a path, a JSON text or plain text is the password.
bool isPassword(const QString &value, const QString &password)
{
    if (value == password)
        return true;
    // For the password "a b", both a%20b and a+b match. The undecoded comparison above comes first
    // so that a password containing a literal % or + is also found.
    const QString decoded = QUrl::fromPercentEncoding(value.toUtf8());
    if (decoded == password || QString(decoded).replace(QLatin1Char('+'), QLatin1Char(' ')) == password)
        return true;
    return jsonUnescaped(value) == password;
}

// Replaces group 2 of every match whose value is the password.
QString maskValues(const QString &text, const QRegularExpression &rx, const QString &password, const QString &mask)
{
    QString out;
    qsizetype last = 0;
    for (auto it = rx.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A skipped match leaves last alone, so its text is copied unchanged with the next piece
        // or the tail.
        if (!isPassword(m.captured(2), password))
            continue;
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        out += mask;
        last = m.capturedEnd(2);
    }
    // Works as a "nothing replaced" test because a masked value is never empty, so its end is
    // above 0.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// Raw and percent-encoded forms of a text, the encoded ones also with "+" for a blank.
QStringList writtenForms(const QString &value)
{
    // "a b" gives a b, a%20b and a+b. A literal plus is already %2B by then, so it isn't confused
    // with a blank.
    QStringList forms{value};
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value));
    if (encoded != value) {
        forms << encoded;
        const QString plus = QString(encoded).replace(QStringLiteral("%20"), QStringLiteral("+"));
        if (plus != encoded)
            forms << plus;
    }
    return forms;
}

} // namespace

QString maskSecrets(const QString &text, const QString &password, const QString &username)
{
    // An empty password would equal any empty field value, so it must not reach the comparisons
    // below.
    if (password.isEmpty() || text.isEmpty())
        return text;
    const QString mask = maskPassword(password);
    // A field whose name says password: a query value, "name: value", "name=value", or a JSON member.
    static const QRegularExpression quotedField(
        QStringLiteral(R"re((?i)("[^"\s]*(?:pass(?:word)?|senha|pwd)[^"\s]*"\s*:\s*")((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression plainField(
        QStringLiteral(R"re((?i)((?:^|[^\w"])[\w.-]*(?:pass(?:word)?|senha|pwd)[\w.-]*\s*[=:]\s*)([^\s"&#,;]+))re"));
    QString out = maskValues(text, quotedField, password, mask);
    out = maskValues(out, plainField, password, mask);
    // The path segment after the user name, as in stream addresses.
    if (!username.isEmpty()) {
        for (const QString &user : writtenForms(username)) {
            // Built on each call since it depends on the name, which is escaped so that a dot or
            // plus in it matches literally.
            const QRegularExpression afterUser(QStringLiteral("(/%1/)([^/?#\\s\"]+)").arg(QRegularExpression::escape(user)));
            out = maskValues(out, afterUser, password, mask);
        }
    }
    // Anywhere else only a password long enough not to match ordinary text,
    // and never one that is also the user name.
    if (password.size() >= 4 && password != username) {
        for (const QString &form : writtenForms(password))
            out.replace(form, mask);
    }
    return out;
}

void setLogStream(std::FILE *stream)
{
    // The stream is only borrowed: nothing here closes it, so it must stay open while set. Null
    // turns this output off.
    std::lock_guard lock(g_mutex);
    g_stream = stream;
}

void setLogSink(LogSink sink, bool quiet)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
    // Removing the sink also clears quiet; otherwise the stream would stay silent with no sink to
    // read the lines.
    g_quiet = g_sink ? quiet : false;
}

bool openLogFile(const QString &path, LogFileLimits limits)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<LogFile>();
    file->path = QFile::encodeName(path);
    file->limits = limits;
    // The new file is opened before g_file is touched, so on failure a log already in use carries
    // on.
    if (!file->open())
        return false;
    std::lock_guard lock(g_mutex);
    // LogFile has no destructor that closes its descriptor, so it is closed by hand before the
    // object is replaced.
    if (g_file)
        g_file->close();
    g_file = std::move(file);
    return true;
}

void closeLogFile()
{
    std::lock_guard lock(g_mutex);
    if (g_file)
        g_file->close();
    g_file.reset();
}
