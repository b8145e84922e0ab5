#pragma once
// The export sheet: the settings of one export, their checks and the review of an
// interchange conversion (ExportPanelState, headless), and the dialog over them.
#include "output/ExportFileType.h"
#include "output/PrintExport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class LiveLink;

// The state of one export sheet. Follows the model's revision and page; lives as long as
// the sheet, but its choices (file type and options) are kept with the document, and the
// next sheet on it opens with them instead of running the opening step. Every change
// emits changed().
// The choices of a document's last export sheet, which the next sheet on that document
// opens with: the document's own state of the feature, so it lasts as long as the document.
class ExportChoices : public QObject {
    Q_OBJECT

public:
    explicit ExportChoices(QObject* model) : QObject(model) { }

    ExportOptions options;
    ExportFileType fileType = ExportFileType::artwork(ExportKind::pdf);
};

class ExportPanelState : public QObject {
    Q_OBJECT

public:
    // A form row of an artwork target as shown: its label and whether it takes input.
    struct Row {
        QString label;
        bool enabled = true;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Choice {
        QString label;
        int dpi = 0;
        QString id;
    };

    // Asks where to save: the proposed file name and a file dialog filter; none when the
    // user cancels. Runs modally before any work starts.
    using SaveChooser = std::function<std::optional<QString>(const QString& proposed, const QString& filter)>;
    using Preparer = std::function<QCoro::Task<InterchangeExport>(
        ExportFileType type, QJsonObject document, QString pageID, std::shared_ptr<LiveLink> connection)>;

    // Takes the document's kept choices, or runs the opening step for the model's
    // current page.
    explicit ExportPanelState(EditorModel* model, QObject* parent = nullptr);
    // Stops a running artwork export.
    ~ExportPanelState() override;

    // The page's "dpi" rounded into 72 to 600; 150 without one.
    static int pageResolution(const QJsonObject& page);
    int pageResolution() const;
    // Whether a visible layer of the current page shows effects only a raster proof keeps.
    bool rasterSVG() const;
    bool imageDocument() const;

    const ExportOptions& options() const { return m_options; }
    // Edits the options through a form binding other than the preset.
    void change(const std::function<void(ExportOptions&)>& edit);
    // The "Preset" picker: PDF/X-4 when on, Proof when off.
    void setPress(bool press);
    const ExportFileType& fileType() const { return m_fileType; }
    void setFileType(const ExportFileType& type);
    bool accepted() const { return m_accepted; }
    void setAccepted(bool accepted);

    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& exported() const { return m_exported; }
    const std::optional<InterchangeExport>& prepared() const { return m_prepared; }

    // The shown rows of an artwork target, in form order.
    QList<Row> artworkRows() const;
    QList<Choice> resolutionEntries() const;
    QList<Choice> paperEntries() const;
    // "1200 × 800 px", or "—" when the size has no finite positive pixels.
    QString imageSize() const;
    QString bleedNote() const;
    std::optional<QString> kindNote() const;
    QString mainButtonTitle() const;
    bool mainButtonEnabled() const;
    // The name the save dialog proposes for the current target: a PDF of every page is
    // named after the document, any other artwork after the page and its paper.
    QString proposedName() const;
    static QString proposedName(const QString& base, const std::optional<QString>& paper, const QString& extension);

    // Takes the profile file as the press output intent, or shows why it cannot.
    void importProfile(const QString& path);
    // The main button: checks, the save dialog, then the export, or the review of an
    // interchange target that has none yet.
    void exportFile();
    void reviewExport();
    // Stops a running artwork export: no file, no message.
    void cancel();
    // Whether the running work is an artwork export that cancel() stops.
    bool cancellable() const { return m_busy && m_stop != nullptr; }
    // "Preparing…", or "Page 3 of 40" once the writer reports pages.
    QString progressText() const;

    void setSaveChooser(SaveChooser chooser) { m_chooseSave = std::move(chooser); }
    void setPreparer(Preparer preparer) { m_prepare = std::move(preparer); }

    Q_SIGNAL void changed();

private:
    static QCoro::Task<void> reviewing(QPointer<ExportPanelState> self, ExportFileType type, QString pageID);
    static QCoro::Task<void> exportingArtwork(QPointer<ExportPanelState> self, ExportKind kind, QString pageID,
                                              ExportOptions options, QString path,
                                              std::shared_ptr<std::stop_source> stop);
    static PrintExporter::WriteControl progressControl(QPointer<ExportPanelState> self, std::stop_token stop);
    static QCoro::Task<void> exportingBytes(QPointer<ExportPanelState> self, QByteArray bytes, QString path);
    void clearResult();
    void finish(std::optional<QString> failure, std::optional<QString> saved);
    QJsonObject page() const;

    QPointer<EditorModel> m_model;
    ExportOptions m_options;
    ExportFileType m_fileType = ExportFileType::artwork(ExportKind::pdf);
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_exported;
    std::optional<InterchangeExport> m_prepared;
    bool m_accepted = false;
    std::shared_ptr<std::stop_source> m_stop;
    int m_pagesDone = 0;
    int m_pageCount = 0;
    SaveChooser m_chooseSave;
    Preparer m_prepare;
};

// The export sheet's dialog over ExportPanelState; the help button is the caller's.
class ExportPanel : public QWidget {
    Q_OBJECT

public:
    ExportPanel(EditorModel* model, QWidget* helpButton, QWidget* parent = nullptr);

    ExportPanelState& state() { return *m_state; }

    QComboBox* fileTypePicker() const { return m_fileType; }
    QComboBox* presetPicker() const { return m_preset; }
    QComboBox* paperPicker() const { return m_paper; }
    QComboBox* resolutionPicker() const { return m_resolution; }
    QPushButton* profileButton() const { return m_profile; }
    QPushButton* mainButton() const { return m_main; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* progressLabel() const { return m_progress; }
    QLabel* imageSizeLabel() const { return m_imageSize; }
    QLabel* kindNoteLabel() const { return m_kindNote; }
    // Whether the form row holding this field is shown.
    bool rowShown(QWidget* field) const;

private:
    void refresh();
    void refreshReview();
    void chooseProfile();
    void dismiss();

    QPointer<EditorModel> m_model;
    ExportPanelState* m_state = nullptr;
    bool m_refreshing = false;
    QWidget* m_form = nullptr;
    QFormLayout* m_rows = nullptr;
    QLabel* m_pageName = nullptr;
    QComboBox* m_fileType = nullptr;
    QComboBox* m_preset = nullptr;
    QPushButton* m_profile = nullptr;
    QCheckBox* m_cropMarks = nullptr;
    QCheckBox* m_allowComposite = nullptr;
    QCheckBox* m_bleed = nullptr;
    QCheckBox* m_allPages = nullptr;
    QComboBox* m_paper = nullptr;
    QWidget* m_orientation = nullptr;
    QButtonGroup* m_orientations = nullptr;
    QComboBox* m_resolution = nullptr;
    QLabel* m_imageSize = nullptr;
    QLabel* m_pages = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_review = nullptr;
    QLabel* m_counts = nullptr;
    QVBoxLayout* m_issues = nullptr;
    QWidget* m_notes = nullptr;
    QCheckBox* m_accept = nullptr;
    QLabel* m_ready = nullptr;
    QLabel* m_checkNote = nullptr;
    QLabel* m_reviewNote = nullptr;
    QLabel* m_bleedNote = nullptr;
    QLabel* m_kindNote = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_main = nullptr;
};

} // namespace brevant
