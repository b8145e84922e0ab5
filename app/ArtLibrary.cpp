/*
 * Turns one library item into a new node on the current page, in a coroutine that waits for a
 * paper's file and upload but has no wait for an icon. A paper is read and hashed on a worker,
 * stored if there is an asset store, and turned into values laid over the node the engine builds.
 * PlaceContext records model, page, engine and hosted document before the first wait, and
 * unchanged() compares them again after each one. The checks come before the single transaction,
 * and a refusal reaches the caller as an exception.
 */
#include "app/ArtLibrary.h"

#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "hosted/CollaborationAPI.h"
#include "links/LinkedImage.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "pages/PlacementFile.h"
#include "vector/VectorPath.h"

#include <QCryptographicHash>
#include <QFuture>
#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <optional>

namespace brevant {

namespace {

// What the insertion started with and checks again after its waits.
struct PlaceContext {
    // A QPointer, because the editor may be destroyed during a wait; it then reads as null.
    QPointer<EditorModel> model;
    QString pageID;
    // Identity only: compared with the model's, never called through.
    const CoreBridge* bridge = nullptr;
    std::optional<QString> documentID;
};

std::optional<QString> hostedDocumentID(const EditorModel& model)
{
    const std::shared_ptr<LiveLink>& live = model.live();
    return live ? live->documentID() : std::nullopt;
}

// The paper file read and checked on a worker, with its SHA-256.
struct PaperReading {
    std::optional<PlacementFile> file;
    QByteArray digest;
    QString failure;
};

PaperReading readPaper(const QString& path)
{
    PaperReading reading;
    try {
        PlacementFile file(path);
        // Hashed before the move below, which hands the bytes to reading.file. As file is set
        // last, a reading with a file also has its digest, and one without a file carries the
        // caught message.
        reading.digest = QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256);
        reading.file = std::move(file);
    } catch (const BrevantError& error) {
        reading.failure = error.message();
    } catch (const std::exception& error) {
        reading.failure = QString::fromUtf8(error.what());
    }
    return reading;
}

// The asset store's answer to one upload.
struct Stored {
    std::optional<QString> reference;
    std::optional<QString> failure;
    bool cancelled = false;
};

// Waits for the store's completion (or the cancellation) without blocking the main thread.
QCoro::Task<Stored> storePaper(AssetStore& store, QByteArray bytes, LiveLink* connection, QByteArray digest,
                               std::shared_ptr<Cancellation> cancellation)
{
    struct Waiting {
        QPromise<Stored> promise;
        bool finished = false;
        // The first outcome wins: the store may answer after a cancellation, or the cancellation
        // come after the answer, and the promise takes just one result.
        void finish(Stored stored)
        {
            if (finished)
                return;
            finished = true;
            promise.addResult(std::move(stored));
            promise.finish();
        }
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->promise.start();
    QFuture<Stored> future = waiting->promise.future();
    QMetaObject::Connection cancelling;
    if (cancellation)
        cancelling = QObject::connect(cancellation.get(), &Cancellation::cancelled, cancellation.get(), [waiting] {
            waiting->finish(Stored{std::nullopt, std::nullopt, true});
        });
    store.store(bytes, connection, digest, [waiting](std::optional<QString> reference, std::optional<QString> failure) {
        waiting->finish(Stored{std::move(reference), std::move(failure), false});
    });
    const Stored stored = co_await future;
    // The store's lambda shares Waiting, so a late answer still finds it after this coroutine has
    // ended. Disconnecting drops the cancellation's hold on it; without a cancellation the
    // connection is empty and the call does nothing.
    QObject::disconnect(cancelling);
    co_return stored;
}

// 1 above the highest order among the live nodes of the page; 1 on an empty page.
double nextOrder(const QJsonObject& document, const QString& pageID)
{
    // Empty until a live node is found, so negative orders count too: -5 and -3 give -2, where a
    // start at 0 would give 1. A missing or non-finite order counts as 0.
    std::optional<double> highest;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, u"page") != pageID || flag(node, u"deleted"))
            continue;
        const QJsonValue order = node.value(u"order");
        const double value = order.isDouble() && std::isfinite(order.toDouble()) ? order.toDouble() : 0;
        highest = std::max(highest.value_or(value), value);
    }
    return highest ? *highest + 1 : 1;
}

// The model, while it still shows what the insertion started with; none otherwise.
EditorModel* unchanged(const PlaceContext& context)
{
    // The bridge is compared by address and the document by id, so a replaced engine counts as a
    // change even when the page id is the same.
    EditorModel* model = context.model.data();
    if (!model || !libraryAvailable(*model) || model->session().bridge() != context.bridge
        || hostedDocumentID(*model) != context.documentID || model->pageID() != context.pageID)
        return nullptr;
    return model;
}

} // namespace

