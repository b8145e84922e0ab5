#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;

namespace brevant {

class EditorModel;

// The modal panels an editor window presents over its document, each while its model
// flag (or item) is set, in this order.
enum class SheetKind {
    share, // showShare
    gridPlacement, // gridRequest present
    pageSetup, // showPageSetup, created with newPageSetup
    exportCopy, // showExport
    trace, // showTrace; closing drops traceImport
    pagination, // showPagination
    styles, // showStyles
    production, // showProduction
    construction, // showConstruction
    linkedImages, // showLinkedImages
    newImage, // showNewImage
};

// The panels' features register their panel at start-up. A kind without a panel opens
// nothing, and the commands that would open it are not offered.
namespace EditorSheets {
using Factory = std::function<QWidget*(EditorModel* model, QWidget* parent)>;
void registerPanel(SheetKind kind, Factory factory);
void unregisterPanel(SheetKind kind);
bool has(SheetKind kind);
// Whether the model asks for the sheet, and clears what its closing clears.
bool requested(EditorModel& model, SheetKind kind);
void dismissed(EditorModel& model, SheetKind kind);
} // namespace EditorSheets

// Presents the registered panels of one editor window as window-modal dialogs while the
// model asks for them, and the error alert while the model holds an error message.
class SheetHost : public QObject {
    Q_OBJECT

public:
    SheetHost(EditorModel* model, QWidget* window);
    ~SheetHost() override;

    // The sheet on screen for a kind, if any.
    QDialog* sheet(SheetKind kind) const;
    // The error alert on screen, if any: "Copy My Text" (while the model holds text the
    // user could not save) and "OK".
    QMessageBox* alert() const;

    // Text the alert's "Copy My Text" puts on the clipboard.
    static void copyRecoveredText(EditorModel& model);

private:
    void follow();
    void showAlert();

    QPointer<EditorModel> model_;
    QPointer<QWidget> window_;
    QPointer<QDialog> sheets_[11];
    QPointer<QMessageBox> alert_;
};

} // namespace brevant
