#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace devserver {

// The devices that enrolled, in one SQLite file of the data folder.
class DeviceRegistry {
public:
    enum class State { Pending, Approved, Revoked };

    struct Device {
        std::int64_t id = 0; // the device number, increasing, never reused
        std::string macAddress;
        std::string securityCode;
        std::string deviceName;
        std::string deviceModel;
        std::string deviceInfo; // JSON text as the device sent it
        State state = State::Pending;
        std::int64_t registeredAtMs = 0;
        std::int64_t updatedAtMs = 0;
    };

    struct Registration {
        Device device;
        bool isNew = false;
    };

    DeviceRegistry() = default;
    ~DeviceRegistry();
    DeviceRegistry(const DeviceRegistry &) = delete;
    DeviceRegistry &operator=(const DeviceRegistry &) = delete;

    // Opens (creating) the file; the failure's text on error.
    std::string open(const std::string &path);

    // A new identity gets the next number; a known one keeps its number and
    // state and gets a fresh security code.
    Registration registerDevice(const std::string &macAddress, const std::string &deviceName,
                                const std::string &deviceModel, const std::string &deviceInfo, bool approve);

    // The device with this identity and code (compared in constant time).
    std::optional<Device> find(const std::string &macAddress, const std::string &securityCode);

    std::vector<Device> list();
    bool setState(std::int64_t id, State state);
    bool remove(std::int64_t id);

    static const char *stateName(State state);
    static std::string newSecurityCode();

private:
    std::optional<Device> byMac(const std::string &macAddress);
    bool exec(const char *sql);

    std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
};

} // namespace devserver
