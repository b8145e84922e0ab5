#pragma once

#include "vector/ImageTracer.h"

#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brevant {

class EditorModel;
class PageRenderer;
class NumericField;
class TracePreviewArea;

// The preview of a trace: a white page of the trace's size with one path per shape, as
// the page renderer draws it.
namespace TracePreview {
// The engine document of the preview: page "preview" and the paths "v-0", "v-1", ….
QJsonObject document(const TraceResult& result);
// The document composed at scale 1 with a fresh renderer; null when it cannot be drawn.
QImage render(const TraceResult& result);
} // namespace TracePreview

// The "Vectorise image" sheet: traces the selected placed image (its visible crop, or
// the whole picture for a new page) or an image chosen from a file (traceImport), shows
// the traced shapes as they change with the options, and inserts them through the
// editor model. Option changes trace after a short pause; the tracer runs on a worker
// and only the newest trace may publish. Main thread only.
class TracePanel : public QWidget {
    Q_OBJECT

public:
    using Tracer = std::function<TraceResult(const QImage& image, const TraceOptions& options)>;
    // A run of option changes closer together than this traces once, after the last.
    static constexpr int kDebounceMilliseconds = 220;

    // Opens on the model's traceImport, else on its selected node, and traces at once.
    explicit TracePanel(EditorModel* model, QWidget* parent = nullptr, Tracer tracer = ImageTracer::trace);
    ~TracePanel() override;

    // Starts a trace with the current options, cancelling the one running; with
    // `debounce` it waits kDebounceMilliseconds first.
    void trace(bool debounce);

    const TraceOptions& options() const { return m_options; }
    // As the controls change them: a changed style traces at once, any other change
    // after the pause.
    void setOptions(const TraceOptions& options);
    bool newPage() const { return m_newPage; }
    void setNewPage(bool newPage);
    const std::optional<QString>& targetID() const { return m_targetID; }
    const std::optional<QJsonObject>& source() const { return m_source; }
    const std::optional<TraceResult>& result() const { return m_result; }
    const QImage& preview() const { return m_preview; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }

    // The default button: over the placed image, or on a new page; closes the sheet
    // once the artwork is in. A failure stays in error() with the sheet open.
    void insert();
    // Cancels the trace and closes the sheet.
    void cancel();

    // The controls, for the sheet's tests.
    QCheckBox* newPageToggle() const { return m_newPageToggle; }
    QLabel* hint() const { return m_hint; }
    QButtonGroup* style() const { return m_style; }
    QButtonGroup* detail() const { return m_detail; }
    NumericField* threshold() const { return m_threshold; }
    QComboBox* colours() const { return m_colours; }
    NumericField* smoothing() const { return m_smoothing; }
    QCheckBox* removeWhite() const { return m_removeWhite; }
    QLabel* counts() const { return m_counts; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* previewButton() const { return m_previewButton; }
    QPushButton* insertButton() const { return m_insertButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    // Any of the shown state changed (options, result, preview, busy, error).
    void changed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    class Run;
    void buildControls(QWidget* column);
    void startRun(const std::shared_ptr<Run>& run);
    void readImage(const std::shared_ptr<Run>& run);
    void finishRun(const std::shared_ptr<Run>& run, std::optional<TraceResult> result, const QString& failure);
    bool current(const std::shared_ptr<Run>& run) const;
    void cancelRun();
    void dismiss();
    void refresh();

    QPointer<EditorModel> m_model;
    Tracer m_tracer;
    TraceOptions m_options;
    std::optional<QJsonObject> m_source;
    std::optional<QString> m_targetID;
    bool m_newPage = false;
    std::optional<TraceResult> m_result;
    QImage m_preview;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::shared_ptr<Run> m_task;
    int m_generation = 0;
    bool m_refreshing = false;
    // Decodes the source and renders the crop; kept so that retraces reuse the decode.
    std::unique_ptr<PageRenderer> m_renderer;

    TracePreviewArea* m_previewArea = nullptr;
    QCheckBox* m_newPageToggle = nullptr;
    QLabel* m_hint = nullptr;
    QButtonGroup* m_style = nullptr;
    QButtonGroup* m_detail = nullptr;
    NumericField* m_threshold = nullptr;
    QComboBox* m_colours = nullptr;
    NumericField* m_smoothing = nullptr;
    QCheckBox* m_removeWhite = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_insertButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace brevant
