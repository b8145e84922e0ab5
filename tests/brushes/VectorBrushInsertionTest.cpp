/*
 * Runs vector brush strokes through an editor model and checks the node that results. Samples and
 * brush settings are turned into a centre line, the engine builds the geometry, the brush keys are
 * laid over its reply, and the node is added to the chosen page as one undoable step. A wrapped
 * engine counts the requests, which shows when an insertion stops before asking. Spray strokes can
 * also carry a stencil, taken from shapes, that ends up in the node as its clip.
 */
#include "brushes/VectorBrushInsertion.h"

#include "ForwardingEngine.h"
#include "brushes/SprayStencil.h"
#include "brushes/VectorBrush.h"
#include "brushes/VectorBrushService.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Layers with orders 1, 5 and none on the page; a rectangle to spray into.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 50, "height": 40, "order": 1},
  "b": {"kind": "rect", "page": "p1", "x": 300, "y": 100, "width": 50, "height": 40, "order": 5},
  "c": {"kind": "ellipse", "page": "p1", "x": 400, "y": 100, "width": 50, "height": 40, "order": "9"},
  "p2": {"kind": "page", "width": 800, "height": 600, "order": 1}
})";

BrushSample sampleAt(double x, double y, double pressure = 1)
{
    BrushSample s;
    s.point = {x, y};
    s.pressure = pressure;
    return s;
}

// Twelve samples 10 apart in x, with y going 0, 4, 8 over and over and pressure rising from 0.4 to
// 0.95, so the profile varies along the stroke.
QList<BrushSample> stroke(QPointF from = {20, 300})
{
    QList<BrushSample> samples;
    for (int i = 0; i < 12; ++i)
        samples.append(sampleAt(from.x() + i * 10, from.y() + (i % 3) * 4, 0.4 + 0.05 * i));
    return samples;
}

// Counts the calls, and answers "build" with stroke keys of its own as well, which the
// brush keys must overwrite.
class StyledBuilds final : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    bool styled = false;
    // The request is forwarded first, so counting and geometry stay as they are; only the reply to
    // a build is altered, and only while styled is on.
    QJsonObject request(Request request, const QJsonObject& body) override
    {
        QJsonObject reply = ForwardingEngine::request(request, body);
        if (styled && body.value(u"operation"_s) == u"build"_s) {
            reply.insert(u"strokeWidth"_s, 99);
            reply.insert(u"opacity"_s, 0.1);
            reply.insert(u"brushPreset"_s, u"engine"_s);
        }
        return reply;
    }
};

struct Fixture {
    EditorModel model{documentFile(kDocument)};
    // Wraps the engine of the model above, so it must be declared after it.
    StyledBuilds& engine = brevant_test::wrapEngine<StyledBuilds>(model.session());

    Fixture() { model.choosePage(u"p1"_s, false); }
    int vectorCalls() const { return engine.calls.value(u"vector"_s); }
    // The ids the document holds beyond the fixture's own.
    QStringList added() const
    {
        QStringList ids;
        for (auto it = model.document().begin(); it != model.document().end(); ++it)
            if (!QStringList{u"p1"_s, u"p2"_s, u"a"_s, u"b"_s, u"c"_s}.contains(it.key()))
                ids.append(it.key());
        return ids;
    }
};

} // namespace

TEST(VectorBrushInsertion, ReadOnlyModelsAndEmptyStrokesAskTheEngineNothing)
{
    Fixture empty;
    insertBrush(empty.model, {}, BrushSettings::studioInk(), std::nullopt);
    EXPECT_EQ(empty.vectorCalls(), 0);
    EXPECT_TRUE(empty.added().isEmpty());

    Fixture viewer;
    auto link = std::make_shared<FakeConnection>();
    link->currentRole = u"viewer"_s;
    viewer.model.setLive(link);
    // Taken after the link is set, so requests made by going live do not count against the
    // insertion.
    const int before = viewer.engine.total();
    insertBrush(viewer.model, stroke(), BrushSettings::studioInk(), std::nullopt);
    EXPECT_EQ(viewer.vectorCalls(), 0);
    EXPECT_EQ(viewer.engine.total(), before);
    EXPECT_TRUE(viewer.added().isEmpty());
    // A viewer's stroke is dropped silently, without an error.
    EXPECT_FALSE(viewer.model.errorMessage());
}

