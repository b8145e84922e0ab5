// The drawn controls of responsive layout: the spring link's path, the constraint
// graphic's pins and centre cell, the stack alignment pad and the layout-mode picker.
#include "InspectorTestSupport.h"

#include "inspector/ResponsiveGraphics.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QImage>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Pure red, so a drawn stroke can be told from the white window and the black text by its channels
// alone. It is also compared directly with a pin's ink, and QColor equality includes alpha, so a
// faded accent would not match.
const QColor kAccent(255, 0, 0);

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list.append(QString::fromUtf8(t));
    return list;
}

// Keeps the horizontal value first and the vertical second, the order in which the pad's callback
// hands them over.
QPair<QString, QString> pair(const char* h, const char* v) { return {QString::fromUtf8(h), QString::fromUtf8(v)}; }

// The order fixes the pad's grid: the index gives the column for the horizontal value and the row
// for the vertical one, so a cell is row * 3 + column.
const QStringList kPositions = strings({"start", "center", "end"});

// A widget painted with a pure red accent over a white window.
void paintWithRed(QWidget* widget)
{
    // Starting from the widget's own palette leaves the other roles as they were. Child widgets
    // without a palette of their own inherit these colours, so setting them on the parent also
    // reaches the cells that are grabbed one by one.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Mostly accent: strongly red, little green.
bool inked(const QImage& image, int x, int y)
{
    // White fails on green and blue, black fails on red. Accent blended over white still passes
    // from about 45% opacity: at half strength green is about 128, below 140. The coordinates are
    // image pixels, so they equal widget positions only at a device pixel ratio of 1.
    const QColor c = image.pixelColor(x, y);
    return c.red() > 180 && c.green() < 140 && c.blue() < 140;
}

// Flattens a path into its raw elements, with a parallel flag telling where a new subpath starts.
// The flags are appended without clearing, so the caller passes a valid, empty list. A curve would
// show up as its control points too.
QList<QPointF> points(const QPainterPath& path, QList<bool>* moves)
{
    QList<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        list.append(QPointF(e.x, e.y));
        moves->append(e.isMoveTo());
    }
    return list;
}

} // namespace

TEST(SpringLink, PinnedAndSprungPathsRunAlongTheMiddleFromZero)
{
    struct Case {
        bool pinned;
        QRectF rect;
        QList<QPointF> points;
        QList<bool> moves;
    };
    // In the first case the middle is 20 + 30 / 2 = 35: a line across the full width of 40, then a
    // separate tick at x = 1 reaching 5 above and below. In the second the middle is 10, and one
    // unbroken line zigzags 3 either way between straight ends of 10.
    const Case cases[] = {
        // Offset rectangles: x still runs from 0, the middle is the rectangle's own.
        {true, QRectF(10, 20, 40, 30), {{0, 35}, {40, 35}, {1, 30}, {1, 40}}, {true, false, true, false}},
        {false,
         QRectF(5, 0, 50, 20),
         {{0, 10}, {10, 10}, {16, 7}, {22, 13}, {28, 7}, {34, 13}, {40, 10}, {50, 10}},
         {true, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinned ? "pinned" : "spring");
        QList<bool> moves;
        const QList<QPointF> got = points(SpringLink{c.pinned}.path(c.rect), &moves);
        // Stops the test on a length mismatch, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(got.size(), c.points.size());
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.points[i].x(), 1e-9) << i;
            EXPECT_NEAR(got[i].y(), c.points[i].y(), 1e-9) << i;
        }
        EXPECT_EQ(moves, c.moves);
    }
}

TEST(ResponsiveSprings, PinsAndCentreFollowTheConstraints)
{
    struct Case {
        const char* x;
        const char* y;
        bool left, right, top, bottom; // pinned
        bool scaledX, scaledY;
        bool centred;
    };
    // Stretch pins both edges of its axis, start and end pin one, and scale pins none but marks
    // both edges as scaled. The centre counts as checked only when both axes are centred, which is
    // why center / auto expects false.
    const Case cases[] = {
        {"stretch", "auto", true, true, false, false, false, false, false},
        {"start", "end", true, false, false, true, false, false, false},
        {"scale", "stretch", false, false, true, true, true, false, false},
        {"auto", "scale", false, false, false, false, false, true, false},
        {"center", "auto", false, false, false, false, false, false, false},
        {"center", "center", false, false, false, false, false, false, true},
    };
    ResponsiveSprings springs(34, {});
    paintWithRed(&springs);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        springs.setValues(QString::fromLatin1(c.x), QString::fromLatin1(c.y));
        const bool pinned[] = {c.left, c.right, c.top, c.bottom};
        // Scaling belongs to an axis, so each value appears twice to line up with the pins' order
        // of left, right, top, bottom.
        const bool scaled[] = {c.scaledX, c.scaledX, c.scaledY, c.scaledY};
        for (int i = 0; i < 4; ++i) {
            ResponsivePin* pin = springs.pins()[i];
            SCOPED_TRACE(qPrintable(pin->edge()));
            EXPECT_EQ(pin->pinned(), pinned[i]);
            EXPECT_EQ(pin->isChecked(), pinned[i]);
            EXPECT_EQ(pin->scaled(), scaled[i]);
            // An exact comparison: the pin has to return these very values, not a computed
            // approximation.
            EXPECT_EQ(pin->strokeWidth(), pinned[i] ? 2.2 : 1.4);
            // Springs in accent when scaled, in faint secondary when merely free.
            EXPECT_EQ(pin->ink() == kAccent, pinned[i] || scaled[i]);
            EXPECT_EQ(pin->toolTip(), (pinned[i] ? QStringLiteral("Release ") : QStringLiteral("Pin ")) + pin->edge()
                                          + QStringLiteral(" edge"));
        }
        EXPECT_EQ(springs.centre()->isChecked(), c.centred);
        EXPECT_EQ(springs.centre()->toolTip(), c.centred ? QStringLiteral("Return both axes to Auto")
                                                         : QStringLiteral("Keep the centre offset on both axes"));
    }
}

