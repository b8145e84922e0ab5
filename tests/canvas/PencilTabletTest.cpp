/*
 * Feeds synthetic tablet and mouse events to a vector canvas and checks the stroke node that ends
 * up in the document. The helpers build pen and airbrush events at page points, deliver them
 * straight to the view and report whether the canvas took them. The tests then parse the JSON text
 * stored on the node, or measure its rendered outline, to see what became of pressure, tilt, wheel
 * and time. Brush strokes depend on a globally registered service, so a test installs it before
 * creating its canvas.
 */
#include "VectorCanvasSupport.h"
#include "brushes/VectorBrush.h"
#include "brushes/VectorBrushService.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointingDevice>
#include <QTabletEvent>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The brush engine's strokes for one test; the other canvas tests draw without them.
struct RealBrushes {
    RealBrushes() { EditorServices::setVectorBrushes(&vectorBrushService()); }
    // Clears the global service instead of restoring an earlier one, so two of these must not
    // overlap. Declared ahead of the canvas, it is destroyed after it, and the canvas never
    // outlives the service.
    ~RealBrushes() { EditorServices::setVectorBrushes(nullptr); }
};

const QPointingDevice& pen()
{
    // Static because an event keeps only a pointer to its device. The capabilities leave out
    // tangential pressure, which is what the check for an absent wheel value relies on.
    static const QPointingDevice device(
        u"Test pen"_s, 7001, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure | QInputDevice::Capability::XTilt
            | QInputDevice::Capability::YTilt | QInputDevice::Capability::Rotation,
        1, 2);
    return device;
}

// An airbrush pen, whose finger wheel sends tangential pressure.
const QPointingDevice& airbrush()
{
    static const QPointingDevice device(u"Test airbrush"_s, 7002, QInputDevice::DeviceType::Airbrush,
                                        QPointingDevice::PointerType::Pen,
                                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
                                            | QInputDevice::Capability::TangentialPressure,
                                        1, 2);
    return device;
}

// Sends a pen event at a page point; true when the canvas accepted it.
bool send(VectorCanvas& canvas, QEvent::Type type, QPointF page, double pressure, QPointF tilt, quint64 time,
          const QPointingDevice& device = pen(), float wheel = 0)
{
    const QPointF at = canvas.at(page);
    // A move is caused by no button, while a release names the left button but no longer counts it
    // among those held.
    const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
    QTabletEvent event(type, &device, at, canvas.view.mapToGlobal(at), pressure, float(tilt.x()), float(tilt.y()),
                       wheel, 15, 0, Qt::NoModifier, button, buttons);
    event.setTimestamp(time);
    // Qt events start out accepted, so without this an event the canvas ignored would still be
    // reported as taken.
    event.setAccepted(false);
    QApplication::sendEvent(&canvas.view, &event);
    return event.isAccepted();
}

// A pen stroke along y = 300 from x = 100 to 300, its pressure falling from 1 to 0.1.
bool penStroke(VectorCanvas& canvas)
{
    bool accepted = send(canvas, QEvent::TabletPress, {100, 300}, 1, {30, -20}, 1000);
    // Calling send before testing accepted keeps the short circuit from skipping events: the whole
    // stroke is delivered even after a refusal, and one refusal still makes the result false.
    for (int i = 1; i <= 20; ++i)
        accepted = send(canvas, QEvent::TabletMove, {100.0 + 10 * i, 300}, 1 - 0.045 * i, {30, -20}, 1000 + 10 * i)
                   && accepted;
    return send(canvas, QEvent::TabletRelease, {300, 300}, 0, {30, -20}, 1300) && accepted;
}

// The samples are stored as a string of JSON, not as a nested array. A missing or malformed string
// gives an empty array, so callers check the size before indexing.
QJsonArray samplesOf(const QJsonObject& node)
{
    return QJsonDocument::fromJson(node.value(u"brushSamples"_s).toString().toUtf8()).array();
}

