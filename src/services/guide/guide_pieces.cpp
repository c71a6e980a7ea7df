#include "services/guide/guide_pieces.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace guide {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the '>' that ends the markup from `from`, skipping quoted values;
// npos when the bytes end first. Sets bracket when a '[' comes unquoted.
std::size_t markupEnd(std::string_view bytes, std::size_t from, bool *bracket = nullptr)
{
    char quote = 0;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' && bracket) {
            *bracket = true;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

DocumentHead readHead(std::string_view bytes)
{
    DocumentHead head;
    constexpr std::size_t kMaxPrologue = 64 * 1024;
    std::size_t at = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    // UTF-16 and other wide charsets start with a mark or a zero byte.
    if (std::find(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 4), '\0')
            != bytes.begin() + std::min<std::size_t>(bytes.size(), 4)
        || bytes.substr(0, 2) == "\xFE\xFF" || bytes.substr(0, 2) == "\xFF\xFE")
        return head;
    while (at < std::min(bytes.size(), kMaxPrologue)) {
        if (isSpace(bytes[at])) {
            ++at;
            continue;
        }
        const std::string_view rest = bytes.substr(at);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            const std::size_t close = rest.find("?>", 2);
            end = close == std::string_view::npos ? close : at + close + 2;
        } else if (rest.starts_with("<!--")) {
            const std::size_t close = rest.find("-->", 4);
            end = close == std::string_view::npos ? close : at + close + 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            bool subset = false;
            end = markupEnd(bytes, at + 9, &subset);
            if (subset)
                return head; // declarations of its own: read as one stream
        } else if (rest.starts_with("<tv") && rest.size() > 3 && (isSpace(rest[3]) || rest[3] == '>' || rest[3] == '/')) {
            end = markupEnd(bytes, at + 3);
            if (end == std::string_view::npos || bytes[end - 2] == '/')
                return head; // an empty <tv/>
            head.piecewise = true;
            head.prologue.assign(bytes.substr(0, end));
            head.prologueLines = lineBreaks(head.prologue);
            return head;
        } else {
            return head; // another root, or no XML: the one stream says what is wrong
        }
        if (end == std::string_view::npos)
            return head;
        at = end;
    }
    return head;
}

qint64 lineBreaks(std::string_view bytes)
{
    qint64 breaks = std::count(bytes.begin(), bytes.end(), '\n');
    for (std::size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
        if (at + 1 == bytes.size() || bytes[at + 1] != '\n')
            ++breaks;
    }
    return breaks;
}

std::size_t lastCut(std::string_view bytes)
{
    // From the end, '<' by '<': the last programme ends a few hundred bytes before it.
    static constexpr std::array<std::string_view, 2> kEnds{"/programme", "/channel"};
    std::size_t end = bytes.size();
    while (end > 0) {
        const void *found = memrchr(bytes.data(), '<', end);
        if (!found)
            break;
        const std::size_t at = std::size_t(static_cast<const char *>(found) - bytes.data());
        for (const std::string_view tag : kEnds) {
            if (bytes.substr(at + 1, tag.size()) != tag)
                continue;
            std::size_t close = at + 1 + tag.size();
            while (close < bytes.size() && isSpace(bytes[close]))
                ++close;
            if (close < bytes.size() && bytes[close] == '>')
                return close + 1;
        }
        end = at;
    }
    return std::string_view::npos;
}

} // namespace guide
