/*
 * Turns the value of a Range header and a body size into the first and last byte to send. An empty
 * header means the whole body; a header that is malformed, lists several ranges or starts past the
 * end comes back as Unsatisfiable. A Part result lies inside the body, with first <= last < size.
 */
#include "byte_range.h"

#include <charconv>

namespace devserver {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool number(std::string_view s, std::uint64_t &out)
{
    if (s.empty())
        return false;
    // from_chars takes no sign for an unsigned type and reports overflow; the end check rejects
    // trailing text, so "1-2-3" fails on its second part "2-3".
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size();
}

bool startsWithBytes(std::string_view s)
{
    constexpr std::string_view unit = "bytes=";
    if (s.size() < unit.size())
        return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const char c = s[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != unit[i])
            return false;
    }
    return true;
}

} // namespace

ByteRange parseByteRange(std::string_view header, std::uint64_t size)
{
    ByteRange bad{ByteRange::Kind::Unsatisfiable, 0, 0};
    header = trim(header);
    if (header.empty())
        return {};
    if (!startsWithBytes(header))
        return bad;
    const std::string_view text = trim(header.substr(6));
    const std::size_t dash = text.find('-');
    // An empty body has no last byte, so size - 1 below would wrap around; size 0 is refused here.
    if (dash == std::string_view::npos || text.find(',') != std::string_view::npos || size == 0)
        return bad;
    const std::string_view from = trim(text.substr(0, dash));
    const std::string_view to = trim(text.substr(dash + 1));
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (from.empty()) {
        if (!number(to, b) || b == 0)
            return bad;
        // A suffix range: with size 1000, "-200" gives 800 to 999, and "-5000" gives the whole
        // body, 0 to 999.
        return {ByteRange::Kind::Part, b >= size ? 0 : size - b, size - 1};
    }
    if (!number(from, a) || a >= size)
        return bad;
    if (to.empty())
        return {ByteRange::Kind::Part, a, size - 1};
    if (!number(to, b) || b < a)
        return bad;
    // An end past the body is cut to the last byte: with size 1000, "900-2000" gives 900 to 999.
    return {ByteRange::Kind::Part, a, b >= size ? size - 1 : b};
}

} // namespace devserver
