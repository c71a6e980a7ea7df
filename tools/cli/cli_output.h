#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdio>

// What a command prints on standard output: one line per record, a record
// written as its compact JSON form with its keys in order. Unless the
// password is to be revealed, every address in the output that carries it
// shows the password's mask instead, as the log does.
class CliOutput {
public:
    CliOutput(QString password, bool revealPassword, std::FILE *stream = stdout, QString username = {});

    void json(nlohmann::ordered_json value);
    void text(const QString &line);

    // The address or text with the password masked (unless revealed).
    QString masked(const QString &text) const;
    bool revealsPassword() const { return m_reveal; }
    const QString &password() const { return m_password; }

private:
    void maskAddresses(nlohmann::ordered_json &value) const;
    void writeLine(const QByteArray &utf8);

    QString m_password;
    QString m_username;
    bool m_reveal;
    std::FILE *m_stream;
};
