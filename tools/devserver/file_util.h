#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace devserver {

// The whole file, or nothing when it is missing, unreadable or larger than maxBytes.
std::optional<std::string> readFile(const std::string &path, std::size_t maxBytes);

// Reads the whole file into out, sized once from the file's length; the
// failure's text on error.
std::string readWholeFile(const std::string &path, std::string &out);
// The file's modification time in seconds since the epoch; -1 when absent.
std::int64_t fileModified(const std::string &path);

// Writes through a temporary file and a rename; the failure's text on error.
std::string writeFileAtomically(const std::string &path, const std::string &content, mode_t mode = 0644);

// Creates the folder and its parents; the failure's text on error.
std::string makeDirectories(const std::string &path);

bool fileExists(const std::string &path);
std::int64_t fileSize(const std::string &path); // -1 when absent

} // namespace devserver
