#pragma once

// Which live channels of the account a guide channel feeds. A live channel
// takes the guide channel named by its epg_channel_id exactly, else the one
// whose id differs only in letter case, else the one one of whose display
// names reads as its name once both are normalised (guideNameKey). One guide
// channel may feed several live channels (an HD and an FHD variant).

#include "services/guide/xmltv_reader.h"

#include <QHash>
#include <QString>

#include <vector>

namespace guide {

// A live channel as the matching sees it.
struct LiveChannelKey {
    QString streamId;
    QString epgChannelId; // may be empty
    QString name;
};

// A channel name without what varies between a list and a guide: accents,
// letter case, spaces, underscores and other punctuation, the quality tags
// HD, FHD, SD, 4K and UHD, and bracketed prefixes such as "[BR]".
QString guideNameKey(const QString &name);

class GuideMatcher {
public:
    enum class How { Exact, LetterCase, Name };

    explicit GuideMatcher(std::vector<LiveChannelKey> live);

    // A <channel> of the guide. The guide lists its channels before its
    // programmes; the matching is settled at the first programme.
    void addGuideChannel(const GuideChannel &channel);
    // The guide's channels are all in: each live channel takes its match.
    // Called by the first liveFor(); more channels after it are not matched by name.
    void settle();
    // Indexes into the live list that a programme of this guide channel feeds.
    const std::vector<int> &liveFor(const QString &guideChannelId);

    const std::vector<LiveChannelKey> &live() const { return m_live; }
    // Guide channel id -> the live channels it feeds (indexes), as matched so far.
    const QHash<QString, std::vector<int>> &feeds() const { return m_feeds; }
    // How each live channel was matched so far, by index; none when it was not.
    std::optional<How> howMatched(int liveIndex) const;

private:
    void assign(int liveIndex, const QString &guideChannelId, How how);

    std::vector<LiveChannelKey> m_live;
    std::vector<std::optional<How>> m_how;
    std::vector<QString> m_guideIds;               // declared, in order
    QHash<QString, QString> m_guideIdByLower;      // lower-case id -> id (the first)
    QHash<QString, QString> m_guideIdByName;       // name key -> id (the first)
    QHash<QString, std::vector<int>> m_feeds;      // guide id -> live indexes
    // The live channels no declared guide channel took, by their id and its lower case.
    QHash<QString, std::vector<int>> m_untakenById;
    QHash<QString, std::vector<int>> m_untakenByLowerId;
    bool m_settled = false;
};

} // namespace guide
