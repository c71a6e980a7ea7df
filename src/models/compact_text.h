#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// An optional text held in one byte per character when every character is
// Latin-1, in UTF-16 otherwise. Picture addresses and descriptions make up
// most of a big catalogue's text and are nearly always Latin-1 (ASCII
// addresses, Portuguese descriptions), so they take half the memory of a
// QString; the QString is made when a text is read, for the rows on screen.
//
// It reads like std::optional<QString>. A text always takes the Latin-1 form
// when it fits, so equal texts compare equal.
class CompactText {
public:
    CompactText() noexcept = default;
    CompactText(std::nullopt_t) noexcept {}
    CompactText(const QString &text);
    CompactText(const std::optional<QString> &text);
    CompactText(const char16_t *) = delete;

    // A present text from bytes already known to be Latin-1.
    static CompactText fromLatin1(QByteArray latin1)
    {
        CompactText t;
        t.m_text.emplace<QByteArray>(std::move(latin1));
        return t;
    }

    bool has_value() const noexcept { return m_text.index() != 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // The text; throws std::bad_optional_access when absent.
    QString value() const;
    // The text, or an empty one when absent.
    QString operator*() const;
    QString value_or(const QString &fallback) const;
    std::optional<QString> toOptional() const;

    // The Latin-1 bytes when the text is held so (for tests and measurement).
    const QByteArray *latin1() const noexcept { return std::get_if<QByteArray>(&m_text); }

    bool operator==(const CompactText &other) const = default;

private:
    std::variant<std::monostate, QByteArray, QString> m_text;
};
