/*
 * Gives failures a readable text, from the exception itself or from a captured pointer, which is
 * rethrown to reach its type.
 */
#include "failure.h"

// text() reads m_message, so m_message must stay declared before m_what.
AppException::AppException(QString message)
    : m_message(std::move(message)), m_what(text().toUtf8())
{
}

PlatformFailure::PlatformFailure(const QString &text) : std::runtime_error(text.toStdString()) {}

TimeoutException::TimeoutException(qint64 limitMs)
    : PlatformFailure(QStringLiteral("TimeoutException after %1 ms: Future not completed").arg(limitMs)),
      m_limitMs(limitMs)
{
}

QString failureText(const std::exception &e)
{
    if (auto app = dynamic_cast<const AppException *>(&e))
        return app->text();
    return QString::fromUtf8(e.what());
}

QString failureText(std::exception_ptr e)
{
    // Rethrowing a null pointer would be undefined, so it gives an empty string.
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return failureText(ex);
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}
