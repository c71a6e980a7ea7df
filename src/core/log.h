#pragma once

#include <QString>
#include <cstdio>
#include <functional>

// One UTF-8 line per significant step, pictograph first.
void zlog(const QString &line);

// "***" followed by one "*" per character of the password.
QString maskPassword(const QString &password);

// Masks the password in text where it stands as a value: a query value or
// field named like a password ("password=", "\"password\": \"...\""), the
// path segment after the user name (stream addresses), raw or encoded. As
// free text only when it has at least 4 characters and is not the user name,
// so a short password never garbles a line.
QString maskSecrets(const QString &text, const QString &password, const QString &username = {});

// Where lines go: stdout by default; tools send them to stderr.
void setLogStream(std::FILE *stream);

// Tests read what was logged through a sink. While one is installed, lines go
// to the sink as well as to the stream (set quiet to drop the stream).
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink, bool quiet = false);
