/*
 * Connects the app's parts at start. registerServices hands adapters, panel factories and
 * callbacks to the registries of the model, renderer, canvas, sheets, toolbar and inspector, which
 * lets lower layers reach features in higher ones without including them. The adapters at the top
 * turn coroutine results into plain callbacks that carry either a result or a failure text.
 * Factories get their model when they run, and the callbacks they give their panels hold it
 * through a guarded pointer. openLinkedSource and installEditorConnections tie in the window
 * router and the hosted account.
 */
#include "app/Services.h"

#include "app/BrevantHelp.h"
#include "app/ComponentBrowser.h"
#include "brushes/BrushEngine.h"
#include "brushes/BrushControls.h"
#include "brushes/VectorBrush.h"

#include "app/EditorContent.h"
#include "app/EditorSheets.h"
#include "app/PageSetupSheet.h"
#include "canvas/CanvasInsertMenu.h"
#include "app/EditorToolbar.h"
#include "app/LayerSidebar.h"
#include "collaboration/CommentPinsView.h"
#include "collaboration/CommentStore.h"
#include "collaboration/CommentsToolbar.h"
#include "collaboration/HostedBranches.h"
#include "collaboration/HostedPeople.h"
#include "collaboration/HostedSharePanel.h"
#include "collaboration/ProductionPanel.h"
#include "canvas/CanvasView.h"
#include "collaboration/PublicationPages.h"
#include "collaboration/PublicationStyles.h"
#include "collaboration/VersionBrowser.h"
#include "canvas/ImageCropEditing.h"
#include "canvas/ImagePlacement.h"
#include "core/DialogFolder.h"
#include "canvas/VectorEditing.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "inspector/CombineShapeControls.h"
#include "inspector/ConstructionPanel.h"
#include "hosted/WorkspaceModel.h"
#include "inspector/TracePanel.h"
#include "links/LinkedImageLoader.h"
#include "links/LinkedImageControls.h"
#include "links/LinkedImagePicker.h"
#include "links/ResourcePanel.h"
#include "inspector/GridPlacementPanel.h"
#include "inspector/GroupInspector.h"
#include "canvas/GridPlacement.h"
#include "model/FeatureState.h"
#include "inspector/InspectorFontPicker.h"
#include "inspector/InspectorView.h"
#include "model/EditorServices.h"
#include "model/FeatureState.h"
#include "raster/NewImagePanel.h"
#include "raster/PixelAssets.h"
#include "raster/PixelEditing.h"
#include "raster/RastrelControls.h"
#include "raster/RastrelExport.h"
#include "raster/RastrelInspector.h"
#include "raster/RastrelLayers.h"
#include "app/ExportPanel.h"
#include "app/PrintPanel.h"
#include "app/WorkspaceNavigation.h"
#include "app/WorkspaceTabs.h"
#include "app/WorkspaceWindow.h"
#include "render/PageRenderer.h"
#include "text/Font.h"
#include "text/RendererServices.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

namespace brevant {

namespace {

// Linked stories and typography as the editor model asks for them.
class TypographyStories final : public TextStories {
public:
    const QSet<QString>& typographyKeys() const override { return Typography::keySet(); }
    QString root(const QJsonObject& document, const QString& id) const override { return TextFlow::root(document, id); }
    QString clearingOverrides(const QString& textRuns, const QSet<QString>& keys) const override
    {
        return Typography::clearingOverrides(textRuns, keys);
    }
    QJsonObject prepared(const QJsonObject& document) const override { return TextFlow::prepared(document); }
};

// Asset references as the model, the trace panel and the covers load them: through the
// pixel asset store, whose cache the page renderer reads.
class PixelAssetStore final : public AssetStore {
public:
    bool isCached(const QString& reference) const override { return PixelAssets::isCached(reference); }
    // Returns while the load may still be running. done gets nullopt on success and the failure's
    // text otherwise.
    void load(const QString& reference, LiveLink* connection,
              std::function<void(std::optional<QString> failure)> done) override
    {
        // The model's live link is the document's live connection.
        loading(reference, dynamic_cast<LiveConnection*>(connection), std::move(done));
    }

