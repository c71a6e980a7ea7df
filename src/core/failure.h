#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// The system's own failure: a Portuguese message whose text form is
// "Exception: " followed by the message. Wrapping a failure's text into
// another failure's message therefore repeats the prefix, as intended.
class AppException : public std::exception {
public:
    explicit AppException(QString message);

    const QString &message() const noexcept { return m_message; }
    QString text() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A failure that comes from the platform (network, store, time limits) keeps
// its own text form; every such type derives from this one.
class PlatformFailure : public std::runtime_error {
public:
    explicit PlatformFailure(const QString &text);
    QString text() const { return QString::fromUtf8(what()); }
};

// Raised by Clock::timeout when the limit passes before the task completes.
class TimeoutException : public PlatformFailure {
public:
    explicit TimeoutException(qint64 limitMs);
    qint64 limitMs() const { return m_limitMs; }

private:
    qint64 m_limitMs;
};

// The text form of any failure, as shown, logged or wrapped.
QString failureText(const std::exception &e);
QString failureText(std::exception_ptr e);
