#pragma once

// The live list that goes with a generated guide (guide_{C}ch_live.json of
// ../shared/bench/gen_guide.py, a get_live_streams answer) as the guide's
// matcher takes it.

#include "services/guide/guide_matcher.h"

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace bench {

struct GuideLiveList {
    std::vector<guide::LiveChannelKey> keys; // in the answer's order
    int archiveDays = 0; // the longest tv_archive_duration of a channel with tv_archive
};

// Empty when the file cannot be read or is no JSON array.
inline GuideLiveList readGuideLiveList(const QString &path)
{
    GuideLiveList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Ids and durations come as strings or numbers; null is none.
    const auto text = [](const nlohmann::json &v) {
        if (v.is_string())
            return QString::fromStdString(v.get<std::string>());
        if (v.is_number_integer())
            return QString::number(v.get<qint64>());
        return QString();
    };
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_array())
        return out;
    for (const auto &item : json) {
        if (!item.is_object())
            continue;
        out.keys.push_back({text(item.value("stream_id", nlohmann::json())), text(item.value("epg_channel_id", nlohmann::json())),
                            text(item.value("name", nlohmann::json()))});
        if (text(item.value("tv_archive", nlohmann::json())) == QLatin1String("1"))
            out.archiveDays = std::max(out.archiveDays, text(item.value("tv_archive_duration", nlohmann::json())).toInt());
    }
    return out;
}

} // namespace bench
