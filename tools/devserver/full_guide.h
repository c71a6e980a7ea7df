#pragma once

#include "catalogue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace devserver {

// One document /xmltv.php sends, with its validators.
struct GuideDocument {
    std::shared_ptr<const std::string> bytes; // as stored: a gzip stream when gzipped
    bool gzipped = false;
    std::shared_ptr<const std::string> compressed; // the plain bytes gzipped once; null when not made
    std::string etag;                              // strong, from `bytes`
    std::int64_t lastModified = 0;                 // seconds since the epoch
};

// The full programme guide: the catalogue's, made for the hour and kept until
// the hour changes (so requests within one hour get the same bytes), or a
// file read once at start (--guide-file).
class FullGuide {
public:
    // The demo's document reaches from a day before its hour (the archive
    // channels: kArchiveDays before) to seven days after the hour's end.
    static constexpr std::int64_t kDaysBefore = 1;
    static constexpr std::int64_t kDaysAfter = 7;

    explicit FullGuide(const Catalogue &catalogue) : m_catalogue(catalogue) {}

    // Serves this file instead of the catalogue's guide: a name ending in
    // ".gz" is a gzip stream. The failure's text on error.
    std::string useFile(const std::string &path);
    bool fromFile() const { return m_file != nullptr; }
    std::size_t fileBytes() const { return m_file ? m_file->bytes->size() : 0; }

    // The document for a client that reached this server at `base`
    // ("http://host:port", the start of the icons' addresses), at `now`.
    std::shared_ptr<const GuideDocument> document(const std::string &base, std::int64_t now);

private:
    const Catalogue &m_catalogue;
    std::shared_ptr<const GuideDocument> m_file;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const GuideDocument>> m_byBase; // this hour's, per address
};

} // namespace devserver
