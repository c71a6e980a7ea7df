/*
 * Picks the storage form at construction; reads widen Latin-1 bytes back to a QString, and
 * value(), value_or() and toOptional() test for presence before they use operator*.
 */
#include "models/compact_text.h"

#include <QtCore/qstringalgorithms.h>

CompactText::CompactText(const QString &text)
{
    if (QtPrivate::isLatin1(QStringView(text))) {
        QByteArray bytes = text.toLatin1();
        // Presence is the variant's index, not the content, so even a null QString makes a present
        // text.
        if (bytes.isNull())
            bytes = QByteArray("", 0); // present, though empty
        m_text.emplace<QByteArray>(std::move(bytes));
    } else {
        m_text.emplace<QString>(text);
    }
}

CompactText::CompactText(const std::optional<QString> &text)
{
    // An empty optional leaves the default monostate, which has_value() reports as absent.
    if (text)
        *this = CompactText(*text);
}

QString CompactText::value() const
{
    if (!has_value())
        throw std::bad_optional_access();
    return **this;
}

QString CompactText::operator*() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&m_text))
        return QString::fromLatin1(*bytes);
    if (const auto *text = std::get_if<QString>(&m_text))
        return *text;
    return QString();
}

QString CompactText::value_or(const QString &fallback) const { return has_value() ? **this : fallback; }

std::optional<QString> CompactText::toOptional() const
{
    if (!has_value())
        return std::nullopt;
    return **this;
}
