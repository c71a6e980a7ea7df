#pragma once

// Catch-up: which programmes of a channel's archive can be played, how long
// an archive request asks for, and the two address forms panels serve:
//   path:  {server}/timeshift/{user}/{password}/{minutes}/{YYYY-MM-DD:HH-MM}/{stream_id}.ts
//   query: {server}/streaming/timeshift.php?username=…&password=…&stream={stream_id}
//          &start={YYYY-MM-DD:HH-MM}&duration={minutes}
// The start is written in the panel's own time zone. Credentials are escaped
// as the live and movie addresses escape them.

#include "models/epg_program.h"
#include "models/playlist_models.h"
#include "services/catchup/panel_time_zone.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct XtreamAccount;

enum class CatchupForm { Path, Query };

// What catch-up learns of one account while the player runs: the panel's zone
// from its latest get_user_info answer (worked out again at every start, so
// daylight saving changes are followed), and the address form that worked.
struct CatchupAccountState {
    std::optional<PanelTimeZone> zone;
    std::optional<CatchupForm> form;
};

namespace catchup {

// Margin added to what a request asks for, and the most it asks for.
constexpr int kMarginMinutes = 5;
constexpr int kLongestMinutes = 8 * 60;

// A programme of a channel with tv_archive that started within its
// tv_archive_duration days and has ended or is on air; with a guide that flags
// its programmes, only those flagged has_archive.
bool isPlayable(int archiveDays, const EpgProgram &programme, const QDateTime &now);
bool isPlayable(const Channel &channel, const EpgProgram &programme, const QDateTime &now);
// Whether the programme is on air at now (started, not ended).
bool isOnAir(const EpgProgram &programme, const QDateTime &now);

// The minutes a request starting at from asks for, up to the programme's
// scheduled end (never the time elapsed so far), plus the margin, at most
// 8 hours; at least the margin.
int requestMinutes(const QDateTime &from, const QDateTime &end);

} // namespace catchup

class CatchupAddresses {
public:
    CatchupAddresses(const XtreamAccount &account, PanelTimeZone zone);
    CatchupAddresses(QString origin, QString username, QString password, PanelTimeZone zone);

    // The address of minutes of stream's archive from start (to the minute, in
    // the panel's zone). Logs it with the password masked.
    QString address(CatchupForm form, const QString &streamId, const QDateTime &start, int minutes) const;

    const PanelTimeZone &zone() const { return m_zone; }
    QString masked(const QString &text) const;
    static QString formName(CatchupForm form);

private:
    QString m_origin;
    QString m_username;
    QString m_password;
    PanelTimeZone m_zone;
};