// The outline's height across a thin strip at a page x.
double thicknessAt(const QJsonObject& node, double pageX)
{
    const QPainterPath outline = VectorBrush::outline(node);
    QPainterPath strip;
    // The outline is relative to the node's x, so the page position is shifted first. With a node
    // at x = 100, page x 130 gives a strip from 29.5 to 30.5. Where the outline misses the strip
    // the height is 0.
    strip.addRect(pageX - node.value(u"x"_s).toDouble() - 0.5, -1e4, 1, 2e4);
    return outline.intersected(strip).boundingRect().height();
}

} // namespace

TEST(PencilTablet, PenPressureAndTiltReachTheStrokeNode)
{
    RealBrushes brushes;
    VectorCanvas canvas(EditorTool::pencil);
    ASSERT_TRUE(penStroke(canvas));
    const std::optional<QJsonObject> node = canvas.added();
    ASSERT_TRUE(node);
    EXPECT_EQ(canvas.model.undoLabel(), u"Paint vector stroke"_s);
    const QJsonArray samples = samplesOf(*node);
    // One sample for the press and one for each of the 20 moves; the release adds none, so the
    // last pressure is 1 - 0.045 * 20 = 0.1 and not the release's 0.
    ASSERT_EQ(samples.size(), 21);
    const QJsonObject first = samples.first().toObject();
    const QJsonObject last = samples.last().toObject();
    EXPECT_DOUBLE_EQ(first.value(u"pressure"_s).toDouble(), 1);
    EXPECT_NEAR(last.value(u"pressure"_s).toDouble(), 0.1, 1e-6);
    EXPECT_DOUBLE_EQ(first.value(u"tiltX"_s).toDouble(), 30);
    EXPECT_DOUBLE_EQ(first.value(u"tiltY"_s).toDouble(), -20);
    EXPECT_DOUBLE_EQ(first.value(u"rotation"_s).toDouble(), 15);
    // Event timestamps are in milliseconds and stored times in seconds: 1000 becomes 1, and the
    // last move at 1200 becomes 1.2.
    EXPECT_DOUBLE_EQ(first.value(u"time"_s).toDouble(), 1);
    EXPECT_DOUBLE_EQ(last.value(u"time"_s).toDouble(), 1.2);
    // A pen without a wheel sends none.
    EXPECT_FALSE(first.contains(u"wheel"_s));
    // Narrower where the pressure fell.
    const double early = thicknessAt(*node, 130);
    // Pressure was about 0.87 at x = 130 and 0.19 at x = 280, which leaves ample room for the 0.6
    // limit below.
    const double late = thicknessAt(*node, 280);
    EXPECT_GT(early, 0);
    EXPECT_LT(late, 0.6 * early);
}

TEST(PencilTablet, AnAirbrushWheelIsMappedOntoZeroToOne)
{
    RealBrushes brushes;
    VectorCanvas canvas(EditorTool::pencil);
    ASSERT_TRUE(send(canvas, QEvent::TabletPress, {100, 300}, 0.5, {}, 10, airbrush(), -1));
    ASSERT_TRUE(send(canvas, QEvent::TabletMove, {120, 300}, 0.5, {}, 20, airbrush(), 0.5));
    ASSERT_TRUE(send(canvas, QEvent::TabletRelease, {120, 300}, 0, {}, 30, airbrush(), 0.5));
    const std::optional<QJsonObject> node = canvas.added();
    ASSERT_TRUE(node);
    const QJsonArray samples = samplesOf(*node);
    ASSERT_EQ(samples.size(), 2);
    EXPECT_DOUBLE_EQ(samples[0].toObject().value(u"wheel"_s).toDouble(), 0);
    // The wheel's range of -1 to 1 is stored as (wheel + 1) / 2, so -1 gives 0 and 0.5 gives 0.75.
    EXPECT_DOUBLE_EQ(samples[1].toObject().value(u"wheel"_s).toDouble(), 0.75);
}

