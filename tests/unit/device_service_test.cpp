/*
 * Runs DeviceService against a temporary preferences store and a hand-set clock, so ids and
 * timestamps are exact. The service calls are static and meet in that one store: the tests save
 * through the service and read the raw keys back, or write raw keys and ask the service what they
 * mean. The key names differ between the two sides, since "approved" in the JSON is "is_approved"
 * in the store. One test takes the store away to see which calls fall back and which throw.
 */
#include "core/clock.h"
#include "log_capture.h"
#include "services/device_service.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {
// The clock is declared before useClock, which receives its address. Members are destroyed in
// reverse order, so the clock outlives the override that points at it.
struct DeviceServiceTest : ::testing::Test {
    ManualClock clock{1'734'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::LogCapture log;
};
} // namespace

TEST_F(DeviceServiceTest, IdentityIsCreatedOnceAndIsTheMacAddress)
{
    const QString id = DeviceService::getDeviceId();
    EXPECT_EQ(id, QStringLiteral("UNK-1734000000000"));
    // An id built again at this point would end in 1734000005000, so equality shows that the first
    // id is read back from the store.
    clock.advance(5'000);
    EXPECT_EQ(DeviceService::getDeviceId(), id);
    EXPECT_EQ(DeviceService::getMacAddress(), id);
    EXPECT_EQ(store->getString(QStringLiteral("device_unique_id")).value, id);
}

TEST_F(DeviceServiceTest, WithoutAStoreIdentityFallsBackAndReadsGiveDefaults)
{
    // With no instance set, reads answer with defaults, while both writes throw StoreError instead
    // of losing data silently.
    PreferencesStore::setInstance(nullptr);
    const QString id = DeviceService::getDeviceId();
    EXPECT_TRUE(id.startsWith(QStringLiteral("TEMP-"))) << id.toStdString();
    EXPECT_EQ(DeviceService::loadDeviceData(), Json::object());
    EXPECT_FALSE(DeviceService::isDeviceRegistered());
    EXPECT_FALSE(DeviceService::isDeviceApproved());
    EXPECT_THROW(DeviceService::updateApprovalStatus(), StoreError);
    EXPECT_THROW(DeviceService::saveDeviceData(Json{{"approved", true}}), StoreError);
}

TEST_F(DeviceServiceTest, DetailedInfoListsKeysInOrder)
{
    const Json info = DeviceService::getDetailedDeviceInfo();
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so this walk checks the order in which the service
    // adds its keys. The default nlohmann::json would sort them by name.
    for (auto it = info.begin(); it != info.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"mac_address", "device_name", "device_model", "platform",
                                              "platform_version", "timestamp"}));
    EXPECT_EQ(info["device_name"], "Unknown Device");
    EXPECT_EQ(info["device_model"], "Unknown Model");
    EXPECT_EQ(info["timestamp"], 1'734'000'000'000);
}

TEST_F(DeviceServiceTest, SaveWritesOnlyPresentKeysWithTheirRules)
{
    // The number arrives as the text "12" and is stored as the integer 12.
    DeviceService::saveDeviceData(
        Json{{"device_id", "UNK-1"}, {"device_db_id", "12"}, {"security_code", "AB12CD"}, {"approved", true}});
    EXPECT_EQ(store->getInt(QStringLiteral("device_db_id")).value, 12);
    EXPECT_TRUE(store->getBool(QStringLiteral("is_approved")).value);

    DeviceService::saveDeviceData(Json{{"approved", "true"}}); // not exactly true
    // Keys missing from a save keep their stored values, so the first three survive a save that
    // carries approved alone.
    EXPECT_EQ(DeviceService::loadDeviceData(),
              (Json{{"device_id", "UNK-1"}, {"device_db_id", 12}, {"security_code", "AB12CD"}, {"approved", false}}));
    EXPECT_FALSE(store->getBool(QStringLiteral("is_approved")).value);

    // A null counts as a missing key: the code stays "AB12CD" while the number goes from 12 to 7.
    DeviceService::saveDeviceData(Json{{"security_code", nullptr}, {"device_db_id", 7}});
    EXPECT_EQ(store->getString(QStringLiteral("security_code")).value, QStringLiteral("AB12CD"));
    EXPECT_EQ(store->getInt(QStringLiteral("device_db_id")).value, 7);

    // A number that does not parse fails the whole save and changes nothing.
    EXPECT_THROW(DeviceService::saveDeviceData(Json{{"device_id", "OTHER"}, {"device_db_id", "x1"}}), AppException);
    // device_id stands before the bad number in the object, so writing key by key while parsing
    // would already have replaced UNK-1.
    EXPECT_EQ(store->getString(QStringLiteral("device_id")).value, QStringLiteral("UNK-1"));
}

