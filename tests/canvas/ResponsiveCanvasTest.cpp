// The canvas's live responsive re-layout: a page resized by its handle is drawn laid out
// for its new size before the resize is committed, and keeps that layout afterwards;
// the tiles of other re-laid-out pages draw again once per change; nothing of it runs
// while the document is not responsive.
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "core/NodeAccess.h"
#include "model/ModelFixtures.h"

#include <QJsonObject>
#include <gtest/gtest.h>

#include <mutex>

using namespace brevant;
using namespace brevant::test;

namespace {

// Plain pictures, keeping for each page how many frames it had and the last table drawn.
struct Recorder {
    // Guards both tables: the composer writes them as frames are drawn, while the tests read them
    // through `count` and `document`. Those return copies, so a result stays unchanged when
    // another frame comes in.
    std::mutex mutex;
    QHash<QString, int> frames;
    QHash<QString, QJsonObject> documents;

    // The returned function keeps a pointer to this recorder, so the recorder has to outlive the
    // view that draws with it.
    InteractionRenderer::Composer composer()
    {
        return [this](const InteractionFrame& frame) -> std::optional<QImage> {
            {
                std::lock_guard lock(mutex);
                ++frames[frame.pageID];
                documents[frame.pageID] = frame.document;
            }
            // The picture's content does not matter, as the tests judge the recorded document. The
            // lock is already released here and covers only the bookkeeping.
            QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
    }
    // A page that was not drawn counts as 0.
    int count(const QString& page)
    {
        std::lock_guard lock(mutex);
        return frames.value(page);
    }
    QJsonObject document(const QString& page)
    {
        std::lock_guard lock(mutex);
        return documents.value(page);
    }
};

// Child i of a row of three sharing a page's width, with padding and gap 10.
QRectF rowChild(double pageWidth, int i)
{
    // The 40 is two paddings and two gaps of 10. A page 420 wide leaves 380, so each child is
    // 126.67 wide and they start at 10, 146.67 and 283.33; at 200 each is 53.33 wide.
    const double width = (pageWidth - 40) / 3;
    return QRectF(10 + i * (width + 10), 10, width, 40);
}

// Pages "p0" (300 × 100, current), "p1" and "p2" (each 200 × 100), each holding a row
// of three rectangles "<page>-0" … laid out as the engine lays them; `project` is
// inserted when not undefined.
QJsonObject rowTable(const QJsonValue& project)
{
    QJsonObject table;
    if (!project.isUndefined())
        table.insert(QStringLiteral("project"), project);
    int order = 0;
    for (const auto& [page, width] : {std::pair{"p0", 300.0}, std::pair{"p1", 200.0}, std::pair{"p2", 200.0}}) {
        const QString id = QString::fromLatin1(page);
        QJsonObject node = json(R"({"kind": "page", "height": 100, "rdLayout": "row", "rdPadding": 10, "rdGap": 10})");
        node.insert(QStringLiteral("width"), width);
        node.insert(QStringLiteral("order"), order++);
        node.insert(QStringLiteral("name"), id);
        table.insert(id, node);
        for (int i = 0; i < 3; ++i) {
            // The stored boxes already match the row's layout at the stored width. A box that
            // differs later therefore comes from a changed page width, not from a first layout.
            const QRectF box = rowChild(width, i);
            QJsonObject layer = json(R"({"kind": "rect", "rdWidth": "fill", "fill": "#3366CC"})");
            layer.insert(QStringLiteral("page"), id);
            layer.insert(QStringLiteral("order"), i + 1);
            layer.insert(QStringLiteral("x"), box.x());
            layer.insert(QStringLiteral("y"), box.y());
            layer.insert(QStringLiteral("width"), box.width());
            layer.insert(QStringLiteral("height"), box.height());
            table.insert(QStringLiteral("%1-%2").arg(id).arg(i), layer);
        }
    }
    return table;
}

// A missing node or number reads as 0, so a layer absent from the drawn document gives an empty
// box and fails against any real one.
QRectF boxOf(const QJsonObject& document, const QString& id)
{
    const QJsonObject node = document.value(id).toObject();
    return QRectF(number(node, QLatin1StringView("x"), 0), number(node, QLatin1StringView("y"), 0),
                  number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0));
}

// The widths are thirds and pass through different sums in the engine and in `rowChild`, hence the
// small tolerance.
void expectNear(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

// Two recorders keep the current page's pictures apart from those of the pasteboard tiles. The
// order of the members matters: the view uses both recorders and the model, so it is declared last
// and destroyed first.
struct Board {
    Recorder current;
    Recorder tiles;
    EditorModel model;
    CanvasView view{current.composer(), tiles.composer()};

    explicit Board(const QJsonObject& table) : model(documentFile(table))
    {
        view.resize(1000, 400);
        // With snapping on, a dragged edge could jump to a neighbour and miss the exact 420 the
        // test expects.
        model.setSnapToObjects(false);
        model.choosePage(QStringLiteral("p0"), false);
        view.setModel(&model);
        view.synchronise();
        frame();
        // The rectangle has the size of the view, which gives zoom 1, so a drag of 120 view points
        // is 120 page units. It also leaves room around the current page for its neighbours.
        view.fitCanvasRect(QRectF(-200, -50, 1000, 400), 0);
        frame();
    }
    // Draws one frame and returns when all is at rest. Navigation must end first, since the
    // viewport would otherwise still move. Then the frame is asked for and presented, and the wait
    // goes on until neither a tile nor the current page is drawing or has a picture queued.
    // Reading a recorder without this could show an earlier frame.
    void frame()
    {
        spinUntil([&] { return !view.navigating(); });
        QCoreApplication::processEvents();
        view.scheduleFrame();
        view.presentViewport();
        spinUntil([&] {
            for (const QString& key : view.pasteboard().keys()) {
                const PasteboardLayers::Tile* tile = view.pasteboard().find(key);
                // A tile without a renderer has nothing to wait for.
                if (tile->gpu && (tile->gpu->busy() || tile->gpu->hasPending()))
                    return false;
            }
            return !view.interaction().busy() && !view.interaction().hasPending();
        });
    }
};

const QJsonObject kResponsive = json(R"({"kind": "project", "responsiveEnabled": true})");

} // namespace

TEST(ResponsiveCanvas, AResizedPageIsDrawnLaidOutBeforeTheCommitAndKeepsItAfter)
{
    struct Case {
        const char* name;
        QJsonValue project;
        double edge; // page x of the dragged edge handle
        double dx; // view points dragged
    };
    // Each drag ends at a width of 420: the right edge goes from 300 to 420, the left one from 0
    // to -120. The left edge also moves the page's origin. The last two cases, a flag that is off
    // and a missing project node, must both leave the row as stored.
    const Case cases[] = {
        {"responsive, right edge", kResponsive, 300, 120},
        {"responsive, left edge", kResponsive, 0, -120},
        {"responsive flag off", json(R"({"kind": "project", "responsiveEnabled": false})"), 300, 120},
        {"no project node", QJsonValue(QJsonValue::Undefined), 0, -120},
    };
    for (const Case& c : cases) {
        const bool responsive = c.project.isObject() && c.project.toObject().value(u"responsiveEnabled").toBool();
        Board board(rowTable(c.project));
        // A copy from before the drag, used both to show that nothing was committed and as the
        // expected layout when the document is not responsive.
        const QJsonObject stored = board.model.document();
        board.model.setSelectedPageID(QStringLiteral("p0"));
        board.frame();
        ASSERT_TRUE(canResizeArtboard(board.model)) << c.name;
        ASSERT_DOUBLE_EQ(board.view.zoom(), 1) << c.name;
        // Half way down the edge, as the page is 100 high. The point is given in view coordinates,
        // which match page units at zoom 1.
        const QPointF handle = board.view.origin() + QPointF(c.edge, 50);
        board.view.pointerDown(handle, {}, 1);
        // Makes sure the press took hold of a resize handle; a drag that moves the page would also
        // set `pageDrag`.
        ASSERT_TRUE(board.view.pageDrag() && board.view.pageDrag()->handle) << c.name;
        board.view.pointerDragged(handle + QPointF(c.dx, 0), {});
        board.frame();
        ASSERT_EQ(board.view.pageDrag()->resized->width(), 420) << c.name;

        // During the drag: nothing is committed, and the current page's latest picture
        // shows the row laid out for 420 units while responsive, as stored otherwise.
        EXPECT_EQ(board.model.document(), stored) << c.name;
        const QJsonObject drawn = board.current.document(QStringLiteral("p0"));
        std::vector<QRectF> during;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("p0-%1").arg(i);
            const QRectF box = boxOf(drawn, id);
            expectNear(box, responsive ? rowChild(420, i) : boxOf(stored, id), c.name);
            // Kept with the page's origin added. A left-edge drag shifts the origin, so boxes
            // relative to the page could agree while the layers jump on screen.
            during.push_back(box.translated(board.view.pageOrigin()));
        }
        EXPECT_EQ(board.view.pasteboard().responsive().pages().contains(QStringLiteral("p0")), responsive) << c.name;
        const OverlayLayer* caption = board.view.overlay().find(QStringLiteral("format"));
        ASSERT_TRUE(caption) << c.name;
        // The caption follows the drawn page: the new width while the re-layout runs, the stored
        // 300 otherwise, even though the drag has reached 420.
        EXPECT_TRUE(caption->text().startsWith(responsive ? QStringLiteral("420 × 100") : QStringLiteral("300 × 100")))
            << c.name << ": " << caption->text().toStdString();
        if (!responsive) {
            EXPECT_EQ(board.view.pasteboard().responsive().serial(), 0) << c.name << ": the engine was never asked";
        }

        // After the release: the committed page shows each layer where the drag showed it.
        board.view.pointerUp(handle + QPointF(c.dx, 0), {});
        board.frame();
        EXPECT_EQ(board.model.undoLabel(), QStringLiteral("Resize artboard")) << c.name;
        // The temporary layout has to be gone once the resize is committed, or it would go on
        // covering the stored values.
        EXPECT_TRUE(board.view.pasteboard().responsive().changes().isEmpty()) << c.name;
        EXPECT_TRUE(board.view.pasteboard().responsive().pages().isEmpty()) << c.name;
        const QJsonObject committed = board.current.document(QStringLiteral("p0"));
        EXPECT_EQ(number(committed.value(u"p0").toObject(), QLatin1StringView("width"), 0), 420) << c.name;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("p0-%1").arg(i);
            // Compares the model with the picture, so the new layout must have been written to the
            // document and not only drawn.
            expectNear(boxOf(board.model.document(), id), boxOf(committed, id), c.name);
            // Compares positions on the view before and after the release: no layer may jump at
            // the commit, whichever edge was dragged.
            expectNear(boxOf(committed, id).translated(board.view.pageOrigin()), during[i],
                       std::string(c.name) + ", " + id.toStdString());
        }
    }
}

