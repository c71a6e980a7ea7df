/*
 * Provides the server's single account, from its file when that holds a user name and a password,
 * otherwise newly made with random ones. Values given by the caller are applied on top, and the
 * file is written at most once, after the final values are known. A failed write is reported in
 * error while the account is still returned for use.
 */
#include "account.h"

#include "file_util.h"
#include "text_util.h"

#include <nlohmann/json.hpp>

namespace devserver {

AccountLoad loadOrCreateAccount(const std::string &dataDir, const std::string &username, const std::string &password)
{
    const std::string path = dataDir + "/account.json";
    AccountLoad result;
    XtreamAccount &account = result.account;
    bool changed = false;

    if (const auto text = readFile(path, 64 * 1024)) {
        // With exceptions off, broken JSON gives a discarded value, which is not an object and so
        // leads to a new account.
        const auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
        if (json.is_object() && json.value("username", "") != "" && json.value("password", "") != "") {
            account.username = json.value("username", "");
            account.password = json.value("password", "");
            account.createdAt = json.value("created_at", std::int64_t(0));
        }
    }
    if (account.username.empty()) {
        account.username = "demo" + randomText(4, "0123456789");
        account.password = randomToken(12);
        account.createdAt = nowSeconds();
        changed = true;
    }
    // Comparing first avoids rewriting the file at each start with the same options. created_at
    // keeps its value when the name or password changes.
    if (!username.empty() && username != account.username) {
        account.username = username;
        changed = true;
    }
    if (!password.empty() && password != account.password) {
        account.password = password;
        changed = true;
    }
    if (changed) {
        nlohmann::ordered_json json{
            {"username", account.username}, {"password", account.password}, {"created_at", account.createdAt}};
        if (std::string error = writeFileAtomically(path, json.dump(2) + "\n", 0600); !error.empty())
            result.error = error;
    }
    return result;
}

} // namespace devserver
