// The canvas hands the pointer, the pen and the keys to the raster session's layer while a
// session is open, and takes back the pan and zoom gestures the layer returns.
#include "VectorCanvasSupport.h"
#include "canvas/RasterCanvasLayer.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPointingDevice>
#include <QTabletEvent>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The record stays with the test while the canvas owns the layer, so it can be read at any time.
// The one `answer` is returned for press, drag and release alike, so a test sets it before sending
// the first event.
struct Calls {
    QList<QString> events;
    QList<RasterPointer> pointers;
    int loupeHidden = 0;
    QList<std::optional<QPointF>> brushes;
    RasterInput answer = RasterInput::taken;
    // Reaches from 100 to 400 on both axes: (200, 200) and (200, 250) lie on the layer, (50, 50)
    // and (600, 600) beside it.
    QRectF area{100, 100, 300, 300};
};

class FakeLayer : public RasterCanvasLayer {
public:
    explicit FakeLayer(Calls& calls) : m_calls(calls) { }
    void update(EditorModel*, QPointF, double) override { }
    void didPresent(const QJsonObject&, const QString&) override { }
    void paint(QPainter&) override { }
    bool acceptsInput(QPointF point) const override { return m_calls.area.contains(point); }
    RasterInput press(const RasterPointer& p) override { return note(u"press"_s, p); }
    RasterInput drag(const RasterPointer& p) override { return note(u"drag"_s, p); }
    RasterInput release(const RasterPointer& p) override { return note(u"release"_s, p); }
    // Answers with a brush over the area and with nothing beside it, so that a cursor seen on the
    // view can be traced to the layer.
    std::optional<CanvasCursor> cursor(QPointF point, bool) override
    {
        if (!m_calls.area.contains(point))
            return std::nullopt;
        return CanvasCursor::of(CanvasCursor::Kind::brush);
    }
    bool sampling() const override { return false; }
    void showBrush(std::optional<QPointF> point) override { m_calls.brushes.append(point); }
    void showLoupe(std::optional<QPointF>) override { }
    void hideLoupe() override { ++m_calls.loupeHidden; }
    // Notes every key it is offered, but claims B alone by returning true. The entry holds the
    // key's number, so a test can tell which key arrived.
    bool key(const QKeyEvent& event) override
    {
        m_calls.events.append(u"key "_s + QString::number(event.key()));
        return event.key() == Qt::Key_B;
    }
    bool keyRelease(const QKeyEvent&) override { return false; }
    void modifiers(Qt::KeyboardModifiers) override { }

private:
    // Both lists grow together here, so `pointers[i]` belongs to `events[i]` as long as no key
    // came in between: `key` adds to `events` alone.
    RasterInput note(const QString& name, const RasterPointer& pointer)
    {
        m_calls.events.append(name);
        m_calls.pointers.append(pointer);
        return m_calls.answer;
    }
    Calls& m_calls;
};

struct OpenSession : RasterSession {
    QString id() const override { return u"img"_s; }
    bool imageOnly() const override { return false; }
    void receivePainting(const QString&) override { }
    void stepHistory(bool) override { }
};

// A canvas with an open session, ready for input as soon as it is constructed.
struct RasterCanvas : VectorCanvas {
    Calls calls;
    RasterCanvas() : VectorCanvas(EditorTool::select)
    {
        // The factory goes in before the session is set, so a layer made on opening is already the
        // fake one.
        view.setRasterLayerFactory([this](CanvasView&) { return std::make_unique<FakeLayer>(calls); });
        model.setPixelEditorValue(std::make_shared<OpenSession>());
    }
    // `held` is the button state after the event: left for a press or a drag, none for a release.
    // A move names no changed button, and with nothing held it is a hover. The event is delivered
    // before the call returns, so its effects can be checked at once.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
};

// Static, so the device outlives the events that point to it. Its capabilities name pressure and
// both tilts, the values the pen test sends along.
const QPointingDevice& pen()
{
    static const QPointingDevice device(u"Layer pen"_s, 7101, QInputDevice::DeviceType::Stylus,
                                        QPointingDevice::PointerType::Pen,
                                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure
                                            | QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
                                        1, 2);
    return device;
}

} // namespace