TEST(VectorBrushInsertion, AStrokeIsOneUndoableNodeAboveThePageWithTheBrushKeys)
{
    Fixture f;
    f.model.select(u"a"_s);
    BrushSettings brush = BrushSettings::studioInk();
    brush.color = u"#112233"_s;
    brush.size = 9;
    const QList<BrushSample> samples = stroke();
    // Asked directly and before styled is turned on, so this is the unaltered geometry to compare
    // the inserted node with.
    const QJsonObject engine = f.model.session().vector(QJsonObject{
        {u"operation"_s, u"build"_s}, {u"parts"_s, VectorSubpath::json({VectorBrush::centerline(samples, brush)})}});
    const QJsonObject keys = VectorBrush::properties(samples, brush);
    ASSERT_EQ(keys.size(), 20);

    f.engine.styled = true;
    insertBrush(f.model, samples, brush, std::nullopt);
    ASSERT_EQ(f.added().size(), 1);
    const QString id = f.added().front();
    EXPECT_EQ(id, id.toUpper());
    const QJsonObject node = f.model.document().value(id).toObject();
    // The engine's geometry, overlaid by every brush key (the engine's own stroke keys lose).
    for (const QString& key :
         {u"kind"_s, u"path"_s, u"x"_s, u"y"_s, u"width"_s, u"height"_s, u"pathWidth"_s, u"pathHeight"_s})
        EXPECT_EQ(node.value(key), engine.value(key)) << key.toStdString();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        EXPECT_EQ(node.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(node.value(u"page"_s), u"p1"_s);
    // Orders 1, 5 and a text "9" that counts 0.
    EXPECT_EQ(node.value(u"order"_s).toDouble(), 6);
    EXPECT_FALSE(node.contains(u"brushClip"_s));
    EXPECT_EQ(f.model.selectionIDs(), IdSet{id});
    EXPECT_FALSE(VectorBrush::parts(node).isEmpty());

    EXPECT_EQ(f.model.undoLabel(), u"Paint vector stroke"_s);
    f.model.undo();
    EXPECT_TRUE(f.added().isEmpty());
    // Nothing is left to undo: the geometry and the brush keys came as a single step, and choosing
    // the page and selecting a shape recorded none.
    EXPECT_FALSE(f.model.canUndo());
}

TEST(VectorBrushInsertion, AStrokeOnAnEmptyPageHasOrderOne)
{
    Fixture f;
    f.model.choosePage(u"p2"_s, false);
    insertBrush(f.model, stroke(), BrushSettings::studioInk(), std::nullopt);
    ASSERT_EQ(f.added().size(), 1);
    const QJsonObject node = f.model.document().value(f.added().front()).toObject();
    EXPECT_EQ(node.value(u"page"_s), u"p2"_s);
    // The three shapes sit on p1 and do not count here: with no order on p2 the highest is 0, and
    // 0 + 1 = 1.
    EXPECT_EQ(node.value(u"order"_s).toDouble(), 1);
}

TEST(VectorBrushInsertion, AnEngineRefusalBecomesTheErrorMessageAndAddsNothing)
{
    Fixture f;
    f.model.select(u"a"_s);
    // Beyond the engine's coordinate limit.
    insertBrush(f.model, {sampleAt(500000, 10), sampleAt(500020, 10)}, BrushSettings::studioInk(), std::nullopt);
    EXPECT_EQ(f.model.errorMessage(), u"Invalid path coordinates."_s);
    EXPECT_TRUE(f.added().isEmpty());
    EXPECT_FALSE(f.model.canUndo());
    // The refused stroke leaves the earlier selection in place; a successful ink stroke would have
    // moved it to the new node.
    EXPECT_EQ(f.model.selectionIDs(), IdSet{u"a"_s});
}

TEST(VectorBrushInsertion, ASprayStrokeKeepsTheSelectionAndStoresTheEngineEntries)
{
    Fixture f;
    f.model.select(u"a"_s);
    VectorBrushes& service = vectorBrushService();
    const QJsonArray shapes{f.model.document().value(u"a"_s)};
    // The engine's own answer is fetched first as the reference; the service has to hand on these
    // entries unchanged.
    const QJsonArray answered =
        f.model.session().vector(VectorRequest::sprayStencil(shapes)).value(u"paths"_s).toArray();
    ASSERT_EQ(answered.size(), 1);
    const std::optional<BrushStencil> stencil = service.sprayStencil(f.model, shapes);
    ASSERT_TRUE(stencil);
    EXPECT_EQ(stencil->paths, answered);
    EXPECT_EQ(stencil->outline.boundingRect(), QRectF(100, 100, 50, 40));

    BrushSettings spray = BrushSettings::studioInk();
    spray.medium = u"spray"_s;
    // Samples run from x = 90 to 200 and y = 120 to 128, so the stroke starts left of the
    // rectangle, crosses it and leaves on the right.
    service.insertStroke(f.model, stroke({90, 120}), spray, stencil);
    ASSERT_EQ(f.added().size(), 1);
    const QJsonObject node = f.model.document().value(f.added().front()).toObject();
    const QJsonObject clip = QJsonDocument::fromJson(node.value(u"brushClip"_s).toString().toUtf8()).object();
    EXPECT_EQ(clip.value(u"paths"_s).toArray(), answered);
    // The clip holds page coordinates together with the node's position at insertion. Reading it
    // back subtracts that offset, so a wrong x or y would shift the clip against the stroke.
    EXPECT_EQ(clip.value(u"x"_s), node.value(u"x"_s));
    EXPECT_EQ(clip.value(u"y"_s), node.value(u"y"_s));
    // Unlike an ink stroke, which selects its node: the rectangle stays selected and can be
    // sprayed into again.
    EXPECT_EQ(f.model.selectionIDs(), IdSet{u"a"_s});
    // The stored clip confines the drawn stroke to the rectangle.
    const std::optional<QPainterPath> local = SprayStencil::localPath(node);
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->isEmpty());
}

