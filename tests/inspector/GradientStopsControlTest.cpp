// The stops ramp driven by synthetic pointer and key events on a real model.
#include "inspector/GradientStopsControl.h"

#include "InspectorFixtures.h"

#include "inspector/NumericField.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A 224-unit ramp: the bar runs from x 12 to 212, 200 units long.
constexpr double kBar = 200;

// Spaces the stops evenly from 0 to 1 with ids s0, s1 and so on, alternating black and white:
// three stops sit at 0, 0.5 and 1. A count of 1 is handled apart, as the division would be 0 by 0.
// The result is JSON text, not an array, because the node holds its stops as a string.
QString stopsText(int count)
{
    QJsonArray stops;
    for (int i = 0; i < count; ++i)
        stops.append(
            QJsonObject{{QStringLiteral("id"), QStringLiteral("s%1").arg(i)},
                        {QStringLiteral("position"), count == 1 ? 0.0 : double(i) / (count - 1)},
                        {QStringLiteral("color"), i % 2 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000")},
                        {QStringLiteral("opacity"), 1}});
    return QString::fromUtf8(QJsonDocument(stops).toJson(QJsonDocument::Compact));
}

// Joins a model and the control in both directions: the control's edits go to patchSelection, and
// the model's signals bring the node back through setNode. The model is declared before the
// control, so it is built first and destroyed last, as the control keeps a pointer to it. The
// lambdas capture this, so a fixture must stay where it was built.
struct Fixture {
    explicit Fixture(int stops)
        : model(pageDocument(
            QJsonDocument(QJsonObject{{QStringLiteral("g"),
                                       QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                   {QStringLiteral("width"), 10},
                                                   {QStringLiteral("height"), 10},
                                                   {QStringLiteral("gradientType"), QStringLiteral("linear")},
                                                   {QStringLiteral("gradientStops"), stopsText(stops)}}}})
                .toJson()
                .constData())),
          control(&model,
                  [this](const QJsonObject& values, const QString& label) { model.patchSelection(values, label); })
    {
        // patchSelection writes to the selected node, so an edit has no target until g is
        // selected.
        model.select(IdSet{QStringLiteral("g")});
        // Reads the visible document, not the stored one, so that stops of a running preview reach
        // the control as well.
        const auto follow = [this] { control.setNode(model.visibleDocument().value(u"g").toObject()); };
        QObject::connect(&model, &EditorModel::previewChanged, &control, follow);
        QObject::connect(&model, &EditorModel::revisionChanged, &control, follow);
        // The signals report later changes; this call hands over the node as it is now.
        follow();
        control.resize(224, 120);
        control.show();
        // bar() depends on this width: 224 less 12 at each end leaves the 200 units of the bar.
        control.ramp()->resize(224, 48);
    }

    // Reads the committed document, so a stop that exists just in a preview is missing here while
    // shownStops() already has it.
    QList<GradientStop> stored() { return GradientStops::read(model.document().value(u"g").toObject()); }
    QList<double> positions(const QList<GradientStop>& stops)
    {
        QList<double> out;
        for (const GradientStop& stop : stops)
            out.append(stop.position);
        return out;
    }
    // Maps a stop position to a ramp point, so 0.5 becomes x 112. Values of t above 1 give points
    // past the bar's end. The default y of 10 lies on the bar; the tests pass 25 to hit the
    // markers.
    QPoint bar(double t, double y = 10) { return QPoint(int(12 + kBar * t), int(y)); }

    EditorModel model;
    GradientStopsControl control;
};

} // namespace

TEST(GradientStopsControl, ClickOnTheBarAddsOneStep)
{
    Fixture f(2);
    const int revision = f.model.revision();
    QTest::mousePress(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.5));
    EXPECT_EQ(f.model.revision(), revision) << "the new stop shows through the preview";
    // Two stored stops and the previewed one.
    EXPECT_EQ(f.control.shownStops().size(), 3);
    QTest::mouseRelease(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.5));

    const QList<GradientStop> stops = f.stored();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[1].position, 0.5);
    // Halfway between #000000 and #FFFFFF is 127.5 per channel, which rounds up to 128, hex 80.
    EXPECT_EQ(stops[1].color, QStringLiteral("#808080"));
    EXPECT_EQ(f.model.selectedGradientStopID(), stops[1].id);
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Add gradient stop"));
    // Press and release together cost one revision, so one undo takes the stop away.
    EXPECT_EQ(f.model.revision(), revision + 1);
}

TEST(GradientStopsControl, EscapeBeforeReleaseLeavesTheDocument)
{
    Fixture f(2);
    // Gives Escape a selection to put back: the press below selects the stop it inserts.
    f.model.setSelectedGradientStopID(QStringLiteral("s1"));
    const QJsonObject before = f.model.document();
    QTest::mousePress(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.5));
    EXPECT_NE(f.model.selectedGradientStopID(), QStringLiteral("s1"));
    QTest::keyClick(f.control.ramp(), Qt::Key_Escape);
    // Escape has already ended the gesture, so the release that still follows must not commit the
    // stop.
    QTest::mouseRelease(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.5));
    EXPECT_EQ(f.model.document(), before);
    EXPECT_EQ(f.model.selectedGradientStopID(), QStringLiteral("s1"));
    EXPECT_FALSE(f.model.numericScrubbing());
}

