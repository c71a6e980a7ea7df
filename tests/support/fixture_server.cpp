/*
 * Answers HTTP requests on a loopback port from a table of handlers keyed by path, so tests can
 * script normal, slow or broken replies. Each request is recorded before its handler runs, and the
 * chosen response may then be cut to a requested byte range. It is sent at once or after a delay
 * on the product clock. The sending step writes raw HTTP to the socket, because hangs, resets,
 * short bodies and timed streams need control below the level of a normal reply.
 */
#include "fixture_server.h"

#include "core/clock.h"

#include <QHttpServerRequest>

#include <sys/socket.h>

#include <memory>

namespace test {

namespace {
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Other codes still need a phrase to complete the status line; the number is what tells them
    // apart.
    default: return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}
// The part of a body a "Range: bytes=first-[last]" header asks for: 206 with
// that slice, 416 when it starts past the end. Without a header (or with one
// of another form) the body goes whole.
FixtureResponse applyRange(FixtureResponse response, const QByteArray &range)
{
    // Added before any early return, so whole-body answers also announce range support.
    response.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    const QByteArray spec = range.trimmed();
    const qsizetype dash = spec.indexOf('-');
    // A list of ranges would need a multipart answer, so a comma means the whole body goes.
    if (!spec.startsWith("bytes=") || dash < 0 || spec.contains(','))
        return response;
    bool firstOk = false, lastOk = true;
    const qint64 size = response.body.size();
    const qint64 first = spec.mid(6, dash - 6).toLongLong(&firstOk);
    const QByteArray lastText = spec.mid(dash + 1);
    qint64 last = lastText.isEmpty() ? size - 1 : lastText.toLongLong(&lastOk);
    // A suffix form such as "bytes=-500" has no digits before the dash, so firstOk is false and
    // the body goes whole.
    if (!firstOk || !lastOk || first < 0 || last < first)
        return response;
    if (first >= size) {
        response.status = 416;
        response.headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
        response.body.clear();
        return response;
    }
    // Both ends are inclusive. For a 10-byte body, "bytes=4-99" becomes 4 to 9: Content-Range says
    // "bytes 4-9/10" and the slice is 9 - 4 + 1 = 6 bytes.
    last = std::min(last, size - 1);
    response.status = 206;
    response.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-'
                                                                      + QByteArray::number(last) + '/' + QByteArray::number(size)));
    response.body = response.body.mid(first, last - first + 1);
    return response;
}

// The status line and the response's own headers, without the blank line.
QByteArray headOf(const FixtureResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[k, v] : response.headers)
        out += k + ": " + v + "\r\n";
    return out;
}

// The size is in hexadecimal: 26 bytes are announced as "1a". An empty piece would encode as the
// end-of-body marker, so callers must pass data.
QByteArray chunk(const QByteArray &piece) { return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"; }

} // namespace

// The first match wins, ignoring case. A missing header reads as empty, which applyRange treats as
// no range asked.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

FixtureServer::FixtureServer()
{
    // Port 0 lets the system pick a free one, so servers running side by side do not collide.
    m_port = listen(QHostAddress::LocalHost, 0);
    if (!m_port)
        qFatal("FixtureServer: cannot listen on loopback");
}

FixtureServer::~FixtureServer()
{
    for (auto &s : m_held)
        if (s)
            s->abort();
}

QString FixtureServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FixtureServer::route(const QString &path, FixtureResponse response)
{
    m_routes.insert(path, [response](const RecordedRequest &) { return response; });
}

void FixtureServer::route(const QString &path, Handler handler) { m_routes.insert(path, std::move(handler)); }

QList<RecordedRequest> FixtureServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

