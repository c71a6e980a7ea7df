#pragma once

#include "account.h"
#include "device_registry.h"

#include <string>
#include <vector>

namespace devserver {

// The administrator's page: a plain server-rendered HTML list of the devices
// with their actions. Every form carries the admin token.
struct AdminView {
    std::vector<DeviceRegistry::Device> devices;
    XtreamAccount account;
    std::string xtreamServer; // what approved devices are given
    std::string token;
    std::string notice;       // one line shown above the list, may be empty
    bool autoApprove = false;
};

std::string renderAdminPage(const AdminView &view);
std::string renderAdminDenied(bool tokenGiven);

// The text of a notice code carried by the redirect after an action.
std::string adminNoticeText(const std::string &code, const std::string &deviceId);

} // namespace devserver
