/*
 * Converts between epoch seconds and wall-clock text in a named zone through Qt's time classes,
 * taking UTC when the name is not known.
 */
#include "panel_clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace devserver {

namespace {

QTimeZone zoneNamed(const std::string &name)
{
    QTimeZone zone(QByteArray::fromStdString(name));
    return zone.isValid() ? zone : QTimeZone::utc();
}

} // namespace

bool knownTimeZone(const std::string &name)
{
    return !name.empty() && QTimeZone(QByteArray::fromStdString(name)).isValid();
}

std::string panelWallClock(std::int64_t epochSeconds, const std::string &zone)
{
    return QDateTime::fromSecsSinceEpoch(epochSeconds, zoneNamed(zone))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

std::optional<std::int64_t> panelStart(const std::string &text, const std::string &zone)
{
    if (text.size() != 16)
        return std::nullopt;
    const QDateTime wall = QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd:HH-mm"));
    if (!wall.isValid())
        return std::nullopt;
    // The parsed text carries no zone, so its date and time are read again in the panel's:
    // "2024-07-01:20-00" in America/New_York, four hours behind UTC in July, is midnight UTC on 2
    // July.
    const QDateTime inZone(wall.date(), wall.time(), zoneNamed(zone));
    if (!inZone.isValid())
        return std::nullopt;
    return inZone.toSecsSinceEpoch();
}

} // namespace devserver
