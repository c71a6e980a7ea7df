/*
 * Finds the process's own TCP sockets by walking its open descriptors, then resets, checks or
 * shuts down the matching ones. The lookups share one walk, which hands each connected socket to a
 * callback together with its two ends as numeric address and port. A connection is identified by
 * local port, remote address and remote port. A descriptor number found this way can later be
 * reused, so the liveness check compares the ends again before it trusts the number.
 */
#include "connection_tools.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace devserver {

namespace {

struct Endpoint {
    std::string address;
    int port = -1;
};

// The numeric flags avoid name lookups, so addresses must be compared in this same numeric text
// form. On failure the port stays -1 and the address empty.
Endpoint describe(const sockaddr_storage &addr, socklen_t len)
{
    Endpoint e;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&addr), len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV)
        == 0) {
        e.address = host;
        e.port = std::atoi(service);
    }
    return e;
}

// Calls visit(fd, local, peer) for every connected TCP socket of the process.
void forEachConnection(const std::function<bool(int, const Endpoint &, const Endpoint &)> &visit)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this walk itself has
        // open.
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st{};
        if (fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        // A listening or unconnected socket has no peer, so getpeername fails and the socket is
        // passed over.
        if (getsockname(int(fd), reinterpret_cast<sockaddr *>(&local), &localLen) != 0
            || getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
            continue;
        // The callback returns true to continue and false to stop the walk.
        if (!visit(int(fd), describe(local, localLen), describe(peer, peerLen)))
            break;
    }
    closedir(dir);
}

} // namespace

bool resetConnection(int localPort, const std::string &remoteAddr, int remotePort)
{
    bool done = false;
    forEachConnection([&](int fd, const Endpoint &local, const Endpoint &peer) {
        if (local.port != localPort || peer.port != remotePort || peer.address != remoteAddr)
            return true;
        const linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        sockaddr_storage local_{};
        socklen_t len = sizeof local_;
        getsockname(fd, reinterpret_cast<sockaddr *>(&local_), &len);
        // The replacement has the same address family but no peer, so a later connectionGone on
        // this number reports true.
        const int stand = socket(local_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (stand >= 0) {
            // Replacing the descriptor closes the last reference to the
            // connection: with zero linger the kernel answers with RST.
            done = dup2(stand, fd) >= 0;
            close(stand);
        }
        return false;
    });
    return done;
}

ClientConnection findConnection(int localPort, const std::string &remoteAddr, int remotePort)
{
    ClientConnection found{localPort, remoteAddr, remotePort, -1};
    forEachConnection([&](int fd, const Endpoint &local, const Endpoint &peer) {
        if (local.port != localPort || peer.port != remotePort || peer.address != remoteAddr)
            return true;
        found.fd = fd;
        return false;
    });
    return found;
}

bool connectionGone(const ClientConnection &c)
{
    if (c.fd < 0)
        return true;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLen = sizeof local;
    socklen_t peerLen = sizeof peer;
    if (getsockname(c.fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0
        || getpeername(c.fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return true;
    const Endpoint l = describe(local, localLen);
    const Endpoint p = describe(peer, peerLen);
    if (l.port != c.localPort || p.port != c.remotePort || p.address != c.remoteAddr)
        return true;
    pollfd watch{c.fd, POLLIN | POLLRDHUP, 0};
    // The zero timeout makes this a snapshot that never waits. No event means the connection is
    // still up.
    if (poll(&watch, 1, 0) <= 0)
        return false;
    if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    if (watch.revents & POLLIN) {
        char byte = 0;
        // Peeking leaves pending request bytes for their real reader. Zero bytes mean the peer
        // ended its stream.
        return recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    return false;
}

void shutdownConnections(int localPort)
{
    forEachConnection([&](int fd, const Endpoint &local, const Endpoint &) {
        // Shutting down without closing leaves each descriptor number with its current owner.
        if (local.port == localPort)
            shutdown(fd, SHUT_RDWR);
        return true;
    });
}

} // namespace devserver