TEST(PencilTablet, AMouseStrokeStoresFullPressure)
{
    RealBrushes brushes;
    VectorCanvas canvas(EditorTool::pencil);
    canvas.press({100, 300});
    for (int i = 1; i <= 5; ++i)
        canvas.move({100.0 + 20 * i, 300});
    canvas.release({200, 300});
    const std::optional<QJsonObject> node = canvas.added();
    ASSERT_TRUE(node);
    const QJsonArray samples = samplesOf(*node);
    // The press and five moves; the release at the last move's position adds no sample.
    ASSERT_EQ(samples.size(), 6);
    for (const QJsonValue& sample : samples) {
        EXPECT_EQ(sample.toObject().value(u"pressure"_s).toDouble(), 1);
        EXPECT_EQ(sample.toObject().value(u"tiltX"_s).toDouble(), 0);
    }
}

TEST(PencilTablet, OtherToolsAndReadOnlyDocumentsLeaveThePenToTheMouseEvents)
{
    RealBrushes brushes;
    {
        VectorCanvas canvas(EditorTool::pen);
        EXPECT_FALSE(send(canvas, QEvent::TabletPress, {100, 300}, 1, {}, 10));
        // A refused press must not have started a drag either.
        EXPECT_FALSE(canvas.session().moving);
    }
    {
        VectorCanvas canvas(EditorTool::pencil);
        auto viewer = std::make_shared<FakeConnection>();
        viewer->currentRole = u"viewer"_s;
        canvas.model.setLive(viewer);
        EXPECT_FALSE(send(canvas, QEvent::TabletPress, {100, 300}, 1, {}, 10));
        // The mouse press Qt then makes records nothing either.
        canvas.press({100, 300});
        canvas.move({150, 300});
        // Looked at before the release, while a stroke in progress would still show in the
        // session.
        EXPECT_TRUE(canvas.session().freehand.isEmpty());
        EXPECT_FALSE(canvas.session().brushColor());
        canvas.release({150, 300});
        EXPECT_FALSE(canvas.added());
    }
    {
        // Hovering pens stay with the mouse events.
        VectorCanvas canvas(EditorTool::pencil);
        // The helper reports the left button as held during moves, so what marks this pen as
        // hovering is its zero pressure and the lack of a press before it.
        EXPECT_FALSE(send(canvas, QEvent::TabletMove, {100, 300}, 0, {}, 10));
        EXPECT_FALSE(send(canvas, QEvent::TabletRelease, {100, 300}, 0, {}, 11));
        EXPECT_FALSE(canvas.added());
    }
}

TEST(PencilTablet, ASprayStrokeIsConfinedToTheSelectedShapesOnThePage)
{
    RealBrushes brushes;
    VectorCanvas canvas(EditorTool::pencil);
    BrushSettings spray = BrushSettings::studioInk();
    spray.medium = u"spray"_s;
    canvas.model.setBrush(spray);
    canvas.model.select(IdSet{u"a"_s, u"c"_s});
    // Starts 20 units left of the selected shapes' bounds, which span x 600 to 750 and y 400 to
    // 540, and then moves inside them.
    canvas.press({580, 520});
    canvas.move({640, 520});
    ASSERT_TRUE(canvas.session().stencil);
    EXPECT_EQ(canvas.session().stencil->paths.size(), 2);
    EXPECT_EQ(canvas.session().clipOutline()->boundingRect(), QRectF(600, 400, 150, 140));
    canvas.release({640, 520});
    // Painting through the selection must leave it as it was.
    EXPECT_EQ(canvas.model.selectionIDs(), (IdSet{u"a"_s, u"c"_s}));
    std::optional<QJsonObject> stroke;
    // Finds the stroke by its clip property, which is again JSON held in a string and should carry
    // one path per selected shape.
    for (auto it = canvas.model.document().begin(); it != canvas.model.document().end(); ++it)
        if (it.value().toObject().contains(u"brushClip"_s))
            stroke = it.value().toObject();
    ASSERT_TRUE(stroke);
    const QJsonObject clip = QJsonDocument::fromJson(stroke->value(u"brushClip"_s).toString().toUtf8()).object();
    EXPECT_EQ(clip.value(u"paths"_s).toArray().size(), 2);
}
