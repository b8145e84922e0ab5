/*
 * Works out which layers of the open layout to update, copies each distinct source, and writes the
 * results as one transaction. refreshResources takes a snapshot of the document, then awaits
 * copying() for one source after another; copying() loads the source image and gives
 * copyVisibleLayers one function that reads pixels and another, built on uploading(), that stores
 * them. What must stay the same across those waits travels in a RefreshContext, which guard()
 * compares with the model again. The transaction comes last, after guard() and unchanged() have
 * both passed, so a failure before it leaves the document as it was.
 */
#include "links/RefreshResources.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SessionServices.h"
#include "links/LinkedImage.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace brevant {

namespace {

// What the call started with and checks again after each wait.
struct RefreshContext {
    QPointer<EditorModel> model;
    // Identity only: compared with the model's connection, never called through.
    const LiveLink* connection = nullptr;
    std::weak_ptr<LiveLink> live;
    QString server;
    QString documentID;
    QString token;
    std::shared_ptr<Cancellation> cancellation;
};

// Reads the key afresh on each call, which is how guard() notices that the account changed during
// a wait.
QString sessionToken(const QString& server) { return CollaborationKeys::get(server + QStringLiteral("session")); }

// The model still edits the same hosted document for the same account.
EditorModel& guard(const RefreshContext& context)
{
    // Callers use the reference returned here instead of one taken before a wait, because the
    // model may have gone in the meantime.
    LinkedImage::checkCancelled(context.cancellation);
    EditorModel* model = context.model.data();
    if (!model || model->live().get() != context.connection || context.live.expired() || !model->canCreateImageCanvas()
        || sessionToken(context.server) != context.token)
        throw BrevantError(RefreshResources::changedMessage);
    return *model;
}

// Parameters, not captures: the frame holds them while the upload is out.
QCoro::Task<QStringList> uploading(RefreshContext context, QList<QByteArray> blobs)
{
    // Checked when the copy asks for storage, so that nothing is uploaded once the user has moved
    // to another layout. The lock below then keeps the connection alive until the blobs are
    // stored.
    guard(context);
    const std::shared_ptr<LiveLink> live = context.live.lock();
    const QCoro::Task<QStringList> storing =
        PixelAssets::storeBatch(std::move(blobs), dynamic_cast<LiveConnection*>(live.get()));
    co_return co_await storing;
}

QCoro::Task<QJsonObject> copying(RefreshContext context, QString source, std::optional<QString> version)
{
    const QCoro::Task<LinkedImage> loading =
        LinkedImage::load(source, context.server, context.token, version, context.cancellation);
    const LinkedImage image = co_await loading;
    LinkedImage::Read read = [image, server = context.server, token = context.token](QString reference) {
        return image.data(std::move(reference), server, token);
    };
    LinkedImage::Write write = [context](QList<QByteArray> blobs) { return uploading(context, std::move(blobs)); };
    const QCoro::Task<QJsonObject> copy =
        image.copyVisibleLayers(std::move(read), std::move(write), context.cancellation);
    co_return co_await copy;
}

QJsonObject change(const QString& id, const QString& key, const QJsonValue& value)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

} // namespace

// A target missing from `now` counts as an empty object. The snapshot node of a target holds at
// least its linkedImageID, so a removed layer compares unequal.
bool RefreshResources::unchanged(const QJsonObject& snapshot, const QJsonObject& now, const QStringList& targets)
{
    for (const QString& target : targets) {
        const QJsonValue node = now.value(target);
        if (!LinkedImage::sameObject(node.isObject() ? node.toObject() : QJsonObject(),
                                     snapshot.value(target).toObject()))
            return false;
    }
    return true;
}

QCoro::Task<void> refreshResources(EditorModel& model, QHash<QString, QString> links, std::optional<QString> version,
                                   std::shared_ptr<Cancellation> cancellation)
{
    // An empty map fails here too: it stands for many layers with their own sources, while a
    // version belongs to one source.
    if (version && links.size() != 1)
        throw BrevantError(RefreshResources::oneLinkMessage);
    const std::shared_ptr<LiveLink> live = model.live();
    const auto* session = dynamic_cast<const SessionConnection*>(live.get());
    // Uploads need the live connection itself.
    if (!model.canCreateImageCanvas() || !dynamic_cast<LiveConnection*>(live.get()) || !session || !session->launch())
        throw BrevantError(RefreshResources::notHostedMessage);
    const SharedLaunch& launch = *session->launch();
    RefreshContext context;
    context.model = &model;
    context.connection = live.get();
    context.live = live;
    context.server = launch.server;
    context.documentID = launch.documentID;
    context.token = sessionToken(launch.server);
    context.cancellation = std::move(cancellation);
    // Taken before the first wait: targets and sources are chosen from it, and the final check
    // compares the document with it.
    const QJsonObject snapshot = model.document();

    QStringList targets;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        const QJsonObject node = it.value().toObject();
        // A pinned layer is passed over in a refresh or relink but accepted with a version, so it
        // can be moved from one saved version to another.
        if (flag(node, u"deleted") || flag(node, u"locked") || (!version && flag(node, u"linkPinned")))
            continue;
        const QJsonValue linked = node.value(QLatin1StringView("linkedImageID"));
        if (!linked.isString() || linked.toString().isEmpty())
            continue;
        if (!links.isEmpty() && !links.contains(it.key()))
            continue;
        targets.append(it.key());
    }
    // A relink or pin of a layer that cannot be updated must not pass for done.
    if (!links.isEmpty()) {
        for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
            if (!targets.contains(it.key()))
                throw BrevantError(RefreshResources::layerChangedMessage);
        }
    }

    const QString own = context.documentID.toLower();
    QHash<QString, QJsonObject> copies; // by lower-case source id
    QJsonArray changes;
    for (const QString& target : targets) {
        const QJsonObject node = snapshot.value(target).toObject();
        const QString linked = text(node, u"linkedImageID");
        // With links {L1: B} and L1 now linked to A, the source is B; a layer without an entry
        // keeps its own A.
        const QString source = links.value(target, linked);
        const QString key = source.toLower();
        if (key == own)
            throw BrevantError(RefreshResources::separateMessage);
        // Layers linked to "AB" and "ab" share the key "ab": the first makes the copy and the
        // second finds it here.
        auto copy = copies.constFind(key);
        if (copy == copies.constEnd()) {
            guard(context);
            // A saved version was picked from the list of one source, so it must not be applied to
            // a layer that has since been linked to another.
            if (version && linked.toLower() != key)
                throw BrevantError(RefreshResources::relinkedMessage);
            const QCoro::Task<QJsonObject> making = copying(context, source, version);
            copy = copies.insert(key, co_await making);
        }
        if (version)
            changes.append(change(target, QStringLiteral("linkPinned"), true));
        // A link key absent from the copy produces no change, and the layer keeps the value it
        // has.
        for (const QString& name : LinkedImage::linkKeys()) {
            if (copy->contains(name))
                changes.append(change(target, name, copy->value(name)));
        }
    }

    EditorModel& current = guard(context);
    if (!RefreshResources::unchanged(snapshot, current.document(), targets))
        throw BrevantError(RefreshResources::layerChangedMessage);
    // With no targets, for example when every link is pinned, no command is sent and so no empty
    // undo step appears.
    if (changes.isEmpty())
        co_return;
    current.command({{QStringLiteral("type"), QStringLiteral("transaction")},
                     {QStringLiteral("changes"), changes},
                     {QStringLiteral("label"), RefreshResources::label}});
}

} // namespace brevant
