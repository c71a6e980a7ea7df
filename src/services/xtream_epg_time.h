#pragma once

// The texts a JSON guide entry may give for a time, read into seconds since
// the epoch, and those seconds as local time. The JSON layouts
// (xtream_epg_parser.cpp) read their times through these; XMLTV's own format
// is read next to them (xtream_epg_time.cpp). Internal to the guide parser's
// sources.

#include <QDateTime>
#include <QString>

#include <optional>

namespace xtream::detail {

// Optional blanks, an optional sign and decimal digits that fit in 64 bits.
std::optional<qint64> integerText(const QString &text);

// ISO 8601: date, then optionally "T" or a blank and the time, optionally
// a zone ("Z" or an offset). Without a zone the text is local time.
std::optional<qint64> isoSeconds(const QString &text);

// "yyyy-MM-dd HH:mm:ss", leniently: blanks around the separators, fewer
// digits, and parts that overflow into the next unit.
std::optional<qint64> lenientSeconds(const QString &text);

// Throws PlatformFailure beyond the widest span a guide entry may name: such
// an entry is dropped, not shown at a wrong time.
QDateTime localFromEpochSeconds(qint64 seconds);

} // namespace xtream::detail
