#include "http_client.h"

#include "clock.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadStorage>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <utility>

#include <simdjson.h>

namespace {

// Code points of bytes 0x80..0x9F in windows-1252 (0 where undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

QByteArray charsetOf(const QByteArray &contentType)
{
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed();
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')))
                value = value.mid(1, value.size() - 2);
            return value.trimmed().toLower();
        }
    }
    return {};
}

bool isJsonType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json");
}

constexpr qint64 kReadBufferBytes = 512 * 1024;

QByteArray fromLatin1(const QByteArray &raw) { return QString::fromLatin1(raw).toUtf8(); }

// Absolute http and https addresses only.
void checkAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        throw HttpError(HttpError::Kind::Transport,
                        QStringLiteral("Invalid address: %1").arg(url.toString(QUrl::RemoveUserInfo)));
    }
}

QNetworkRequest requestFor(const QUrl &url, const HttpHeaders &headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// Ends a reply whoever stops waiting for it: no more signals to handlers
// that are going away, the transfer aborted if it still runs.
struct ReplyDisposer {
    void operator()(QNetworkReply *r) const
    {
        r->disconnect();
        if (!r->isFinished())
            r->abort();
        r->deleteLater();
    }
};

// Collects a reply's body as it arrives, up to a cap: past it, or when the
// announced length is already past it, the reply is aborted.
class BodyReader {
public:
    BodyReader(QNetworkReply *reply, qint64 cap, std::shared_ptr<HttpBodyObserver> observer, bool keep)
        : m_reply(reply), m_cap(cap), m_observer(std::move(observer)), m_keep(keep)
    {
    }

    // On the reply's headers.
    void announced()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_observer) {
            const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            m_observer->started(status.isValid() ? status.toInt() : 0, m_reply->rawHeader("Content-Type"),
                                length.isValid() ? length.toLongLong() : -1);
        }
        if (length.isValid() && length.toLongLong() > m_cap) {
            m_tooLarge = true;
            m_reply->abort();
        } else if (m_keep && length.isValid() && length.toLongLong() > m_body.capacity()) {
            // One buffer for the whole body: growing a big body by copies
            // stalls the UI thread on fresh pages.
            m_body.reserve(length.toLongLong());
        }
    }

    void readAvailable()
    {
        if (m_tooLarge || m_stopped)
            return;
        if (!m_keep) {
            passAvailable();
            return;
        }
        const qint64 available = m_reply->bytesAvailable();
        if (m_body.size() + available > m_cap) {
            m_tooLarge = true;
            m_reply->abort();
            return;
        }
        if (available <= 0)
            return;
        // Straight into the body: no intermediate buffer to allocate and fault in.
        const qsizetype old = m_body.size();
        if (old + available > m_body.capacity())
            m_body.reserve(std::max<qsizetype>(old + available, m_body.capacity() * 2));
        m_body.resize(old + available);
        const qint64 got = m_reply->read(m_body.data() + old, available);
        m_body.resize(old + std::max<qint64>(0, got));
        if (m_observer && got > 0)
            m_observer->received(m_body.constData() + old, got);
    }

    bool tooLarge() const { return m_tooLarge; }
    bool stopped() const { return m_stopped; }
    const QByteArray &body() const { return m_body; }

private:
    // A body not kept: through one reused buffer to the observer.
    void passAvailable()
    {
        qint64 available;
        while ((available = m_reply->bytesAvailable()) > 0) {
            if (m_passed + available > m_cap) {
                m_tooLarge = true;
                m_reply->abort();
                return;
            }
            if (m_chunk.size() < available)
                m_chunk.resize(available);
            const qint64 got = m_reply->read(m_chunk.data(), available);
            if (got <= 0)
                return;
            m_passed += got;
            if (m_observer) {
                m_observer->received(m_chunk.constData(), got);
                if (!m_observer->wantsMore()) {
                    m_stopped = true;
                    m_reply->abort();
                    return;
                }
            }
        }
    }

    QNetworkReply *m_reply; // alive whenever a connection calls the reader: it is their context
    qint64 m_cap;
    std::shared_ptr<HttpBodyObserver> m_observer;
    bool m_keep;
    QByteArray m_body;
    QByteArray m_chunk;
    qint64 m_passed = 0;
    bool m_tooLarge = false;
    bool m_stopped = false;
};

// Bodies from this size are decoded on a worker: checking or converting
// tens of megabytes would stall the event loop.
constexpr qsizetype kDecodeOnWorkerBytes = 1024 * 1024;

// The status and headers of a finished reply; its body is decoded apart.
HttpResponse responseOf(const QNetworkReply &reply)
{
    // Network-level failures (refused, reset, TLS, protocol) have no usable
    // answer; content and server errors are just HTTP statuses for us.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int err = int(reply.error());
    // (Qt reports 4xx/5xx statuses as content, protocol or server errors.)
    const bool httpLevel = err == QNetworkReply::NoError || err >= QNetworkReply::ContentAccessDenied;
    if (!status.isValid() || !httpLevel)
        throw HttpError(HttpError::Kind::Transport, reply.errorString());

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply.rawHeaderPairs();
    return response;
}

QCoro::Task<QByteArray> decodedBody(QByteArray raw, QByteArray contentType)
{
    if (raw.size() < kDecodeOnWorkerBytes)
        co_return HttpClient::decodeToUtf8(raw, contentType);
    auto future = QtConcurrent::run([raw = std::move(raw), contentType = std::move(contentType)] {
        std::pair<QByteArray, std::exception_ptr> out;
        try {
            out.first = HttpClient::decodeToUtf8(raw, contentType);
        } catch (...) {
            out.second = std::current_exception();
        }
        return out;
    });
    auto decoded = co_await future;
    if (decoded.second)
        std::rethrow_exception(decoded.second);
    co_return std::move(decoded.first);
}

} // namespace

