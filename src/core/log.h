#pragma once

#include <QString>
#include <cstdio>
#include <functional>

// One UTF-8 line per significant step, pictograph first.
void zlog(const QString &line);

// "***" followed by one "*" per character of the password.
QString maskPassword(const QString &password);

// Replaces the password, raw and percent-encoded, wherever it occurs in text.
QString maskSecrets(const QString &text, const QString &password);

// Where lines go: stdout by default; tools send them to stderr.
void setLogStream(std::FILE *stream);

// Tests read what was logged through a sink. While one is installed, lines go
// to the sink as well as to the stream (set quiet to drop the stream).
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink, bool quiet = false);
