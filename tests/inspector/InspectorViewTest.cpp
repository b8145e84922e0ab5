// The inspector view on a real editor model: routing, binders, scrubbing as one undo
// step, in-place updates and the page, background, element and image sections.
#include "InspectorTestSupport.h"

#include "inspector/AngleField.h"
#include "inspector/FillStyleControls.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/ResponsiveBreakpoints.h"
#include "inspector/StrokeStyleControls.h"
#include "inspector/ValueSlider.h"
#include "canvas/VectorEditing.h"
#include "pages/PageSizing.h"
#include "vector/VectorPath.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Each layer stands for one case the router or a section treats differently: a page background,
// plain rectangles, a frame with a child, an image with and without crop and fit, an adjustment, a
// component part, a path, a group and a locked layer. Tests rely on the numbers, so changing a
// position or opacity here means changing the expected values below.
const char* kLayers = R"({
  "bg": {"kind": "rect", "isPageBackground": true, "opacity": 0.35, "width": 1000, "height": 800, "order": 0},
  "r": {"kind": "rect", "name": "Card", "x": 10, "y": 20, "width": 100, "height": 50, "opacity": 0.4, "order": 1},
  "s": {"kind": "rect", "name": "Other", "x": 300, "y": 300, "width": 40, "height": 40, "order": 2},
  "f": {"kind": "rect", "isFrame": true, "name": "Frame", "x": 0, "y": 0, "width": 200, "height": 200, "order": 3},
  "c": {"kind": "rect", "parentFrame": "f", "x": 100, "y": 90, "width": 20, "height": 20, "order": 4},
  "img": {"kind": "image", "name": "Photo", "x": 400, "y": 100, "width": 200, "height": 150, "order": 5},
  "img2": {"kind": "image", "name": "Cropped", "cropX": 30, "fit": "contain", "x": 400, "y": 400, "width": 200,
           "height": 150, "rotation": 15, "order": 6},
  "adj": {"kind": "adjustment", "order": 7},
  "part": {"kind": "image", "componentOwner": "inst", "x": 700, "y": 0, "width": 50, "height": 50, "order": 8},
  "path": {"kind": "path", "x": 700, "y": 300, "width": 50, "height": 50, "order": 9},
  "g": {"kind": "group", "isGroup": true, "name": "Group", "order": 10},
  "locked": {"kind": "rect", "locked": true, "x": 5, "y": 5, "width": 5, "height": 5, "order": 11}
})";

// A shown inspector on a document of its own, starting with nothing selected. The model comes
// before the view because the view is built with a pointer to it, and so the view is also
// destroyed first.
struct Inspector {
    EditorModel model;
    InspectorView view{&model};
    explicit Inspector(const char* layers = kLayers) : model(pageDocument(layers))
    {
        model.setPageID(QStringLiteral("p1"));
        model.select(IdSet{});
        view.resize(280, 1100);
        view.show();
        settle();
    }
    // Selecting queues a refresh of the view. Waiting for it here lets a test look up fields and
    // sections right after the call.
    void select(const IdSet& ids)
    {
        model.select(ids);
        settle();
    }
    // Reads the stored document, not the preview, so during a drag it still gives the old values.
    // An unknown id gives an empty object.
    QJsonObject node(const char* id) { return model.document().value(QString::fromUtf8(id)).toObject(); }
    // A missing key reads as 0, so an expected 0 also passes for a value that was never written.
    double number(const char* id, const char* key) { return node(id).value(QString::fromUtf8(key)).toDouble(); }
    // Finds the first matching widget that would be visible inside the view, or null. The view
    // keeps the widgets of earlier selections and hides them, so a search without the visibility
    // check could return a field that belongs to a section no longer shown.
    template <typename T> T* shown(const std::function<bool(T*)>& match)
    {
        for (T* widget : view.findChildren<T*>())
            if (widget->isVisibleTo(&view) && match(widget))
                return widget;
        return nullptr;
    }
    // Matches the title in the field's options exactly, so W and Width are different fields. A
    // field in a folded or hidden section is not found.
    NumericField* field(const QString& title)
    {
        return shown<NumericField>([&](NumericField* f) { return f->options().title == title; });
    }
    QPushButton* button(const QString& title)
    {
        return shown<QPushButton>([&](QPushButton* b) { return b->text() == title; });
    }
    InspectorSection* section(const QString& title)
    {
        return shown<InspectorSection>([&](InspectorSection* s) { return s->title() == title; });
    }
};

} // namespace

