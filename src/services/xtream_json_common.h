#pragma once

// Small helpers shared by the decoding sources of xtream_json.h. Internal:
// only those sources include this.

#include "core/failure.h"

#include <QRegularExpression>
#include <QString>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace xtream::detail {

// Documents up to this size reuse a parser kept per thread.
inline constexpr size_t kSmallDocument = 1 << 20;

inline std::string toStd(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// The text of a failure, for log lines.
inline QString errorText(const std::exception &e) { return failureText(e); }

// "Cut to 100": the text, or its first 100 characters and "...".
inline QString cut(const QString &s, qsizetype n = 100) { return s.size() <= n ? s : s.left(n) + QStringLiteral("..."); }

inline const QRegularExpression &re(const char *pattern)
{
    // Patterns are few and fixed; each is compiled once per thread.
    thread_local std::unordered_map<const char *, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        QRegularExpression rx(QString::fromLatin1(pattern));
        rx.optimize();
        it = cache.emplace(pattern, std::move(rx)).first;
    }
    return it->second;
}

inline QString simdError(simdjson::error_code code) { return QString::fromUtf8(simdjson::error_message(code)); }

// Parses utf8 with parser; the bytes are copied into padded memory unless
// the caller's buffer already has the padding.
inline simdjson::simdjson_result<simdjson::dom::element> parseWith(simdjson::dom::parser &parser, const char *data,
                                                                   size_t size, size_t capacity)
{
    const bool padded = capacity >= size + simdjson::SIMDJSON_PADDING;
    return parser.parse(data, size, !padded);
}

} // namespace xtream::detail
