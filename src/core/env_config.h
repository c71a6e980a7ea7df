#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <stdexcept>

// The .env asset: loaded once at start, keys looked up later.
class EnvConfig {
public:
    // Parses .env text: blank lines and "#" comments, an optional "export ",
    // KEY=VALUE with double quotes (escapes), single quotes (literal) or a
    // bare value whose " #" comment is cut.
    static QHash<QString, QString> parse(const QString &text);

    // Loads the file; fails when it is missing, unreadable or holds no key.
    static void load(const QString &path);
    static void loadFromText(const QString &text); // tests
    static void reset();

    static bool isLoaded();
    static QString loadedPath();
    static std::optional<QString> value(const QString &key);
};

class EnvLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
