/*
 * Keeps registered devices in one SQLite table, keyed by MAC address, each with a security code
 * and a state. The database has to be opened before any other call, since every query runs on the
 * shared handle. The public operations hold one mutex for their whole duration, so a lookup and
 * the write that depends on it, or a write and its row count, form one step. Rows are read through
 * a fixed column list and turned into device values that no longer depend on the statement.
 */
#include "device_registry.h"

#include "text_util.h"

#include <sqlite3.h>

#include <memory>

namespace devserver {

namespace {

// Finalizes a statement on every return path. SQLite refuses to close a connection that still has
// unfinalized statements.
struct StatementDeleter {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    return Statement(stmt);
}

// Parameter indexes start at 1, while result columns start at 0. SQLITE_TRANSIENT makes SQLite
// copy the text, so the string need not outlive the call.
void bindText(sqlite3_stmt *s, int index, const std::string &text)
{
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A NULL column becomes an empty string. The text is fetched before its byte count, so the count
// belongs to the UTF-8 form.
std::string columnText(sqlite3_stmt *s, int column)
{
    const auto *text = sqlite3_column_text(s, column);
    return text ? std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

// Any unknown text reads as Pending, so an unexpected value in the table never counts as approved.
// The words must match those of stateName, which writes them.
DeviceRegistry::State stateFromText(const std::string &text)
{
    if (text == "approved")
        return DeviceRegistry::State::Approved;
    if (text == "revoked")
        return DeviceRegistry::State::Revoked;
    return DeviceRegistry::State::Pending;
}

// The order is tied to the column numbers in readDevice: state, for example, is the seventh name
// and is read as column 6. Change both together.
constexpr const char *kColumns =
    "id, mac_address, security_code, device_name, device_model, device_info, state, registered_at, updated_at";

DeviceRegistry::Device readDevice(sqlite3_stmt *s)
{
    DeviceRegistry::Device d;
    d.id = sqlite3_column_int64(s, 0);
    d.macAddress = columnText(s, 1);
    d.securityCode = columnText(s, 2);
    d.deviceName = columnText(s, 3);
    d.deviceModel = columnText(s, 4);
    d.deviceInfo = columnText(s, 5);
    d.state = stateFromText(columnText(s, 6));
    d.registeredAtMs = sqlite3_column_int64(s, 7);
    d.updatedAtMs = sqlite3_column_int64(s, 8);
    return d;
}

} // namespace

DeviceRegistry::~DeviceRegistry()
{
    if (m_db)
        sqlite3_close(m_db);
}

const char *DeviceRegistry::stateName(State state)
{
    switch (state) {
    case State::Pending: return "pending";
    case State::Approved: return "approved";
    case State::Revoked: return "revoked";
    }
    return "pending";
}

std::string DeviceRegistry::newSecurityCode()
{
    // No 0/O or 1/I: the viewer reads the code aloud to the administrator.
    return randomText(6, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

// Discards any result rows. The caller gets the error text from sqlite3_errmsg.
bool DeviceRegistry::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Returns an empty string on success, otherwise SQLite's error text.
std::string DeviceRegistry::open(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // A failed open can still leave a handle, which must be closed. The message is copied
        // first because it belongs to that handle.
        std::string error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        return error;
    }
    // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
    // The unique MAC address allows one row per device. AUTOINCREMENT never hands out a deleted
    // row's id again, so an old id cannot come to mean another device.
    if (!exec("PRAGMA journal_mode=WAL")
        || !exec("CREATE TABLE IF NOT EXISTS devices ("
                 " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                 " mac_address TEXT NOT NULL UNIQUE,"
                 " security_code TEXT NOT NULL,"
                 " device_name TEXT NOT NULL DEFAULT '',"
                 " device_model TEXT NOT NULL DEFAULT '',"
                 " device_info TEXT NOT NULL DEFAULT '',"
                 " state TEXT NOT NULL DEFAULT 'pending',"
                 " registered_at INTEGER NOT NULL,"
                 " updated_at INTEGER NOT NULL)")) {
        return sqlite3_errmsg(m_db);
    }
    return {};
}

// Takes no lock itself; registerDevice and find call it with m_mutex already held. A failed query
// and an unknown address both give nullopt.
std::optional<DeviceRegistry::Device> DeviceRegistry::byMac(const std::string &macAddress)
{
    const std::string sql = std::string("SELECT ") + kColumns + " FROM devices WHERE mac_address = ?";
    Statement s = prepare(m_db, sql.c_str());
    if (!s)
        return std::nullopt;
    bindText(s.get(), 1, macAddress);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return readDevice(s.get());
}

// Each call issues a new code, so a device's earlier code stops working once it registers again.
DeviceRegistry::Registration DeviceRegistry::registerDevice(const std::string &macAddress, const std::string &deviceName,
                                                            const std::string &deviceModel, const std::string &deviceInfo,
                                                            bool approve)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = nowMs();
    const std::string code = newSecurityCode();
    const bool known = byMac(macAddress).has_value();
    if (known) {
        // State and registered_at are left alone, and approve has no effect here: a revoked device
        // that registers again stays revoked.
        Statement s = prepare(m_db, "UPDATE devices SET security_code = ?, device_name = ?, device_model = ?,"
                                    " device_info = ?, updated_at = ? WHERE mac_address = ?");
        bindText(s.get(), 1, code);
        bindText(s.get(), 2, deviceName);
        bindText(s.get(), 3, deviceModel);
        bindText(s.get(), 4, deviceInfo);
        sqlite3_bind_int64(s.get(), 5, now);
        bindText(s.get(), 6, macAddress);
        sqlite3_step(s.get());
    } else {
        Statement s = prepare(m_db, "INSERT INTO devices (mac_address, security_code, device_name, device_model,"
                                    " device_info, state, registered_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bindText(s.get(), 1, macAddress);
        bindText(s.get(), 2, code);
        bindText(s.get(), 3, deviceName);
        bindText(s.get(), 4, deviceModel);
        bindText(s.get(), 5, deviceInfo);
        bindText(s.get(), 6, stateName(approve ? State::Approved : State::Pending));
        sqlite3_bind_int64(s.get(), 7, now);
        sqlite3_bind_int64(s.get(), 8, now);
        sqlite3_step(s.get());
    }
    Registration r;
    r.isNew = !known;
    // Reads the row back so that the result carries the stored id, state and times, which for a
    // known device come from earlier calls.
    r.device = byMac(macAddress).value_or(Device{});
    return r;
}

// An unknown address and a wrong code give the same empty result. The state is not checked, so
// pending and revoked devices are returned too and the caller has to look at it.
std::optional<DeviceRegistry::Device> DeviceRegistry::find(const std::string &macAddress, const std::string &securityCode)
{
    std::lock_guard lock(m_mutex);
    std::optional<Device> device = byMac(macAddress);
    if (!device || !constantTimeEquals(securityCode, device->securityCode))
        return std::nullopt;
    return device;
}

std::vector<DeviceRegistry::Device> DeviceRegistry::list()
{
    std::lock_guard lock(m_mutex);
    std::vector<Device> devices;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM devices ORDER BY id";
    Statement s = prepare(m_db, sql.c_str());
    while (s && sqlite3_step(s.get()) == SQLITE_ROW)
        devices.push_back(readDevice(s.get()));
    return devices;
}

bool DeviceRegistry::setState(std::int64_t id, State state)
{
    std::lock_guard lock(m_mutex);
    Statement s = prepare(m_db, "UPDATE devices SET state = ?, updated_at = ? WHERE id = ?");
    bindText(s.get(), 1, stateName(state));
    sqlite3_bind_int64(s.get(), 2, nowMs());
    sqlite3_bind_int64(s.get(), 3, id);
    // An UPDATE that matches no row still finishes with SQLITE_DONE, so the change count is what
    // reveals an unknown id. Setting the state a device already has counts as one change and
    // returns true.
    return sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(m_db) == 1;
}

// Forgets the device entirely, including a revocation: its next registration inserts a new row
// whose state depends on approve. Returns false when no row has this id.
bool DeviceRegistry::remove(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    Statement s = prepare(m_db, "DELETE FROM devices WHERE id = ?");
    sqlite3_bind_int64(s.get(), 1, id);
    return sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(m_db) == 1;
}

} // namespace devserver
