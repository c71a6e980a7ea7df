#pragma once

#include "core/http_client.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace test {

struct FixtureResponse {
    enum class Action {
        Respond,  // status, headers and body
        Hang,     // never answer, keep the connection open
        Reset,    // reset the connection (TCP RST) without answering
        Truncate, // announce the whole body, send half of it, then close
    };
    int status = 200;
    QByteArray contentType = "application/json"; // empty: no Content-Type header
    HttpHeaders headers;                          // further raw headers
    QByteArray body;
    qint64 delayMs = 0; // product time, on the installed Clock
    Action action = Action::Respond;

    static FixtureResponse json(QByteArray body, int status = 200) { return {status, "application/json", {}, std::move(body)}; }
    static FixtureResponse text(QByteArray body, QByteArray contentType = "text/plain", int status = 200)
    {
        return {status, std::move(contentType), {}, std::move(body)};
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

    quint16 m_port = 0;
    QHash<QString, Handler> m_routes;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace test
