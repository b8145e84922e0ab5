// The layers panel's operations on the session: the rows top first, numbering new paint
// layers, the drag reordering's move rule and refusals, choosing the active layer, the layer
// limit and the refusals while saving.
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The names go in from the bottom of the stack up, so the last name ends up as the top row of the
// panel.
RastrelGPU layered(const QStringList& names)
{
    RastrelGPU gpu(300, 300);
    for (const QString& name : names)
        gpu.addLayer(name);
    return gpu;
}

QStringList names(const RastrelGPU& gpu)
{
    QStringList out;
    for (const PixelLayer& layer : gpu.layers())
        out.append(layer.name);
    return out;
}

// Session signals can arrive through the event loop. Each pass handles pending events for about 2
// ms, and five passes leave room for an event that posts another one.
void turn()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

} // namespace

TEST(LayerOps, NewPaintLayersAreNumberedPastEveryNameInAnyCase)
{
    // Each case opens its own session and adds twice, so the second add has to take account of the
    // name the first one made.
    struct Case {
        const char* name;
        QStringList layers;
        QStringList added; // two adds
    };
    // Numbering takes the lowest free number and compares names without regard to case. A bare
    // "Paint layer" counts as number 1, so the next one is 2. With 1 and 3 taken, the first add
    // fills the gap with 2 and the second steps over 3 to 4.
    const Case cases[] = {
        {"opened from a picture", {u"Original image"_s, u"Paint layer"_s}, {u"Paint Layer 2"_s, u"Paint Layer 3"_s}},
        {"no paint layer", {u"Ink"_s}, {u"Paint Layer 1"_s, u"Paint Layer 2"_s}},
        {"no layers", {}, {u"Paint Layer 1"_s, u"Paint Layer 2"_s}},
        {"capitals", {u"paint layer"_s, u"PAINT LAYER 2"_s}, {u"Paint Layer 3"_s, u"Paint Layer 4"_s}},
        {"a gap", {u"Paint Layer 1"_s, u"Paint Layer 3"_s}, {u"Paint Layer 2"_s, u"Paint Layer 4"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, layered(c.layers));
        for (const QString& expected : c.added) {
            session->addPaintLayer();
            // The last entry of layers() is the first displayed row, so this one layer is checked
            // from both ends of the order.
            const PixelLayer& top = session->gpu().layers().last();
            EXPECT_EQ(top.name, expected);
            EXPECT_EQ(session->gpu().activeID(), top.id);
            EXPECT_EQ(session->displayedLayerIDs().first(), top.id);
            EXPECT_EQ(top.role, u"paint"_s);
            EXPECT_TRUE(top.visible);
            EXPECT_FALSE(top.locked);
        }
        // Two adds make two revisions and two history entries, so each add is a change of its own.
        EXPECT_EQ(session->revision(), 2);
        EXPECT_EQ(session->gpu().history().size(), 2);
        // The session is drained while it and its model still exist. A failed ASSERT leaves the
        // whole test, so later cases do not run after it.
        ASSERT_TRUE(drain(*session));
    }
}

TEST(LayerOps, OneUndoRemovesTheAddedLayer)
{
    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, layered({u"Ink"_s}));
    // The active layer is noted before the add because undo has to bring back the selection as
    // well as the stack.
    const QString before = session->gpu().activeID();
    session->addPaintLayer();
    ASSERT_EQ(session->gpu().layers().size(), 2);
    model.undo();
    // The undo goes through the model, and its result is read after draining.
    ASSERT_TRUE(drain(*session));
    EXPECT_EQ(names(session->gpu()), QStringList{u"Ink"_s});
    EXPECT_EQ(session->gpu().activeID(), before);
    model.redo();
    ASSERT_TRUE(drain(*session));
    EXPECT_EQ(names(session->gpu()), QStringList({u"Ink"_s, u"Paint Layer 1"_s}));
}

TEST(LayerOps, TheTwoHundredFiftySeventhLayerIsRefused)
{
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(64, 64);
    // The loop makes 255 layers, one below the limit, so the first add below is the last that
    // fits.
    for (int i = 0; i < RastrelGPU::layerLimit - 1; ++i)
        gpu.addLayer(QStringLiteral("L%1").arg(i));
    const auto session = openSession(model, std::move(gpu));
    session->addPaintLayer();
    // The limit is written out as 256 here, so a changed layerLimit fails the test instead of
    // moving the expectation along with it.
    EXPECT_EQ(session->gpu().layers().size(), 256);
    EXPECT_EQ(session->message(), QString());
    // The accepted add has already raised the revision, so the baseline for the refused one is
    // taken after it.
    const qint64 revision = session->revision();
    session->addPaintLayer();
    EXPECT_EQ(session->gpu().layers().size(), 256);
    EXPECT_EQ(session->message(), u"The image already has 256 layers."_s);
    EXPECT_EQ(session->revision(), revision);
    ASSERT_TRUE(drain(*session));
}

