#pragma once

// Which catch-up address form an account takes. Panels serve one form or
// both: the path form is tried first, and when the panel answers it with 4xx
// the query form is tried; the form that answered is kept for the account.

#include "services/catchup/catchup_address.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace catchup {

// How long a check of a form waits for the panel's answer.
constexpr qint64 kFormCheckMs = 10'000;

// The status the panel answers to an address, the connection let go as soon
// as it is known (an archive is a stream); 0 when no answer came.
QCoro::Task<int> answerStatus(QString url, std::function<QString(const QString &)> mask);

// The address to play minutes of the stream's archive from start, in the form
// the account takes (checked on its first use and kept in state).
QCoro::Task<QString> playableAddress(std::shared_ptr<CatchupAccountState> state, CatchupAddresses addresses,
                                     QString streamId, QDateTime start, int minutes);

} // namespace catchup