TEST(InspectorView, RoutesEachKindOfSelection)
{
    using E = InspectorEntry;
    // The sections of a plain rectangle on the Design tab, in order, without the combine section
    // that comes first.
    const QList<E> element{E::componentInstance, E::transform, E::responsive, E::appearance,
                           E::textWrap,          E::fill,      E::stroke,     E::shapeStyle,
                           E::alignment,         E::arrange};
    // One selection with the tab and tool it is viewed under, and the entries expected from the
    // router in their exact order.
    struct Case {
        const char* name;
        QStringList ids;
        QString tab;
        EditorTool tool;
        QList<E> expected;
    };
    const QString design = QStringLiteral("Design");
    const QString effects = QStringLiteral("Effects");
    // Splits a line of ids at its spaces, so a case can name several layers in one string.
    const auto ids = [](const char* text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); };
    // The differences from the rectangle carry the rules. An image loses the fill and gains its
    // placement before arrange; a component part also loses transform and responsive; a path gains
    // its shapes and corners after responsive; a frame adds its own section before transform. With
    // nothing selected, or with a group, the Effects tab does not bring up the effects section.
    const QList<Case> cases{
        {"nothing", {}, effects, EditorTool::select, {E::pageSection, E::pageResponsive, E::pageFill, E::colourNote}},
        {"rect", ids("r"), design, EditorTool::select, QList<E>{E::combineShapes} + element},
        {"rect effects", ids("r"), effects, EditorTool::select, {E::componentInstance, E::layerEffects}},
        {"several", ids("r s"), design, EditorTool::select, {E::combineShapes, E::multiSelectionStyles}},
        {"several effects", ids("r s"), effects, EditorTool::select, {E::layerEffects}},
        {"frame and its child",
         ids("f c"),
         design,
         EditorTool::select,
         {E::combineShapes, E::componentInstance, E::frame, E::transform, E::responsive, E::appearance, E::textWrap,
          E::fill, E::stroke, E::shapeStyle, E::alignment, E::arrange}},
        {"group on effects", ids("g"), effects, EditorTool::select, {E::responsive, E::groupInspector}},
        {"image",
         ids("img"),
         design,
         EditorTool::select,
         {E::combineShapes, E::componentInstance, E::transform, E::responsive, E::appearance, E::textWrap, E::stroke,
          E::shapeStyle, E::alignment, E::imagePlacement, E::arrange}},
        {"component part",
         ids("part"),
         design,
         EditorTool::select,
         {E::combineShapes, E::componentInstance, E::appearance, E::textWrap, E::stroke, E::shapeStyle, E::alignment,
          E::imagePlacement, E::arrange}},
        {"adjustment",
         ids("adj"),
         design,
         EditorTool::select,
         {E::combineShapes, E::componentInstance, E::appearance, E::textWrap, E::stroke, E::shapeStyle, E::alignment,
          E::arrange}},
        {"background",
         ids("bg"),
         design,
         EditorTool::select,
         {E::combineShapes, E::backgroundFill, E::backgroundAppearance}},
        {"path",
         ids("path"),
         design,
         EditorTool::select,
         {E::combineShapes, E::componentInstance, E::transform, E::responsive, E::pathShapes, E::pathCorners,
          E::appearance, E::textWrap, E::fill, E::stroke, E::shapeStyle, E::alignment, E::arrange}},
    };
    Inspector inspector;
    EditorModel& model = inspector.model;
    for (const Case& c : cases) {
        // One model runs through all the cases, so tool, selection and tab are set each time and
        // no case inherits them from the one before.
        model.setTool(c.tool);
        model.select(IdSet(c.ids.begin(), c.ids.end()));
        model.setInspectorSection(c.tab);
        // The router works from the model alone, so there is no need to wait for the view to
        // refresh.
        EXPECT_EQ(InspectorView::route(model), c.expected) << c.name;
    }

    // The frame wins over its selected child; the header counts every selected layer.
    model.select(IdSet{QStringLiteral("f"), QStringLiteral("c")});
    // The child lies inside the selected frame, so the pair counts as a single target, the frame.
    EXPECT_FALSE(inspector.view.multiple());
    EXPECT_EQ(inspector.view.target(), QStringLiteral("f"));
    EXPECT_EQ(inspector.view.headerTitle(), QStringLiteral("Frame"));
    // A name is shown as typed, markup and all.
    const auto* title = inspector.view.findChild<QLabel*>(QStringLiteral("inspectorTitle"));
    ASSERT_TRUE(title);
    // A label left to guess its format would render a name that looks like markup.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    model.select(IdSet{QStringLiteral("f"), QStringLiteral("c"), QStringLiteral("r")});
    // Layer r is outside the frame, so the selection now counts as several. The title says three
    // because c is included, although the frame already covers it.
    EXPECT_TRUE(inspector.view.multiple());
    EXPECT_EQ(inspector.view.headerTitle(), QStringLiteral("3 Layers"));
    EXPECT_EQ(inspector.view.headerSymbol(), QStringLiteral("square.3.layers.3d"));
    EXPECT_TRUE(inspector.view.showsTabs());

    model.select(IdSet{});
    // The header follows the model directly; the test reads it right after selecting, without
    // letting queued refreshes run.
    EXPECT_EQ(inspector.view.headerTitle(), QStringLiteral("Page"));
    EXPECT_EQ(inspector.view.headerSymbol(), QStringLiteral("doc"));
    EXPECT_FALSE(inspector.view.showsTabs());
    model.select(IdSet{QStringLiteral("g")});
    // A group has no tabs, which fits the routing above, where it shows its own sections on the
    // Effects tab as well.
    EXPECT_FALSE(inspector.view.showsTabs());
    model.select(IdSet{QStringLiteral("img")});
    EXPECT_EQ(inspector.view.headerSymbol(), QStringLiteral("photo"));
}

TEST(InspectorView, ShowsOnlyTheSectionsItHasAndHidesTheRest)
{
    using E = InspectorEntry;
    Inspector inspector;
    // The view starts without a selection, so these are the sections of the page.
    EXPECT_EQ(inspector.view.shownEntries(), (QList<E>{E::pageSection, E::pageResponsive, E::pageFill, E::colourNote}));
    inspector.select({QStringLiteral("img2")});
    // The list holds the entries routed for the selection, including those whose widget hides
    // itself. Whether a section can be seen has to be asked of its widget, as the next checks do.
    EXPECT_EQ(inspector.view.shownEntries(),
              (QList<E>{E::combineShapes, E::componentInstance, E::transform, E::responsive, E::appearance, E::textWrap,
                        E::stroke, E::shapeStyle, E::alignment, E::imagePlacement, E::arrange}));
    // Routed for every selection, the combine section hides itself when nothing combines.
    EXPECT_FALSE(inspector.view.entryWidget(E::combineShapes)->isVisibleTo(&inspector.view));
    // The page section still exists after the selection has moved to a layer; it is hidden, not
    // deleted.
    EXPECT_FALSE(inspector.view.entryWidget(E::pageSection)->isVisibleTo(&inspector.view));
    // Routed for every layer, the instance section hides itself outside an instance.
    EXPECT_FALSE(inspector.view.entryWidget(E::componentInstance)->isVisibleTo(&inspector.view));
    inspector.select({QStringLiteral("bg")});
    EXPECT_EQ(inspector.view.shownEntries(), (QList<E>{E::combineShapes, E::backgroundFill, E::backgroundAppearance}));
    // The transform section was built for the image before. The lookup skips hidden widgets, so
    // null here means that it is no longer shown.
    EXPECT_EQ(inspector.section(QStringLiteral("Transform")), nullptr);
}

