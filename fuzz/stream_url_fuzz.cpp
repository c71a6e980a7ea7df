// Stream addresses from arbitrary data. The input is
//   user name \n password \n episode object (JSON) or any text
// Building an address must keep the credentials intact in their own path
// segments; finding an address in an episode object must never crash and
// never give an empty address.

#include "core/log.h"
#include "services/xtream_stream_urls.h"

#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const QString &) {}, true);
        return true;
    }();
    (void)quiet;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype first = bytes.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
    QString username = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    QByteArray rest = bytes;
    if (second >= 0) {
        username = QString::fromUtf8(bytes.left(first));
        password = QString::fromUtf8(bytes.mid(first + 1, second - first - 1));
        rest = bytes.mid(second + 1);
    }
    const XtreamStreamUrls urls(QStringLiteral("http://tv.example.test:8080"), username, password);

    // The credentials and the id read back from their own path segments.
    const QString text = QString::fromUtf8(rest);
    const QString live = urls.generateLiveStreamUrl(text);
    const QStringList segments = live.mid(urls.origin().size()).split(QLatin1Char('/'));
    check(segments.size() == 5);
    check(QUrl::fromPercentEncoding(segments[2].toLatin1()) == username);
    check(QUrl::fromPercentEncoding(segments[3].toLatin1()) == password);
    check(QUrl::fromPercentEncoding(segments[4].toLatin1()) == text);

    // Text operations.
    const QString series = urls.generateSeriesStreamUrl(text);
    check(series == text || series.startsWith(urls.origin() + QStringLiteral("/series/"))
          || XtreamStreamUrls::isValidCompleteUrl(series));
    const QString clean = urls.extractCleanUrl(text);
    check(text.endsWith(clean));
    if (XtreamStreamUrls::isValidCompleteUrl(text))
        check(!XtreamStreamUrls::isDuplicatedUrl(text));
    urls.buildFullUrl(text);

    // Episode objects.
    const auto json = nlohmann::ordered_json::parse(rest.constData(), rest.constData() + rest.size(), nullptr, false);
    if (!json.is_discarded()) {
        if (const auto url = urls.extractOrGenerateStreamUrl(json))
            check(!url->isEmpty());
        if (json.is_array()) {
            for (const auto &item : json) {
                if (const auto url = urls.extractOrGenerateStreamUrl(item))
                    check(!url->isEmpty());
            }
        }
    }
    return 0;
}
