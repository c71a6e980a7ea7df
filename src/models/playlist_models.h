#pragma once

#include "models/epg_program.h" // EpgProgram, the guide record

// The catalogue records of the playlist source: live channels, movies, series,
// series episodes, categories and the account information of the Xtream
// server. Every record is read from one JSON object of a server answer;
// catalogue values that servers send as numbers or strings are held as text.

#include "core/failure.h"
#include "models/compact_text.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

using OptText = std::optional<QString>;

// A value of the wrong JSON type where a record needs a boolean or a list of
// strings. The query that reads the record catches it.
class JsonTypeError : public PlatformFailure {
public:
    explicit JsonTypeError(const QString &message);
};

// The kind of the value stored under a key; Absent when the key is missing.
enum class JsonKind { Absent, Null, Boolean, Integer, Real, String, List, Object };

// One JSON object of a server answer, read by key. The fast catalogue path
// (simdjson) and the tolerant paths (nlohmann::ordered_json) each provide one,
// so both build records through the same fromJson. A key present more than
// once reads its last value.
class JsonObjectView {
public:
    virtual ~JsonObjectView() = default;

    virtual JsonKind kind(std::string_view key) const = 0;

    // The text of key: a string unchanged; an integer its decimal text; a
    // real number its shortest round-trip form keeping ".0" when it has no
    // fraction; a boolean "true" or "false"; a list or object its compact
    // JSON text. Absent when the key is missing or holds null.
    virtual OptText text(std::string_view key) const = 0;

    // The boolean under key; absent when missing or null. Throws
    // JsonTypeError for any other kind.
    virtual std::optional<bool> boolean(std::string_view key) const = 0;

    // The list of strings under key; absent when missing or null. Throws
    // JsonTypeError when the value is not a list or holds a non-string.
    virtual std::optional<QStringList> stringList(std::string_view key) const = 0;

    // text(key) held compactly. The catalogue decode writes it straight from
    // the answer's bytes.
    virtual CompactText compactText(std::string_view key) const { return CompactText(text(key)); }

    // The text of the first of keys that is present and not null.
    OptText firstText(std::initializer_list<std::string_view> keys) const;
    CompactText firstCompactText(std::initializer_list<std::string_view> keys) const;
};

// A view over an nlohmann::ordered_json object (which must be an object).
class OrderedJsonView final : public JsonObjectView {
public:
    explicit OrderedJsonView(const nlohmann::ordered_json &object);

    JsonKind kind(std::string_view key) const override;
    OptText text(std::string_view key) const override;
    std::optional<bool> boolean(std::string_view key) const override;
    std::optional<QStringList> stringList(std::string_view key) const override;

private:
    const nlohmann::ordered_json *find(std::string_view key) const;
    const nlohmann::ordered_json &m_object;
};

// The text form of one JSON value (see JsonObjectView::text); absent for null.
OptText jsonValueText(const nlohmann::ordered_json &value);

// A real number as text: shortest form that reads back to the same value,
// ".0" kept for whole numbers (7.0 -> "7.0", 4.5 -> "4.5", 1e21 -> "1e+21").
QString realText(double value);

// Live channel.
struct Channel {
    QString id{};
    QString name{};
    QString url{};
    CompactText logo{};
    OptText group{};
    OptText category{};
    bool isLive = true;
    QString streamType = QStringLiteral("live");
    OptText streamId{};
    // What the full guide and catch-up read: the guide's id of the channel,
    // the panel's channel number, and how many days back the panel keeps
    // (0: no catch-up). Read from a panel's answer, not written by toJson().
    OptText epgChannelId{};
    OptText num{};
    int archiveDays = 0;
    // The live category the panel files the channel under (the TV guide's groups).
    OptText categoryId{};
    // The panel marks the channel adult (is_adult 1): its category is locked.
    // Not written by toJson().
    bool isAdult = false;

    static Channel fromJson(const JsonObjectView &json);
    static Channel fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const Channel &) const = default;
};

// Movie.
struct VodItem {
    QString id{};
    QString name{};
    QString streamId{};
    CompactText streamIcon{};
    OptText rating{};
    OptText year{};
    OptText duration{};
    CompactText plot{};
    OptText categoryId{};
    OptText categoryName{};
    // The panel marks the movie adult (is_adult 1). Not written by toJson().
    bool isAdult = false;

    static VodItem fromJson(const JsonObjectView &json);
    static VodItem fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const VodItem &) const = default;
};

// Episode of a series. Built only by the episode extraction; streamId holds
// the complete, playable address of the episode, not a bare id.
struct Episode {
    QString id{};
    QString title{};
    QString streamId{};
    OptText plot{};
    OptText duration{};
    OptText season{};
    OptText episode{};

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const Episode &) const = default;
};

// Series. fromJson always leaves episodes empty: they are fetched apart.
struct SeriesItem {
    QString id{};
    QString name{};
    QString seriesId{};
    CompactText cover{};
    CompactText plot{};
    OptText year{};
    OptText rating{};
    std::vector<Episode> episodes{};
    // The series category the panel files it under. Not written by toJson().
    OptText categoryId{};

    static SeriesItem fromJson(const JsonObjectView &json);
    static SeriesItem fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const SeriesItem &) const = default;
};

// Catalogue category; type is "live" unless given.
struct Category {
    QString id{};
    QString name{};
    QString type = QStringLiteral("live");

    static Category fromJson(const JsonObjectView &json);
    static Category fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const Category &) const = default;
};

// Account information of the Xtream server.
struct UserInfo {
    QString username{};
    QString password{};
    QString message{};
    QString auth = QStringLiteral("0");
    QString status = QStringLiteral("Disabled");
    QString expDate{};
    bool isTrial = false;
    QString activeCons = QStringLiteral("0");
    QString createdAt{};
    QString maxConnections = QStringLiteral("1");
    QStringList allowedOutputFormats{};

    // is_trial reads a boolean, the numbers 0 and 1, or the texts "0", "1",
    // "true" and "false" (servers send all of these); anything else, and an
    // allowed_output_formats that is not a list of strings, is a JsonTypeError.
    static UserInfo fromJson(const JsonObjectView &json);
    static UserInfo fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const UserInfo &) const = default;
};
