#pragma once

#include "failure.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A failure of the HTTP client. Its text form carries the kind, so that the
// messages built from it read like the platform's own.
class HttpError : public PlatformFailure {
public:
    enum class Kind { Transport, Timeout, TooLarge, Decode };
    HttpError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    // The engine's own message (for a transport failure) or ours.
    const QString &message() const { return m_message; }

private:
    static QString textFor(Kind kind, const QString &message);
    Kind m_kind;
    QString m_message;
};

class HttpResponse {
public:
    int status = 0;
    HttpHeaders headers;

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The body as text, decoded by the answer's charset.
    QString body() const { return QString::fromUtf8(m_utf8); }
    // The same text as UTF-8 bytes (valid UTF-8, no copy).
    const QByteArray &utf8Body() const { return m_utf8; }
    void setUtf8Body(QByteArray utf8) { m_utf8 = std::move(utf8); }

private:
    QByteArray m_utf8;
};

// Sees a response's body as it arrives, on the client's thread, while the
// request runs: for work that can start before the last byte (a list decode).
// Calls must return quickly. The request's own result is unchanged.
class HttpBodyObserver {
public:
    virtual ~HttpBodyObserver() = default;
    // An answer's status and headers; again for the next answer after a redirect.
    virtual void started(int status, const QByteArray &contentType, qint64 contentLength) = 0;
    // The next bytes of the body, as they came (before any charset decoding).
    virtual void received(const char *data, qsizetype size) = 0;
    // False once the observer wants no more of the body (it failed on what it
    // read): the transfer is aborted and the request ends as stopped.
    virtual bool wantsMore() const { return true; }
};

// Not an aggregate on purpose: g++ 12 destroys an aggregate temporary built
// from a braced list inside a co_await expression twice. With a constructor,
// `co_await client.get(url, {headers, {}, 10'000})` is safe.
struct HttpRequestOptions {
    HttpRequestOptions() = default;
    HttpRequestOptions(HttpHeaders headers_, QByteArray body_ = {}, qint64 timeoutMs_ = 30000)
        : headers(std::move(headers_)), body(std::move(body_)), timeoutMs(timeoutMs_)
    {
    }

    HttpHeaders headers;
    QByteArray body;
    qint64 timeoutMs = 30000;
    std::shared_ptr<HttpBodyObserver> bodyObserver;
    // False: the body only goes by the observer (a download too big to hold);
    // the response's body stays empty and the cap counts the bytes that went by.
    bool keepBody = true;
};

// GET and POST of absolute addresses on the calling thread's event loop.
// TLS is always verified, redirects never go from HTTPS to HTTP, bodies are
// capped, and the time limit aborts the request it stops waiting for.
class Clock;

class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultMaxBodyBytes = 256LL * 1024 * 1024;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> get(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpResponse> post(QUrl url, HttpRequestOptions options = {});

    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    // The clock of the time limits; none: the product's clock. The product's
    // clock belongs to the UI thread: a client on a thread of its own takes
    // a clock of that thread.
    void setClock(Clock *clock) { m_clock = clock; }

    // The client of the calling thread (created on first use).
    static HttpClient &shared();
    // Requests of every client not ended yet, aborted or timed-out ones
    // included until their transfer has stopped.
    static int requestsInFlight();

    // Decodes raw bytes by the Content-Type header's charset into UTF-8.
    // Throws HttpError(Decode) when the bytes are not valid in that charset.
    static QByteArray decodeToUtf8(const QByteArray &raw, const QByteArray &contentType);
    // Whether decodeToUtf8 reads a body of this Content-Type as UTF-8.
    static bool isUtf8Body(const QByteArray &contentType);

private:
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpRequestOptions options);

    QNetworkAccessManager *m_nam;
    qint64 m_maxBodyBytes = kDefaultMaxBodyBytes;
    Clock *m_clock = nullptr;
};