bool ArtLibrary::validPaperID(const QString& id)
{
    // The empty test is needed because all_of accepts an empty range. paperFile() puts the id into
    // a path as it is, so separators and dots must not pass: "kraft" is valid, "a/b" and "paper2"
    // are not.
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

QString ArtLibrary::paperFile(const QString& id)
{
    // Not Resource::path: a missing texture is reported as the file's read error.
    return Resource::folder() + QStringLiteral("/assets/paper/") + id + QStringLiteral(".png");
}

bool libraryAvailable(const EditorModel& model)
{
    if (model.readOnly() || model.isImageDocument() || model.pixelEditor())
        return false;
    const QJsonObject page = model.page();
    return text(page, u"kind") == u"page" && !flag(page, u"locked") && !flag(page, u"deleted");
}

// `model` is a plain reference that may dangle after a co_await, so code past the first wait goes
// through unchanged() instead. The item and the cancellation are taken by value because the
// coroutine can outlive the call that started it.
QCoro::Task<void> placeLibraryItem(EditorModel& model, QJsonObject item, std::shared_ptr<Cancellation> cancellation)
{
    if (!libraryAvailable(model))
        throw BrevantError(ArtLibrary::unavailableMessage);
    PlaceContext context;
    context.model = &model;
    context.pageID = model.pageID();
    context.bridge = model.session().bridge();
    context.documentID = hostedDocumentID(model);

    QJsonObject values;
    if (text(item, u"type") == u"paper") {
        const QString id = text(item, u"id");
        if (!ArtLibrary::validPaperID(id))
            throw BrevantError(ArtLibrary::invalidPaperMessage);
        LinkedImage::checkCancelled(cancellation);
        const PaperReading reading = co_await QtConcurrent::run(readPaper, ArtLibrary::paperFile(id));
        if (!reading.file)
            throw BrevantError(reading.failure);
        LinkedImage::checkCancelled(cancellation);
        EditorModel* current = unchanged(context);
        if (!current)
            throw BrevantError(ArtLibrary::pageChangedMessage);
        std::optional<QString> source;
        // The connection stays alive across the upload; only its identity is checked after.
        const std::shared_ptr<LiveLink> live = current->live();
        if (AssetStore* store = EditorServices::assetStore()) {
            // The digest computed here is the id the server must answer: its word alone would
            // become the asset reference and the cache file's name.
            const Stored stored =
                co_await storePaper(*store, reading.file->bytes, live.get(), reading.digest, cancellation);
            if (stored.cancelled)
                LinkedImage::checkCancelled(cancellation);
            if (stored.failure)
                throw BrevantError(*stored.failure);
            // A missing reference is an error only on a hosted connection. Otherwise source stays
            // empty, just as it does when there is no store.
            if (stored.reference && !stored.reference->isEmpty())
                source = *stored.reference;
            else if (live && live->hosted())
                throw BrevantError(ArtLibrary::uploadIncompleteMessage);
        }
        values = reading.file->values(source);
    }

    LinkedImage::checkCancelled(cancellation);
    EditorModel* current = unchanged(context);
    if (!current)
        throw BrevantError(ArtLibrary::pageChangedMessage);
    EditorModel& target = *current;

    // Text input and image editing end before the page and document are read for the node, so its
    // order is worked out from what they leave behind.
    if (const std::shared_ptr<TextInput> input = target.activeTextInput())
        input->finish();
    if (target.editingImageID()) {
        target.cancelInteraction();
        target.setEditingImageID(std::nullopt);
    }

    // unchanged() also accepts a bridge that was null at the start and still is, so null is ruled
    // out here.
    CoreBridge* bridge = target.session().bridge();
    if (!bridge)
        throw BrevantError(QStringLiteral("The shared engine returned no data."));
    QJsonObject node = bridge->library({{QStringLiteral("action"), QStringLiteral("node")},
                                        {QStringLiteral("page"), target.page()},
                                        {QStringLiteral("id"), context.pageID},
                                        {QStringLiteral("order"), nextOrder(target.document(), context.pageID)},
                                        {QStringLiteral("item"), item}});
    // The paper's values replace the engine's under the same key; for an icon there are none and
    // the node stays as built.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        node.insert(it.key(), it.value());
    // Parsed only for the exception: a path that cannot be parsed ends the insertion before the
    // command.
    if (text(node, u"kind") == u"path")
        VectorPath::parse(text(node, u"path"));

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // One change per key, all under the same new id: a node with kind, page and order becomes
    // three changes in a single transaction.
    QJsonArray changes;
    for (auto it = node.constBegin(); it != node.constEnd(); ++it)
        changes.append(QJsonObject{
            {QStringLiteral("id"), id}, {QStringLiteral("key"), it.key()}, {QStringLiteral("value"), it.value()}});
    target.command({{QStringLiteral("type"), QStringLiteral("transaction")},
                    {QStringLiteral("label"), QStringLiteral("Insert ") + text(item, u"name")},
                    {QStringLiteral("changes"), changes}});
    // Success is read from the document itself: the command counts as done only if a node now
    // stands under the new id.
    if (!target.document().value(id).isObject()) {
        // Moved, not copied: the panel shows it, and the window would show it again.
        const std::optional<QString> message = target.errorMessage();
        target.setErrorMessage(std::nullopt);
        throw BrevantError(message.value_or(ArtLibrary::notAddedMessage));
    }
    target.setTool(EditorTool::select);
    target.select(target.selectionUnit(id, false));
    target.setInspectorSection(QStringLiteral("Design"));
}

} // namespace brevant
