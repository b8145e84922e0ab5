#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/EditorServices.h"
#include "model/Published.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace brevant {

class EditorModel;

// Where a print job's PDF goes once it is ready: the print panel on the window and the
// printer behind it. open() shows the panel window-modal and calls `done` exactly once,
// when the panel closed (printed or cancelled) or with the failure for the user.
struct PrintPanel {
    using Done = std::function<void(std::optional<QString> failure)>;
    std::function<void(QWidget* window, const QByteArray& pdf, const QString& title, Done done)> open;

    // The panel jobs use from now on: the application installs the system's, tests a fake.
    // Until then there is none, and a job ends when its PDF is ready.
    static void install(PrintPanel panel);
    static const PrintPanel& installed();
};

// The print feature's state of one document (model/FeatureState.h): the job being
// prepared or shown (at most one), and whether its PDF is still being made.
class PrintState : public QObject {
    Q_OBJECT

public:
    explicit PrintState(QObject* model) : QObject(model) { }

Q_SIGNALS:
    void willChange();

    BREVANT_PUBLISHED_VALUE(std::shared_ptr<CancellableTask>, printJob, setPrintJob)
    BREVANT_PUBLISHED(bool, preparingPrint, setPreparingPrint)

private:
    std::shared_ptr<CancellableTask> m_printJob;
    bool m_preparingPrint = false;
};

// Whether the editor can print now: no job running, no raster session inside a layered
// document, a page that is not deleted, and a hosted document's content has arrived.
bool canPrintArtwork(const EditorModel& model);
// Ends text editing and starts a print job for the canvas's window (else the active
// window); nothing when printing is not possible or that window shows a sheet.
void printArtwork(EditorModel& model);

// One print job of an editor model: saves raster edits, prepares raster images, builds
// the PDF on a worker thread, then opens the print panel. Held as the document's print
// job (PrintState) from start to end; every way of ending ends it once, gives focus back to the canvas and
// reports a failure as the model's error message.
class ArtworkPrintJob : public QObject, public CancellableTask, public std::enable_shared_from_this<ArtworkPrintJob> {
    Q_OBJECT

public:
    ArtworkPrintJob(QWidget* window, QWidget* previousResponder);
    ~ArtworkPrintJob() override;

    // The model's job, if it is one of these.
    static ArtworkPrintJob* of(const EditorModel& model);

    void prepare(EditorModel& model);
    // The user's Cancel: stops the preparation and ends the job without a message.
    void cancel() override;
    // Ends the job (only the first call while it is the model's job counts).
    void finish(std::optional<QString> failure);

    int pagesDone() const { return m_pagesDone; }
    int pageCount() const { return m_pageCount; }
    Q_SIGNAL void progressed();

private:
    void build(QJsonObject document);
    void opened(QByteArray pdf);
    bool current() const;

    QPointer<EditorModel> m_editor;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_previousResponder;
    QString m_title;
    std::shared_ptr<LiveLink> m_connection;
    std::stop_source m_stop;
    std::jthread m_worker;
    int m_pagesDone = 0;
    int m_pageCount = 0;
};

} // namespace brevant