TEST(ResponsiveCanvas, TilesOfReLaidOutPagesDrawAgainOncePerChange)
{
    for (const bool responsive : {true, false}) {
        const std::string name = responsive ? "responsive" : "not responsive";
        Board board(rowTable(responsive ? QJsonValue(kResponsive) : QJsonValue(QJsonValue::Undefined)));
        const QString p1 = QStringLiteral("p1"), p2 = QStringLiteral("p2");
        ASSERT_TRUE(board.view.pasteboard().find(p1) && board.view.pasteboard().find(p2)) << name;
        // Setting up the board has already drawn the tiles, so the checks count from here and not
        // from 0.
        const int p1Before = board.tiles.count(p1), p2Before = board.tiles.count(p2);

        // Another page's width scrubbed: its tile shows its row at that width.
        NodeValues values;
        values.insert(p1, json(R"({"width": 260})"));
        // A preview value leaves the document as it is, as while a field is being scrubbed.
        board.model.setPreviewValues(values);
        board.frame();
        // The second frame brings no change. If a tile were drawn on every frame while the preview
        // lasts, the count would rise by 2 and not by 1.
        board.frame();
        EXPECT_EQ(board.tiles.count(p1), p1Before + (responsive ? 1 : 0)) << name;
        EXPECT_EQ(board.tiles.count(p2), p2Before) << name << ": a page the re-layout does not reach";
        const QJsonObject drawn = board.tiles.document(p1);
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("p1-%1").arg(i);
            // At 260 each child is 73.33 wide. Without the responsive flag the tile was not drawn
            // again, so the recorder still holds the row at 200.
            expectNear(boxOf(drawn, id), rowChild(responsive ? 260 : 200, i), name);
        }

        // The scrub ends: the tile draws its stored row once more, then rests.
        board.model.setPreviewValues({});
        board.frame();
        board.frame();
        // Two in total: one picture for the preview and one for its end. The second is needed
        // because the tile would otherwise keep showing the row at 260.
        EXPECT_EQ(board.tiles.count(p1), p1Before + (responsive ? 2 : 0)) << name;
        EXPECT_EQ(board.tiles.count(p2), p2Before) << name;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("p1-%1").arg(i);
            // Both variants end with the stored layout: one because its tile was drawn again, the
            // other because it was left alone.
            expectNear(boxOf(board.tiles.document(p1), id), rowChild(200, i), name);
        }
    }
}
