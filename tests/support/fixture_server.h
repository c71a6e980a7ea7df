#pragma once

#include "core/http_client.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

namespace test {

struct FixtureResponse {
    enum class Action {
        Respond,  // status, headers and body
        Hang,     // never answer, keep the connection open
        Reset,    // reset the connection (TCP RST) without answering
        Truncate, // announce the whole body, send half of it, then close
        Stream,   // status and headers, then the body piece by piece without a length (chunked)
    };
    int status = 200;
    QByteArray contentType = "application/json"; // empty: no Content-Type header
    HttpHeaders headers;                          // further raw headers
    QByteArray body;
    qint64 delayMs = 0; // product time, on the installed Clock
    Action action = Action::Respond;
    // Respond: answers "Range: bytes=first-[last]" with 206 and that slice, and
    // announces "Accept-Ranges: bytes" (a file on a server that can seek).
    bool ranges = false;
    // Stream: chunkBytes of the body every intervalMs (on the installed Clock),
    // the first at once; an endless stream starts the body again at its end,
    // a finite one ends it with the last chunk. A client that stops reading
    // is not sent more until it catches up.
    qint64 chunkBytes = 64 * 1024;
    qint64 intervalMs = 20;
    bool endless = false;

    static FixtureResponse json(QByteArray body, int status = 200) { return {status, "application/json", {}, std::move(body)}; }
    static FixtureResponse text(QByteArray body, QByteArray contentType = "text/plain", int status = 200)
    {
        return {status, std::move(contentType), {}, std::move(body)};
    }
    static FixtureResponse file(QByteArray body, QByteArray contentType)
    {
        FixtureResponse r{200, std::move(contentType), {}, std::move(body)};
        r.ranges = true;
        return r;
    }
    // A live broadcast: the body over and over, for as long as the client reads.
    static FixtureResponse stream(QByteArray body, QByteArray contentType, qint64 chunkBytes, qint64 intervalMs,
                                  bool endless)
    {
        FixtureResponse r{200, std::move(contentType), {}, std::move(body), 0, Action::Stream};
        r.chunkBytes = std::max<qint64>(1, chunkBytes);
        r.intervalMs = intervalMs;
        r.endless = endless;
        return r;
    }
    static FixtureResponse hang() { return {0, {}, {}, {}, 0, Action::Hang}; }
    static FixtureResponse reset() { return {0, {}, {}, {}, 0, Action::Reset}; }
    FixtureResponse &delayed(qint64 ms)
    {
        delayMs = ms;
        return *this;
    }
};

struct RecordedRequest {
    QByteArray method;
    QString path;
    QByteArray rawQuery;
    HttpHeaders headers;
    QByteArray body;

    QUrlQuery query() const { return QUrlQuery(QString::fromUtf8(rawQuery)); }
    QString queryValue(const QString &key) const { return query().queryItemValue(key, QUrl::FullyDecoded); }
    QByteArray header(const QByteArray &name) const;
};

// A loopback HTTP server that a test scripts per route, on the test's thread.
// Routes match the path exactly; unknown paths answer 404.
class FixtureServer : public QAbstractHttpServer {
public:
    using Handler = std::function<FixtureResponse(const RecordedRequest &)>;

    FixtureServer();
    ~FixtureServer() override;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:{port}"
    QString baseUrl() const;
    QUrl url(const QString &pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

    void route(const QString &path, FixtureResponse response);
    void route(const QString &path, Handler handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void respond(QPointer<QTcpSocket> socket, const FixtureResponse &response);
    void startStream(QPointer<QTcpSocket> socket, const FixtureResponse &response);

    quint16 m_port = 0;
    QHash<QString, Handler> m_routes;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace test