TEST(ResponsiveSprings, TheCentreCellDrawsABarPerCentredAxis)
{
    struct Case {
        const char* x;
        const char* y;
        bool vertical, horizontal;
    };
    ResponsiveSprings springs(34, {});
    paintWithRed(&springs);
    // Centring on x draws the vertical bar and centring on y the horizontal one, so a single
    // centred axis already shows here although it leaves the cell unchecked. The last case shows
    // that the dot is drawn with no bar at all.
    for (const Case c : {Case{"center", "auto", true, false}, Case{"auto", "center", false, true},
                         Case{"center", "center", true, true}, Case{"start", "stretch", false, false}}) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        springs.setValues(QString::fromLatin1(c.x), QString::fromLatin1(c.y));
        const QImage image = springs.centre()->grab().toImage();
        // Away from the dot in the middle (17, 17): on the vertical and the horizontal bar.
        EXPECT_EQ(inked(image, 17, 9), c.vertical);
        EXPECT_EQ(inked(image, 9, 17), c.horizontal);
        EXPECT_TRUE(inked(image, 17, 17)) << "the dot";
    }
}

TEST(ResponsiveSprings, EdgesAndTheCentreReportTheirNames)
{
    QStringList reported;
    ResponsiveSprings springs(34, [&](const QString& edge) { reported.append(edge); });
    QStringList names;
    for (ResponsivePin* pin : springs.pins()) {
        names.append(pin->accessibleName());
        // click() toggles a checkable button by itself. Since setValues is never called in this
        // test, the left pin may be unchecked at the end only if the control undoes or prevents
        // that toggle.
        pin->click();
    }
    springs.centre()->click();
    EXPECT_EQ(names, (strings({"Pin left", "Pin right", "Pin top", "Pin bottom"})));
    EXPECT_EQ(reported, (strings({"left", "right", "top", "bottom", "center"})));
    EXPECT_EQ(springs.accessibleName(), QStringLiteral("Constraints"));
    EXPECT_EQ(springs.centre()->accessibleName(), QStringLiteral("Centre on both axes"));
    // A click reports only: the shown state stays the document's.
    EXPECT_FALSE(springs.pin(QStringLiteral("left"))->isChecked());
}

TEST(StackAlignmentPad, SelectsTheCellOfItsPositions)
{
    struct Case {
        const char* horizontal;
        const char* vertical;
        int selected; // -1: none
    };
    // Selected cells follow row * 3 + column: end / center is 1 * 3 + 2 = 5 and center / end is 2
    // * 3 + 1 = 7. One value outside the three positions, on either axis, is enough to select
    // nothing. These cases come after 7 was selected, so they also prove that an old selection is
    // cleared.
    const Case cases[] = {{"start", "start", 0},    {"end", "center", 5},     {"center", "end", 7},
                          {"between", "start", -1}, {"start", "stretch", -1}, {"", "", -1}};
    StackAlignmentPad pad(kPositions, 34, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.horizontal) + " / " + c.vertical);
        pad.setValues(QString::fromLatin1(c.horizontal), QString::fromLatin1(c.vertical), false);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(pad.selected(i), i == c.selected) << i;
            EXPECT_EQ(pad.cell(i)->isChecked(), i == c.selected) << i;
        }
    }
}

TEST(StackAlignmentPad, ALateLeaveOfThePreviousCellKeepsTheNewHover)
{
    StackAlignmentPad pad(kPositions, 34, {});
    pad.resize(pad.sizeHint());
    const auto enter = [&](int cell) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // sendEvent delivers synchronously, so the event can live on the stack and the hover is up
        // to date when the lambda returns.
        QApplication::sendEvent(pad.cell(cell), &event);
    };
    const auto leave = [&](int cell) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(pad.cell(cell), &event);
    };
    enter(3);
    EXPECT_EQ(pad.hovered(), 3);
    enter(4);
    // A leave may clear the hover only when it comes from the cell that is hovered now. Clearing
    // on any leave would drop cell 4 here, while the pointer is still in it.
    leave(3); // reported after the entry into 4
    EXPECT_EQ(pad.hovered(), 4);
    leave(4);
    EXPECT_FALSE(pad.hovered());
}

