#pragma once

#include "model/Published.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;

namespace brevant {

class EditorModel;

// The modal panels an editor window presents over its document, each while its flag (or
// item) is set, in this order.
enum class SheetKind {
    share, // SheetRequests::showShare
    gridPlacement, // GridPlacementState::gridRequest present
    pageSetup, // the model's showPageSetup, created with newPageSetup
    exportCopy, // SheetRequests::showExport
    trace, // the model's showTrace; closing drops traceImport
    construction, // ConstructionPanelState::showConstruction
    linkedImages, // SheetRequests::showLinkedImages
    newImage, // SheetRequests::showNewImage
    pagination, // SheetRequests::showPagination
    styles, // SheetRequests::showStyles
    production, // SheetRequests::showProduction, opening on the model's productionStart
};

// The sheets of one document that no feature below the window asks for
// (model/FeatureState.h). The model and the features below the window keep the requests
// they set.
class SheetRequests : public QObject {
    Q_OBJECT

public:
    explicit SheetRequests(QObject* model) : QObject(model) { }

Q_SIGNALS:
    void willChange();

public: // moc reads no property among the signals
    BREVANT_PUBLISHED(bool, showShare, setShowShare)
    BREVANT_PUBLISHED(bool, showExport, setShowExport)
    BREVANT_PUBLISHED(bool, showLinkedImages, setShowLinkedImages)
    BREVANT_PUBLISHED(bool, showNewImage, setShowNewImage)
    BREVANT_PUBLISHED(bool, showPagination, setShowPagination)
    BREVANT_PUBLISHED(bool, showStyles, setShowStyles)
    BREVANT_PUBLISHED(bool, showProduction, setShowProduction)

private:
    bool m_showShare = false;
    bool m_showExport = false;
    bool m_showLinkedImages = false;
    bool m_showNewImage = false;
    bool m_showPagination = false;
    bool m_showStyles = false;
    bool m_showProduction = false;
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

    QPointer<EditorModel> m_model;
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_sheets[11];
    QPointer<QMessageBox> m_alert;
};

} // namespace brevant
