#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// Percent-decoding of one URL component; a malformed escape stays as written.
std::string percentDecode(std::string_view text, bool plusIsSpace = false);
std::string percentEncode(std::string_view text);

// The segments of a request target's path, each percent-decoded on its own
// (so an encoded "/" inside a password stays inside its segment).
std::vector<std::string> pathSegments(std::string_view target);

// Compares secrets without an early exit on the first difference.
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string htmlEscape(std::string_view text);
std::string base64Encode(std::string_view bytes);

// Random text from the operating system's generator.
std::string randomText(std::size_t length, std::string_view alphabet);
std::string randomToken(std::size_t length = 32); // letters and digits

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string localDateTime(std::int64_t epochSeconds);

std::int64_t nowMs();
std::int64_t nowSeconds();

std::optional<std::int64_t> parseInt(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

void replaceAll(std::string &text, std::string_view from, std::string_view to);
bool endsWith(std::string_view text, std::string_view suffix);

} // namespace devserver