TEST(StackAlignmentPad, ReportsTheClickedColumnAndRowPositions)
{
    QList<QPair<QString, QString>> reported;
    StackAlignmentPad pad(kPositions, 34, [&](const QString& h, const QString& v) { reported.append({h, v}); });
    QStringList names;
    for (int i = 0; i < 9; ++i) {
        names.append(pad.cell(i)->accessibleName());
        EXPECT_EQ(pad.cell(i)->toolTip(), names.last());
        pad.cell(i)->click();
    }
    EXPECT_EQ(names, (strings({"Top left", "Top centre", "Top right", "Middle left", "Middle centre", "Middle right",
                               "Bottom left", "Bottom centre", "Bottom right"})));
    // Guards the indexing below, and shows that each click reports exactly once.
    ASSERT_EQ(reported.size(), 9);
    // Cell 1 is column 1, row 0. Likewise cell 5 is column 2, row 1, and cell 6 is column 0, row
    // 2.
    EXPECT_EQ(reported[1], pair("center", "start"));
    EXPECT_EQ(reported[5], pair("end", "center"));
    EXPECT_EQ(reported[6], pair("start", "end"));
    EXPECT_EQ(pad.accessibleName(), QStringLiteral("Stack alignment"));
}

TEST(StackAlignmentPad, TheSelectedCellsBarsTurnForAColumn)
{
    StackAlignmentPad pad(kPositions, 34, {});
    paintWithRed(&pad);
    for (const bool column : {false, true}) {
        SCOPED_TRACE(column ? "column" : "row");
        pad.setValues(QStringLiteral("center"), QStringLiteral("center"), column);
        // Cell 4 is the one selected by center / center, which leaves cell 0 to stand for the
        // unselected cells below.
        const QImage image = pad.cell(4)->grab().toImage();
        // The tallest bar reaches 8 from the middle along the bars' length only.
        EXPECT_EQ(inked(image, 17, 9), !column);
        EXPECT_EQ(inked(image, 9, 17), column);
        // An unselected, unhovered cell is a small dot.
        const QImage dot = pad.cell(0)->grab().toImage();
        // Even the middle must not pass as accent, so an unselected cell's dot has to use another
        // ink than the selected cell's bars.
        EXPECT_FALSE(inked(dot, 17, 17));
        EXPECT_FALSE(inked(dot, 17, 9));
    }
}

TEST(ResponsiveLayoutMode, ShowsTheBoundModeAndFreeForAnUnknownOne)
{
    struct Case {
        const char* mode;
        const char* title;
        int checked; // -1: none
    };
    QString mode;
    QStringList written;
    // The picker gets a reader and a writer. The writer only records the value and leaves mode
    // alone, so the picker's state can change only through what the test assigns and then
    // refreshes.
    ResponsiveLayoutMode picker({[&] { return mode; }, [&](const QString& value) { written.append(value); }});
    const QStringList titles = strings({"Free", "Responsive stack", "Horizontal", "Vertical", "Grid"});
    for (int i = 0; i < picker.segments().size(); ++i) {
        EXPECT_EQ(picker.segments()[i]->accessibleName(), titles[i]);
        EXPECT_EQ(picker.segments()[i]->toolTip(), titles[i]);
        EXPECT_FALSE(picker.segments()[i]->icon().isNull()) << qPrintable(titles[i]);
    }
    // An unknown mode and "free" share the title Free, but only the real one checks segment 0.
    // Falling back to a checked segment would claim a mode that is not set.
    for (const Case c : {Case{"", "Free", -1}, Case{"stacked", "Free", -1}, Case{"free", "Free", 0},
                         Case{"adaptive", "Responsive stack", 1}, Case{"grid", "Grid", 4}}) {
        SCOPED_TRACE(c.mode);
        mode = QString::fromLatin1(c.mode);
        picker.refresh();
        EXPECT_EQ(picker.shownTitle(), QString::fromLatin1(c.title));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(picker.segments()[i]->isChecked(), i == c.checked) << i;
    }
    // Picking another mode writes it; the current one writes nothing; the shown segment
    // stays the bound one.
    mode = QStringLiteral("grid");
    // The picker has to be told to read the bound value again after mode changes.
    picker.refresh();
    picker.segments()[3]->click();
    picker.segments()[4]->click();
    // Segment 3 writes "column" once. Segment 4 is the bound "grid", so its click adds nothing,
    // and as mode never changed it remains the checked one.
    EXPECT_EQ(written, strings({"column"}));
    EXPECT_TRUE(picker.segments()[4]->isChecked());
    EXPECT_FALSE(picker.segments()[3]->isChecked());
}
