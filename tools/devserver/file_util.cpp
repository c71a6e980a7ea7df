/*
 * Reads, writes and examines files through stdio, POSIX calls and std::filesystem. Failed file
 * calls are reported as values: an error text (empty means success), nullopt, -1 or false.
 */
#include "file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace devserver {

std::optional<std::string> readFile(const std::string &path, std::size_t maxBytes)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string content;
    char buffer[64 * 1024];
    std::size_t n = 0;
    bool tooLarge = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Checked before appending, so content never exceeds maxBytes; a file of exactly maxBytes
        // is still accepted, and an empty one gives an empty string, not nullopt.
        if (content.size() + n > maxBytes) {
            tooLarge = true;
            break;
        }
        content.append(buffer, n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge || failed)
        return std::nullopt;
    return content;
}

std::string readWholeFile(const std::string &path, std::string &out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot open " + path + ": " + std::strerror(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return path + " is not a regular file";
    }
    std::string content;
    content.resize(std::size_t(st.st_size));
    std::size_t read = 0;
    char spill[64 * 1024]; // what the file grew by since fstat
    for (;;) {
        // Once the sized buffer is full, reads go to spill, which also finds the end: a 10-byte
        // file gives 10, then a spill read of 0 stops the loop. If the file grew, the bytes are
        // appended and read rises by the same amount, so full stays true.
        const bool full = read == content.size();
        const ssize_t n = full ? ::read(fd, spill, sizeof spill) : ::read(fd, content.data() + read, content.size() - read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since close may overwrite errno.
            const std::string error = std::strerror(errno);
            ::close(fd);
            return "cannot read " + path + ": " + error;
        }
        if (n == 0)
            break;
        if (full)
            content.append(spill, std::size_t(n));
        read += std::size_t(n);
    }
    ::close(fd);
    // Drops the unfilled tail when the file shrank after fstat. out is touched only on success.
    content.resize(read);
    out = std::move(content);
    return {};
}

std::int64_t fileModified(const std::string &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return st.st_mtime;
}

std::string writeFileAtomically(const std::string &path, const std::string &content, mode_t mode)
{
    // Placed beside the target, so the rename stays within one folder and replaces the old file in
    // one step; a reader opening path gets the old content or the new, not a mixture.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return "cannot write " + tmp + ": " + std::strerror(errno);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return "cannot write " + tmp + ": " + error;
        }
        // A write may take only part of the data; the next one resumes after it.
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    ::close(fd);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(tmp.c_str());
        return "cannot rename " + tmp + ": " + error;
    }
    return {};
}

std::string makeDirectories(const std::string &path)
{
    std::error_code error;
    // A folder that already exists is no error.
    std::filesystem::create_directories(path, error);
    if (error)
        return "cannot create " + path + ": " + error.message();
    return {};
}

bool fileExists(const std::string &path)
{
    struct stat st{};
    // True for folders too; a symbolic link counts by its target.
    return ::stat(path.c_str(), &st) == 0;
}

std::int64_t fileSize(const std::string &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

} // namespace devserver
