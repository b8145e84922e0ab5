/*
 * Turns server JSON into LinkedImage records and reads the bytes behind their asset references.
 * load() gets its path from sourcePath(), awaits one GET and passes the reply to fromReply(),
 * which lets fromDocument() decide whether the document qualifies. data() hands a lower-case id to
 * reading(), which checks the reference's scope and then gives PixelAssets a callback for
 * downloading from that document's asset folder. The coroutines take their arguments by value, so
 * they need nothing from the caller once started.
 */
#include "links/LinkedImage.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/SharedLaunch.h"
#include "raster/PixelAssets.h"

#include <cmath>

namespace brevant {

namespace {

const QString kAssetPrefix = QStringLiteral("brevant-asset:");

// Exactly 36 characters: a pattern's "$" would also let a final line break through.
bool isUuid(const QString& text) { return text.size() == 36 && isUuidText(text); }

// An empty object passes here; fromDocument() then rejects it because it has no "project".
bool isNodeTable(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject table = value.toObject();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!it.value().isObject())
            return false;
    }
    return true;
}

// A JSON number that is a whole number a 64-bit integer holds exactly.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double limit = 9007199254740992.0; // 2^53: beyond it doubles skip integers
    // 12.0 gives 12, while 12.5 gives nothing. 2^53 itself still passes, since the test is for
    // greater than the limit.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > limit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Parameters, not captures: the frame holds them while the download is out.
QCoro::Task<QJsonObject> fetchAsset(QString server, QString path, QString token)
{
    const QCoro::Task<QJsonObject> request = CollaborationAPI::request(
        std::move(server), std::move(path), QStringLiteral("GET"), std::move(token), std::nullopt);
    co_return co_await request;
}

QCoro::Task<QByteArray> reading(QString id, QString reference, QString server, QString token)
{
    // The colon after the id makes the whole id match, not just its beginning. The comparison is
    // case-sensitive, so the id must already be lower case. References without the prefix skip
    // this test and go to PixelAssets as they are. The throw happens inside the coroutine, so the
    // caller meets it when awaiting the task.
    if (reference.startsWith(kAssetPrefix) && !reference.startsWith(kAssetPrefix + id + QLatin1Char(':')))
        throw BrevantError(LinkedImage::scopeMessage);
    const QString assets = QStringLiteral("documents/") + id + QStringLiteral("/assets/");
    PixelAssets::Fetch fetch = [server, token, assets](QString digest) {
        return fetchAsset(server, assets + digest, token);
    };
    const QCoro::Task<QByteArray> loading = PixelAssets::load(std::move(reference), std::move(fetch));
    co_return co_await loading;
}

} // namespace

std::optional<LinkedImage> LinkedImage::fromDocument(const QString& id, const QJsonObject& table)
{
    if (!isUuid(id))
        return std::nullopt;
    const QJsonValue projectValue = table.value(QLatin1StringView("project"));
    if (!projectValue.isObject())
        return std::nullopt;
    const QJsonObject project = projectValue.toObject();
    if (text(project, u"documentType") != QLatin1StringView("image"))
        return std::nullopt;
    // The image node is found in two steps: "project" names it, and the same table holds it under
    // that name.
    const QString imageID = text(project, u"imageID");
    const QJsonValue nodeValue = table.value(imageID);
    if (imageID.isEmpty() || !nodeValue.isObject())
        return std::nullopt;
    const QJsonObject node = nodeValue.toObject();
    if (text(node, u"kind") != QLatin1StringView("image") || flag(node, u"deleted") || text(node, u"rastrel").isEmpty())
        return std::nullopt;
    return LinkedImage{id.toLower(), text(project, u"title", QStringLiteral("Image")), node, std::nullopt};
}

QString LinkedImage::sourcePath(const QString& id, const std::optional<QString>& version)
{
    if (!isUuid(id))
        throw BrevantError(invalidLinkMessage);
    if (version && !isUuid(*version))
        throw BrevantError(invalidVersionMessage);
    const QString document = QStringLiteral("documents/") + id.toLower();
    // Without a version the path is documents/<id>/snapshot; with one it is
    // documents/<id>/versions/<version>. The document id is lower-cased, the version keeps its
    // case.
    return version ? document + QStringLiteral("/versions/") + *version : document + QStringLiteral("/snapshot");
}

LinkedImage LinkedImage::fromReply(const QString& id, const QJsonObject& reply)
{
    const QJsonValue document = reply.value(QLatin1StringView("document"));
    if (reply.isEmpty() || !isNodeTable(document))
        throw BrevantError(notImageMessage);
    std::optional<LinkedImage> image = fromDocument(id, document.toObject());
    if (!image)
        throw BrevantError(notImageMessage);
    // A revision that is missing or not whole, such as 3.5, does not reject the image: the field
    // just stays empty.
    image->revision = integerOf(reply.value(QLatin1StringView("revision")));
    return std::move(*image);
}

QCoro::Task<LinkedImage> LinkedImage::load(QString id, QString server, QString token, std::optional<QString> version,
                                           std::shared_ptr<Cancellation> cancellation)
{
    // A bad id or version throws here, before a request exists. `id` is copied rather than moved
    // because fromReply() needs it after the wait.
    const QString path = sourcePath(id, version);
    const QCoro::Task<QJsonObject> request = CollaborationAPI::request(
        std::move(server), path, QStringLiteral("GET"), std::move(token), std::nullopt, std::move(cancellation));
    const QJsonObject reply = co_await request;
    co_return fromReply(id, reply);
}

QCoro::Task<QByteArray> LinkedImage::data(QString reference, QString server, QString token) const
{
    // A copy of the id, not this record: the task may outlive the value it was asked of.
    return reading(id.toLower(), std::move(reference), std::move(server), std::move(token));
}

} // namespace brevant
