#pragma once

#include <string>

namespace devserver {

// cpp-httplib does not hand its sockets to handlers. These find a request's
// socket among the process's descriptors by its two ends.

// Resets the connection (TCP RST, nothing answered). The descriptor number
// stays valid (it then refers to an unconnected socket), so the library's own
// later write fails and its close is harmless. False when not found.
bool resetConnection(int localPort, const std::string &remoteAddr, int remotePort);

// One client's connection as a handler knows it (the two ends), with the
// descriptor it was found under.
struct ClientConnection {
    int localPort = -1;
    std::string remoteAddr;
    int remotePort = -1;
    int fd = -1; // -1: not found
};

// The descriptor of a request's connection, looked up by its two ends.
ClientConnection findConnection(int localPort, const std::string &remoteAddr, int remotePort);

// True once the client has closed or reset its end, or the descriptor no
// longer holds that connection (closed by the server, perhaps reused).
bool connectionGone(const ClientConnection &connection);

// Shuts down every connection accepted on this local port, so that threads
// waiting for a kept-alive client's next request return at once.
void shutdownConnections(int localPort);

} // namespace devserver
