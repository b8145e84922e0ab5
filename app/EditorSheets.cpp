/*
 * Keeps a window's modal dialogs in step with the requests held by its model. A process-wide table
 * maps each sheet kind to the factory of its panel, and two switch functions translate a kind into
 * the flag or item that asks for it. Change signals lead to SheetHost::follow, which compares
 * requests with open dialogs, then closes, replaces or creates. Closing a dialog travels the other
 * way: its finished handler clears the request through EditorSheets::dismissed.
 */
#include "app/EditorSheets.h"

#include "canvas/ConstructionEditing.h"
#include "canvas/GridPlacement.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace brevant {

namespace {

// Must equal the number of SheetKind enumerators and the length of SheetHost::m_sheets, because
// follow casts every index below it to a kind and uses it on both arrays.
constexpr int kKinds = 11;

std::array<EditorSheets::Factory, kKinds>& factories()
{
    // A function-local static is constructed on first use, so a registration made during static
    // initialisation still finds the table ready.
    static std::array<EditorSheets::Factory, kKinds> registered;
    return registered;
}

// The enumerators carry no explicit values, so they count from 0: share is slot 0 and production
// slot 10. Giving one a value of its own would break the indexing.
int slot(SheetKind kind) { return int(kind); }

// The grid sheet shows one request: a new request replaces the sheet of the old one.
constexpr const char* kSheetKey = "brevantSheetKey";

// Kinds other than the grid sheet have an empty key, which equals the key of their open dialog, so
// follow never replaces them while their flag stays set.
QString requestKey(EditorModel& model, SheetKind kind)
{
    if (kind != SheetKind::gridPlacement)
        return {};
    const auto& request = featureState<GridPlacementState>(model).gridRequest();
    return request ? request->id.toString() : QString();
}

} // namespace

void EditorSheets::registerPanel(SheetKind kind, Factory factory) { factories()[slot(kind)] = std::move(factory); }

// An empty factory makes has() false, so the next run of follow closes an open sheet of this kind.
void EditorSheets::unregisterPanel(SheetKind kind) { factories()[slot(kind)] = {}; }

bool EditorSheets::has(SheetKind kind) { return bool(factories()[slot(kind)]); }

bool EditorSheets::requested(EditorModel& model, SheetKind kind)
{
    const SheetRequests& sheets = featureState<SheetRequests>(model);
    switch (kind) {
    case SheetKind::share: return sheets.showShare();
    case SheetKind::gridPlacement: return featureState<GridPlacementState>(model).gridRequest() != nullptr;
    case SheetKind::pageSetup: return model.showPageSetup();
    case SheetKind::exportCopy: return sheets.showExport();
    case SheetKind::trace: return model.showTrace();
    case SheetKind::construction: return featureState<ConstructionPanelState>(model).showConstruction();
    case SheetKind::linkedImages: return sheets.showLinkedImages();
    case SheetKind::newImage: return sheets.showNewImage();
    case SheetKind::pagination: return sheets.showPagination();
    case SheetKind::styles: return sheets.showStyles();
    case SheetKind::production: return sheets.showProduction();
    }
    return false;
}

void EditorSheets::dismissed(EditorModel& model, SheetKind kind)
{
    SheetRequests& sheets = featureState<SheetRequests>(model);
    switch (kind) {
    case SheetKind::share: return sheets.setShowShare(false);
    case SheetKind::gridPlacement: return featureState<GridPlacementState>(model).setGridRequest(nullptr);
    case SheetKind::pageSetup: return model.setShowPageSetup(false);
    case SheetKind::exportCopy: return sheets.setShowExport(false);
    // The trace sheet has two things to clear: the pending import as well as its flag.
    case SheetKind::trace: model.setTraceImport(std::nullopt); return model.setShowTrace(false);
    case SheetKind::construction: return featureState<ConstructionPanelState>(model).setShowConstruction(false);
    case SheetKind::linkedImages: return sheets.setShowLinkedImages(false);
    case SheetKind::newImage: return sheets.setShowNewImage(false);
    case SheetKind::pagination: return sheets.setShowPagination(false);
    case SheetKind::styles: return sheets.setShowStyles(false);
    case SheetKind::production: return sheets.setShowProduction(false);
    }
}

