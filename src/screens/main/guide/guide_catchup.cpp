// The TV guide's catch-up: programmes an archive channel can play (marked in
// their cells), Enter on a past one, and "Desde o início" for the one on air.

#include "guide/guide_grid.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/catchup/catchup_address.h"

using guide::StoredProgramme;

namespace {

EpgProgram programmeOf(const StoredProgramme &p, const QString &streamId)
{
    EpgProgram out;
    out.title = p.subTitle.isEmpty() ? p.title : p.title + QStringLiteral(" — ") + p.subTitle;
    out.start = QDateTime::fromMSecsSinceEpoch(p.startMs);
    out.end = QDateTime::fromMSecsSinceEpoch(p.stopMs);
    if (!p.category.isEmpty())
        out.category = p.category;
    out.channelId = streamId;
    return out;
}

} // namespace

const Channel *GuideGridUnit::channelOf(const GuideRow &row) const
{
    if (!m_source || row.channelIndex < 0 || row.channelIndex >= int(m_source->items.size()))
        return nullptr;
    return std::get_if<Channel>(&m_source->items[size_t(row.channelIndex)]);
}

bool GuideGridUnit::archived(const Channel *channel, const StoredProgramme &programme) const
{
    if (!channel || channel->archiveDays <= 0 || m_notArchived.contains(programme.id))
        return false;
    return catchup::isPlayable(*channel, programmeOf(programme, QString()), Clock::instance().now());
}

bool GuideGridUnit::startCatchup(const StoredProgramme &focused)
{
    const StoredProgramme programme = focused; // the focus goes with the view
    const GuideRow *row = m_model->rowAt(m_focusRow);
    const Channel *channel = row ? channelOf(*row) : nullptr;
    if (!channel || !m_catchupRoute)
        return false;
    // The programmes that follow it, for the next one at its end.
    std::vector<EpgProgram> schedule;
    for (const StoredProgramme &p : programmes(row->streamId, programme.startMs, programme.stopMs + kDayMs))
        schedule.push_back(programmeOf(p, row->streamId));
    zlog(QStringLiteral("👆 Reprise selecionada: %1 – %2").arg(channel->name, programme.title));
    const Channel chosen = *channel;
    EpgProgram chosenProgramme = programmeOf(programme, row->streamId);
    close();
    m_catchupRoute(chosen, std::move(chosenProgramme), std::move(schedule));
    return true;
}

bool GuideGridUnit::playFromStart()
{
    return m_focus && startCatchup(*m_focus);
}
