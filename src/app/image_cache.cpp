#include "image_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QStandardPaths>

namespace {

// Reads from the cache whenever it holds the address, however old the entry:
// pictures behind an address do not change in practice, and the list must not
// wait for the server to confirm each one.
class CachingNetworkAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        if (op == GetOperation)
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

} // namespace

ImageCacheFactory::ImageCacheFactory(QString directory, qint64 maximumBytes)
    : m_directory(std::move(directory)), m_maximumBytes(maximumBytes)
{
}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent)
{
    auto *manager = new CachingNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(m_directory);
    cache->setMaximumCacheSize(m_maximumBytes);
    manager->setCache(cache);
    return manager;
}

QString ImageCacheFactory::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

void ImageCacheFactory::install(QQmlEngine &engine)
{
    engine.setNetworkAccessManagerFactory(this);
}