TEST(InspectorView, FillAndStrokeOfTheSelectionEditThroughTheView)
{
    using E = InspectorEntry;
    Inspector inspector;
    InspectorView& view = inspector.view;
    inspector.select({QStringLiteral("r")});
    // The entry widget comes back as a plain widget, and the cast relies on these entries being of
    // these classes. The assertion below catches a missing widget before it is used.
    auto* fill = static_cast<FillStyleControlsView*>(view.entryWidget(E::fill));
    auto* stroke = static_cast<StrokeStyleControlsView*>(view.entryWidget(E::stroke));
    ASSERT_TRUE(fill && stroke);
    EXPECT_TRUE(fill->isVisibleTo(&view));
    EXPECT_TRUE(stroke->isVisibleTo(&view));
    EXPECT_LT(fill->y(), stroke->y()) << "in routing order";

    fill->section()->toggle()->click();
    settle();
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Toggle fill"));
    // Switching the fill off writes an explicit false. The layer had no such key before, and the
    // untouched layer s still has none.
    EXPECT_EQ(inspector.node("r").value(QStringLiteral("fillEnabled")), QJsonValue(false));
    EXPECT_FALSE(inspector.node("s").contains(QStringLiteral("fillEnabled"))) << "only the selection";

    stroke->section()->toggle()->click();
    settle();
    // The rectangle had no stroke width, so switching the stroke on gives it a width of 1.
    EXPECT_EQ(inspector.number("r", "strokeWidth"), 1);
    NumericField* width = inspector.field(QStringLiteral("Width"));
    ASSERT_NE(width, nullptr);
    type(width->editor(), QStringLiteral("3"));
    EXPECT_EQ(inspector.number("r", "strokeWidth"), 3);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change stroke style"));
    // Undo takes back the typed 3 and leaves the 1 from the switch, which shows that the two edits
    // are separate steps.
    inspector.model.undo();
    settle();
    EXPECT_EQ(inspector.number("r", "strokeWidth"), 1);
    EXPECT_EQ(width->editor()->text(), QStringLiteral("1")) << "the field follows the document";

    // The background layer has its fill and no stroke; the page has the page's fill.
    inspector.select({QStringLiteral("bg")});
    EXPECT_TRUE(view.entryWidget(E::backgroundFill)->isVisibleTo(&view));
    // The same stroke widget as before, now hidden because the background has no stroke entry.
    EXPECT_FALSE(stroke->isVisibleTo(&view));
    inspector.select(IdSet{});
    EXPECT_TRUE(view.entryWidget(E::pageFill)->isVisibleTo(&view));
    EXPECT_FALSE(fill->isVisibleTo(&view));
}

TEST(InspectorView, ShapeColumnAndSeveralLayers)
{
    using E = InspectorEntry;
    Inspector inspector;
    InspectorView& view = inspector.view;
    inspector.select({QStringLiteral("r")});
    // A rectangle has corners and can be turned into a vector, while a path offers path editing in
    // place of both. The sections come from the kind of the layer, so each selection checks what
    // is present and what is absent.
    EXPECT_NE(inspector.section(QStringLiteral("Corners")), nullptr);
    EXPECT_NE(inspector.section(QStringLiteral("Vector")), nullptr);
    EXPECT_EQ(inspector.section(QStringLiteral("Path editing")), nullptr);
    EXPECT_NE(inspector.section(QStringLiteral("Alignment")), nullptr);
    EXPECT_NE(inspector.section(QStringLiteral("Arrange")), nullptr);
    inspector.select({QStringLiteral("path")});
    EXPECT_EQ(inspector.section(QStringLiteral("Vector")), nullptr);
    EXPECT_NE(inspector.section(QStringLiteral("Path editing")), nullptr);
    EXPECT_TRUE(view.entryWidget(E::pathShapes)->isVisibleTo(&view));
    EXPECT_EQ(inspector.section(QStringLiteral("Corners")), nullptr);
    inspector.select({QStringLiteral("img2")});
    EXPECT_NE(inspector.section(QStringLiteral("Corners")), nullptr);
    EXPECT_EQ(inspector.section(QStringLiteral("Vector")), nullptr) << "only corners for an image";
    inspector.select({QStringLiteral("adj")});
    // The router lists the shape entry for an adjustment too, so it is the widget itself that
    // gives up its place.
    EXPECT_FALSE(view.entryWidget(E::shapeStyle)->isVisibleTo(&view)) << "nothing to show takes no room";

    inspector.select({QStringLiteral("r"), QStringLiteral("s")});
    QWidget* styles = view.entryWidget(E::multiSelectionStyles);
    ASSERT_NE(styles, nullptr);
    EXPECT_TRUE(styles->isVisibleTo(&view));
    EXPECT_EQ(view.shownEntries(), (QList<E>{E::combineShapes, E::multiSelectionStyles}));
    EXPECT_TRUE(view.entryWidget(E::combineShapes)->isVisibleTo(&view)) << "two rectangles combine";
    EXPECT_NE(inspector.section(QStringLiteral("Alignment")), nullptr);
    // Several layers get one column that holds an alignment section of its own. The separate
    // alignment entry must stay hidden, or the section would appear twice.
    EXPECT_FALSE(view.entryWidget(E::alignment)->isVisibleTo(&view)) << "the column's own alignment section";
    // The button's caption comes from the model, so the test asks for it instead of fixing the
    // wording. An empty optional would mean that the model offers no mask action for this
    // selection.
    const std::optional<QString> mask = inspector.model.maskActionTitle();
    ASSERT_TRUE(mask.has_value());
    QPushButton* button = inspector.button(*mask);
    ASSERT_NE(button, nullptr);
    // The revision before the click; a higher one afterwards shows that the button changed the
    // document.
    const int revision = inspector.model.revision();
    button->click();
    settle();
    EXPECT_GT(inspector.model.revision(), revision);
    EXPECT_FALSE(inspector.model.undoLabel().isEmpty()) << "one undoable command";
}

TEST(InspectorView, LabelScrubPreviewsThenCommitsOneUndoStep)
{
    Inspector inspector;
    inspector.select({QStringLiteral("r")});
    NumericField* x = inspector.field(QStringLiteral("X"));
    ASSERT_NE(x, nullptr);
    // The drag is measured from this point, so the offsets below are the distances moved.
    const QPointF start(4, 6);
    mouse(x->label(), QEvent::MouseButtonPress, start);
    mouse(x->label(), QEvent::MouseMove, start + QPointF(10, 0));
    // The value follows the total distance from the press, not the sum of the moves: 10 plus 25
    // gives 35, not 45. The one pixel downwards does not count.
    mouse(x->label(), QEvent::MouseMove, start + QPointF(25, 1));
    settle();
    EXPECT_TRUE(inspector.model.numericScrubbing());
    EXPECT_EQ(inspector.number("r", "x"), 10) << "the document waits for the end of the drag";
    // The visible document is the stored one with the preview laid over it, so it already holds 35
    // while the stored value is 10.
    EXPECT_EQ(inspector.model.visibleDocument().value(QStringLiteral("r")).toObject().value(QStringLiteral("x")), 35);
    EXPECT_EQ(x->editor()->text(), QStringLiteral("35"));

    // A publish in the middle of the drag neither ends the scrub nor rebuilds the field.
    inspector.model.setShowBleed(true);
    settle();
    EXPECT_TRUE(x->scrubbing());
    EXPECT_EQ(inspector.field(QStringLiteral("X")), x);

    mouse(x->label(), QEvent::MouseButtonRelease, start + QPointF(25, 1));
    settle();
    EXPECT_FALSE(inspector.model.numericScrubbing());
    // The release writes the last previewed value once, and a single undo therefore goes from 35
    // straight back to 10.
    EXPECT_EQ(inspector.number("r", "x"), 35);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Adjust X"));
    inspector.model.undo();
    settle();
    EXPECT_EQ(inspector.number("r", "x"), 10);
    EXPECT_EQ(x->editor()->text(), QStringLiteral("10"));
}

