/*
 * Serves the XMLTV guide from one of two sources: a file loaded by useFile, which from then on
 * answers every document() call, or a guide built from the catalogue for each base address and
 * hour. m_file is read without the mutex, so useFile must finish before threads start asking.
 * Documents are shared pointers, so dropping one from the map leaves an answer still using it
 * intact.
 */
#include "full_guide.h"

#include "file_util.h"
#include "gzip_stream.h"
#include "http_validators.h"
#include "text_util.h"
#include "xmltv.h"

namespace devserver {

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// Clients reach one server by a handful of names; more are not kept.
constexpr std::size_t kKeptAddresses = 8;

} // namespace

std::string FullGuide::useFile(const std::string &path)
{
    auto bytes = std::make_shared<std::string>();
    if (std::string error = readWholeFile(path, *bytes); !error.empty())
        return error;
    auto document = std::make_shared<GuideDocument>();
    document->gzipped = endsWith(path, ".gz");
    if (document->gzipped && !looksGzipped(*bytes))
        return path + " is not a gzip file";
    document->etag = strongEntityTag(*bytes);
    document->lastModified = fileModified(path);
    document->bytes = std::move(bytes);
    m_file = std::move(document);
    return {};
}

std::shared_ptr<const GuideDocument> FullGuide::document(const std::string &base, std::int64_t now)
{
    if (m_file)
        return m_file;
    // Rounds down to the hour, also for negative times: 7300 gives 7200, and -100 gives -3600. The
    // result doubles as lastModified, by which a kept entry is recognised as current.
    const std::int64_t hour = now - ((now % kHour) + kHour) % kHour;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_byBase.find(base); it != m_byBase.end() && it->second->lastModified == hour)
            return it->second;
    }
    // Made outside the lock: two requests at once may both make it, the
    // same bytes either way.
    auto document = std::make_shared<GuideDocument>();
    auto xml = std::make_shared<std::string>(
        xmltvDocument(m_catalogue, base, hour - kDaysBefore * kDay, hour + kHour + kDaysAfter * kDay,
                      hour - kArchiveDays * kDay));
    document->etag = strongEntityTag(*xml);
    document->compressed = std::make_shared<std::string>(gzipCompress(*xml));
    document->bytes = std::move(xml);
    document->lastModified = hour;

    std::lock_guard lock(m_mutex);
    // Only a new address at the limit empties the map; rebuilding a known one for a new hour just
    // replaces its entry.
    if (m_byBase.size() >= kKeptAddresses && !m_byBase.contains(base))
        m_byBase.clear();
    m_byBase[base] = document;
    return document;
}

} // namespace devserver
