/*
 * Links another image document into the open hosted layout by checking the session, copying the
 * source's visible layers and then making a single edit to the model. A snapshot of the
 * connection, account, document and page is taken before the first wait, and later steps compare
 * the model with it. The copy gets its reading and storing functions from here, and each upload
 * repeats the comparison before it stores anything. The page is compared once, after the copy is
 * finished. Adding or patching the layer comes last, so a failure up to then leaves the layout
 * unedited.
 */
#include "links/LinkImage.h"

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
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevant {

namespace {

// What the operation started with and checks again after each wait.
struct LinkContext {
    // Turns null when the editor is destroyed during a wait, which sameDocument reports as a
    // changed document.
    QPointer<EditorModel> model;
    // Identity only: compared with the model's connection, never called through.
    const LiveLink* connection = nullptr;
    // Weak, so a pending link does not keep a closed connection alive.
    std::weak_ptr<LiveLink> live;
    QString server;
    QString documentID;
    QString pageID;
    QString token;
    std::shared_ptr<Cancellation> cancellation;
};

QString sessionToken(const QString& server) { return CollaborationKeys::get(server + QStringLiteral("session")); }

// The model still edits the same hosted document for the same account.
EditorModel* sameDocument(const LinkContext& context)
{
    EditorModel* model = context.model.data();
    // The address alone is not enough: a new connection could be allocated where the old one was,
    // and the expired weak pointer tells them apart.
    if (!model || model->live().get() != context.connection || context.live.expired())
        return nullptr;
    // The token is looked up afresh, so signing out or switching accounts during a wait makes it
    // differ from the one kept at the start.
    if (!model->canCreateImageCanvas() || sessionToken(context.server) != context.token)
        return nullptr;
    return model;
}

// Parameters, not captures: the frame holds them while the upload is out.
QCoro::Task<QStringList> uploading(LinkContext context, QList<QByteArray> blobs)
{
    LinkedImage::checkCancelled(context.cancellation);
    if (!sameDocument(context))
        throw BrevantError(LinkImage::changedMessage);
    // No wait lies between the check and this lock, and the shared pointer in the frame then keeps
    // the connection alive until the upload ends.
    const std::shared_ptr<LiveLink> live = context.live.lock();
    const QCoro::Task<QStringList> storing =
        PixelAssets::storeBatch(std::move(blobs), dynamic_cast<LiveConnection*>(live.get()));
    co_return co_await storing;
}

QJsonObject onlyLinkValues(const QJsonObject& values)
{
    QJsonObject out;
    // Keys outside the link set are dropped, so the values cannot overwrite other layer
    // properties. A link key that is missing stays missing instead of becoming null.
    for (const QString& key : LinkedImage::linkKeys()) {
        if (values.contains(key))
            out.insert(key, values.value(key));
    }
    return out;
}

} // namespace

double LinkImage::nextOrder(EditorModel& model)
{
    const QList<LayerItem>& layers = model.layers();
    if (layers.isEmpty())
        return 1;
    // Starting below every real number keeps negative orders working: layers at -5 and -3 give -2,
    // where a start of 0 would give 1.
    double highest = -std::numeric_limits<double>::infinity();
    for (const LayerItem& layer : layers) {
        const QJsonValue order = layer.values.value(QLatin1StringView("order"));
        // A missing, non-numeric or non-finite order counts as 0, so layers at -5 and without an
        // order give 1.
        const double value = order.isDouble() && std::isfinite(order.toDouble()) ? order.toDouble() : 0;
        highest = std::max(highest, value);
    }
    return highest + 1;
}

namespace {

// The link context of a call that may go ahead; refuses one that may not.
LinkContext begin(EditorModel& model, const QString& documentID, std::shared_ptr<Cancellation> cancellation)
{
    const std::shared_ptr<LiveLink> live = model.live();
    const auto* session = dynamic_cast<const SessionConnection*>(live.get());
    // Uploads need the live connection itself; anything else would embed the copy.
    if (!model.canCreateImageCanvas() || !dynamic_cast<LiveConnection*>(live.get()) || !session || !session->launch())
        throw BrevantError(LinkImage::notHostedMessage);
    const SharedLaunch& launch = *session->launch();
    // Ids in either case name the same document.
    if (documentID.toLower() == launch.documentID.toLower())
        throw BrevantError(LinkImage::notHostedMessage);
    LinkContext context;
    context.model = &model;
    context.connection = live.get();
    context.live = live;
    context.server = launch.server;
    context.documentID = launch.documentID;
    context.pageID = model.pageID();
    context.token = sessionToken(launch.server);
    context.cancellation = std::move(cancellation);
    return context;
}

} // namespace

QCoro::Task<void> linkImage(EditorModel& model, QString documentID, std::optional<QString> replacing,
                            std::shared_ptr<Cancellation> cancellation)
{
    // The model reference is used before the first wait; after it the model is reached through the
    // context, since the editor may be gone by then.
    const LinkContext context = begin(model, documentID, cancellation);
    std::optional<QJsonObject> expected;
    if (replacing) {
        const QJsonValue node = model.document().value(*replacing);
        // The layer as it was before the copy, kept to detect edits made meanwhile. If it is not
        // an object, expected stays empty and the update is refused at the end.
        if (node.isObject())
            expected = node.toObject();
    }

    const QCoro::Task<LinkedImage> loading =
        LinkedImage::load(documentID, context.server, context.token, std::nullopt, cancellation);
    const LinkedImage image = co_await loading;

    // Holds its own copies of the image, server and token, so reads go on with the account the
    // link started with.
    LinkedImage::Read read = [image, server = context.server, token = context.token](QString reference) {
        return image.data(std::move(reference), server, token);
    };
    LinkedImage::Write write = [context](QList<QByteArray> blobs) { return uploading(context, std::move(blobs)); };
    const QCoro::Task<QJsonObject> copying = image.copyVisibleLayers(std::move(read), std::move(write), cancellation);
    const QJsonObject values = co_await copying;

    LinkedImage::checkCancelled(cancellation);
    EditorModel* current = sameDocument(context);
    // No wait follows this check, so the page and document cannot change on this thread before the
    // edit. Switching pages during the copy does not stop it earlier; it fails here.
    if (!current || current->pageID() != context.pageID)
        throw BrevantError(LinkImage::pageChangedMessage);
    applyImageLink(*current, values, replacing, expected);
}

void applyImageLink(EditorModel& model, const QJsonObject& values, const std::optional<QString>& layerID,
                    const std::optional<QJsonObject>& expected)
{
    if (!model.canCreateImageCanvas())
        throw BrevantError(LinkImage::notEditableMessage);
    const QJsonObject link = onlyLinkValues(values);
    if (!layerID) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject options{
            {QStringLiteral("pageID"), model.pageID()},
            {QStringLiteral("name"), text(link, u"linkedImageTitle")},
            {QStringLiteral("width"), number(link, u"naturalWidth", 0)},
            {QStringLiteral("height"), number(link, u"naturalHeight", 0)},
            {QStringLiteral("order"), LinkImage::nextOrder(model)},
        };
        QJsonObject canvas = model.session().imageCanvas(model.page(), options);
        // Inserted after the canvas is built, so link values win over whatever the canvas holds
        // under the same keys.
        for (auto it = link.constBegin(); it != link.constEnd(); ++it)
            canvas.insert(it.key(), it.value());
        model.command({{QStringLiteral("type"), QStringLiteral("add")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("values"), canvas},
                       {QStringLiteral("label"), QStringLiteral("Link image")}});
        // Success is judged by the layer being in the document, and selection comes after that
        // because it needs the new id to exist.
        if (!model.document().value(id).isObject())
            throw BrevantError(LinkImage::notPlacedMessage);
        model.select(model.selectionUnit(id, false));
        model.setTool(EditorTool::select);
        return;
    }
    const QJsonValue now = model.document().value(*layerID);
    // A deleted layer becomes an empty object, which cannot match an expected layer that has keys.
    const QJsonObject current = now.isObject() ? now.toObject() : QJsonObject();
    // The empty test must come first, as the others dereference expected. Pinned and locked layers
    // are refused, and so is a copy of a different source image. Since the whole layer is
    // compared, even moving it during the copy, say from x 10 to 12, rejects the update.
    if (!expected || flag(*expected, u"linkPinned") || flag(*expected, u"locked")
        || text(*expected, u"linkedImageID") != text(link, u"linkedImageID")
        || !LinkedImage::sameObject(current, *expected))
        throw BrevantError(LinkImage::updateChangedMessage);
    // Width and height are not link keys, so a source whose natural size has changed does not
    // write a new layer size here.
    model.patch(link, *layerID, QStringLiteral("Update linked image"));
}

} // namespace brevant
