// The episode chooser: the seasons of one series and the episodes of the
// selected one, as QML draws them; it closes with an episode or without one.

#include "series/series_session.h"

QStringList SeriesChooser::seasons() const
{
    QStringList keys;
    for (const auto &group : m_groups)
        keys << group.first;
    return keys;
}

QVariantList SeriesChooser::episodes() const
{
    QVariantList rows;
    // m_selected is -1 when the series has no groups, which gives an empty list instead of a read
    // out of range.
    if (m_selected < 0 || m_selected >= int(m_groups.size()))
        return rows;
    for (const Episode &episode : m_groups[size_t(m_selected)].second) {
        rows.append(QVariantMap{
            {QStringLiteral("title"), SeriesUnit::formatEpisodeTitle(episode)},
            {QStringLiteral("plot"), episode.plot.value_or(QString())},
            {QStringLiteral("duration"), episode.duration.value_or(QString())},
        });
    }
    return rows;
}

void SeriesChooser::selectSeason(int index)
{
    if (!m_open || index < 0 || index >= int(m_groups.size()) || index == m_selected)
        return;
    m_selected = index;
    emit contentChanged();
}

void SeriesChooser::choose(int row)
{
    if (!m_open || m_selected < 0 || m_selected >= int(m_groups.size()))
        return;
    const auto &episodes = m_groups[size_t(m_selected)].second;
    if (row < 0 || row >= int(episodes.size()))
        return;
    // The choice is stored before finish(), because the opening that waits on the completion reads
    // it as soon as it resumes.
    m_choice = episodes[size_t(row)];
    finish();
}

void SeriesChooser::close()
{
    if (m_open)
        finish();
}

media::CompletionPtr SeriesChooser::show(const QString &seriesName, SeasonGroups groups)
{
    // A chooser that is still open is ended first, so the opening waiting on it resumes without a
    // choice instead of waiting for good.
    close();
    m_seriesName = seriesName;
    m_groups = std::move(groups);
    m_selected = m_groups.empty() ? -1 : 0;
    m_choice.reset();
    m_closed = std::make_shared<media::Completion>();
    m_open = true;
    emit contentChanged();
    emit openChanged();
    return m_closed;
}

void SeriesChooser::finish()
{
    m_open = false;
    emit openChanged();
    // The completion is taken out of the member before it is signalled. A waiter that resumes
    // inside succeed() and calls show() again then keeps its new completion, and each one is
    // signalled once.
    if (auto closed = std::exchange(m_closed, nullptr))
        closed->succeed();
}