SheetHost::SheetHost(EditorModel* model, QWidget* window) : QObject(window), m_model(model), m_window(window)
{
    if (!m_model)
        return;
    // Queued delivery runs follow from the event loop, after the setter has returned. It also
    // keeps follow from re-entering itself when a dialog it closes clears a request.
    for (auto signal :
         {&EditorModel::showPageSetupChanged, &EditorModel::showTraceChanged, &EditorModel::errorMessageChanged})
        connect(m_model, signal, this, &SheetHost::follow, Qt::QueuedConnection);
    const SheetRequests* sheets = &featureState<SheetRequests>(*m_model);
    for (auto signal :
         {&SheetRequests::showShareChanged, &SheetRequests::showExportChanged, &SheetRequests::showLinkedImagesChanged,
          &SheetRequests::showNewImageChanged, &SheetRequests::showPaginationChanged, &SheetRequests::showStylesChanged,
          &SheetRequests::showProductionChanged})
        connect(sheets, signal, this, &SheetHost::follow, Qt::QueuedConnection);
    connect(&featureState<GridPlacementState>(*m_model), &GridPlacementState::gridRequestChanged, this,
            &SheetHost::follow, Qt::QueuedConnection);
    connect(&featureState<ConstructionPanelState>(*m_model), &ConstructionPanelState::showConstructionChanged, this,
            &SheetHost::follow, Qt::QueuedConnection);
    // Catches requests and errors that were set before the connections existed and so will send no
    // signal.
    QTimer::singleShot(0, this, &SheetHost::follow);
}

// The dialogs are children of the window, not of this object, so they are deleted by hand. A
// QPointer whose dialog is already gone reads null, and deleting null does nothing.
SheetHost::~SheetHost()
{
    for (QPointer<QDialog>& sheet : m_sheets)
        delete sheet.data();
    delete m_alert.data();
}

QDialog* SheetHost::sheet(SheetKind kind) const { return m_sheets[slot(kind)]; }

QMessageBox* SheetHost::alert() const { return m_alert; }

void SheetHost::follow()
{
    if (!m_model || !m_window)
        return;
    for (int i = 0; i < kKinds; ++i) {
        const auto kind = SheetKind(i);
        const bool wanted = EditorSheets::requested(*m_model, kind) && EditorSheets::has(kind);
        QPointer<QDialog>& open = m_sheets[i];
        if (!wanted) {
            if (open)
                open->close();
            continue;
        }
        const QString key = requestKey(*m_model, kind);
        // Example: the dialog has key A and the model now holds request B. The pointer is cleared
        // so that a dialog for B is built below, and A's finished handler finds key B, not A, and
        // leaves the request alone.
        if (open && open->property(kSheetKey).toString() != key) {
            // Closing it here leaves the new request alone (see finished below).
            QDialog* replaced = open;
            open = nullptr;
            replaced->close();
        }
        if (open)
            continue;
        auto* dialog = new QDialog(m_window);
        dialog->setProperty(kSheetKey, key);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(factories()[i](m_model, dialog));
        QPointer<EditorModel> model = m_model;
        // When the user closes the sheet, the request is still set under the same key and gets
        // cleared here. When follow closes it because the flag is already off, there is nothing
        // left to clear.
        connect(dialog, &QDialog::finished, this, [model, kind, key] {
            if (model && EditorSheets::requested(*model, kind) && requestKey(*model, kind) == key)
                EditorSheets::dismissed(*model, kind);
        });
        open = dialog;
        // open() returns at once, unlike exec(), so the loop goes on to the remaining kinds
        // without a nested event loop.
        dialog->open();
    }
    if (m_model->errorMessage() && !m_alert)
        showAlert();
}

// Hands the text over once: the model's copy is dropped afterwards, so a later alert offers the
// button again only if new text has been kept.
void SheetHost::copyRecoveredText(EditorModel& model)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model.textRecovery().value_or(QString()));
    model.setTextRecovery(std::nullopt);
}

void SheetHost::showAlert()
{
    auto* alert = new QMessageBox(m_window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Vesk"));
    alert->setText(QStringLiteral("Vesk"));
    alert->setInformativeText(m_model->errorMessage().value_or(QString()));
    QPointer<EditorModel> model = m_model;
    if (m_model->textRecovery()) {
        QPushButton* copy = alert->addButton(QStringLiteral("Copy My Text"), QMessageBox::AcceptRole);
        connect(copy, &QPushButton::clicked, this, [model] {
            if (model && model->textRecovery())
                copyRecoveredText(*model);
        });
    }
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // Any way of closing it ends the error; a newer one opens the alert again.
    connect(alert, &QMessageBox::finished, this, [this, model] {
        if (model)
            model->setErrorMessage(std::nullopt);
        // The box still exists while it emits finished, so m_alert would make a direct call to
        // follow skip the alert. The zero timer puts the check off until control is back in the
        // event loop.
        QTimer::singleShot(0, this, &SheetHost::follow);
    });
    m_alert = alert;
    alert->open();
}

} // namespace brevant