TEST(VectorBrushInsertion, TheServiceGivesNoStencilWithoutPathsAndThrowsRefusals)
{
    Fixture f;
    VectorBrushes& service = vectorBrushService();
    EXPECT_FALSE(service.sprayStencil(f.model, {}));
    // This text shape yields no outline entries, which gives the same answer as no shapes at all.
    EXPECT_FALSE(service.sprayStencil(f.model, {QJsonObject{{u"kind"_s, u"text"_s}}}));
    // An outline beyond what the path reader takes is refused, not kept to be lost later.
    EXPECT_THROW(
        service.sprayStencil(f.model,
                             {QJsonObject{{u"kind"_s, u"rect"_s}, {u"x"_s, 1e9}, {u"width"_s, 10}, {u"height"_s, 10}}}),
        BrevantError);
}

TEST(VectorBrushInsertion, TheServiceProfileIsFlatAndItsOutlineIsThePreview)
{
    VectorBrushes& service = vectorBrushService();
    const QList<BrushSample> samples = stroke();
    const QList<double> flat = service.profile(samples);
    const VectorBrush::Profile pairs = VectorBrush::profile(samples);
    // The service flattens pairs of share and pressure into one list, so entry i sits at 2i and 2i
    // + 1; three pairs would give six numbers.
    ASSERT_EQ(flat.size(), pairs.size() * 2);
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(flat[2 * i], pairs[i][0]);
        EXPECT_EQ(flat[2 * i + 1], pairs[i][1]);
    }
    const BrushSettings brush = BrushSettings::studioInk();
    const QPainterPath centre = VectorSubpath::path({service.centerline(samples, brush)});
    // Both sides get the same centre, brush and pressures, so the two outlines have to match
    // exactly, not just closely.
    EXPECT_EQ(service.outline(centre, brush, flat), VectorBrush::render(centre, brush, pairs, 0));
}