HttpError::HttpError(Kind kind, QString message)
    : PlatformFailure(textFor(kind, message)), m_kind(kind), m_message(std::move(message))
{
}

QString HttpError::textFor(Kind kind, const QString &message)
{
    switch (kind) {
    case Kind::Transport:
        return QStringLiteral("SocketException: ") + message;
    case Kind::Timeout:
        return QStringLiteral("TimeoutException: ") + message;
    case Kind::TooLarge:
        return QStringLiteral("HttpException: ") + message;
    case Kind::Decode:
        return QStringLiteral("FormatException: ") + message;
    }
    return message;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

namespace {
std::atomic<int> g_requestsInFlight{0};

struct InFlight {
    InFlight() { ++g_requestsInFlight; }
    ~InFlight() { --g_requestsInFlight; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
};
} // namespace

int HttpClient::requestsInFlight() { return g_requestsInFlight.load(); }

HttpClient &HttpClient::shared()
{
    static QThreadStorage<HttpClient *> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new HttpClient);
    return *perThread.localData();
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpRequestOptions options)
{
    return send("GET", std::move(url), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpRequestOptions options)
{
    return send("POST", std::move(url), std::move(options));
}

namespace {

QByteArray effectiveCharset(const QByteArray &contentType)
{
    QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty() && isJsonType(contentType))
        charset = "utf-8";
    return charset;
}

bool isUtf8Charset(const QByteArray &charset) { return charset == "utf-8" || charset == "utf8"; }

} // namespace

bool HttpClient::isUtf8Body(const QByteArray &contentType) { return isUtf8Charset(effectiveCharset(contentType)); }

QByteArray HttpClient::decodeToUtf8(const QByteArray &raw, const QByteArray &contentType)
{
    const QByteArray charset = effectiveCharset(contentType);
    if (isUtf8Charset(charset)) {
        QByteArray bytes = raw;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
            throw HttpError(HttpError::Kind::Decode, QStringLiteral("Invalid UTF-8 in response body"));
        return bytes;
    }
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252") {
        QString text;
        text.reserve(raw.size());
        for (char c : raw) {
            const auto b = uchar(c);
            if (b >= 0x80 && b <= 0x9F) {
                const char16_t cp = kCp1252High[b - 0x80];
                if (!cp)
                    throw HttpError(HttpError::Kind::Decode,
                                    QStringLiteral("Invalid windows-1252 byte in response body"));
                text.append(QChar(cp));
            } else {
                text.append(QChar(b));
            }
        }
        return text.toUtf8();
    }
    if (!charset.isEmpty() && charset != "iso-8859-1" && charset != "latin1" && charset != "latin-1"
        && charset != "us-ascii" && charset != "ascii") {
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            QString text = decoder.decode(raw);
            if (decoder.hasError())
                throw HttpError(HttpError::Kind::Decode,
                                QStringLiteral("Invalid %1 in response body").arg(QString::fromLatin1(charset)));
            return text.toUtf8();
        }
    }
    // No declared charset, or one we do not know: ISO-8859-1, which decodes any byte.
    return fromLatin1(raw);
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, HttpRequestOptions options)
{
    const InFlight inFlight;
    checkAddress(url);
    const QNetworkRequest request = requestFor(url, options.headers);
    QPointer<QNetworkReply> reply = method == "POST" ? m_nam->post(request, options.body) : m_nam->get(request);
    // Back-pressure: the network thread hands over at most this much at a
    // time, so a big body never lands on the event loop in one long copy.
    reply->setReadBufferSize(kReadBufferBytes);
    std::unique_ptr<QNetworkReply, ReplyDisposer> owner(reply.data());

    const qint64 cap = m_maxBodyBytes;
    BodyReader reader(reply.data(), cap, std::move(options.bodyObserver), options.keepBody);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [&reader] { reader.announced(); });
    connect(reply, &QNetworkReply::readyRead, reply, [&reader] { reader.readAvailable(); });

    bool timedOut = false;
    auto timer = (m_clock ? *m_clock : Clock::instance()).createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &ClockTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    timer->start(options.timeoutMs);

    detail::Latch finished;
    connect(reply, &QNetworkReply::finished, reply, [&finished] { finished.fire(); });
    // A reply deleted unfinished (its client went away, with its thread or at
    // exit) never finishes: the request ends as cancelled instead of waiting
    // for ever. The disposer disconnects this before it deletes a reply.
    connect(reply, &QObject::destroyed, [&finished] { finished.fire(); });
    if (reply->isFinished())
        finished.fire();
    co_await finished;
    timer.reset();
    if (!reply) {
        (void)owner.release(); // already deleted with its client
        throw HttpError(HttpError::Kind::Transport, QStringLiteral("Request cancelled"));
    }

    if (timedOut)
        throw HttpError(HttpError::Kind::Timeout,
                        QStringLiteral("No answer within %1 ms").arg(options.timeoutMs));
    if (reader.stopped())
        throw HttpError(HttpError::Kind::Transport, QStringLiteral("Stopped by the reader of the body"));
    if (!reader.tooLarge())
        reader.readAvailable();
    if (reader.tooLarge())
        throw HttpError(HttpError::Kind::TooLarge,
                        QStringLiteral("Response body exceeds %1 bytes").arg(cap));
    HttpResponse response = responseOf(*reply);
    owner.reset(); // the client may be gone by the time a big body is decoded
    auto body = decodedBody(reader.body(), response.header("Content-Type"));
    response.setUtf8Body(co_await std::move(body));
    co_return response;
}
