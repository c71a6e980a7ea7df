#pragma once

// Reading of a live channel's programme guide: the JSON layouts servers send
// (a list, "epg_listings", a "data" table, one bare entry) and XMLTV.
//
// The parser (xtream_epg_parser.cpp, with its times in xtream_epg_time.cpp
// and XMLTV in xtream_epg_xmltv.cpp) works on the answer's text only, so it
// runs without a server and on a worker thread: its log lines go to a
// LineLog, and every line is masked with the account's password.
// XtreamService::getEpgForChannel (xtream_epg.cpp) asks the server and hands
// the answers to it.

#include "models/epg_program.h"
#include "services/xtream_json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class XtreamEpgParser {
public:
    explicit XtreamEpgParser(xtream::LineLog log = {}, QString password = {});

    // One answer body of attempt attemptIndex (counted from 0): JSON in any
    // of the four layouts, else XMLTV when it looks like XML, else nothing.
    std::vector<EpgProgram> parseEpgResponse(const QString &body, const QString &channelId, int attemptIndex) const;

    // A decoded JSON answer; sorted by start.
    std::vector<EpgProgram> parseEpgJson(const xtream::Json &data, const QString &channelId) const;

    // The value under "epg_listings": a list of entries or an object whose
    // values are entries (in key order).
    void processEpgListings(const xtream::Json &listings, std::vector<EpgProgram> &out,
                            const QString &channelId) const;

    // One entry; nothing without both times or when a time is unusable.
    std::optional<EpgProgram> createEpgProgramFromMap(const xtream::Json &item, const QString &channelId) const;

    // Whole seconds since the epoch from "{prefix}_timestamp", "{prefix}",
    // "{prefix}_time" or "{prefix}_timestamp_epoch" (the first present and
    // not null): an integer, an integer text, an ISO 8601 date-time ("T" or
    // a blank between date and time; local time without a zone) or a
    // "yyyy-MM-dd HH:mm:ss" text read leniently as local time.
    static std::optional<qint64> extractTimestamp(const xtream::Json &item, const QString &prefix);

    QString decodeEpgTitle(const xtream::Json &item) const;
    std::optional<QString> decodeEpgDescription(const xtream::Json &item) const;
    std::optional<QString> decodeEpgCategory(const xtream::Json &item) const;
    std::optional<QString> decodeEpgIcon(const xtream::Json &item) const;

    // The programmes of an XMLTV document whose channel attribute equals or
    // contains channelId, in document order. Linear in the document's size.
    std::vector<EpgProgram> parseXmltvEpg(const QString &xml, const QString &channelId) const;

    // "YYYYMMDDhhmmss" followed by anything (an offset is ignored), as local
    // time; nothing for 13 characters or fewer or a part that is no number.
    std::optional<QDateTime> parseXmltvTime(const QString &text) const;

    // The five predefined XML entities and numeric character references
    // decoded in one pass; anything else (unknown names, invalid code
    // points, a lone "&") is kept as it stands.
    static QString decodeXmlEntities(const QString &text);

private:
    void log(const QString &line) const;

    xtream::LineLog m_log;
    QString m_password;
};