TEST(RasterLayer, PressesOverTheLayerAndTheirGestureGoToIt)
{
    struct Case {
        const char* name;
        QPointF press;
        RasterInput answer;
        QStringList expected;
    };
    const Case cases[] = {
        {"over the layer", QPointF(200, 200), RasterInput::taken, {u"press"_s, u"drag"_s, u"release"_s}},
        // The drag of a gesture the layer started goes to it, also outside it; a press beside it
        // stays the canvas's, and so does what follows.
        {"beside the layer", QPointF(50, 50), RasterInput::taken, {}},
        {"a pan handed back", QPointF(200, 200), RasterInput::navigate, {u"press"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new canvas for each case, so no gesture or recorded event carries over from the one
        // before.
        RasterCanvas canvas;
        canvas.calls.answer = c.answer;
        canvas.mouse(QEvent::MouseButtonPress, c.press, Qt::LeftButton);
        // The drag and the release both happen at (600, 600), outside the area. Only the owner of
        // the gesture, not the position, can therefore explain where they go: to the layer after a
        // taken press, and no longer to it once the press was answered with `navigate`.
        canvas.mouse(QEvent::MouseMove, QPointF(600, 600), Qt::LeftButton);
        canvas.mouse(QEvent::MouseButtonRelease, QPointF(600, 600), Qt::NoButton);
        EXPECT_EQ(canvas.calls.events, c.expected);
    }
}

TEST(RasterLayer, NoLayerInputWithoutAnOpenSession)
{
    RasterCanvas canvas;
    // Closes the session the fixture opened while the layer factory stays set. The press then
    // lands at (200, 200), well inside the area, so the missing session is the one reason for the
    // layer to hear nothing.
    canvas.model.setPixelEditorValue(nullptr);
    canvas.mouse(QEvent::MouseButtonPress, QPointF(200, 200), Qt::LeftButton);
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(200, 200), Qt::NoButton);
    EXPECT_TRUE(canvas.calls.events.isEmpty());
}

TEST(RasterLayer, ThePenReachesTheLayerWithPressureAndTilt)
{
    RasterCanvas canvas;
    const auto send = [&](QEvent::Type type, QPointF at, double pressure) {
        // Qt's convention for the two button values: a move changes no button but still holds one,
        // while a release names the button that went up and holds none.
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(type, &pen(), at, canvas.view.mapToGlobal(at), pressure, 30, -20, 0.5, 15, 0,
                           Qt::ShiftModifier, button, buttons);
        // Qt counts timestamps in milliseconds, and the layer is expected to get seconds: 2500
        // becomes 2.5.
        event.setTimestamp(2500);
        // Qt events start out accepted. Clearing the flag first makes a true result mean that the
        // event was accepted during delivery.
        event.setAccepted(false);
        QApplication::sendEvent(&canvas.view, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(send(QEvent::TabletPress, QPointF(150, 150), 0.25));
    EXPECT_TRUE(send(QEvent::TabletMove, QPointF(170, 150), 0.75));
    EXPECT_TRUE(send(QEvent::TabletRelease, QPointF(180, 150), 0));
    // Asserted rather than expected, because the checks below index `pointers` and would run past
    // its end if an event had not arrived.
    ASSERT_EQ(canvas.calls.events, (QStringList{u"press"_s, u"drag"_s, u"release"_s}));
    const RasterPointer& first = canvas.calls.pointers[0];
    EXPECT_TRUE(first.pen);
    EXPECT_EQ(first.point, QPointF(150, 150));
    EXPECT_DOUBLE_EQ(first.pressure, 0.25);
    EXPECT_DOUBLE_EQ(first.xTilt, 30);
    EXPECT_DOUBLE_EQ(first.yTilt, -20);
    EXPECT_DOUBLE_EQ(first.tangentialPressure, 0.5);
    EXPECT_DOUBLE_EQ(first.time, 2.5);
    EXPECT_TRUE(first.modifiers.testFlag(Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(canvas.calls.pointers[1].pressure, 0.75);
}

TEST(RasterLayer, KeysGoToTheLayerFirstAndLeavingHidesTheLoupe)
{
    RasterCanvas canvas;
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, u"b"_s);
    QApplication::sendEvent(&canvas.view, &b);
    // Compares the whole list, so the key must reach the layer exactly once.
    EXPECT_EQ(canvas.calls.events, QStringList{u"key "_s + QString::number(Qt::Key_B)});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&canvas.view, &leave);
    // A lower bound only: the canvas may hide the loupe at other moments too, and the test does
    // not fix how often.
    EXPECT_GE(canvas.calls.loupeHidden, 1);
}

TEST(RasterLayer, HoveringOverTheLayerShowsItsBrushOutlineAndBesideItHidesIt)
{
    RasterCanvas canvas;
    canvas.mouse(QEvent::MouseMove, QPointF(200, 250), Qt::NoButton);
    ASSERT_FALSE(canvas.calls.brushes.isEmpty());
    // Looks at the last call alone, so earlier updates of the outline do not matter. The point
    // must arrive as sent, in the view's coordinates.
    EXPECT_EQ(canvas.calls.brushes.last(), std::optional(QPointF(200, 250)));
    EXPECT_EQ(canvas.view.cursor().shape(), CanvasCursor::of(CanvasCursor::Kind::brush).native().shape());
    canvas.mouse(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton);
    // An explicit empty point has to be passed on. If the canvas merely stopped calling, the last
    // entry would still be (200, 250) and the outline would stay on screen.
    EXPECT_EQ(canvas.calls.brushes.last(), std::nullopt);
}