TEST(GradientStopsControl, DragsInsertAndMoveStops)
{
    {
        // Pressing on empty space and dragging 30 right adds the stop 0.15 further on.
        Fixture f(2);
        // The press lands at x 62 and the release at x 92, which is (92 - 12) / 200 = 0.4.
        QTest::mousePress(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.25));
        QTest::mouseMove(f.control.ramp(), f.bar(0.25) + QPoint(30, 0));
        QTest::mouseRelease(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.25) + QPoint(30, 0));
        EXPECT_EQ(f.positions(f.stored()), (QList<double>{0, 0.4, 1}));
    }
    {
        // A marker dragged past its neighbour reorders the list and keeps its id.
        Fixture f(3);
        // s0 goes from 0 to 0.75, past s1 at 0.5 but short of s2 at 1, so it ends in the middle of
        // the list.
        QTest::mousePress(f.control.ramp(), Qt::LeftButton, {}, f.bar(0, 25));
        QTest::mouseMove(f.control.ramp(), f.bar(0.75, 25));
        QTest::mouseRelease(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.75, 25));
        const QList<GradientStop> stops = f.stored();
        EXPECT_EQ(f.positions(stops), (QList<double>{0.5, 0.75, 1}));
        EXPECT_EQ(stops[1].id, QStringLiteral("s0"));
        EXPECT_EQ(f.model.selectedGradientStopID(), QStringLiteral("s0"));
        EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Move gradient stop"));
    }
    {
        // Beyond the bar's end the stop stays at 1; a click that moves less than 2 selects.
        Fixture f(3);
        // The pointer goes on to x 412, position 2, which is clamped to 1. s1 then shares its
        // position with s2 and still comes before it.
        QTest::mousePress(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.5, 25));
        QTest::mouseMove(f.control.ramp(), f.bar(2, 25));
        QTest::mouseRelease(f.control.ramp(), Qt::LeftButton, {}, f.bar(2, 25));
        const QList<GradientStop> stops = f.stored();
        EXPECT_EQ(f.positions(stops), (QList<double>{0, 1, 1}));
        EXPECT_EQ(stops[1].id, QStringLiteral("s1"));
        const int revision = f.model.revision();
        // The press is 1 off the marker's centre. That offset must not count as movement, so s0 is
        // selected without a new revision.
        QTest::mouseClick(f.control.ramp(), Qt::LeftButton, {}, f.bar(0, 25) + QPoint(1, 0));
        EXPECT_EQ(f.model.selectedGradientStopID(), QStringLiteral("s0"));
        EXPECT_EQ(f.model.revision(), revision);
    }
}

TEST(GradientStopsControl, PressReachAndLimits)
{
    Fixture f(2);
    // 13 to the side of a marker on the marker row, or above the marker row: new stops.
    EXPECT_TRUE(f.control.press(f.bar(0, 25) + QPoint(13, 0))->inserting);
    EXPECT_TRUE(f.control.press(f.bar(0, 16))->inserting);
    // 12 to the side is still within a marker's reach, so this press takes the existing stop; 13,
    // as above, is already too far.
    EXPECT_FALSE(f.control.press(f.bar(0, 25) + QPoint(12, 0))->inserting);

    // With 64 stops the list is full: a press on the bar yields no gesture, and a whole click
    // leaves the document as it was.
    Fixture full(64);
    const QJsonObject before = full.model.document();
    EXPECT_FALSE(full.control.press(full.bar(0.3)));
    QTest::mouseClick(full.control.ramp(), Qt::LeftButton, {}, full.bar(0.3));
    EXPECT_EQ(full.model.document(), before);
}

TEST(GradientStopsControl, DeleteRemovesTheSelectedStop)
{
    Fixture f(3);
    // s2 is the last stop, so once it is gone the selection has to fall back to s1.
    f.model.setSelectedGradientStopID(QStringLiteral("s2"));
    f.control.ramp()->setFocus();
    QTest::keyClick(f.control.ramp(), Qt::Key_Delete);
    EXPECT_EQ(f.stored().size(), 2);
    EXPECT_EQ(f.model.selectedGradientStopID(), QStringLiteral("s1"));
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Remove gradient stop"));

    // Two stops stay two.
    QTest::keyClick(f.control.ramp(), Qt::Key_Delete);
    EXPECT_EQ(f.stored().size(), 2);

    // Not while a gesture runs.
    Fixture g(3);
    // The press has put a fourth stop into the preview. Delete must neither remove it nor end the
    // gesture, so the release still commits all four.
    QTest::mousePress(g.control.ramp(), Qt::LeftButton, {}, g.bar(0.25));
    QTest::keyClick(g.control.ramp(), Qt::Key_Delete);
    EXPECT_EQ(g.control.shownStops().size(), 4);
    QTest::mouseRelease(g.control.ramp(), Qt::LeftButton, {}, g.bar(0.25));
    EXPECT_EQ(g.stored().size(), 4);
}

TEST(GradientStopsControl, PositionFieldAndDisabledRamp)
{
    Fixture f(2);
    f.model.setSelectedGradientStopID(QStringLiteral("s0"));
    QLineEdit* position = f.control.positionField()->editor();
    // Without selecting the old text first, the digits would be added to it instead of replacing
    // it.
    position->selectAll();
    QTest::keyClicks(position, QStringLiteral("150"));
    QTest::keyClick(position, Qt::Key_Return);
    EXPECT_EQ(f.stored().last().position, 1);
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Edit gradient stop"));

    const QJsonObject before = f.model.document();
    // Disabling the control disables its child ramp too, so neither the click nor the key may
    // change the document.
    f.control.setEnabled(false);
    QTest::mouseClick(f.control.ramp(), Qt::LeftButton, {}, f.bar(0.5));
    QTest::keyClick(f.control.ramp(), Qt::Key_Delete);
    EXPECT_EQ(f.model.document(), before);
}
