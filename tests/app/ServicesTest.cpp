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
#include "canvas/ImagePlacement.h"
#include "model/EditingOperations.h"
#include "render/PageRenderer.h"
#include "model/FeatureState.h"
#include "raster/PixelArchive.h"
#include "raster/TilePng.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;

TEST(Services, StartUpRegistersEveryBuiltService)
{
    // Taken before anything is registered, because registerServices() changes defaults shared by
    // the whole process and the guard below needs the old ones.
    const PageRenderer::Services before = PageRenderer::defaultServices();
    ASSERT_FALSE(before.decorateText) << "text is not registered before start-up";
    ASSERT_EQ(EditorServices::textStories(), nullptr);

    registerServices();
    // A guard instead of plain calls at the end, because a failing ASSERT returns from the test
    // early and the services would stay registered for later tests.
    const auto restore = qScopeGuard([&] {
        PageRenderer::setDefaultServices(before);
        EditorServices::setTextStories(nullptr);
        // Later tests see the menus without Place Image…, as before start-up.
        ImagePlacements::setFileChooser({});
        EditorServices::setImagePlacement(nullptr);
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
    // Place Image… asks for files through the window's dialog and places them by dragging.
    EXPECT_NE(EditorServices::imagePlacement(), nullptr);
    EXPECT_TRUE(ImagePlacements::hasFileChooser());
    ASSERT_NE(EditingServices::contextMenuFeatures(), nullptr);
    EXPECT_TRUE(EditingServices::contextMenuFeatures()->importsImages());

    const TextStories* stories = EditorServices::textStories();
    ASSERT_NE(stories, nullptr);
    EXPECT_TRUE(stories->typographyKeys().contains(QStringLiteral("fontFace")));
    // Two linked frames: "a" names "b" as its next, and "b" names "a" as its root. Asking for the
    // root of "b" must give "a", which shows that the registered service works and is not merely
    // present.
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
    // The hooks are only tested for being set and none is called, so the test needs no workspace.
    // This is a reference to the installed set, so it is read before the guard replaces that set
    // with an empty one.
    const EditorConnections& hooks = EditorConnections::installed();
    EXPECT_TRUE(hooks.accountID);
    EXPECT_TRUE(hooks.sessionVisibility);
    // The live connection is not built in: a window without one takes the absent path.
    EXPECT_FALSE(hooks.openHosted);
    EXPECT_FALSE(hooks.openExperiment);
}

TEST(Services, TheExportSheetCarriesItsHelpButton)
{
    // Has to come before the request below, because the export sheet itself is one of the things
    // registered at start-up.
    registerServices();
    EditorModel model(test::documentFile(R"({"poster": {"kind": "page", "width": 100, "height": 80}})"));
    QWidget window;
    SheetHost host(&model, &window);
    // The flag is only a request: the host notices it and builds the sheet, which may take some
    // turns of the event loop, hence the wait.
    featureState<SheetRequests>(model).setShowExport(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::exportCopy) != nullptr; }, 5000));
    QDialog* sheet = host.sheet(SheetKind::exportCopy);
    ASSERT_NE(sheet->findChild<ExportPanel*>(), nullptr);
    const auto* help = sheet->findChild<BrevantHelpButton*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->topic(), BrevantHelp::Topic::exportFiles);
    sheet->reject();
    // Closing the sheet must also take back the request that opened it, and do so before reject()
    // returns.
    EXPECT_FALSE(featureState<SheetRequests>(model).showExport());
}

