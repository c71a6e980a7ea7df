#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string httpDate(std::int64_t epochSeconds);
// The three forms HTTP dates come in (IMF-fixdate, RFC 850, asctime);
// nullopt for anything else.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// A strong entity tag for these bytes, quotes included.
std::string strongEntityTag(std::string_view bytes);

// Whether a conditional GET is answered 304: If-None-Match, when present,
// decides alone (a list of tags, or "*"); otherwise an If-Modified-Since at or
// after lastModified.
bool notModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
                 std::int64_t lastModified);

// Whether an Accept-Encoding value names gzip (or x-gzip) without q=0.
bool acceptsGzip(std::string_view acceptEncoding);

} // namespace devserver