bool FixtureServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest rec;
    rec.method = methodName(request.method());
    rec.path = request.url().path();
    rec.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
    rec.headers = request.headers();
    rec.body = request.body();
    // Stored before the answer is chosen or delayed, so a test can wait for the request to arrive
    // and only then move the clock.
    m_requests.append(rec);

    auto it = m_routes.constFind(rec.path);
    FixtureResponse response = it != m_routes.constEnd()
        ? (*it)(rec)
        : FixtureResponse::text("not found", "text/plain", 404);
    // A truncated or streamed response keeps its full body; slicing applies only to plain answers.
    if (response.ranges && response.action == FixtureResponse::Action::Respond)
        response = applyRange(std::move(response), rec.header("Range"));

    // The client may hang up during the delay. The guarded pointer turns null when the socket is
    // destroyed, and respond then does nothing.
    QPointer<QTcpSocket> guarded(socket);
    if (response.delayMs > 0) {
        // Under a ManualClock the answer waits until the test advances time, however long that
        // takes in reality.
        Clock::instance().singleShot(response.delayMs, this, [this, guarded, response] { respond(guarded, response); });
    } else {
        respond(guarded, response);
    }
    return true;
}

void FixtureServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    respond(socket, FixtureResponse::text("not found", "text/plain", 404));
}

void FixtureServer::respond(QPointer<QTcpSocket> socket, const FixtureResponse &response)
{
    if (!socket)
        return;
    switch (response.action) {
    case FixtureResponse::Action::Hang:
        // Nothing is written; the client waits until it gives up or the destructor aborts the
        // socket.
        m_held.append(socket);
        return;
    case FixtureResponse::Action::Reset: {
        // Linger on with zero seconds makes the close send a TCP reset instead of an orderly end.
        // It must be set before abort, which closes the descriptor.
        struct linger lg{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        socket->abort();
        return;
    }
    case FixtureResponse::Action::Stream:
        startStream(socket, response);
        return;
    case FixtureResponse::Action::Respond:
    case FixtureResponse::Action::Truncate:
        break;
    }

    QByteArray out = headOf(response);
    // The full size is announced even for Truncate: a 10-byte body promises 10, delivers 5 and
    // closes, so the client can tell it was cut short.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.action == FixtureResponse::Action::Truncate) {
        out += "Connection: close\r\n\r\n";
        out += response.body.left(response.body.size() / 2);
        socket->write(out);
        socket->flush();
        // Closes only after pending bytes are written; abort here could lose the half that should
        // arrive.
        socket->disconnectFromHost();
        return;
    }
    out += "\r\n";
    out += response.body;
    socket->write(out);
}

void FixtureServer::startStream(QPointer<QTcpSocket> socket, const FixtureResponse &response)
{
    socket->write(headOf(response) + "Transfer-Encoding: chunked\r\n\r\n");

    // The timer belongs to the socket: a closed connection stops the stream.
    ClockTimer *timer = Clock::instance().createTimer(socket).release();
    const QByteArray body = response.body;
    const qint64 size = response.chunkBytes;
    const bool endless = response.endless;
    // Shared because the lambda is copied into the connection: the direct first call and the later
    // ticks must advance the same position.
    auto offset = std::make_shared<qint64>(0);
    const auto sendNext = [socket, timer, body, size, endless, offset] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // With 1000-byte pieces, a tick is skipped while over 4000 bytes are queued. The offset
        // stays put, so data is postponed, not lost, and memory stays bounded.
        if (socket->bytesToWrite() > 4 * size)
            return; // the client stopped reading for now
        if (*offset >= body.size()) {
            // An endless stream starts over from the first byte. An empty body has nothing to
            // repeat, so it gets the closing zero chunk even when endless.
            if (!endless || body.isEmpty()) {
                socket->write("0\r\n\r\n");
                timer->stop();
                return;
            }
            *offset = 0;
        }
        // The last piece may be shorter: 10 bytes in fours go as 4, 4 and 2, and the next tick
        // ends or restarts the body.
        const QByteArray piece = body.mid(*offset, size);
        *offset += piece.size();
        socket->write(chunk(piece));
    };
    QObject::connect(timer, &ClockTimer::timeout, timer, sendNext);
    // The first piece follows the head immediately; later ones come one interval apart.
    sendNext();
    timer->start(response.intervalMs);
}

} // namespace test