TEST(InspectorView, TransformAndAppearanceCommitThroughTheModel)
{
    Inspector inspector;
    inspector.select({QStringLiteral("r")});
    type(inspector.field(QStringLiteral("X"))->editor(), QStringLiteral("120"));
    EXPECT_EQ(inspector.number("r", "x"), 120);
    // A typed value and a dragged one are named differently in the undo menu: Change x here,
    // Adjust X after a scrub.
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change x"));

    NumericField* opacity = inspector.field(QStringLiteral("Opacity"));
    // The field shows a percentage of the stored fraction: 0.4 reads as 40, and a typed 25 is
    // stored as 0.25.
    EXPECT_EQ(opacity->editor()->text(), QStringLiteral("40"));
    type(opacity->editor(), QStringLiteral("25"));
    EXPECT_DOUBLE_EQ(inspector.number("r", "opacity"), 0.25);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change opacity"));

    inspector.shown<QCheckBox>([](QCheckBox* b) { return b->text() == u"Constrain proportions"; })->click();
    EXPECT_TRUE(inspector.view.keepAspect());
    // The rectangle is 100 by 50. Doubling the width to 200 doubles the height to 100, and both
    // values go in as one resize.
    type(inspector.field(QStringLiteral("W"))->editor(), QStringLiteral("200"));
    EXPECT_EQ(inspector.number("r", "width"), 200);
    EXPECT_EQ(inspector.number("r", "height"), 100);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Resize element"));
    type(inspector.field(QStringLiteral("H"))->editor(), QStringLiteral("0"));
    EXPECT_EQ(inspector.number("r", "height"), 1) << "clamped to the field's range";

    // A frame moves with its contents.
    inspector.select({QStringLiteral("f")});
    type(inspector.field(QStringLiteral("X"))->editor(), QStringLiteral("30"));
    EXPECT_EQ(inspector.number("f", "x"), 30);
    // The frame moved from 0 to 30, so its child moves by the same 30, from 100 to 130.
    EXPECT_EQ(inspector.number("c", "x"), 130);

    QCheckBox* clip = inspector.shown<QCheckBox>([](QCheckBox* b) { return b->text() == u"Clip contents"; });
    EXPECT_TRUE(clip->isChecked()) << "a frame without the key clips";
    clip->click();
    // A missing key means clipping is on, so switching it off has to store false.
    EXPECT_EQ(inspector.node("f").value(QStringLiteral("clipContents")), false);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change clipContents"));
    inspector.button(QStringLiteral("Select contents"))->click();
    // The contents replace the frame in the selection; the frame itself is no longer selected.
    EXPECT_EQ(inspector.model.selectionIDs(), IdSet{QStringLiteral("c")});
}

