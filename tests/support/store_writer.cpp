// Test helper: writes into a preferences store forever, printing N after the
// writes of step N have returned. Each step writes key_N = N, a 200-character
// text, a playback position ("video_position_{N % 7}", as the player keeps
// it) and the device record (DeviceService::saveDeviceData). The durability
// test kills it with SIGKILL. argv[2], when given, is the first N.
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/device_service.h"

#include <QCoreApplication>
#include <cstdio>

#include <nlohmann/json.hpp>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    setLogSink([](const QString &) {}, true); // stdout carries the steps only
    PreferencesStore store(QString::fromLocal8Bit(argv[1]));
    PreferencesStore::setInstance(&store);
    const qint64 first = argc > 2 ? std::atoll(argv[2]) : 0;
    for (qint64 i = first;; ++i) {
        store.setInt(QStringLiteral("key_%1").arg(i), i);
        store.setString(QStringLiteral("text"), QString(200, QChar(u'x')) + QString::number(i));
        nlohmann::ordered_json position = {{"contentId", std::to_string(i % 7)}, {"position", i}, {"duration", 1'000'000},
                                           {"progress", double(i) / 1'000'000}, {"timestamp", 1'700'000'000'000 + i}};
        store.setString(QStringLiteral("video_position_%1").arg(i % 7), QString::fromStdString(position.dump()));
        DeviceService::saveDeviceData({{"device_id", "UNK-1700000000000"},
                                       {"device_db_id", i},
                                       {"security_code", "C" + std::to_string(i)},
                                       {"approved", i % 2 == 0}});
        std::printf("%lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}
