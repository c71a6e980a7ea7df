#pragma once

#include <cstdint>
#include <string>

namespace devserver {

// The one Xtream account this server hands to approved devices. Made at first
// start with a random password and kept in the data folder (mode 0600).
struct XtreamAccount {
    std::string username;
    std::string password;
    std::int64_t createdAt = 0; // seconds since the epoch
};

struct AccountLoad {
    XtreamAccount account;
    std::string error;
};

// Reads <dataDir>/account.json, creating it when absent; a non-empty user or
// password replaces the stored one (and is stored).
AccountLoad loadOrCreateAccount(const std::string &dataDir, const std::string &username, const std::string &password);

} // namespace devserver
