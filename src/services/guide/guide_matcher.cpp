/*
 * Matches live channels to guide channels in two phases. Declared guide channels are first
 * gathered into lookup tables; settle() then passes over the live list three times, by exact id,
 * by id in another letter case and by name key, the later passes skipping what an earlier one
 * took. Unmatched live channels that have an id are set aside, so liveFor() can still give them to
 * a guide id seen only on programmes. m_how runs parallel to m_live and keeps a channel from being
 * assigned twice.
 */
#include "services/guide/guide_matcher.h"

#include <QSet>

namespace guide {

QString guideNameKey(const QString &name)
{
    static const QSet<QString> tags{QStringLiteral("hd"), QStringLiteral("fhd"), QStringLiteral("sd"), QStringLiteral("4k"),
                                    QStringLiteral("uhd")};
    // Decomposition turns "ã" into "a" plus a combining mark, which the loop skips without ending
    // the token. "[BR] São-Paulo FHD" thus gives "saopaulo".
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    QString key;
    QString token;
    int brackets = 0;
    // Tags are dropped only as whole tokens: "TV HD" gives "tv", but "HDTV" stays "hdtv". A name
    // made of tags alone gives an empty key, which callers leave out of the matching.
    const auto endToken = [&] {
        if (!token.isEmpty() && !tags.contains(token))
            key += token;
        token.clear();
    };
    for (const QChar c : decomposed) {
        if (c == u'[') {
            endToken();
            ++brackets;
        } else if (c == u']') {
            // Clamped so that a stray "]" does not make a later "[" count as closed. A "[" that is
            // never closed hides the rest of the name.
            brackets = std::max(0, brackets - 1);
        } else if (brackets > 0 || c.category() == QChar::Mark_NonSpacing) {
            continue;
        } else if (c.isLetterOrNumber()) {
            token += c.toCaseFolded();
        } else {
            endToken();
        }
    }
    endToken();
    return key;
}

GuideMatcher::GuideMatcher(std::vector<LiveChannelKey> live) : m_live(std::move(live)), m_how(m_live.size()) {}

void GuideMatcher::addGuideChannel(const GuideChannel &channel)
{
    if (m_settled || channel.id.isEmpty())
        return;
    m_guideIds.push_back(channel.id);
    m_guideIdByLower.insert(channel.id.toLower(), channel.id); // the first of a letter-case family stays
    for (const QString &display : channel.displayNames) {
        const QString key = guideNameKey(display);
        if (!key.isEmpty() && !m_guideIdByName.contains(key))
            m_guideIdByName.insert(key, channel.id);
    }
    // Ids reach the map only here, so a later duplicate <channel> adds names only.
    if (!m_feeds.contains(channel.id))
        m_feeds.insert(channel.id, {});
}

void GuideMatcher::assign(int liveIndex, const QString &guideChannelId, How how)
{
    m_how[std::size_t(liveIndex)] = how;
    m_feeds[guideChannelId].push_back(liveIndex);
}

void GuideMatcher::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    const int n = int(m_live.size());
    for (int i = 0; i < n; ++i) {
        const QString &id = m_live[std::size_t(i)].epgChannelId;
        if (!id.isEmpty() && m_feeds.contains(id))
            assign(i, id, How::Exact);
    }
    for (int i = 0; i < n; ++i) {
        const QString &id = m_live[std::size_t(i)].epgChannelId;
        if (m_how[std::size_t(i)] || id.isEmpty())
            continue;
        const auto found = m_guideIdByLower.constFind(id.toLower());
        if (found != m_guideIdByLower.constEnd())
            assign(i, *found, How::LetterCase);
    }
    for (int i = 0; i < n; ++i) {
        if (m_how[std::size_t(i)])
            continue;
        // A live channel whose id matched nothing also gets here, so an unknown id does not rule
        // out a match by name.
        const QString key = guideNameKey(m_live[std::size_t(i)].name);
        const auto found = key.isEmpty() ? m_guideIdByName.constEnd() : m_guideIdByName.constFind(key);
        if (found != m_guideIdByName.constEnd())
            assign(i, *found, How::Name);
    }
    m_guideIdByName.clear();
    for (int i = 0; i < n; ++i) {
        const QString &id = m_live[std::size_t(i)].epgChannelId;
        if (m_how[std::size_t(i)] || id.isEmpty())
            continue;
        m_untakenById[id].push_back(i);
        m_untakenByLowerId[id.toLower()].push_back(i);
    }
}

// The reference points into m_feeds. Use it before the next call, which may insert and move the
// entries.
const std::vector<int> &GuideMatcher::liveFor(const QString &guideChannelId)
{
    if (!m_settled)
        settle();
    const auto known = m_feeds.constFind(guideChannelId);
    if (known != m_feeds.constEnd())
        return *known;
    // A programme of a channel the guide never declared: matched by its id
    // alone, exactly or in another letter case, among the live channels no
    // declared channel took.
    m_feeds.insert(guideChannelId, {});
    if (guideChannelId.isEmpty())
        return m_feeds[guideChannelId];
    for (int i : m_untakenById.value(guideChannelId)) {
        // An index sits in both tables, and another undeclared id may have taken it since
        // settle(), so m_how is asked again each time.
        if (!m_how[std::size_t(i)])
            assign(i, guideChannelId, How::Exact);
    }
    for (int i : m_untakenByLowerId.value(guideChannelId.toLower())) {
        if (!m_how[std::size_t(i)])
            assign(i, guideChannelId, How::LetterCase);
    }
    return m_feeds[guideChannelId];
}

std::optional<GuideMatcher::How> GuideMatcher::howMatched(int liveIndex) const
{
    if (liveIndex < 0 || std::size_t(liveIndex) >= m_how.size())
        return std::nullopt;
    return m_how[std::size_t(liveIndex)];
}

} // namespace guide
