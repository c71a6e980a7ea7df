#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdio>
#include <functional>

// One UTF-8 line per significant step, pictograph first.
void zlog(const QString &line);

// "***" followed by one "*" per character of the password.
QString maskPassword(const QString &password);
// One "*" per character of the password, nothing else (the Xtream service's
// set-up lines show it so).
QString maskPasswordStars(const QString &password);

// Masks the password in text where it stands as a value: a query value or
// field named like a password ("password=", "\"password\": \"...\""), the
// path segment after the user name (stream addresses), raw or encoded. As
// free text only when it has at least 4 characters and is not the user name,
// so a short password never garbles a line.
QString maskSecrets(const QString &text, const QString &password, const QString &username = {});

// Where lines go: stdout by default; tools send them to stderr.
void setLogStream(std::FILE *stream);

// The support log: every line also goes to a file (mode 0600), as written to
// the console but after the local date and time it was logged at, to the
// millisecond ("2027-01-04 14:54:51.123 " + line). Before a line would take the file past maxBytes it rotates:
// name.{files-2} becomes name.{files-1} and so on down to name becoming
// name.1, so at most `files` files are kept, the current one included. A file
// already there is appended to and counts towards the limit.
struct LogFileLimits {
    qint64 maxBytes = 5 * 1024 * 1024;
    int files = 3;
};
// Creates the folder when needed. False (and no file) when it cannot be written.
bool openLogFile(const QString &path, LogFileLimits limits = {});
void closeLogFile();
// A line as the support log file holds it (without its newline).
QByteArray logFileLine(const QDateTime &at, const QByteArray &line);

// Tests read what was logged through a sink. While one is installed, lines go
// to the sink as well as to the stream (set quiet to drop the stream).
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink, bool quiet = false);
