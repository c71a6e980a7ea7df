#pragma once

// Pictures from the network (logos, posters, covers) load through one disk
// cache in the platform's cache folder. A picture fetched once is shown from
// the cache afterwards, also after a restart, without asking its server again.

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

class QQmlEngine;

class ImageCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 kDefaultMaximumBytes = 256LL * 1024 * 1024;

    explicit ImageCacheFactory(QString directory = defaultDirectory(), qint64 maximumBytes = kDefaultMaximumBytes);

    // Called by the engine, possibly on its picture-loading thread.
    QNetworkAccessManager *create(QObject *parent) override;

    QString directory() const { return m_directory; }
    qint64 maximumBytes() const { return m_maximumBytes; }

    // The platform's cache folder followed by "/images".
    static QString defaultDirectory();

    // Makes the engine load every network address through this cache. The
    // factory must outlive the engine.
    void install(QQmlEngine &engine);

private:
    QString m_directory;
    qint64 m_maximumBytes;
};