TEST_F(DeviceServiceTest, RegisteredAndApprovedQuestions)
{
    struct Case {
        const char *name;
        std::function<void(PreferencesStore &)> setup;
        bool registered;
        bool approved;
    };
    // Being registered takes an id, a number and a code together; a number of 0, an empty code or
    // a number stored as text counts as missing. Approval is judged separately, so a store holding
    // just is_approved is approved but not registered.
    const Case cases[] = {
        {"empty store", [](PreferencesStore &) {}, false, false},
        {"complete record",
         [](PreferencesStore &s) {
             s.setString("device_id", "UNK-1");
             s.setInt("device_db_id", 3);
             s.setString("security_code", "X");
         },
         true, false},
        {"device number 0",
         [](PreferencesStore &s) {
             s.setString("device_id", "UNK-1");
             s.setInt("device_db_id", 0);
             s.setString("security_code", "X");
         },
         false, false},
        {"empty code",
         [](PreferencesStore &s) {
             s.setString("device_id", "UNK-1");
             s.setInt("device_db_id", 3);
             s.setString("security_code", "");
         },
         false, false},
        {"only is_approved", [](PreferencesStore &s) { s.setBool("is_approved", true); }, false, true},
        {"wrong type number",
         [](PreferencesStore &s) {
             s.setString("device_id", "UNK-1");
             s.setString("device_db_id", "3");
             s.setString("security_code", "X");
         },
         false, false},
        {"wrong type approval", [](PreferencesStore &s) { s.setString("approved", "true"); }, false, false},
    };
    for (const auto &c : cases) {
        // The rows share one store, so keys left by the previous row would change the next answer.
        store->clear();
        c.setup(*store);
        EXPECT_EQ(DeviceService::isDeviceRegistered(), c.registered) << c.name;
        EXPECT_EQ(DeviceService::isDeviceApproved(), c.approved) << c.name;
    }
    store->clear();
    store->setBool("is_approved", true);
    EXPECT_EQ(DeviceService::loadDeviceData()["approved"], true);
    // One field of the wrong type turns the whole load into an empty object, even though
    // is_approved is still stored correctly.
    store->setString("device_db_id", "3");
    EXPECT_EQ(DeviceService::loadDeviceData(), Json::object());
}

TEST_F(DeviceServiceTest, ClearSessionKeepsOnlyTheIdentity)
{
    const QString id = DeviceService::getDeviceId();
    DeviceService::saveDeviceData(Json{{"device_id", id.toStdString()}, {"device_db_id", 5}, {"security_code", "C"}});
    DeviceService::updateApprovalStatus();
    store->setString(QStringLiteral("favorites_live"), QStringLiteral("[]"));
    DeviceService::clearSessionData();
    // device_id goes as well, although it holds the same text as device_unique_id; the surviving
    // key is what lets getDeviceId return the old id.
    EXPECT_EQ(store->keys(), QStringList{QStringLiteral("device_unique_id")});
    EXPECT_EQ(DeviceService::getDeviceId(), id);

    store->clear();
    DeviceService::clearSessionData();
    // Clearing must not create an identity as a side effect, so an empty store stays empty.
    EXPECT_TRUE(store->keys().isEmpty());
}
