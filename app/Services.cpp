#include "app/Services.h"

#include "app/BrevantHelp.h"
#include "app/ComponentBrowser.h"
#include "brushes/BrushEngine.h"

#include "app/EditorContent.h"
#include "app/EditorSheets.h"
#include "app/PageSetupSheet.h"
#include "canvas/CanvasInsertMenu.h"
#include "app/EditorToolbar.h"
#include "collaboration/HostedBranches.h"
#include "collaboration/HostedPeople.h"
#include "collaboration/HostedSharePanel.h"
#include "canvas/VectorEditing.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "inspector/CombineShapeControls.h"
#include "inspector/ConstructionPanel.h"
#include "hosted/WorkspaceModel.h"
#include "inspector/TracePanel.h"
#include "inspector/InspectorFontPicker.h"
#include "model/EditorServices.h"
#include "raster/PixelAssets.h"
#include "app/ExportPanel.h"
#include "app/PrintPanel.h"
#include "app/WorkspaceTabs.h"
#include "app/WorkspaceWindow.h"
#include "render/PageRenderer.h"
#include "text/Font.h"
#include "text/RendererServices.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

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
    void load(const QString& reference, LiveLink* connection,
              std::function<void(std::optional<QString> failure)> done) override
    {
        // The model's live link is the document's live connection.
        loading(reference, dynamic_cast<LiveConnection*>(connection), std::move(done));
    }

private:
    // Parameters, not captures: the frame holds them while the download is out.
    static QCoro::Task<void> loading(QString reference, QPointer<LiveConnection> connection,
                                     std::function<void(std::optional<QString>)> done)
    {
        std::optional<QString> failure;
        try {
            const QCoro::Task<QByteArray> task = PixelAssets::load(reference, connection.data());
            co_await task;
        } catch (const std::exception& error) {
            // The store's, the request's and the network's failures all carry their sentence.
            failure = QString::fromUtf8(error.what());
        }
        done(failure);
    }
};

} // namespace

void registerServices()
{
    // Adding the application fonts changes the fontconfig configuration the interface
    // reads too: it happens here, on the main thread, before any page renders on a worker.
    Fonts::registerApplicationFonts();
    static const TypographyStories stories;
    EditorServices::setTextStories(&stories);
    static PixelAssetStore assets;
    EditorServices::setAssetStore(&assets);
    PageRenderer::Services services = rendererServices();
    services.assets = [](const QString& reference) { return PixelAssets::cached(reference); };
    PageRenderer::setDefaultServices(std::move(services));
    PageSetupPanel::install();
    PrintPanel::install(systemPrintPanel());
    registerVectorEditing();
    registerBrushEngine();
    EditorSheets::registerPanel(SheetKind::trace, [](EditorModel* model, QWidget* parent) -> QWidget* {
        return new TracePanel(model, parent);
    });
    ComponentBrowser::install();
    FontPickerPopup::install();
    // The help button lives in app/, above the panel.
    EditorSheets::registerPanel(SheetKind::exportCopy, [](EditorModel* model, QWidget* parent) -> QWidget* {
        auto* help = new BrevantHelpButton(BrevantHelp::Topic::exportFiles,
                                           QStringLiteral("Help with export formats and print output"));
        return new ExportPanel(model, help, parent);
    });
    EditorSheets::registerPanel(SheetKind::share, [](EditorModel* model, QWidget* parent) -> QWidget* {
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
                    for (QWidget* widget = item; widget; widget = widget->parentWidget()) {
                        if (auto* window = qobject_cast<WorkspaceWindow*>(widget)) {
                            return [navigation = QPointer<WorkspaceNavigation>(&window->navigation())](
                                       const SharedLaunch& launch) {
                                if (navigation)
                                    navigation->open(launch);
                            };
                        }
                    }
                    return {};
                },
                [](const SharedLaunch& launch) {
                    DocumentHandoffRouter::shared().newTab(launch, WorkspaceSection::home, nullptr);
                });
            return item;
        });
    EditorSheets::registerPanel(SheetKind::construction, [](EditorModel* model, QWidget* parent) -> QWidget* {
        return new ConstructionPanel(model, parent);
    });
    CombineShapes::setOffersPanel(true);
    CanvasInsertMenu::setOffersConstruction(true);
}

void installEditorConnections()
{
    EditorConnections connections;
    // They reach the shared workspace only when a window shows a hosted document, so a
    // start on a local file never touches the stored credential.
    connections.accountID = [] { return WorkspaceModel::shared().userID(); };
    connections.signIn = [] { WorkspaceModel::shared().signIn(); };
    connections.sessionVisibility = [](const SharedLaunch& launch, bool visible) {
        HostedSessions::shared().visibility(launch, visible);
    };
    EditorConnections::install(std::move(connections));
}

} // namespace brevant