    // done gets either a reference or a failure, not both. A link that is null or no
    // LiveConnection reaches the store as a null connection.
    void store(const QByteArray& bytes, LiveLink* connection, const std::optional<QByteArray>& expected,
               std::function<void(std::optional<QString> reference, std::optional<QString> failure)> done) override
    {
        storing(bytes, dynamic_cast<LiveConnection*>(connection), expected, std::move(done));
    }

private:
    // Callers drop the returned task. A QCoro coroutine starts at once and runs on without it, so
    // done is the one way to learn the outcome. That is also why the arguments are taken by value:
    // references could dangle once the caller has returned.
    static QCoro::Task<void> storing(QByteArray bytes, QPointer<LiveConnection> connection,
                                     std::optional<QByteArray> expected,
                                     std::function<void(std::optional<QString>, std::optional<QString>)> done)
    {
        std::optional<QString> reference;
        std::optional<QString> failure;
        try {
            const QCoro::Task<QString> task = PixelAssets::store(std::move(bytes), connection.data(), expected);
            reference = co_await task;
        } catch (const std::exception& error) {
            // Exceptions end here as text. With the task dropped, nobody would see one that left
            // the coroutine.
            failure = QString::fromUtf8(error.what());
        }
        // Called outside the try block, so an exception from the callback is not taken for a
        // failed store.
        done(reference, failure);
    }

