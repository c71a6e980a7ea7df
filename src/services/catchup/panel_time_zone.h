#pragma once

// The time zone a panel reads the start of a catch-up address in: its own,
// from get_user_info's server_info. Neither UTC nor the viewer's zone.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <optional>

class PanelTimeZone {
public:
    // UTC until a panel's answer says otherwise.
    PanelTimeZone() = default;

    // server_info.timezone when it is an IANA zone Qt knows; else a fixed
    // offset from timestamp_now (epoch seconds) against time_now (the panel's
    // wall clock, "yyyy-MM-dd HH:mm:ss"), rounded to 15 minutes; else UTC.
    // Logs which one it took.
    static PanelTimeZone fromServerInfo(const nlohmann::ordered_json &serverInfo);

    // An IANA name ("America/New_York", "Etc/GMT-3", "UTC") that Qt knows;
    // nothing for offsets written as names ("UTC+3") and unknown zones.
    static std::optional<QTimeZone> namedZone(const QString &name);
    // The panel's offset from UTC in seconds, rounded to 15 minutes, or nothing
    // when the clock texts are missing or unreadable.
    static std::optional<int> offsetFromClocks(qint64 timestampNow, const QString &timeNow);

    const QTimeZone &zone() const { return m_zone; }
    // "America/New_York", or the fixed offset ("UTC+03:00").
    QString name() const;
    // An instant as the panel's wall clock writes it in a catch-up address,
    // to the minute: "yyyy-MM-dd:HH-mm".
    QString addressTime(const QDateTime &instant) const;

    explicit PanelTimeZone(QTimeZone zone) : m_zone(std::move(zone)) {}

private:
    QTimeZone m_zone = QTimeZone::utc();
};
