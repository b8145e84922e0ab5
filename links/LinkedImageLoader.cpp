#include "links/LinkedImageLoader.h"

#include "hosted/CollaborationAPI.h"
#include "links/LinkedImage.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace brevant {

std::optional<QJsonObject> LinkedImageLoader::load(const QString& id, const QString& server, const QString& token)
{
    try {
        const QString path = LinkedImage::sourcePath(id, std::nullopt);
        const QNetworkRequest request = CollaborationAPI::networkRequest(server, path, token);
        // A manager and a loop of the calling thread: the main thread's manager cannot
        // be used from here, and this thread has no event loop of its own.
        QNetworkAccessManager network;
        QEventLoop loop;
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return LinkedImage::fromReply(id, CollaborationAPI::decodeReply(*reply, server, token)).node;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LinkedImageLoader& linkedImageLoader()
{
    static LinkedImageLoader loader;
    return loader;
}

} // namespace brevant