namespace {

// The page extent of a path node's drawn curve, sampled densely: the extremes of the
// curve, not of its control points (unturned nodes only).
QRectF sampledOutline(const QJsonObject& node)
{
    // Path points are in the path's own units, and the node's box says how large they are drawn,
    // so each axis has its own factor. The lower limit of 1 avoids a division by zero when the
    // path size is missing.
    const double sx = node.value(QLatin1StringView("width")).toDouble()
                      / std::max(node.value(QLatin1StringView("pathWidth")).toDouble(), 1.0);
    const double sy = node.value(QLatin1StringView("height")).toDouble()
                      / std::max(node.value(QLatin1StringView("pathHeight")).toDouble(), 1.0);
    const QPointF origin(node.value(QLatin1StringView("x")).toDouble(), node.value(QLatin1StringView("y")).toDouble());
    // Starting from the infinities lets the first point set all four edges.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    // Moves one point from path units to the page and widens the extent to include it.
    const auto take = [&](QPointF p) {
        const QPointF at = origin + QPointF(p.x() * sx, p.y() * sy);
        left = std::min(left, at.x());
        right = std::max(right, at.x());
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y());
    };
    // The current point, where the next element starts. A cubic element stores its two handles and
    // its end but not its start.
    QPointF at;
    for (const VectorPath::Element& e :
         VectorPath::parse(node.value(QLatin1StringView("path")).toString())->elements()) {
        if (e.kind == VectorPath::Element::Kind::cubic) {
            // The count starts at 1 because the start of the curve was already taken as the end of
            // the element before it.
            for (int k = 1; k <= 20000; ++k) {
                const double t = k / 20000.0, u = 1 - t;
                // The usual cubic formula; at t = 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8.
                // Steps this fine keep the sampled extremes well within the 0.001 the tests allow.
                take(u * u * u * at + 3 * u * u * t * e.points[0] + 3 * u * t * t * e.points[1]
                     + t * t * t * e.points[2]);
            }
        } else if (e.kind != VectorPath::Element::Kind::close) {
            // A move or a line adds its one point; a line cannot reach beyond its ends, so it
            // needs no sampling.
            take(e.points[0]);
        }
        // Every element that has points ends at its last one. One without points leaves the
        // current point where it was.
        if (e.pointCount() > 0)
            at = e.points[static_cast<size_t>(e.pointCount() - 1)];
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Text that is not a number reads as 0.
double shownNumber(NumericField* field) { return field->editor()->text().toDouble(); }

} // namespace

// A pen path's handles reach past its curve: the fields show, move and scale the curve's
// own extent, as a rectangle's show its box.
TEST(InspectorView, APathsPositionAndSizeAreThoseOfItsCurve)
{
    Inspector inspector(R"({"r": {"kind": "rect", "x": 10, "y": 20, "width": 100, "height": 50, "order": 1}})");
    // An arch from (50, 100) to (150, 100) whose handles reach out to x = 10 and x = 190 at y =
    // 20. The curve runs from about 44.16 to 155.84 across and from 40 to 100 down, so its box
    // with the handles is clearly larger than the curve.
    VectorSubpath arc({VectorAnchor(QPointF(50, 100)), VectorAnchor(QPointF(150, 100))}, false);
    arc.nodes[0].outgoing = QPointF(10, 20);
    arc.nodes[1].incoming = QPointF(190, 20);
    insertVector(inspector.model, {arc}, QStringLiteral("Pen path"), false, std::nullopt);
    settle();
    // The inserted path becomes the selection, which is how its new id is found.
    const QString id = *inspector.model.selectionIDs().begin();
    // Fetches the node again at each use, since each edit below changes the document.
    const auto node = [&] { return inspector.model.document().value(id).toObject(); };
    ASSERT_LT(node().value(QLatin1StringView("x")).toDouble(), 11) << "the box holds the handles";

    // The fields are allowed 0.01 because they show text, while the node itself is checked to
    // 0.001.
    const auto expectShown = [&](const QRectF& curve) {
        EXPECT_NEAR(shownNumber(inspector.field(QStringLiteral("X"))), curve.left(), 0.01);
        EXPECT_NEAR(shownNumber(inspector.field(QStringLiteral("Y"))), curve.top(), 0.01);
        EXPECT_NEAR(shownNumber(inspector.field(QStringLiteral("W"))), curve.width(), 0.01);
        EXPECT_NEAR(shownNumber(inspector.field(QStringLiteral("H"))), curve.height(), 0.01);
    };
    const QRectF drawn = sampledOutline(node());
    EXPECT_NEAR(drawn.left(), 44.16, 0.01) << "the curve, well inside its handles";
    expectShown(drawn);

    type(inspector.field(QStringLiteral("X"))->editor(), QStringLiteral("200"));
    // The typed 200 is where the curve's left edge goes. The whole path moves by about 155.84, so
    // its box with the handles ends up near 166, not at 200.
    EXPECT_NEAR(sampledOutline(node()).left(), 200, 1e-3);
    EXPECT_NEAR(sampledOutline(node()).width(), drawn.width(), 1e-3);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change x"));

    type(inspector.field(QStringLiteral("W"))->editor(), QStringLiteral("60"));
    QRectF scaled = sampledOutline(node());
    EXPECT_NEAR(scaled.width(), 60, 1e-3);
    // The width shrinks from about 111.68 to 60. The handles stick out to the left by less after
    // that, so the stored x has to move as well to keep the curve's edge at 200.
    EXPECT_NEAR(scaled.left(), 200, 1e-3) << "scaled about the curve's own left edge";
    EXPECT_NEAR(scaled.height(), drawn.height(), 1e-3);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Resize element"));
    expectShown(scaled);

    inspector.shown<QCheckBox>([](QCheckBox* b) { return b->text() == u"Constrain proportions"; })->click();
    type(inspector.field(QStringLiteral("H"))->editor(), QStringLiteral("30"));
    scaled = sampledOutline(node());
    EXPECT_NEAR(scaled.height(), 30, 1e-3);
    // With proportions kept, halving the height from 60 to 30 also halves the width from 60 to 30.
    EXPECT_NEAR(scaled.width(), 60 * 30 / drawn.height(), 1e-3);
    EXPECT_NEAR(scaled.left(), 200, 1e-3);
    // The top and left edges are the fixed corner, so neither moves although both sizes change.
    EXPECT_NEAR(scaled.top(), drawn.top(), 1e-3);
    expectShown(scaled);

    // A rectangle is its own box.
    inspector.select({QStringLiteral("r")});
    // With no handles, the numbers shown are simply those stored in the layer.
    expectShown(QRectF(10, 20, 100, 50));
    type(inspector.field(QStringLiteral("W"))->editor(), QStringLiteral("37"));
    EXPECT_EQ(inspector.number("r", "width"), 37);
    EXPECT_EQ(inspector.number("r", "x"), 10);
}

TEST(InspectorView, RowsUpdateInPlaceKeepingFocusAndDraft)
{
    Inspector inspector;
    inspector.select({QStringLiteral("r")});
    NumericField* y = inspector.field(QStringLiteral("Y"));
    InspectorSection* transform = inspector.section(QStringLiteral("Transform"));

    y->editor()->setFocus();
    y->editor()->selectAll();
    // Typed but not committed, so the field now holds a draft that differs from the document.
    QTest::keyClicks(y->editor(), QStringLiteral("55"));
    // A change to the same value from elsewhere, arriving while the user is typing.
    inspector.model.patch(QJsonObject{{QStringLiteral("y"), 21}}, QStringLiteral("r"), QStringLiteral("Move"));
    settle();
    EXPECT_EQ(inspector.field(QStringLiteral("Y")), y);
    EXPECT_TRUE(y->editor()->hasFocus());
    // The refresh must neither replace the field nor write 21 over the unfinished 55.
    EXPECT_EQ(y->editor()->text(), QStringLiteral("55"));
    QTest::keyClick(y->editor(), Qt::Key_Return);
    settle();
    // Return writes the draft over the 21 that came in meanwhile.
    EXPECT_EQ(inspector.number("r", "y"), 55);

    // Focus is given up first, so the field has no draft to protect when the next layer is shown.
    y->editor()->clearFocus();
    inspector.select({QStringLiteral("s")});
    // The same widgets now serve the other layer: moving between rectangles fills in new values
    // instead of building new rows.
    EXPECT_EQ(inspector.field(QStringLiteral("Y")), y);
    EXPECT_EQ(inspector.section(QStringLiteral("Transform")), transform);
    EXPECT_EQ(y->editor()->text(), QStringLiteral("300"));
}

TEST(InspectorView, FoldStateSurvivesSelectionChanges)
{
    Inspector inspector;
    InspectorSectionState windowState;
    // The folding is kept in an object supplied from outside the view, so it can be read back
    // directly below.
    inspector.view.setSectionState(&windowState);
    inspector.select({QStringLiteral("r")});
    QTest::mouseClick(inspector.section(QStringLiteral("Transform"))->heading(), Qt::LeftButton);
    inspector.select({QStringLiteral("img")});
    // The section was folded on a rectangle and stays folded on an image, because the choice is
    // stored by title and not by layer. Appearance was not touched and stays open.
    EXPECT_FALSE(inspector.section(QStringLiteral("Transform"))->expanded());
    EXPECT_TRUE(inspector.section(QStringLiteral("Appearance"))->expanded());
    EXPECT_EQ(windowState.isExpanded(QStringLiteral("Transform")), false);
    inspector.select({QStringLiteral("r")});
    EXPECT_FALSE(inspector.section(QStringLiteral("Transform"))->expanded());
}

TEST(InspectorView, PageSection)
{
    Inspector inspector;
    QLineEdit* name = inspector.shown<QLineEdit>([](QLineEdit* e) { return e->accessibleName() == u"Name"; });
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Cover"));
    name->setFocus();
    // The cursor goes to the end without selecting, so the typing adds to Cover instead of
    // replacing it.
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("s!"));
    settle();
    // The name is written with every key, with no Return needed, unlike in the number fields. The
    // two keys make two steps, so one undo gives Covers.
    EXPECT_EQ(inspector.node("p1").value(QStringLiteral("name")), QStringLiteral("Covers!"));
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change name"));
    inspector.model.undo();
    EXPECT_EQ(inspector.node("p1").value(QStringLiteral("name")), QStringLiteral("Covers")) << "one patch per change";

