/*
 * Judges whether a programme can be replayed from a channel's archive, works out how many minutes
 * to request, and writes the address in either form. The free functions depend only on their
 * arguments, the current time among them. CatchupAddresses keeps the account's origin, credentials
 * and panel zone, and joins them with the stream, start and minutes its caller gives.
 */
#include "catchup_address.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/xtream_service.h" // XtreamAccount

#include <QUrl>

#include <algorithm>

namespace {

// As the stream addresses escape them: everything but the unreserved characters.
QString escaped(const QString &value)
{
    // A "/" or "&" in a password becomes %2F or %26, so it cannot split the path or the query. The
    // result is plain ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

namespace catchup {

bool isOnAir(const EpgProgram &programme, const QDateTime &now)
{
    // The end is exclusive: when one programme ends at 20:00 and the next starts then, only the
    // next is on air at 20:00.
    return programme.start <= now && now < programme.end;
}

bool isPlayable(int archiveDays, const EpgProgram &programme, const QDateTime &now)
{
    if (archiveDays <= 0 || !programme.start.isValid() || !programme.end.isValid())
        return false;
    // Only an explicit false refuses; a guide without the flag leaves it empty and the programme
    // goes on to the date checks.
    if (programme.hasArchive && !*programme.hasArchive)
        return false;
    if (programme.start > now)
        return false;
    // The start decides, not the end: with 3 days, a start exactly 259200 seconds ago passes and
    // one second earlier fails, even if the programme ended inside the window. The product is
    // widened to 64 bits before multiplying.
    return programme.start >= now.addSecs(-qint64(archiveDays) * 86400);
}

bool isPlayable(const Channel &channel, const EpgProgram &programme, const QDateTime &now)
{
    if (!channel.streamId || channel.streamId->isEmpty())
        return false;
    return isPlayable(channel.archiveDays, programme, now);
}

int requestMinutes(const QDateTime &from, const QDateTime &end)
{
    const qint64 seconds = std::max<qint64>(0, from.secsTo(end));
    // Rounds up to whole minutes before adding the margin: 3601 seconds give 61, then 66. The
    // upper limit below applies to the sum, margin included.
    const qint64 minutes = (seconds + 59) / 60 + kMarginMinutes;
    return int(std::clamp<qint64>(minutes, kMarginMinutes, kLongestMinutes));
}

} // namespace catchup

CatchupAddresses::CatchupAddresses(const XtreamAccount &account, PanelTimeZone zone)
    : CatchupAddresses(account.serverRoot(), account.username, account.password, std::move(zone))
{
}

CatchupAddresses::CatchupAddresses(QString origin, QString username, QString password, PanelTimeZone zone)
    : m_origin(std::move(origin)), m_username(std::move(username)), m_password(std::move(password)),
      m_zone(std::move(zone))
{
}

QString CatchupAddresses::masked(const QString &text) const { return maskSecrets(text, m_password, m_username); }

QString CatchupAddresses::formName(CatchupForm form)
{
    return form == CatchupForm::Path ? QStringLiteral("caminho") : QStringLiteral("consulta");
}

QString CatchupAddresses::address(CatchupForm form, const QString &streamId, const QDateTime &start, int minutes) const
{
    // Digits, "-" and ":" only: written as they are, as panels read them.
    const QString when = m_zone.addressTime(start);
    const QString length = QString::number(minutes);
    QString url;
    if (form == CatchupForm::Path) {
        url = m_origin + QStringLiteral("/timeshift/") + escaped(m_username) + QLatin1Char('/') + escaped(m_password)
              + QLatin1Char('/') + length + QLatin1Char('/') + when + QLatin1Char('/') + escaped(streamId)
              + QStringLiteral(".ts");
    } else {
        url = m_origin + QStringLiteral("/streaming/timeshift.php?username=") + escaped(m_username)
              + QStringLiteral("&password=") + escaped(m_password) + QStringLiteral("&stream=") + escaped(streamId)
              + QStringLiteral("&start=") + when + QStringLiteral("&duration=") + length;
    }
    // The three-argument arg() fills all the places in one pass, so percent escapes inside the
    // address are not taken for place markers.
    zlog(QStringLiteral("🔗 URL Catch-up (%1, fuso %2): %3").arg(formName(form), m_zone.name(), masked(url)));
    return url;
}
