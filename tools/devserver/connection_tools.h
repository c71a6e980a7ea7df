#pragma once

#include <string>

namespace devserver {

// cpp-httplib does not hand its sockets to handlers. These find a request's
// socket among the process's descriptors by its two ends.

// Resets the connection (TCP RST, nothing answered). The descriptor number
// stays valid (it then refers to an unconnected socket), so the library's own
// later write fails and its close is harmless. False when not found.
bool resetConnection(int localPort, const std::string &remoteAddr, int remotePort);

// Shuts down every connection accepted on this local port, so that threads
// waiting for a kept-alive client's next request return at once.
void shutdownConnections(int localPort);

} // namespace devserver
