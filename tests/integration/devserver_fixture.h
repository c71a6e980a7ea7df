/*
 * Starts the server binary, learns its port and admin token from what it prints, and stops it when
 * the object goes out of scope. A test begins with START_SERVER, which ends the test unless both
 * values were read; the request helpers then build their addresses from that object. Ordinary
 * requests go through HttpClient and wait for the answer, with bytes() turning media text back
 * into bytes. rawRequest uses Qt's network manager instead, for tests that need the bare status.
 * The account helpers use the same user and password that the constructor passes on the command
 * line.
 */
#pragma once

// zelmora-devserver as a real child process on loopback, and the requests
// its tests make with the product's own HttpClient. Shared by the server's
// integration tests.
#include "await.h"
#include "core/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace devserver_test {

using Json = nlohmann::ordered_json;

// Characters a client must percent-encode in a path segment and a query value.
inline const QString kUser = QStringLiteral("tester");
inline const QString kPassword = QStringLiteral("p&s+s w/rd#1");

// Encodes everything but letters, digits and "-._~": the password above becomes
// p%26s%2Bs%20w%2Frd%231, so its slash cannot split a path and its "&" cannot end a query value.
inline QByteArray enc(const QString &text) { return QUrl::toPercentEncoding(text); }

// One server process with its own data folder; the demo media is made once
// into the build folder and shared by every test. Killed in every path.
class DevServerProcess {
public:
    // Blocks until the address line is printed or the process has ended. It reports no failure
    // itself: a server that stops early leaves ready() false.
    explicit DevServerProcess(QStringList extraArgs = {}, const QString &dataDir = {})
    {
        // A folder given by the test outlives this object, so a second server can start on the
        // first one's data.
        m_dataDir = dataDir.isEmpty() ? m_tmp.path() : dataDir;
        // Port 0 lets the system pick a free port, so servers do not collide; the real number
        // comes from the start lines.
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--data-dir"), m_dataDir,
                         QStringLiteral("--media-dir"), QStringLiteral(ZELMORA_TEST_MEDIA_DIR "/devserver"),
                         QStringLiteral("--clip-seconds"), QStringLiteral("1"),
                         QStringLiteral("--xtream-user"), kUser,
                         QStringLiteral("--xtream-password"), kPassword};
        args += extraArgs;
        // Keeps standard error out of m_output, which is searched for the start lines and for log
        // messages.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Stays connected after the start, so output() keeps growing while the event loop runs.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), args);
        // The first start of a test run makes the media with ffmpeg.
        test::waitUntil([this] { return parseStartLines() || m_process.state() == QProcess::NotRunning; }, 120'000);
    }
    // Stops it the way an operator does; a clean exit is part of every test
    // (and, in sanitizer builds, its leak report).
    ~DevServerProcess()
    {
        // A test may have stopped the server itself, or the start may have failed; then there is
        // nothing to check here.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            // ADD_FAILURE and EXPECT are used because GoogleTest's ASSERT macros cannot be used in
            // a destructor.
            ADD_FAILURE() << "the server did not stop on SIGTERM";
            m_process.kill();
            m_process.waitForFinished(10'000);
            return;
        }
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().toStdString();
    }
    // The output handler holds this, so the object must stay where it was built.
    DevServerProcess(const DevServerProcess &) = delete;
    DevServerProcess &operator=(const DevServerProcess &) = delete;