TEST(Services, APdfExportShowsThePaintingNotItsStoredPicture)
{
    const PageRenderer::Services before = PageRenderer::defaultServices();
    registerServices();
    const auto restore = qScopeGuard([&] {
        PageRenderer::setDefaultServices(before);
        EditorServices::setTextStories(nullptr);
        EditorServices::setRasterExport(nullptr);
    });
    // The raster export prepares the painting for the file; without it the colour checks below
    // would have nothing to prove.
    ASSERT_NE(EditorServices::rasterExport(), nullptr);

    // A painting of one opaque red tile, under a stored picture that is blue.
    QByteArray red(TileBuffer::byteCount, '\0');
    // Four bytes make a pixel. Bytes 0 and 3 become 255 and the two between stay 0, which is
    // opaque red in RGBA order.
    for (qsizetype i = 0; i < red.size(); i += 4) {
        red[i] = char(255);
        red[i + 3] = char(255);
    }
    PixelArchive painting;
    painting.width = 256;
    painting.height = 256;
    PixelArchive::Layer layer;
    layer.id = QStringLiteral("l1");
    layer.name = QStringLiteral("Layer 1");
    layer.tiles.append(PixelArchive::Tile{
        0, 0,
        QStringLiteral("data:image/png;base64,")
            + QString::fromLatin1(TilePng::encode(reinterpret_cast<const uchar*>(red.constData())).toBase64())});
    painting.layers.append(layer);
    // Blue shares no channel with the red painting, so the colour on the exported page tells which
    // of the two was drawn.
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray bluePng;
    QBuffer buffer(&bluePng);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");

    QJsonObject table = test::json(R"({
      "project": {"title": "Painted"},
      "p": {"kind": "page", "width": 800, "height": 600, "order": 0, "fill": "#FFFFFF"},
      "img": {"kind": "image", "page": "p", "order": 1, "x": 100, "y": 100, "width": 200, "height": 200}
    })");
    QJsonObject image = table.value(QStringLiteral("img")).toObject();
    image.insert(QStringLiteral("src"),
                 QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bluePng.toBase64()));
    // The node now carries both: the blue picture in "src" and the red painting in "rastrel". The
    // export has to choose the second.
    image.insert(QStringLiteral("rastrel"), QString::fromUtf8(painting.encode()));
    table.insert(QStringLiteral("img"), image);
    EditorModel model(test::documentFile(table));
    model.setPageID(QStringLiteral("p"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("painted.pdf"));
    ExportPanelState state(&model);
    // Answers with a fixed path in place of a file dialog, which would wait for a user.
    state.setSaveChooser([&](const QString&, const QString&) { return std::optional<QString>(path); });
    state.exportFile();
    // The export goes on after exportFile() returns, so neither the error nor the file means
    // anything until the state is no longer busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, 60000));
    ASSERT_FALSE(state.error()) << state.error()->toStdString();

    QProcess poppler;
    // Draws the PDF with a separate program, so the check does not lean on the application's own
    // renderer. At 36 dots per inch a point becomes half a pixel, and -singlefile leaves the page
    // number out of the name, giving page.png.
    poppler.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-singlefile"),
                   path, folder.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(poppler.waitForFinished(60000));
    ASSERT_EQ(poppler.exitCode(), 0) << poppler.readAllStandardError().toStdString();
    const QImage page(folder.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    // The middle of the image node, and a point of the page outside it.
    const QColor inside = page.pixelColor(page.width() / 4, page.height() / 3);
    // The point is a fraction of the page, so the image's pixel size does not matter: 800 / 4 =
    // 200 and 600 / 3 = 200, the centre of a node that spans 100 to 300 both ways. The limits
    // leave room for small colour shifts in drawing.
    EXPECT_GT(inside.red(), 200) << inside.name().toStdString();
    EXPECT_LT(inside.blue(), 60) << inside.name().toStdString();
    EXPECT_LT(inside.green(), 60) << inside.name().toStdString();
    // This is 600 across and 450 down in page units, well beyond the node's edge at 300.
    const QColor outside = page.pixelColor(page.width() * 3 / 4, page.height() * 3 / 4);
    EXPECT_GT(outside.blue(), 200) << "white page: " << outside.name().toStdString();
    // Blue alone would also fit the stored picture; red being high as well rules that out and
    // leaves the white page.
    EXPECT_GT(outside.red(), 200) << outside.name().toStdString();
}
