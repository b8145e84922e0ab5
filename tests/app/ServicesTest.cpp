// Start-up registers every process-wide service that is built.
#include "app/Services.h"

#include "app/BrevantHelp.h"
#include "app/CommandTable.h"
#include "app/EditorContent.h"
#include "app/EditorSheets.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "model/ModelFixtures.h"
#include "app/ExportPanel.h"
#include "render/PageRenderer.h"
#include "model/FeatureState.h"

#include <QDialog>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;

TEST(Services, StartUpRegistersEveryBuiltService)
{
    const PageRenderer::Services before = PageRenderer::defaultServices();
    ASSERT_FALSE(before.decorateText) << "text is not registered before start-up";
    ASSERT_EQ(EditorServices::textStories(), nullptr);

    registerServices();
    const auto restore = qScopeGuard([&] {
        PageRenderer::setDefaultServices(before);
        EditorServices::setTextStories(nullptr);
    });

    const PageRenderer::Services services = PageRenderer::defaultServices();
    EXPECT_TRUE(services.drawArtwork);
    EXPECT_TRUE(services.decorateText);
    EXPECT_TRUE(services.layerImage);
    EXPECT_TRUE(services.adjust);
    EXPECT_TRUE(services.mask);
    EXPECT_TRUE(services.paintKeys.contains(QStringLiteral("fontFace")));
    EXPECT_TRUE(EditorSheets::has(SheetKind::exportCopy));
    EXPECT_TRUE(CommandTable::state(QStringLiteral("file.export"), nullptr).visible);

    const TextStories* stories = EditorServices::textStories();
    ASSERT_NE(stories, nullptr);
    EXPECT_TRUE(stories->typographyKeys().contains(QStringLiteral("fontFace")));
    const QJsonObject document{
        {QStringLiteral("a"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                          {QStringLiteral("textNext"), QStringLiteral("b")}}},
        {QStringLiteral("b"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                          {QStringLiteral("textFlowRoot"), QStringLiteral("a")}}}};
    EXPECT_EQ(stories->root(document, QStringLiteral("b")), QStringLiteral("a")) << "the linked story's first frame";
}

TEST(Services, EditorWindowsReachTheWorkspaceButMakeNoLiveConnectionOfTheirOwn)
{
    installEditorConnections();
    const auto restore = qScopeGuard([] { EditorConnections::install({}); });
    const EditorConnections& hooks = EditorConnections::installed();
    EXPECT_TRUE(hooks.accountID);
    EXPECT_TRUE(hooks.sessionVisibility);
    // The live connection is not built in: a window without one takes the absent path.
    EXPECT_FALSE(hooks.openHosted);
    EXPECT_FALSE(hooks.openExperiment);
}

TEST(Services, TheExportSheetCarriesItsHelpButton)
{
    registerServices();
    EditorModel model(test::documentFile(R"({"poster": {"kind": "page", "width": 100, "height": 80}})"));
    QWidget window;
    SheetHost host(&model, &window);
    featureState<SheetRequests>(model).setShowExport(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::exportCopy) != nullptr; }, 5000));
    QDialog* sheet = host.sheet(SheetKind::exportCopy);
    ASSERT_NE(sheet->findChild<ExportPanel*>(), nullptr);
    const auto* help = sheet->findChild<BrevantHelpButton*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->topic(), BrevantHelp::Topic::exportFiles);
    sheet->reject();
    EXPECT_FALSE(featureState<SheetRequests>(model).showExport());
}
