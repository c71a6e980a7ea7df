#pragma once

#include <cstdint>
#include <string_view>

namespace devserver {

// One "Range: bytes=..." request against a body of a known size. Only a
// single range is served: "a-b", "a-" or "-n".
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
};

ByteRange parseByteRange(std::string_view header, std::uint64_t size);

} // namespace devserver