TEST(LayerOps, RowsMoveAsAListViewMovesThem)
{
    struct Case {
        const char* name;
        QList<int> offsets;
        int destination;
        QStringList after; // rows, top first; empty: refused
    };
    // The rows start as C, B, A. The destination is a gap in that list before anything is taken
    // out, from 0 above the first row to 3 below the last. Moving rows 0 and 2 to gap 2 keeps B
    // above the gap and puts C and A after it, giving B, C, A. Row 1 dropped at gap 1 or 2 stays
    // where it is, which counts as a refusal.
    const Case cases[] = {
        {"top to the bottom", {0}, 3, {u"B"_s, u"A"_s, u"C"_s}},
        {"bottom to the top", {2}, 0, {u"A"_s, u"C"_s, u"B"_s}},
        {"onto itself", {1}, 1, {}},
        {"just below itself", {1}, 2, {}},
        {"two rows keep their order", {0, 2}, 2, {u"B"_s, u"C"_s, u"A"_s}},
        {"a destination past the end", {0}, 4, {}},
        {"an offset past the end", {3}, 0, {}},
        {"a negative offset", {-1}, 0, {}},
        {"no offsets", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, layered({u"A"_s, u"B"_s, u"C"_s}));
        RastrelGPU& gpu = session->gpu();
        // Ids are made by the session's document, so the expected rows are written as names and
        // translated here.
        QHash<QString, QString> idOf;
        for (const PixelLayer& layer : gpu.layers())
            idOf.insert(layer.name, layer.id);
        const QStringList shown = session->displayedLayerIDs();
        EXPECT_EQ(shown, QStringList({idOf[u"C"_s], idOf[u"B"_s], idOf[u"A"_s]}));
        const QString active = gpu.activeID();
        const bool moved = session->moveLayers(c.offsets, c.destination, shown);
        EXPECT_EQ(moved, !c.after.isEmpty());
        QStringList rows;
        for (const QString& id : session->displayedLayerIDs())
            rows.append(gpu.layer(id)->name);
        // A refused move must leave the rows exactly as they were, with no history entry and no
        // new revision.
        EXPECT_EQ(rows, c.after.isEmpty() ? QStringList({u"C"_s, u"B"_s, u"A"_s}) : c.after);
        EXPECT_EQ(gpu.history().size(), moved ? 1 : 0);
        EXPECT_EQ(session->revision(), moved ? 1 : 0);
        // The active layer is tracked by id, so it stays the same layer wherever its row goes.
        EXPECT_EQ(gpu.activeID(), active);
        if (moved) {
            // The undo is called straight on the document, and the one history entry must restore
            // the full order.
            gpu.undo(false);
            EXPECT_EQ(session->displayedLayerIDs(), shown);
        }
        ASSERT_TRUE(drain(*session));
    }
}

TEST(LayerOps, AMoveNeedsTheStackThePanelShowed)
{
    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, layered({u"A"_s, u"B"_s, u"C"_s}));
    QStringList shown = session->displayedLayerIDs();
    // Row 0 to gap 2 is a valid move for two rows and for three, so the missing third id is what
    // causes the refusal.
    EXPECT_FALSE(session->moveLayers({0}, 2, shown.mid(0, 2)));
    // The right ids in the wrong order are refused too. Offsets are positions, and in a different
    // order they would point at other layers.
    EXPECT_FALSE(session->moveLayers({0}, 3, {shown[1], shown[0], shown[2]}));
    EXPECT_EQ(session->displayedLayerIDs(), shown);

    EditorModel single(documentFile(sessionTable()));
    const auto one = openSession(single, layered({u"A"_s}));
    // A lone row has two gaps, 0 and 1, and both leave it in place.
    for (const int destination : {0, 1})
        EXPECT_FALSE(one->moveLayers({0}, destination, one->displayedLayerIDs()));
    EXPECT_TRUE(one->gpu().history().isEmpty());
}

TEST(LayerOps, ChoosingALayerAnnouncesItLaterAndOnlyWhenItHolds)
{
    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, layered({u"A"_s, u"B"_s, u"C"_s}));
    RastrelGPU& gpu = session->gpu();
    int announced = 0;
    QObject::connect(session.get(), &RastrelSession::activeLayerChanged, [&] { ++announced; });
    const QString a = gpu.layers()[0].id;
    const QString b = gpu.layers()[1].id;

    // Choosing the active layer again or an unknown id must not queue an announcement, so the
    // count is still 0 after the loop has run.
    session->selectLayer(gpu.activeID()); // already active
    session->selectLayer(u"nobody"_s);
    turn();
    EXPECT_EQ(announced, 0);

    session->selectLayer(a);
    EXPECT_EQ(gpu.activeID(), a);
    EXPECT_EQ(announced, 0); // not inside the call
    turn();
    EXPECT_EQ(announced, 1);
    // Undone before the announcement: nothing to announce.
    session->selectLayer(b);
    // The active layer is set back to the one last announced before the queued announcement runs.
    // That announcement must look at the state when it runs, not when it was queued.
    gpu.setActiveID(a);
    turn();
    EXPECT_EQ(announced, 1);
    // Choosing a layer is not an edit: it adds no history entry and leaves the revision at 0.
    EXPECT_TRUE(gpu.history().isEmpty());
    EXPECT_EQ(session->revision(), 0);
}

TEST(LayerOps, NothingChangesWhileSaving)
{
    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, layered({u"A"_s, u"B"_s}));
    RastrelGPU& gpu = session->gpu();
    session->setSaving(true);
    const QString active = gpu.activeID();
    session->selectLayer(gpu.layers()[0].id);
    session->addPaintLayer();
    // Row 0 to gap 2 would swap the two rows in an open session, so the refusal comes from the
    // saving flag.
    EXPECT_FALSE(session->moveLayers({0}, 2, session->displayedLayerIDs()));
    EXPECT_EQ(gpu.activeID(), active);
    EXPECT_EQ(gpu.layers().size(), 2);
    EXPECT_TRUE(gpu.history().isEmpty());
    EXPECT_EQ(session->revision(), 0);

    // Nor for a session that is not the model's.
    session->setSaving(false);
    // The saving flag is cleared first, so what stops the next two calls is that the model no
    // longer holds this session. The local pointer keeps the session alive.
    model.setPixelEditor(nullptr);
    session->addPaintLayer();
    EXPECT_FALSE(session->moveLayers({0}, 2, session->displayedLayerIDs()));
    EXPECT_EQ(gpu.layers().size(), 2);
}
