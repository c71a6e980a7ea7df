#pragma once

// One entry of a live channel's programme guide.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Start and end are local date-times. The derived values (isNow, isFuture,
// progress, timeRange) are computed against the Clock's "now" at the moment
// they are read, so the guide panel can show them without refetching.
struct EpgProgram {
    QString title{};                        // never empty of meaning: "Programa" when the data has none
    std::optional<QString> description{};   // at most 200 characters plus "..." when read from JSON
    QDateTime start{};
    QDateTime end{};
    std::optional<QString> category{};
    std::optional<QString> icon{};
    QString channelId{};                    // the id the guide was requested for
    // The panel's own flag of an archived programme (get_simple_data_table's
    // has_archive); nothing when the guide does not say.
    std::optional<bool> hasArchive{};

    // Now strictly after start and strictly before end.
    bool isNow() const;
    // Now strictly before start.
    bool isFuture() const;
    // Elapsed whole seconds over total whole seconds while on air; 0.0
    // otherwise and when the programme has no positive length. Not clamped.
    double progress() const;
    // "HH:mm - HH:mm" in local time.
    QString timeRange() const;

    // {"title", "description", "start_timestamp", "end_timestamp",
    //  "category", "icon", "channel_id"} in this order; times in whole
    // seconds since the Unix epoch, absent values as null.
    nlohmann::ordered_json toJson() const;
    // "EpgProgram{title: {title}, time: {timeRange}, isNow: {isNow}}"
    QString toString() const;
};
