#pragma once

#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "pages/PlacementFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace brevant {

// The upload of one batch of checked image files into the workspace assets of a hosted
// document, file by file: each file's SHA-256 off the main thread, then the asset
// store's upload with that digest as the id the server must answer; identical files
// go up once and share one reference. The batch is handed to `apply` only when every
// file is stored and the model still shows the same connection, page and a writable
// document without a raster session open. Main thread; holds the model weakly.
//
// Every step is asked for with a generation number, and an answer whose number is not
// the latest, or that arrives after the task was cancelled, is dropped: a cancelled
// task never writes to the model again.
class ImageUpload final : public CancellableTask, public std::enable_shared_from_this<ImageUpload> {
public:
    // Sets nothing on the model; `begin` starts the first file.
    static std::shared_ptr<ImageUpload> make(EditorModel& model, QList<PlacementFile> files,
                                             std::weak_ptr<LiveLink> connection, QString pageID,
                                             EditorModel::PreparedImagesStep apply);

    // Once, after the model holds the task.
    void begin();
    void cancel() override;
    bool cancelled() const { return m_cancelled; }

    // The progress text before file `index` (from 0) of `count`.
    static QString progress(qsizetype index, qsizetype count);

private:
    ImageUpload(EditorModel& model, QList<PlacementFile> files, std::weak_ptr<LiveLink> connection, QString pageID,
                EditorModel::PreparedImagesStep apply);

    // The model, while it lives, shows the remembered connection and page and may be
    // edited; none otherwise.
    EditorModel* current() const;
    // Starts the file at m_index, or hands the batch over after the last one.
    void next();
    void digested(quint64 generation, const QByteArray& digest);
    void stored(quint64 generation, const QByteArray& digest, const std::optional<QString>& reference,
                const std::optional<QString>& failure);
    void finishFile(const QByteArray& digest);
    void fail(const QString& message);
    // Clears the model's progress and handle, unless cancelled.
    void end();

    QPointer<EditorModel> m_model;
    QList<PlacementFile> m_files;
    std::weak_ptr<LiveLink> m_connection;
    QString m_pageID;
    EditorModel::PreparedImagesStep m_apply;

    qsizetype m_index = 0;
    QList<PreparedPlacementImage> m_prepared;
    // SHA-256 (32 bytes) to the reference stored for it in this batch.
    QHash<QByteArray, QString> m_references;
    quint64 m_generation = 0;
    bool m_cancelled = false;
    bool m_ended = false;
};

} // namespace brevant