    QLabel* size =
        inspector.shown<QLabel>([&](QLabel* l) { return l->text() == PageSizing::caption(inspector.node("p1")); });
    EXPECT_NE(size, nullptr);

    // Set beforehand so that the button has something to clear: resizing this page must not open
    // the setup as if for a new one.
    inspector.model.setNewPageSetup(true);
    inspector.button(QStringLiteral("Resize Page…"))->click();
    EXPECT_FALSE(inspector.model.newPageSetup());
    EXPECT_TRUE(inspector.model.showPageSetup());

    QCheckBox* bleed = inspector.shown<QCheckBox>([](QCheckBox* b) { return b->text() == u"Bleed guides"; });
    bleed->click();
    EXPECT_TRUE(inspector.model.showBleed());
    // The guides are a view setting. An undo step from the name may still be there, so the test
    // checks that the latest step is not the guides.
    EXPECT_FALSE(inspector.model.canUndo() && inspector.model.undoLabel() == u"Bleed guides");
}

TEST(InspectorView, BackgroundOpacitySlider)
{
    Inspector inspector;
    inspector.select({QStringLiteral("bg")});
    ValueSlider* slider = inspector.shown<ValueSlider>([](ValueSlider*) { return true; });
    ASSERT_NE(slider, nullptr);
    // The stored 0.35 is shown as 35 per cent.
    EXPECT_EQ(slider->field()->editor()->text(), QStringLiteral("35"));
    type(slider->field()->editor(), QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(inspector.number("bg", "opacity"), 0.5);
    // The three ways of changing this value leave three labels: Change Opacity when typed, Change
    // opacity from the slider and Adjust Opacity from dragging the label.
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change Opacity"));

    QSlider* bar = slider->field()->slider();
    // Holding the handle down makes the following values part of a drag, which previews until the
    // handle is let go.
    bar->setSliderDown(true);
    // Taken as a share of the maximum, so the test does not depend on the slider's internal steps;
    // three tenths show as 30.
    bar->setValue(bar->maximum() * 3 / 10);
    settle();
    EXPECT_DOUBLE_EQ(inspector.number("bg", "opacity"), 0.5) << "previewed only";
    EXPECT_EQ(slider->field()->editor()->text(), QStringLiteral("30"));
    bar->setValue(bar->maximum() * 2 / 10);
    bar->setSliderDown(false);
    settle();
    // Letting go stores the last value, two tenths. The 0.3 passed on the way was a preview, so
    // undo skips it and returns to 0.5.
    EXPECT_DOUBLE_EQ(inspector.number("bg", "opacity"), 0.2);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change opacity"));
    inspector.model.undo();
    EXPECT_DOUBLE_EQ(inspector.number("bg", "opacity"), 0.5) << "one step for the whole drag";

    mouse(slider->field()->label(), QEvent::MouseButtonPress, {4, 4});
    mouse(slider->field()->label(), QEvent::MouseMove, {14, 4});
    mouse(slider->field()->label(), QEvent::MouseButtonRelease, {14, 4});
    settle();
    // The label was dragged 10 pixels, which adds 10 per cent to the 50 that undo had restored.
    EXPECT_DOUBLE_EQ(inspector.number("bg", "opacity"), 0.6);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Adjust Opacity"));
}

TEST(InspectorView, ImagePlacementSection)
{
    Inspector inspector;
    inspector.select({QStringLiteral("img")});
    // Looks the disclosure up at each use, since it has to be the one visible for the current
    // selection.
    const auto disclosure = [&] {
        return inspector.shown<InspectorDisclosure>([](InspectorDisclosure*) { return true; });
    };
    // This image has neither crop nor fit stored, so there is nothing to draw attention to and the
    // group starts closed.
    EXPECT_FALSE(disclosure()->expanded());
    EXPECT_FALSE(disclosure()->heading()->active());
    QComboBox* fit = inspector.shown<QComboBox>([](QComboBox*) { return true; });
    // A missing fit counts as cover. The menu is found although the disclosure is closed, so it
    // stands outside it.
    EXPECT_EQ(fit->currentData().toString(), QStringLiteral("cover"));

    inspector.select({QStringLiteral("img2")});
    // The stored cropX of 30 is the kind of value the group holds, so it opens by itself and marks
    // its heading.
    EXPECT_TRUE(disclosure()->expanded());
    EXPECT_TRUE(disclosure()->heading()->active());
    EXPECT_EQ(fit->currentData().toString(), QStringLiteral("contain"));
    // Sends the signal of a choice by the user; setting the index in code would not write
    // anything.
    Q_EMIT fit->activated(fit->findData(QStringLiteral("cover")));
    EXPECT_EQ(inspector.node("img2").value(QStringLiteral("fit")), QStringLiteral("cover"));
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change fit"));

    EXPECT_EQ(inspector.field(QStringLiteral("Image zoom")), nullptr);
    // Goes to the other tab and back, so the crop button is pressed on a section that has been
    // hidden and shown again.
    inspector.model.setInspectorSection(QStringLiteral("Effects"));
    inspector.model.setInspectorSection(QStringLiteral("Design"));
    settle();
    inspector.button(QStringLiteral("Crop Image…"))->click();
    settle();
    // Cropping is a mode of the model tied to one image. The zoom field and the Done button appear
    // with it and go when it ends.
    EXPECT_EQ(inspector.model.editingImageID(), QStringLiteral("img2"));
    ASSERT_NE(inspector.button(QStringLiteral("Done cropping")), nullptr);
    NumericField* zoom = inspector.field(QStringLiteral("Image zoom"));
    ASSERT_NE(zoom, nullptr);
    type(zoom->editor(), QStringLiteral("1200"));
    // The field is in per cent, so 1200 is stored as a scale of 12. The slider's range widens to
    // include it instead of cutting it back.
    EXPECT_DOUBLE_EQ(inspector.number("img2", "cropScale"), 12) << "typed beyond the slider's travel";
    EXPECT_EQ(zoom->sliderRange()->upper, 12);
    inspector.button(QStringLiteral("Done cropping"))->click();
    settle();
    EXPECT_EQ(inspector.model.editingImageID(), std::nullopt);
    EXPECT_EQ(inspector.field(QStringLiteral("Image zoom")), nullptr);
    EXPECT_NE(inspector.button(QStringLiteral("Replace Image…")), nullptr);
}

TEST(InspectorRotation, TurnsLayersFramesWithContentsAndRefusesLockedOnes)
{
    Inspector inspector;
    EditorModel& model = inspector.model;
    setInspectorRotation(model, 45, QStringLiteral("r"));
    EXPECT_EQ(inspector.number("r", "rotation"), 45);
    // The layer turns about its centre, and the stored x and y are those of the unturned box, so
    // they stay as they were.
    EXPECT_EQ(inspector.number("r", "x"), 10);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Rotate element"));

    setInspectorRotation(model, 90, QStringLiteral("f"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Rotate frame"));
    EXPECT_EQ(inspector.number("f", "rotation"), 90);
    EXPECT_EQ(inspector.number("f", "x"), 0);
    // The frame turns about its centre (100, 100). The child's centre (110, 100) lies 10 to the
    // right of it and ends up 10 below, at (100, 110). Half its size of 20 taken off gives the
    // corner (90, 100).
    EXPECT_NEAR(inspector.number("c", "x"), 90, 1e-9);
    EXPECT_NEAR(inspector.number("c", "y"), 100, 1e-9);
    // The child takes on the frame's turn as well, so it keeps its orientation within the frame.
    EXPECT_EQ(inspector.number("c", "rotation"), 90);
    model.undo();
    EXPECT_EQ(inspector.number("c", "x"), 100) << "one undo step";

    const int revision = model.revision();
    // A locked layer, an angle that is not a number and an unknown id are each refused before
    // anything is written, so the revision does not move.
    setInspectorRotation(model, 30, QStringLiteral("locked"));
    setInspectorRotation(model, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("r"));
    setInspectorRotation(model, 30, QStringLiteral("missing"));
    EXPECT_EQ(model.revision(), revision);
}

TEST(InspectorRotation, DialDragIsOneScrubAndTypedAnglesArePlainEdits)
{
    Inspector inspector;
    inspector.select({QStringLiteral("r")});
    AngleField* rotation = inspector.shown<AngleField>([](AngleField*) { return true; });
    ASSERT_NE(rotation, nullptr);
    AngleDial* dial = rotation->dial();
    const QPointF centre = QRectF(dial->rect()).center();
    // Points to the right of the centre, which is 0 degrees. The moves go to 45 and then 90,
    // clockwise, because y grows downwards on screen.
    mouse(dial, QEvent::MouseButtonPress, centre + QPointF(10, 0));
    mouse(dial, QEvent::MouseMove, centre + QPointF(10, 10));
    mouse(dial, QEvent::MouseMove, centre + QPointF(0, 10));
    settle();
    EXPECT_TRUE(inspector.model.numericScrubbing());
    // The layer has no rotation stored yet, which reads as 0; the turn is still a preview.
    EXPECT_EQ(inspector.number("r", "rotation"), 0);
    mouse(dial, QEvent::MouseButtonRelease, centre + QPointF(0, 10));
    settle();
    EXPECT_NEAR(inspector.number("r", "rotation"), 90, 1e-9);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Change rotation"));
    inspector.model.undo();
    EXPECT_EQ(inspector.number("r", "rotation"), 0);

    // The degree sign is accepted and ignored. A typed angle is recorded as Rotate element, while
    // the dial's drag is recorded as Change rotation.
    type(rotation->editor(), QStringLiteral("45°"));
    EXPECT_EQ(inspector.number("r", "rotation"), 45);
    EXPECT_EQ(inspector.model.undoLabel(), QStringLiteral("Rotate element"));
}

TEST(InspectorView, ReadOnlyDocumentsChangeNothing)
{
    Inspector inspector;
    EditorModel& model = inspector.model;
    // A connection with the viewer role makes the open document read-only, and the inspector has
    // to follow without being built again.
    model.setLive(std::make_shared<RoleConnection>(QStringLiteral("viewer")));
    settle();
    ASSERT_TRUE(model.readOnly());
    EXPECT_FALSE(inspector.button(QStringLiteral("Resize Page…"))->isEnabled());
    QCheckBox* bleed = inspector.shown<QCheckBox>([](QCheckBox* b) { return b->text() == u"Bleed guides"; });
    bleed->click();
    EXPECT_TRUE(model.showBleed()) << "a view setting, not a document change";

    // The revision is taken after the guides were switched, so it covers just the attempts that
    // follow: a rotation, a crop and a typed position.
    const int revision = model.revision();
    setInspectorRotation(model, 90, QStringLiteral("f"));
    inspector.select({QStringLiteral("img")});
    inspector.button(QStringLiteral("Crop Image…"))->click();
    EXPECT_EQ(model.editingImageID(), std::nullopt);
    type(inspector.field(QStringLiteral("X"))->editor(), QStringLiteral("5"));
    EXPECT_EQ(model.revision(), revision);
    // The typed 5 is refused, and the field must not keep showing a value the document does not
    // have. The image is at 400.
    EXPECT_EQ(inspector.field(QStringLiteral("X"))->editor()->text(), QStringLiteral("400"))
        << "the field shows the document's value again";
}

// The picture of the inspector in the documentation: written where
// BREVANT_INSPECTOR_PICTURE points.
TEST(InspectorView, RendersAFixtureSelection)
{
    Inspector inspector;
    inspector.view.resize(280, 1000);
    // A fill and a stroke give the two style sections real colours to show in the picture.
    inspector.model.patch(json(R"({"fill": "#3A6EA5", "stroke": "#1D2B3A", "strokeWidth": 2})"), QStringLiteral("r"),
                          QStringLiteral("Style"));
    inspector.select({QStringLiteral("r")});
    // Twice the pixels with a pixel ratio of 2, so the view is drawn at its normal layout size but
    // twice as sharp.
    QImage picture(inspector.view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    // White at first, so an area the view does not paint cannot count as dark.
    picture.fill(Qt::white);
    inspector.view.render(&picture);
    int dark = 0;
    // Looking at every third pixel in both directions is enough to tell a drawn inspector from an
    // empty one.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            if (qGray(picture.pixel(x, y)) < 128)
                ++dark;
    EXPECT_GT(dark, 50) << "text and controls were drawn";
    // The file is written only when the variable is set, so an ordinary run leaves nothing behind.
    if (const QByteArray path = qgetenv("BREVANT_INSPECTOR_PICTURE"); !path.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(path)));
    }
}

TEST(InspectorView, SeveralLayersLayTheirRowsWithoutOverlap)
{
    Inspector inspector(R"({
      "a": {"kind": "rect", "x": 10, "y": 20, "width": 100, "height": 50, "fill": "#FF0000", "order": 1},
      "b": {"kind": "rect", "x": 300, "y": 300, "width": 40, "height": 40, "fill": "#00FF00", "stroke": "#000000",
            "strokeWidth": 2, "order": 2},
      "c": {"kind": "ellipse", "x": 50, "y": 400, "width": 60, "height": 60, "fill": "#0000FF", "order": 3},
      "t": {"kind": "text", "text": "Words", "x": 400, "y": 20, "width": 200, "height": 40, "order": 4},
      "u": {"kind": "text", "text": "More", "fontSize": 30, "x": 400, "y": 90, "width": 200, "height": 40,
            "order": 5},
      "i": {"kind": "image", "x": 600, "y": 300, "width": 100, "height": 80, "order": 6},
      "j": {"kind": "image", "x": 720, "y": 300, "width": 100, "height": 80, "opacity": 0.5, "order": 7},
      "p": {"kind": "path", "x": 700, "y": 500, "width": 50, "height": 50, "order": 8},
      "f": {"kind": "rect", "isFrame": true, "x": 0, "y": 600, "width": 200, "height": 150, "order": 9},
      "g": {"kind": "group", "isGroup": true, "order": 10},
      "adj": {"kind": "adjustment", "order": 11}
    })");
    InspectorView& view = inspector.view;
    // Every kind of several-layer selection the router shows, so every section of it.
    const QList<QStringList> selections{
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
        {QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("t"), QStringLiteral("u")},
        {QStringLiteral("i"), QStringLiteral("j")},
        {QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("i"), QStringLiteral("p")},
        {QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("a")},
        {QStringLiteral("a"), QStringLiteral("adj")},
    };
    // Collects what was really on screen over all the selections. The checks at the end use it,
    // because the loops below would also pass if nothing were visible.
    QSet<QString> sections;
    int mixedSwatches = 0;
    for (const QStringList& selection : selections) {
        SCOPED_TRACE(selection.join(u' ').toStdString());
        inspector.select(IdSet(selection.begin(), selection.end()));
        // A pair that counted as a single target would show the ordinary sections and test the
        // wrong thing.
        ASSERT_TRUE(view.multiple());
        // Unfold every section, then lay out as on screen.
        for (int round = 0; round < 3; ++round) {
            // Opening a section can bring others into view, so this runs three times with a
            // refresh after each pass.
            for (InspectorSection* section : view.findChildren<InspectorSection*>())
                if (section->isVisibleTo(&view) && !section->expanded())
                    section->setExpanded(true);
            settle();
        }
        // Overlaps are looked for within one entry at a time.
        for (const InspectorEntry entry : view.shownEntries()) {
            QWidget* widget = view.entryWidget(entry);
            if (!widget || !widget->isVisibleTo(&view))
                continue;
            for (InspectorSection* section : widget->findChildren<InspectorSection*>())
                if (section->isVisibleTo(&view))
                    sections.insert(section->title());
            // Sections that switch on and off carry their title on the switch.
            for (QCheckBox* toggle : widget->findChildren<QCheckBox*>())
                if (toggle->isVisibleTo(&view))
                    sections.insert(toggle->text());
            // The widgets a user reads or clicks. Plain containers are left out, since they cover
            // their contents by design.
            QList<QWidget*> controls;
            for (QWidget* child : widget->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child)
                                     || qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child)
                                     || qobject_cast<QSlider*>(child);
                if (control && child->isVisibleTo(&view))
                    controls.append(child);
            }
            // Positions are mapped to the view, because controls with different parents cannot be
            // compared in their own coordinates.
            const auto place = [&view](QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
            // Describes a widget by class and text, so that a failure says which control it was.
            const auto name = [](QWidget* w) {
                QString text;
                if (auto* button = qobject_cast<QAbstractButton*>(w))
                    text = button->text();
                else if (auto* label = qobject_cast<QLabel*>(w))
                    text = label->text();
                return (QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + text
                        + QStringLiteral("\""))
                    .toStdString();
            };
            for (QWidget* control : controls) {
                // Words are never cut; fields and menus of a fixed width elide instead.
                if (qobject_cast<QAbstractButton*>(control)) {
                    EXPECT_GE(control->width(), control->minimumSizeHint().width()) << "clipped: " << name(control);
                }
                // "Mixed" never stands beside one concrete colour.
                if (auto* swatch = qobject_cast<QPushButton*>(control)) {
                    // A button text that begins with a number sign is a concrete colour, so the
                    // selection agrees on it and the word Mixed beside it would contradict it.
                    if (swatch->text().startsWith(u'#')) {
                        // Only the direct children of the same parent stand beside the swatch; a
                        // Mixed label deeper down or elsewhere belongs to another row.
                        for (QLabel* beside :
                             swatch->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                            EXPECT_FALSE(beside->isVisibleTo(&view) && beside->text() == QStringLiteral("Mixed"))
                                << "Mixed beside " << name(swatch);
                        }
                    }
                    // Counts the swatches that say Mixed themselves. The red, green and blue fills
                    // of a, b and c should give at least one.
                    mixedSwatches += swatch->text() == QStringLiteral("Mixed");
                }
                for (QWidget* other : controls) {
                    // Comparing the pointers takes each pair once and skips a control against
                    // itself. A control inside another, such as the editor of a combo box,
                    // overlaps it by design.
                    if (other <= control || control->isAncestorOf(other) || other->isAncestorOf(control))
                        continue;
                    const QRect overlap = place(control).intersected(place(other));
                    EXPECT_TRUE(overlap.isEmpty()) << name(control) << " over " << name(other);
                }
            }
        }
    }
    // These titles must have been seen; otherwise the layout checks ran on too little.
    for (const char* title : {"Transform", "Fill", "Stroke"})
        EXPECT_TRUE(sections.contains(QString::fromUtf8(title)))
            << title << " among " << QStringList(sections.begin(), sections.end()).join(u',').toStdString();
    EXPECT_GT(mixedSwatches, 0) << "a selection of differing colours";
}

TEST(InspectorView, OnlyThePagesResponsiveSectionListsBreakpoints)
{
    using E = InspectorEntry;
    Inspector inspector;
    auto* page = inspector.view.entryWidget(E::pageResponsive);
    ASSERT_NE(page, nullptr);
    auto* list = page->findChild<ResponsiveBreakpoints*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(page->findChild<InspectorSection*>(), nullptr);
    // The breakpoints can be seen only while this section is open, so its starting state matters
    // for the caption check that follows.
    EXPECT_TRUE(page->findChild<InspectorSection*>()->expanded()); // the page's section opens at first
    EXPECT_TRUE(list->caption()->isVisibleTo(page)); // a page without breakpoints says so
    EXPECT_TRUE(list->rows().isEmpty());
    inspector.select({QStringLiteral("img2")});
    // A layer has a responsive section as well, but without the list, which belongs to the page.
    EXPECT_EQ(inspector.view.entryWidget(E::responsive)->findChild<ResponsiveBreakpoints*>(), nullptr);
}
