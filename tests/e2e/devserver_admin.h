#pragma once

// What the fault and playback tests share: the development server's fault
// list, set through its admin address and token while it runs, and the
// comparison of two pictures of the player.

#include "await.h"

#include <QColor>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QUrlQuery>

#include <cstdlib>

namespace e2e {

// Replaces the server's faults with these ("ROUTE=MODE"; none clears them);
// true when the server took them.
inline bool setServerFaults(const QString &base, const QString &token, const QStringList &faults, int guardMs = 120'000)
{
    QNetworkAccessManager net;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("token"), token);
    form.addQueryItem(QStringLiteral("clear"), QStringLiteral("1"));
    for (const QString &f : faults)
        form.addQueryItem(QStringLiteral("fault"), f);
    QNetworkRequest request(QUrl(base + QStringLiteral("/admin/faults")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = net.post(request, form.query(QUrl::FullyEncoded).toUtf8());
    test::waitUntil([reply] { return reply->isFinished(); }, guardMs);
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError
                    && reply->readAll().contains("\"success\":true");
    reply->deleteLater();
    return ok;
}

// Share of sampled pixels that differ between two pictures of the same region.
inline double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    int differ = 0, total = 0;
    for (int y = 0; y < a.height(); y += 4) {
        for (int x = 0; x < a.width(); x += 4) {
            ++total;
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) + std::abs(ca.blue() - cb.blue()) > 60)
                ++differ;
        }
    }
    return total ? double(differ) / total : 0;
}

} // namespace e2e
