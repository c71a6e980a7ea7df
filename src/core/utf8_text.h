#pragma once

#include <QString>

#include <string>
#include <string_view>

// UTF-8 from a server's document to text, exactly as sent. QString::fromUtf8
// takes a U+FEFF at the very start for a byte-order mark and drops it; inside
// a JSON value it is part of the text and is kept. (A mark in front of a whole
// body is dropped by the HTTP client, not here.)
QString utf8Text(std::string_view utf8);
inline QString utf8Text(const std::string &utf8) { return utf8Text(std::string_view(utf8)); }