    bool ready() const { return m_port > 0 && !m_token.isEmpty(); }
    int port() const { return m_port; }
    const QString &token() const { return m_token; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QUrl url(const QByteArray &encodedPathAndQuery) const
    {
        // The text is taken as already encoded: a "%2F" from enc() is not encoded a second time.
        return QUrl::fromEncoded(base().toUtf8() + encodedPathAndQuery, QUrl::StrictMode);
    }
    QString output() const { return QString::fromUtf8(m_output); }
    // Reading empties the buffer, so a second call returns only what has come since.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    QProcess &process() { return m_process; }

private:
    bool parseStartLines()
    {
        const QString text = QString::fromUtf8(m_output);
        const QString listening = QStringLiteral("listening on http://127.0.0.1:");
        const qsizetype at = text.indexOf(listening);
        if (at < 0)
            return false;
        m_port = text.mid(at + listening.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        const QString token = QStringLiteral("/admin?token=");
        const qsizetype t = text.indexOf(token);
        if (t >= 0)
            m_token = text.mid(t + token.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        return true;
    }

    // Declared before m_process and so destroyed after it: the folder is removed once the process
    // object is gone.
    QTemporaryDir m_tmp;
    QString m_dataDir;
    QProcess m_process;
    QByteArray m_output;
    // 0 and an empty token mean that the start lines have not been read.
    int m_port = 0;
    QString m_token;
};

struct DevServerTest : ::testing::Test {
    HttpClient client;

    static HttpRequestOptions jsonBody(const Json &body)
    {
        HttpRequestOptions o;
        o.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        o.body = QByteArray::fromStdString(body.dump());
        return o;
    }
    HttpResponse post(const DevServerProcess &s, const QByteArray &path, HttpRequestOptions o)
    {
        return test::await(client.post(s.url(path), std::move(o)));
    }
    HttpResponse get(const DevServerProcess &s, const QByteArray &path, HttpHeaders headers = {})
    {
        return test::await(client.get(s.url(path), {std::move(headers), {}, 10'000}));
    }
    // Throws on text that is not JSON; tests that expect a damaged body parse it themselves with
    // exceptions off.
    static Json json(const HttpResponse &r) { return Json::parse(r.utf8Body().toStdString()); }

    Json registerDevice(const DevServerProcess &s, const std::string &mac)
    {
        const HttpResponse r = post(s, "/api/device/register",
                                    jsonBody({{"mac_address", mac},
                                              {"device_name", "Desktop"},
                                              {"device_model", "x86_64"},
                                              {"timestamp", 1700000000000},
                                              {"device_info", {{"os", "Linux"}}}}));
        EXPECT_EQ(r.status, 200) << r.body().toStdString();
        return json(r);
    }
    Json checkApproval(const DevServerProcess &s, const std::string &mac, const std::string &code)
    {
        const HttpResponse r = post(s, "/api/device/check_approval", jsonBody({{"mac_address", mac}, {"security_code", code}}));
        EXPECT_EQ(r.status, 200) << r.body().toStdString();
        return json(r);
    }
    HttpResponse adminAction(const DevServerProcess &s, std::int64_t device, const char *action, const QString &token)
    {
        // A null token leaves the field out altogether, which is a different case from sending a
        // wrong one.
        HttpRequestOptions o;
        o.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        o.body = "device_id=" + QByteArray::number(device) + "&action=" + action;
        if (!token.isNull())
            o.body += "&token=" + enc(token);
        return post(s, "/admin/devices", o);
    }

    // extra is appended as it stands, so it brings its own leading "&" and encoded values. An
    // empty action is still sent, as "&action=".
    static QByteArray apiPath(const QByteArray &action, const QByteArray &extra = {}, const QString &password = kPassword)
    {
        return "/player_api.php?username=" + enc(kUser) + "&password=" + enc(password) + "&action=" + action + extra;
    }
    Json api(const DevServerProcess &s, const QByteArray &action, const QByteArray &extra = {})
    {
        const HttpResponse r = get(s, apiPath(action, extra));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.header("Content-Type").startsWith("application/json"));
        return json(r);
    }
    // The last part is not encoded, so it may hold a slash, as in "9001/0.ts".
    static QByteArray streamPath(const char *kind, const QByteArray &idAndExtension)
    {
        return QByteArray("/") + kind + "/" + enc(kUser) + "/" + enc(kPassword) + "/" + idAndExtension;
    }
    // A POST whose answer is read whatever its status (HttpClient turns some
    // statuses, 400 among them, into transport failures).
    struct RawAnswer {
        int status = 0;
        QByteArray body;
        QByteArray allow; // the Allow header
    };
    static RawAnswer rawRequest(const DevServerProcess &s, const QByteArray &method, const QByteArray &path,
                                const QByteArray &contentType = "application/json", const QByteArray &body = {})
    {
        // Declared before the reply, so the reply is destroyed first. Methods outside the four
        // named below go out without the body.
        QNetworkAccessManager nam;
        QNetworkRequest request(s.url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        std::unique_ptr<QNetworkReply> reply;
        if (method == "GET")
            reply.reset(nam.get(request));
        else if (method == "HEAD")
            reply.reset(nam.head(request));
        else if (method == "POST")
            reply.reset(nam.post(request, body));
        else if (method == "PUT")
            reply.reset(nam.put(request, body));
        else
            reply.reset(nam.sendCustomRequest(request, method));
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeader("Allow")};
    }
    static RawAnswer rawPost(const DevServerProcess &s, const QByteArray &path, const QByteArray &contentType,
                             const QByteArray &body)
    {
        return rawRequest(s, "POST", path, contentType, body);
    }
    // Media answers are decoded as ISO-8859-1 text by the client: back to bytes.
    static QByteArray bytes(const HttpResponse &r) { return r.body().toLatin1(); }
};

// Declares the server in the calling scope, where it lives until that scope ends. The ASSERT
// returns from the enclosing function, so this fits only functions returning void. Arguments go to
// the constructor: "{}, data.path()" means no extra options and a given folder.
#define START_SERVER(name, ...)                                                                                       \
    DevServerProcess name{__VA_ARGS__};                                                                              \
    ASSERT_TRUE(name.ready()) << name.output().toStdString() << name.errors().toStdString()

} // namespace devserver_test
