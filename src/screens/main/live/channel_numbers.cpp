// Channel numbers: the index of the account's live list and the typed entry.

#include "live/channel_numbers.h"

#include "catalogue/catalogue_browser.h"
#include "playback/playback_session.h"

#include "core/clock.h"
#include "core/log.h"

using namespace content;

// ---- ChannelNumberIndex

int ChannelNumberIndex::numberFor(const Channel &channel, int position)
{
    // A num of " 12 " gives 12; an absent num, "abc", "0" or "-3" gives the position instead. The
    // result is at least 1 as long as positions start at 1.
    bool ok = false;
    const int num = channel.num.value_or(QString()).trimmed().toInt(&ok);
    return ok && num > 0 ? num : position;
}

bool ChannelNumberIndex::follow(const ContentListPtr &allLive)
{
    // Lists are compared by pointer, not by content, so calling this before every lookup costs
    // almost nothing while the list stays the same.
    if (allLive == m_list)
        return false;
    m_list = allLive;
    m_byId.clear();
    m_byNumber.clear();
    if (!m_list)
        return true;
    m_byId.reserve(qsizetype(m_list->items.size()));
    int position = 0;
    for (size_t i = 0; i < m_list->items.size(); ++i) {
        const Channel *c = std::get_if<Channel>(&m_list->items[i]);
        if (!c)
            continue;
        // Only channels advance the position; other items are skipped without using up a number.
        const int number = numberFor(*c, ++position);
        m_byId.insert(c->id, number);
        // The first holder keeps a shared number. If the first channel has num "2" and the second
        // has none, both are shown as 2, but typing 2 opens the first. The stored value is the
        // index into items, not the position.
        if (!m_byNumber.contains(number))
            m_byNumber.insert(number, int(i));
    }
    return true;
}

// The pointer leads into the list held by the index, so use it before the next follow() can
// replace that list.
const Channel *ChannelNumberIndex::channelAt(int number) const
{
    const auto it = m_byNumber.constFind(number);
    if (it == m_byNumber.constEnd() || !m_list)
        return nullptr;
    return std::get_if<Channel>(&m_list->items[size_t(*it)]);
}

// ---- ChannelNumberUnit

ChannelNumberUnit::ChannelNumberUnit(PlaybackUnit &playback, const BrowsingUnit &browser, QObject *parent)
    : QObject(parent), m_playback(playback), m_browser(browser)
{
}

// Defined here, where ClockTimer is a complete type, as the unique_ptr members need it to delete
// their timers.
ChannelNumberUnit::~ChannelNumberUnit() = default;

void ChannelNumberUnit::dispose()
{
    m_disposed = true;
    dropTimer(m_pauseTimer);
    dropTimer(m_messageTimer);
}

bool ChannelNumberUnit::refresh() { return m_index.follow(m_browser.allContent(kLive)); }

int ChannelNumberUnit::numberOf(const QString &channelId) const
{
    const_cast<ChannelNumberUnit *>(this)->refresh();
    return m_index.numberOf(channelId);
}

void ChannelNumberUnit::typeDigit(int digit)
{
    // A digit past the limit returns before the timer code, so it does not extend the pause.
    if (m_disposed || digit < 0 || digit > 9 || m_digits.size() >= kMaxDigits)
        return;
    m_digits += QChar(u'0' + digit);
    m_message.clear();
    dropTimer(m_messageTimer);
    emit changed();

    // Each accepted digit starts the whole pause again: 1, then 2 a second later, opens 12 at 1.5
    // s after the 2.
    dropTimer(m_pauseTimer);
    m_pauseTimer = Clock::instance().createTimer();
    m_pauseTimer->setSingleShot(true);
    QObject::connect(m_pauseTimer.get(), &ClockTimer::timeout, m_pauseTimer.get(), [this] { openTyped(); });
    m_pauseTimer->start(kOpenPauseMs);
}

void ChannelNumberUnit::openTyped()
{
    dropTimer(m_pauseTimer);
    if (m_digits.isEmpty() || m_disposed)
        return;
    // Emptying the digits first ends typing on each path below. Leading zeros drop out ("007" is
    // 7), and "0" matches no channel because numbers start at 1.
    const int number = std::exchange(m_digits, QString()).toInt();
    refresh();
    const Channel *channel = m_index.channelAt(number);
    // A channel of a locked category is no channel to type while locked.
    if (channel && m_browser.hiddenByLocks(kLive, ContentItem(*channel)))
        channel = nullptr;
    // A locked channel gets the same message as an unknown number.
    if (!channel) {
        zlog(QStringLiteral("🔢 Canal %1 não encontrado").arg(number));
        showMessage(QStringLiteral("Canal %1 não encontrado").arg(number));
        return;
    }
    // Tells the display that the digits are gone; in the branch above showMessage() does this.
    emit changed();
    // The channel already playing (or opening) goes on as it is.
    if (channel->id == m_playback.currentChannelId()
        && (m_playback.controlsController() || m_playback.isVideoLoading()))
        return;
    zlog(QStringLiteral("🔢 Canal %1: %2").arg(number).arg(channel->name));
    m_playback.playContent(*channel);
}

void ChannelNumberUnit::showMessage(const QString &message)
{
    m_message = message;
    emit changed();
    // A new message gets its full time, whatever was left of the previous one.
    dropTimer(m_messageTimer);
    m_messageTimer = Clock::instance().createTimer();
    m_messageTimer->setSingleShot(true);
    QObject::connect(m_messageTimer.get(), &ClockTimer::timeout, m_messageTimer.get(), [this] {
        dropTimer(m_messageTimer);
        m_message.clear();
        emit changed();
    });
    m_messageTimer->start(kMessageMs);
}
