#pragma once

#include <string>

namespace devserver {

// One UTF-8 line on stdout per significant step, pictograph first; safe from
// every thread, flushed at once so that a parent process reads it in time.
void logLine(const std::string &line);

} // namespace devserver