    // Parameters, not captures: the frame holds them while the download is out.
    static QCoro::Task<void> loading(QString reference, QPointer<LiveConnection> connection,
                                     std::function<void(std::optional<QString>)> done)
    {
        std::optional<QString> failure;
        try {
            const QCoro::Task<QByteArray> task = PixelAssets::load(reference, connection.data());
            // The loaded bytes are not handed on. What counts is that the reference is now in the
            // store's cache, where the renderer's asset lookup, set in registerServices, finds it.
            co_await task;
        } catch (const std::exception& error) {
            // The store's, the request's and the network's failures all carry their sentence.
            failure = QString::fromUtf8(error.what());
        }
        done(failure);
    }
};

// Painted images flattened for printing and export.
class FlatteningRasterExport final : public RasterExport {
public:
    // done gets the flattened document, or an empty one together with a failure text.
    void prepared(const QJsonObject& document, LiveLink* connection, const QSet<QString>& pageIDs, bool forPrinting,
                  std::function<void(QJsonObject document, std::optional<QString> failure)> done) override
    {
        // The model's live link is the document's live connection.
        preparing(document, dynamic_cast<LiveConnection*>(connection), pageIDs, forPrinting, std::move(done));
    }

private:
    static QCoro::Task<void> preparing(QJsonObject document, LiveConnection* connection, QSet<QString> pageIDs,
                                       bool forPrinting, std::function<void(QJsonObject, std::optional<QString>)> done)
    {
        // Stays an empty object when preparing throws, so a receiver must check the failure before
        // it uses the document.
        QJsonObject result;
        std::optional<QString> failure;
        try {
            // A named optional: GCC 12 may destroy a temporary passed to a coroutine twice.
            std::optional<QSet<QString>> pages(std::move(pageIDs));
            // The optional has a value here even for an empty set, so "no pages chosen" does not
            // turn into "no choice given".
            const QCoro::Task<QJsonObject> task =
                RastrelExport::prepared(std::move(document), connection, std::move(pages), forPrinting);
            result = co_await task;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        done(std::move(result), std::move(failure));
    }
};

// The insert menu's publication items, each offered once its panel is registered.
CanvasInsertMenu::PublicationPanels publicationPanels()
{
    using Panel = CanvasInsertMenu::PublicationPanel;
    // Static, so that the lambda below can use it without a capture.
    static const auto kind = [](Panel panel) {
        switch (panel) {
        case Panel::pagination: return SheetKind::pagination;
        case Panel::styles: return SheetKind::styles;
        case Panel::production: return SheetKind::production;
        }
        // Reached only by a value outside the enumeration; the switch covers each named panel.
        return SheetKind::production;
    };
    // The first function says whether a panel can be offered and looks at the registry each time
    // it is asked. The second opens the panel by setting its flag in the model's sheet requests;
    // it builds no widget itself.
    return {[](Panel panel) { return EditorSheets::has(kind(panel)); },
            [](EditorModel& model, Panel panel) {
                SheetRequests& sheets = featureState<SheetRequests>(model);
                switch (panel) {
                case Panel::pagination: return sheets.setShowPagination(true);
                case Panel::styles: return sheets.setShowStyles(true);
                case Panel::production: return sheets.setShowProduction(true);
                }
            }};
}

// The window showing the model's canvas, for a dialog modal to it.
QWidget* windowOf(const EditorModel& model)
{
    // One document can have canvases in several windows. The first visible one wins, and a canvas
    // in a hidden tab is passed over, so the dialog does not attach to a window the user cannot
    // see.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (const CanvasView* canvas : top->findChildren<CanvasView*>())
            if (canvas->model() == &model && canvas->isVisible())
                return canvas->window();
    // With no visible canvas the active window stands in. That may be null, and the dialog then
    // has no parent.
    return QApplication::activeWindow();
}

// Image files for the place-image command, in a dialog modal to the document's window.
void chooseImageFiles(EditorModel& model, const EditorModel::ImagePanel& panel,
                      std::function<void(const QStringList&)> chosen)
{
    // open() does not block: this function returns before a file is picked, and the dialog deletes
    // itself once closed. The model is used only to find the parent window, so the dialog keeps no
    // reference to it.
    auto* dialog = new QFileDialog(windowOf(model), panel.message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Both modes accept only files that exist; the caller decides whether several may be picked.
    dialog->setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, panel.confirm);
    // The types a placed image may have; the content decides in the end.
    dialog->setNameFilters({QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.heic *.heif *.webp *.gif)"),
                            QStringLiteral("PNG (*.png)"), QStringLiteral("JPEG (*.jpg *.jpeg)"),
                            QStringLiteral("TIFF (*.tif *.tiff)"), QStringLiteral("HEIC (*.heic)"),
                            QStringLiteral("HEIF (*.heif)"), QStringLiteral("WebP (*.webp)"),
                            QStringLiteral("GIF (*.gif)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(DialogFolder::start());
    // Emitted only when the dialog is accepted, so cancelling leaves chosen uncalled and the
    // remembered folder as it was.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen = std::move(chosen)](const QStringList& files) {
                         // The first file stands for the whole selection, as the files of one
                         // selection share a folder. The check guards first(), which must not be
                         // called on an empty list.
                         if (!files.isEmpty())
                             DialogFolder::remember(files.first());
                         chosen(files);
                     });
    dialog->open();
}

} // namespace

// Meant to run on the main thread at start, before a page renders or a window asks for a sheet or
// toolbar item. Most calls just store a function or an address for later; the widgets are built
// when a factory runs.
void registerServices()
{
    // Adding the application fonts changes the fontconfig configuration the interface
    // reads too: it happens here, on the main thread, before any page renders on a worker.
    Fonts::registerApplicationFonts();
    // Static, like the other adapters below, because the registry is given the address and uses
    // the object long after this function returns.
    static const TypographyStories stories;
    EditorServices::setTextStories(&stories);
    static PixelAssetStore assets;
    EditorServices::setAssetStore(&assets);
    // Preflight's link checks read each linked source's current snapshot.
    EditorServices::setLinkedImages(&linkedImageLoader());
    // The paint toolbar on the canvas palette, then the painting session the inspector's image
    // controls open: the toolbar is its way out ("Done", "Discard Painting").
    RastrelControls::install();
    // The sidebar's image layers panel and the inspector's raster inspector while painting.
    LayerSidebar::setRasterLayersPanel(&RastrelLayers::panel);
    RastrelInspector::install();
    static RastrelPixelEditing pixelEditing;
    EditorServices::setPixelEditing(&pixelEditing);
    static FlatteningRasterExport rasters;
    EditorServices::setRasterExport(&rasters);
    // Starts from the text module's renderer services and adds what that module does not supply.
    // Additions must come before setDefaultServices, which takes the finished set by move.
    PageRenderer::Services services = rendererServices();
    // Rendering looks only in the cache. Loading goes through the asset store registered above, so
    // an image has to be loaded before a page can show it.
    services.assets = [](const QString& reference) { return PixelAssets::cached(reference); };
    // A change of any brush key repaints a brush stroke node.
    services.paintKeys |= VectorBrush::keys();
    PageRenderer::setDefaultServices(std::move(services));
    PageSetupPanel::install();
    // The opener built in app/PrintPanel.cpp; the print code in output/ gets the dialog through
    // this call and needs no include from app/.
    PrintPanel::install(systemPrintPanel());
    registerVectorEditing();
    ImagePlacements::setFileChooser(chooseImageFiles);
    ImagePlacements::registerService();
    registerBrushEngine();
    BrushControls::install();
    // Registration pairs a sheet kind with a factory. The factory runs when the sheet is wanted,
    // with the model and parent of that moment, so nothing here depends on an open document.
    EditorSheets::registerPanel(SheetKind::trace, [](EditorModel* model, QWidget* parent) -> QWidget* {
        return new TracePanel(model, parent);
    });
    ComponentBrowser::install();
    // Repositioning a group's image starts the canvas crop editing for that image, so the
    // inspector needs no link to the canvas code.
    GroupInspector::setReposition([](EditorModel& model, const QString& imageID) { beginImageCrop(model, imageID); });
    FontPickerPopup::install();
    // The help button lives in app/, above the panel.
    EditorSheets::registerPanel(SheetKind::exportCopy, [](EditorModel* model, QWidget* parent) -> QWidget* {
        auto* help = new BrevantHelpButton(BrevantHelp::Topic::exportFiles,
                                           QStringLiteral("Help with export formats and print output"));
        return new ExportPanel(model, help, parent);
    });
    EditorSheets::registerPanel(SheetKind::share, [](EditorModel* model, QWidget* parent) -> QWidget* {
        // The panel's close callback can run after the document is gone. The guarded pointer is
        // then null and the call does nothing, where a plain pointer would dangle. The other panel
        // callbacks below follow the same pattern.
        const QPointer<EditorModel> guarded = model;
        return new collaboration::HostedSharePanel(
            model,
            [guarded] {
                if (guarded)
                    EditorSheets::dismissed(*guarded, SheetKind::share);
            },
            parent);
    });
    EditorToolbar::registerItem(
        QStringLiteral("people"), QStringLiteral("People"),
        [](EditorModel* model, QWidget* parent) -> QWidget* { return new collaboration::HostedPeople(model, parent); });
    EditorToolbar::registerItem(
        QStringLiteral("branches"), QStringLiteral("Branches"), [](EditorModel* model, QWidget* parent) -> QWidget* {
            auto* item = new collaboration::HostedBranches(model, parent);
            // The toolbar is made before it joins its window: the window's switch is
            // looked up when a workspace is chosen.
            item->setWorkspaceActions(
                [item]() -> collaboration::HostedBranches::Switch {
                    // Climbs from the item through its parents to the nearest workspace window.
                    // Starting at the item itself is harmless, since the cast fails for other
                    // widgets.
                    for (QWidget* widget = item; widget; widget = widget->parentWidget()) {
                        if (auto* window = qobject_cast<WorkspaceWindow*>(widget)) {
                            // The returned function outlives this lookup, so it holds the window's
                            // navigation through a guarded pointer: a choice made after the window
                            // has closed does nothing.
                            return [navigation = QPointer<WorkspaceNavigation>(&window->navigation())](
                                       const SharedLaunch& launch) {
                                if (navigation)
                                    navigation->open(launch);
                            };
                        }
                    }
                    // An empty function tells the item that no workspace window surrounds it, so
                    // there is nothing to switch in place.
                    return {};
                },
                [](const SharedLaunch& launch) {
                    // The other way to open a workspace: a new tab on its home section, with no
                    // originating tab named.
                    DocumentHandoffRouter::shared().newTab(launch, WorkspaceSection::home, nullptr);
                });
            return item;
        });
    EditorToolbar::registerItem(
        QStringLiteral("comments"), QStringLiteral("Comments"), [](EditorModel* model, QWidget* parent) -> QWidget* {
            // Without a model there is no comment store to show, and the null result means no
            // item.
            if (!model)
                return nullptr;
            // The store is the one its live connection attaches to later, made here when
            // the toolbar comes first.
            auto store = std::dynamic_pointer_cast<collaboration::CommentStore>(model->comments());
            // A new store is made only if the model has none. One of another type makes the cast
            // fail but is left in place, and the item is then left out.
            if (!store && !model->comments()) {
                store = std::make_shared<collaboration::CommentStore>();
                // Set on the model before the toolbar uses it, so that everything asking the model
                // for comments shares this one store instead of making a second.
                model->setCommentStore(store);
            }
            if (!store)
                return nullptr;
            const QPointer<EditorModel> guarded = model;
            return new collaboration::CommentsToolbar(
                store,
                [guarded] {
                    // The comment button only switches the model's tool; placing a comment is then
                    // up to the canvas.
                    if (guarded)
                        guarded->setTool(EditorTool::comment);
                },
                parent);
        });
    collaboration::CommentPinsView::install();
    EditorSheets::registerPanel(SheetKind::construction, [](EditorModel* model, QWidget* parent) -> QWidget* {
        return new ConstructionPanel(model, parent);
    });
    EditorSheets::registerPanel(SheetKind::gridPlacement, [](EditorModel* model, QWidget* parent) -> QWidget* {
        auto* help = new BrevantHelpButton(BrevantHelp::Topic::grids, QStringLiteral("Help arranging a grid"));
        // The grid request is read from the model's feature state when the sheet is built, so it
        // must be set before the sheet is asked for.
        return new GridPlacementPanel(model, featureState<GridPlacementState>(*model).gridRequest(), help, parent);
    });
    // The construction and grid sheets are registered by now, so the commands that lead to them
    // can be switched on without opening onto nothing.
    GridPlacement::setSheetAvailable(true);
    CombineShapes::setOffersPanel(true);
    CanvasInsertMenu::setOffersConstruction(true);
    EditorSheets::registerPanel(SheetKind::production, [](EditorModel* model, QWidget* parent) -> QWidget* {
        const QPointer<EditorModel> guarded = model;
        // The start value is read from the model each time the sheet is built, not once at
        // registration.
        return new collaboration::ProductionPanel(
            model, model->productionStart(),
            [guarded] {
                if (guarded)
                    EditorSheets::dismissed(*guarded, SheetKind::production);
            },
            parent);
    });
    EditorSheets::registerPanel(SheetKind::pagination, [](EditorModel* model, QWidget* parent) -> QWidget* {
        // Dismissing goes through EditorSheets with the panel's own kind. The kind must match the
        // one registered, or closing this panel would end a different sheet.
        const QPointer<EditorModel> guarded = model;
        return new collaboration::PublicationPages(
            model,
            [guarded] {
                if (guarded)
                    EditorSheets::dismissed(*guarded, SheetKind::pagination);
            },
            parent);
    });
    EditorSheets::registerPanel(SheetKind::styles, [](EditorModel* model, QWidget* parent) -> QWidget* {
        const QPointer<EditorModel> guarded = model;
        return new collaboration::PublicationStyles(
            model,
            [guarded] {
                if (guarded)
                    EditorSheets::dismissed(*guarded, SheetKind::styles);
            },
            parent);
    });
    // The History section, and with `library` the Libraries section.
    collaboration::ProductionPanel::setVersionBrowser(
        [](EditorModel* model, bool library, QWidget* parent) -> QWidget* {
            // The browser sits inside the production panel and has no sheet kind of its own, so
            // closing it dismisses the production sheet around it.
            const QPointer<EditorModel> guarded = model;
            return new collaboration::VersionBrowser(
                model,
                [guarded] {
                    if (guarded)
                        EditorSheets::dismissed(*guarded, SheetKind::production);
                },
                parent, library);
        });
    collaboration::ProductionPanel::setResourcePanel(
        [](EditorModel* model, QWidget* parent) -> QWidget* { return new ResourcePanel(model, parent); });
    // The share panel's way to the frozen proofs, in the History section.
    collaboration::HostedSharePanel::offerFrozenProofs(
        [](EditorModel& model) { featureState<SheetRequests>(model).setShowProduction(true); });
    // The pagination, styles and production panels are all registered above, so each of the three
    // menu items has a sheet behind it.
    CanvasInsertMenu::setOffersPublicationPanels(publicationPanels());
    EditorSheets::registerPanel(SheetKind::linkedImages, [](EditorModel* model, QWidget* parent) -> QWidget* {
        const QPointer<EditorModel> guarded = model;
        return new LinkedImagePicker(
            model,
            [guarded] {
                if (guarded)
                    EditorSheets::dismissed(*guarded, SheetKind::linkedImages);
            },
            parent);
    });
    EditorSheets::registerPanel(SheetKind::newImage, [](EditorModel* model, QWidget* parent) -> QWidget* {
        const QPointer<EditorModel> guarded = model;
        return new NewImagePanel(
            model,
            [guarded] {
                if (guarded)
                    EditorSheets::dismissed(*guarded, SheetKind::newImage);
            },
            parent);
    });
    // As with the publication items, the menu only raises a flag in the model's sheet requests;
    // the picker registered above is the sheet that answers it.
    CanvasInsertMenu::setOffersLinkedImages(
        [](EditorModel& model) { featureState<SheetRequests>(model).setShowLinkedImages(true); });
    InspectorParts::setLinkedImageSection(&LinkedImageControls::section);
    // Binds the shared router here, while openLinkedSource takes its router as an argument and so
    // works with any other one too.
    LinkedImageControls::setSourceOpener(
        [](const SharedLaunch& launch) { openLinkedSource(DocumentHandoffRouter::shared(), launch); });
}

void openLinkedSource(DocumentHandoffRouter& router, const SharedLaunch& launch)
{
    // The order matters: activate gets its chance even when no window can be made. If it takes the
    // launch, no second tab is opened for the same source; if it does not and no window can be
    // made, the call ends quietly.
    if (router.activate(launch) || !router.canMakeWindow())
        return;
    // The key window's tab, when it is a workspace window; else the router's front one.
    const WorkspaceNavigation* from = nullptr;
    // Null while no window of this application is active; from then stays null as well.
    if (QWidget* key = QApplication::activeWindow()) {
        for (WorkspaceWindow* window : router.windows()) {
            // Several workspace windows can be tabs of one top-level window, and window() gives
            // that top-level for each. With tabs A and B in the key window and B in front, both
            // match the first test and only B is visible. An active dialog matches neither, as it
            // is a top-level window itself.
            if (window->window() == key && window->isVisible()) {
                from = &window->navigation();
                break;
            }
        }
    }
    // The new tab starts at the home section; from says which tab it was opened from.
    router.newTab(launch, WorkspaceSection::home, from);
}

// Fills in the account and session functions the editor calls and installs them as one set. Each
// lambda fetches its shared object when called, not when installed.
void installEditorConnections()
{
    EditorConnections connections;
    // They reach the shared workspace only when a window shows a hosted document, so a
    // start on a local file never touches the stored credential.
    connections.accountID = [] { return WorkspaceModel::shared().userID(); };
    connections.signIn = [] { WorkspaceModel::shared().signIn(); };
    // Passes on whether a hosted document's window shows, with the launch that tells the sessions
    // which document is meant.
    connections.sessionVisibility = [](const SharedLaunch& launch, bool visible) {
        HostedSessions::shared().visibility(launch, visible);
    };
    EditorConnections::install(std::move(connections));
}

} // namespace brevant
