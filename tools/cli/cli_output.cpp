/*
 * Writes command output as lines that are flushed one by one, and hides the password on the way
 * out. json() masks addresses anywhere inside a record before writing it, while text() writes its
 * line as given, so its caller must pass an address through masked() first.
 */
#include "cli_output.h"

#include "core/log.h"

CliOutput::CliOutput(QString password, bool revealPassword, std::FILE *stream, QString username)
    : m_password(std::move(password)), m_username(std::move(username)), m_reveal(revealPassword), m_stream(stream)
{
}

QString CliOutput::masked(const QString &text) const
{
    return m_reveal ? text : maskSecrets(text, m_password, m_username);
}

void CliOutput::maskAddresses(nlohmann::ordered_json &value) const
{
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get_ref<const std::string &>());
        // Only addresses: a short password must not mask parts of names or ids.
        if (text.contains(QLatin1String("://")))
            value = masked(text).toStdString();
    } else if (value.is_structured()) {
        // Recurses into array elements and object values; object keys stay as they are.
        for (auto &element : value)
            maskAddresses(element);
    }
}

void CliOutput::json(nlohmann::ordered_json value)
{
    // value is this method's own copy, so masking leaves the caller's record unchanged.
    if (!m_reveal)
        maskAddresses(value);
    writeLine(QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

void CliOutput::text(const QString &line)
{
    writeLine(line.toUtf8());
}

void CliOutput::writeLine(const QByteArray &utf8)
{
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), m_stream);
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
}
