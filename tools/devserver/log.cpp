/*
 * Writes each line, its newline and the flush under one lock, so concurrent callers cannot
 * interleave.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

namespace devserver {

void logLine(const std::string &line)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace devserver
