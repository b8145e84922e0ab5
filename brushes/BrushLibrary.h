#pragma once
// The brush library popover's content: the browsing form (search, collections, rows and the
// bottom bar) and the editing form (the current brush's preview, its sections and their
// controls), over a BrushLibraryModel.
#include "brushes/BrushLibraryModel.h"
#include "brushes/BrushStrokePreview.h"

#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
class QButtonGroup;

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class BrushDynamicsControls;
class NativeSearchField;

// Texts taken from brush names for menus, actions and buttons, where "&" marks a shortcut.
QString menuText(const QString& name);

class BrushLibrary : public QWidget {
    Q_OBJECT
public:
    static inline const QString sprayTip = QStringLiteral("Select shapes first to spray inside them.");
    static inline const QString emptyCollection = QStringLiteral("No brushes in this collection");

    struct Row {
        BrushSettings brush;
        QAbstractButton* select = nullptr; // the whole row
        QLabel* name = nullptr;
        QLabel* check = nullptr;
        BrushStrokePreview* preview = nullptr;
        QToolButton* star = nullptr;
    };

    // `close` closes the popover. The store, previews and illustration brushes default to
    // the application's own.
    BrushLibrary(BrushBinding brush, QList<BrushSettings> presets, bool vector, std::function<void()> close,
                 BrushLibraryStore* library = nullptr, QWidget* parent = nullptr,
                 BrushStrokePreview::Requester requester = {},
                 std::optional<QList<BrushSettings>> illustration = std::nullopt);
    ~BrushLibrary() override;

    BrushLibraryModel& model() { return *m_model; }
    // The popover's size for the form shown.
    QSize formSize() const;

    const std::vector<Row>& rows() const { return m_rows; }
    QLabel* title() const { return m_title; }
    QAbstractButton* backButton() const { return m_back; }
    QAbstractButton* saveButton() const { return m_save; }
    QAbstractButton* doneButton() const { return m_done; }
    NativeSearchField* searchField() const { return m_search; }
    QButtonGroup* collection() const { return m_collection; }
    QLabel* emptyText() const { return m_empty; }
    QAbstractButton* importButton() const { return m_import; }
    QToolButton* manageButton() const { return m_manage; }
    QMenu* manageMenu() const { return m_manageMenu; }
    QAbstractButton* editButton() const { return m_edit; }
    QLabel* message() const { return m_message; }
    QWidget* importingIndicator() const { return m_importing; }
    BrushStrokePreview* editorPreview() const { return m_editorPreview; }
    const std::vector<QAbstractButton*>& sectionButtons() const { return m_sectionButtons; }
    BrushDynamicsControls* controls() const { return m_controls; }
    QScrollArea* rowsArea() const { return m_rowsArea; }

    // A row's context menu, built afresh (the caller owns it).
    QMenu* contextMenu(const BrushSettings& brush, QWidget* parent = nullptr);
    // The rename dialog while one is open.
    QDialog* renameDialog() const { return m_renameDialog; }
    QLineEdit* renameField() const { return m_renameField; }
    QAbstractButton* renameButton() const { return m_renameConfirm; }
    // The brush file chooser while it is open.
    QFileDialog* importDialog() const { return m_importDialog; }
    void chooseImportFile();
    // Hands a chosen file to the store, which measures it before reading it.
    void importPath(const QString& path);

Q_SIGNALS:
    // The form changed, and with it the popover's size.
    void formChanged();

private:
    void refresh();
    void refreshHeader();
    void refreshRows();
    void rebuildRows(const QList<BrushSettings>& brushes);
    void decorateRows();
    void refreshEditor();
    void rebuildSections();
    void refreshLibraryState();
    void showRename();
    void stepAsideFor(QDialog* dialog);
    void brushWritten();

    std::function<void()> m_close;
    BrushStrokePreview::Requester m_requester;
    std::unique_ptr<BrushLibraryModel> m_model;
    bool m_wasEditing = false;

    QLabel* m_title = nullptr;
    QAbstractButton* m_back = nullptr;
    QAbstractButton* m_save = nullptr;
    QAbstractButton* m_done = nullptr;
    QStackedWidget* m_forms = nullptr;

    NativeSearchField* m_search = nullptr;
    QButtonGroup* m_collection = nullptr;
    QScrollArea* m_rowsArea = nullptr;
    QWidget* m_rowsBody = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_empty = nullptr;
    QAbstractButton* m_import = nullptr;
    QToolButton* m_manage = nullptr;
    QMenu* m_manageMenu = nullptr;
    QAction* m_renameCurrent = nullptr;
    QAction* m_deleteCurrent = nullptr;
    QAbstractButton* m_edit = nullptr;
    std::vector<Row> m_rows;
    QList<BrushSettings> m_shown;
    // Drawn once: every row shows them.
    QPixmap m_checkmark;
    QIcon m_star;
    QIcon m_starFilled;

    BrushStrokePreview* m_editorPreview = nullptr;
    QWidget* m_sectionList = nullptr;
    QVBoxLayout* m_sectionLayout = nullptr;
    std::vector<QAbstractButton*> m_sectionButtons;
    QStringList m_builtSections;
    QScrollArea* m_controlsArea = nullptr;
    BrushDynamicsControls* m_controls = nullptr;

    QWidget* m_importing = nullptr;
    QLabel* m_message = nullptr;

    QPointer<QDialog> m_renameDialog;
    QLineEdit* m_renameField = nullptr;
    QAbstractButton* m_renameConfirm = nullptr;
    QPointer<QFileDialog> m_importDialog;
};

} // namespace brevant
