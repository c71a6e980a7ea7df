#pragma once

#include "models/playlist_models.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

// The stream addresses of one Xtream account: built from the server's origin
// and the credentials, or found (and repaired) in the episode data of a
// series answer. Pure and synchronous; XtreamService delegates to it.
//
// Credentials and ids are percent-encoded as path segments; unreserved
// characters stay as they are, so an ordinary account gives plain addresses.
// Paths and addresses taken from the server's data are used as they stand.
struct XtreamAccount;

class XtreamStreamUrls {
public:
    XtreamStreamUrls(const QString &baseUrl, const QString &username, const QString &password);
    explicit XtreamStreamUrls(const XtreamAccount &account);

    // "{scheme}://{host}:{port}", the port always written out.
    const QString &origin() const { return m_origin; }

    QString generateLiveStreamUrl(const QString &streamId) const;
    QString generateMovieStreamUrl(const QString &streamId) const;
    // An address for an episode id, or the argument unchanged when no
    // address can be made from it.
    QString generateSeriesStreamUrl(const QString &episodeId) const;

    // The playable address of one episode object, or nothing.
    std::optional<QString> extractOrGenerateStreamUrl(const nlohmann::ordered_json &item) const;

    QString buildFullUrl(const QString &path) const;
    static bool isDuplicatedUrl(const QString &text);
    static bool isValidCompleteUrl(const QString &text);
    // The text from its last "http://" or "https://" on.
    QString extractCleanUrl(const QString &text) const;
    void debugUrlGeneration(const nlohmann::ordered_json &item) const;

    // A text as it may be logged: the account password masked.
    QString masked(const QString &text) const;

    // The text of item[key] when it is present, not empty and not "null".
    static std::optional<QString> usableText(const nlohmann::ordered_json &item, const char *key);
    static bool isAllDigits(const QString &text);

private:
    QString accountAddress(const QString &kind, const QString &id) const;

    QString m_origin;
    QString m_username;
    QString m_password;
};
