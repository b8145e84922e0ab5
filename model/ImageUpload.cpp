/*
 * Uploads a batch one file at a time as a chain of callbacks. next() has the current file hashed
 * on a queue, digested() reuses a known reference or asks the asset store for one, stored()
 * records the answer, and finishFile() moves on and calls next() again. After the last file next()
 * hands the batch to `m_apply`. Both hashing and storing draw their numbers from `m_generation`,
 * so raising it anywhere makes the answer still awaited stale.
 */
#include "model/ImageUpload.h"

#include "core/BrevantError.h"
#include "core/SerialQueue.h"

#include <QCryptographicHash>

namespace brevant {

namespace {

// Digests of large photos would hold up the main thread for tens of milliseconds each.
SerialQueue& digestQueue()
{
    // One queue, made on first use and shared by all uploads.
    static SerialQueue queue(QStringLiteral("com.brevant.image-digest"));
    return queue;
}

const QString kIncomplete = QStringLiteral("Image upload incomplete.");

} // namespace

// The constructor is private so that each task is owned by a shared_ptr from the start, which
// shared_from_this() requires.
std::shared_ptr<ImageUpload> ImageUpload::make(EditorModel& model, QList<PlacementFile> files,
                                               std::weak_ptr<LiveLink> connection, QString pageID,
                                               EditorModel::PreparedImagesStep apply)
{
    return std::shared_ptr<ImageUpload>(
        new ImageUpload(model, std::move(files), std::move(connection), std::move(pageID), std::move(apply)));
}

ImageUpload::ImageUpload(EditorModel& model, QList<PlacementFile> files, std::weak_ptr<LiveLink> connection,
                         QString pageID, EditorModel::PreparedImagesStep apply)
    : m_model(&model),
      m_files(std::move(files)),
      m_connection(std::move(connection)),
      m_pageID(std::move(pageID)),
      m_apply(std::move(apply))
{
}

QString ImageUpload::progress(qsizetype index, qsizetype count)
{
    // The index counts from 0 and the text from 1: index 0 of 3 reads "Uploading 1 of 3".
    return QStringLiteral("Uploading %1 of %2").arg(index + 1).arg(count);
}

void ImageUpload::begin() { next(); }

void ImageUpload::cancel()
{
    // Leaves the model's progress and handle untouched, and end() does nothing afterwards, so
    // clearing them is up to whoever cancels.
    m_cancelled = true;
    ++m_generation;
}

EditorModel* ImageUpload::current() const
{
    EditorModel* model = m_model.data();
    if (!model)
        return nullptr;
    // The very object remembered: a new connection to the same document is another
    // upload's business.
    const std::shared_ptr<LiveLink> connection = m_connection.lock();
    if (!connection || model->live().get() != connection.get())
        return nullptr;
    if (model->pageID() != m_pageID || model->readOnly())
        return nullptr;
    return model;
}

void ImageUpload::next()
{
    if (m_cancelled)
        return;
    EditorModel* model = current();
    if (!model)
        return end();
    // An empty batch gets here on the first call and hands over an empty list.
    if (m_index == m_files.size()) {
        // A raster session opened meanwhile owns the canvas: the batch has nowhere to go.
        if (model->pixelEditor())
            return end();
        try {
            // A copy: `apply` may start another placement, which ends this task.
            const EditorModel::PreparedImagesStep apply = m_apply;
            apply(*model, m_prepared);
        } catch (const BrevantError& error) {
            return fail(error.message());
        } catch (const std::exception& error) {
            return fail(QString::fromUtf8(error.what()));
        }
        return end();
    }
    model->setImageUploadProgress(progress(m_index, m_files.size()));
    const quint64 generation = ++m_generation;
    // The work captures its own copy of the bytes, and the answer holds `self`, so the task
    // outlives the wait even if the model drops it.
    digestQueue().async(
        [bytes = m_files[m_index].bytes] { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }, model,
        [self = shared_from_this(), generation](QByteArray digest) { self->digested(generation, digest); });
}

void ImageUpload::digested(quint64 generation, const QByteArray& digest)
{
    if (m_cancelled || generation != m_generation)
        return;
    if (m_references.contains(digest))
        return finishFile(digest);
    AssetStore* store = EditorServices::assetStore();
    // Without a store no reference exists for this digest, so finishFile() ends the batch with the
    // incomplete message.
    if (!store)
        return finishFile(digest);
    // Without the connection the store would embed the bytes instead of uploading them.
    const std::shared_ptr<LiveLink> connection = m_connection.lock();
    if (!connection)
        return end();
    // A fresh number retires the digest's own, so a repeated digest answer cannot start a second
    // store.
    const quint64 storing = ++m_generation;
    store->store(
        m_files[m_index].bytes, connection.get(), digest,
        [self = shared_from_this(), storing, digest](std::optional<QString> reference, std::optional<QString> failure) {
            self->stored(storing, digest, reference, failure);
        });
}

void ImageUpload::stored(quint64 generation, const QByteArray& digest, const std::optional<QString>& reference,
                         const std::optional<QString>& failure)
{
    if (m_cancelled || generation != m_generation)
        return;
    // Answered: a second call of the same completion is dropped.
    ++m_generation;
    if (failure)
        return fail(*failure);
    // An empty reference is not recorded, so finishFile() treats it like a missing one and fails.
    if (reference && !reference->isEmpty())
        m_references.insert(digest, *reference);
    finishFile(digest);
}

void ImageUpload::finishFile(const QByteArray& digest)
{
    if (m_cancelled)
        return;
    const auto it = m_references.constFind(digest);
    if (it == m_references.constEnd())
        return fail(kIncomplete);
    m_prepared.append(m_files[m_index].prepared(*it));
    ++m_index;
    next();
}

void ImageUpload::fail(const QString& message)
{
    if (m_cancelled)
        return;
    EditorModel* model = m_model.data();
    const std::shared_ptr<LiveLink> connection = m_connection.lock();
    // The message is shown only while the model still has this upload's connection. Unlike
    // current(), a changed page or a read-only document does not hold it back.
    if (model && connection && model->live().get() == connection.get())
        model->setErrorMessage(message);
    end();
}

void ImageUpload::end()
{
    if (m_cancelled || m_ended)
        return;
    // Set before the model is called, so that a nested call to end() returns at once.
    m_ended = true;
    ++m_generation;
    // Keeps this task alive while the model lets go of it.
    const std::shared_ptr<ImageUpload> self = shared_from_this();
    if (EditorModel* model = m_model.data()) {
        model->setImageUploadProgress(std::nullopt);
        model->setImageUpload(nullptr);
    }
}

} // namespace brevant
