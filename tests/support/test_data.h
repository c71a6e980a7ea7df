#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace test {

// The bytes of a fixture kept in tests/data, e.g. testData("xtream/series_info_a.json").
// A missing file fails the test loudly.
inline QByteArray testData(const QString &relativePath)
{
    QFile f(QStringLiteral(ZELMORA_TEST_DATA_DIR "/") + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relativePath.toStdString());
    return f.readAll();
}

// A fixture of the Xtream answers in tests/data/xtream.
inline QByteArray xtreamFixture(const char *name) { return testData(QStringLiteral("xtream/") + QString::fromUtf8(name)); }

// The main screen's demo catalogue (tests/data/player_screen) as a player API
// answer: the categories of the three types, and the items of a list action,
// of one category when categoryId is not empty. None for other actions.
// Pictures point at {base}/img/ on baseUrl: a fixture server that serves
// logo.png and poster.png, or by default a port where nothing answers.
inline std::optional<QByteArray> screenCatalogueAnswer(const QString &action, const QString &categoryId,
                                                       const QString &baseUrl = QStringLiteral("http://127.0.0.1:1"))
{
    const auto file = [&](const char *name) {
        QByteArray body = testData(QStringLiteral("player_screen/") + QLatin1String(name));
        return body.replace("{base}", baseUrl.toUtf8().replace("/", "\\/"));
    };
    if (action == QLatin1String("get_live_categories"))
        return file("live_categories.json");
    if (action == QLatin1String("get_vod_categories"))
        return file("vod_categories.json");
    if (action == QLatin1String("get_series_categories"))
        return file("series_categories.json");
    const char *items = action == QLatin1String("get_live_streams") ? "live_streams.json"
                        : action == QLatin1String("get_vod_streams") ? "vod_streams.json"
                        : action == QLatin1String("get_series")      ? "series.json"
                                                                      : nullptr;
    if (!items)
        return std::nullopt;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (const auto &item : nlohmann::ordered_json::parse(file(items).toStdString())) {
        if (categoryId.isEmpty() || item.value("category_id", "") == categoryId.toStdString())
            kept.push_back(item);
    }
    return QByteArray::fromStdString(kept.dump());
}

} // namespace test
