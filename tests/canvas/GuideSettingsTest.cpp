// The guide tools of a selected page and their settings popovers: what the buttons show,
// how typed values reach the page's guide settings, and when nothing is stored.
#include "canvas/ArtboardGuideTools.h"
#include "canvas/GuideSettings.h"

#include "core/NodeAccess.h"
#include "model/ModelFixtures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;
using GuideEdits::Axis;
using GuideEdits::RulerAxis;

namespace {

// A page whose settings are the given object (empty: none).
QByteArray pages(const QJsonObject& guides, const char* extra = "")
{
    // Guide settings are kept on the page as JSON text inside a string, not as a nested object, so
    // the object is written out first and quoted below.
    const QString raw = guides.isEmpty() ? QString()
                                         : QString::fromUtf8(QJsonDocument(guides).toJson(QJsonDocument::Compact));
    // Wrapping the text in a one-element array makes Qt quote and escape it; cutting the first and
    // last character then removes the brackets. The extra text goes in raw behind it, so it has to
    // bring its own leading comma.
    return QStringLiteral(R"({"p1": {"kind": "page", "order": 0, "width": 200, "height": 100, "layoutGuides": %1 %2},
                              "p2": {"kind": "page", "order": 1, "width": 300, "height": 200}})")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{raw}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
             QString::fromLatin1(extra))
        .toUtf8();
}

// Reverses pages: takes the layoutGuides text from the model's document and parses it. Missing or
// unreadable text gives an empty object.
QJsonObject stored(EditorModel& model, const char* page = "p1")
{
    return QJsonDocument::fromJson(
               text(model.document().value(QString::fromLatin1(page)).toObject(), QLatin1StringView("layoutGuides"))
                   .toUtf8())
        .object();
}

// Replaces the field's text as a user would. Return commits the entry, and pending events run
// before the caller looks at the model. A failed assert leaves just this helper, not the calling
// test.
void type(QLineEdit* field, const QString& text)
{
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Writes a number the way the default locale does, so 1.5 is typed with a decimal comma where the
// locale uses one.
QString local(double value) { return QLocale().toString(value); }

// Holds a document with the popover of one kind open on p1. The model is declared before the tools
// because they point to it: it has to be built first and destroyed last.
struct Open {
    explicit Open(const QByteArray& document, GuideKind kind)
        : model(documentFile(document)), tools(&model, CanvasToolbarEdge::bottom)
    {
        model.setSelectedPageID(QStringLiteral("p1"));
        tools.setActive(kind);
    }
    // Dereferences without a check, so a popover must be open.
    GuideSettings& popover() { return *tools.popover(); }
    EditorModel model;
    ArtboardGuideTools tools;
};

} // namespace

TEST(GuideTools, ButtonsShowNamesOnlyAcrossTheScreenAndColourShownKinds)
{
    EditorModel model(documentFile(pages(QJsonObject{{QStringLiteral("margins"), true}})));
    for (const CanvasToolbarEdge edge : ToolbarEdges::allCases) {
        ArtboardGuideTools tools(&model, edge);
        for (const GuideKind kind : GuideKinds::all) {
            QToolButton* button = tools.button(kind);
            // On vertical edges the name isn't drawn, so the accessible name checked below is what
            // still identifies the button.
            EXPECT_EQ(button->toolButtonStyle(),
                      ToolbarEdges::vertical(edge) ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
            EXPECT_GE(button->minimumSize().width(), 36);
            EXPECT_GE(button->minimumSize().height(), 36);
            EXPECT_FALSE(button->accessibleName().isEmpty());
        }
    }
    // Looks for one nearly opaque icon pixel in the kind's exact colour. The alpha test skips soft
    // edges, and going through QColor drops the pixel's alpha, so just red, green and blue are
    // compared.
    const auto tinted = [](QToolButton* button, GuideKind kind) {
        const QImage image = button->icon().pixmap(18).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200
                    && QColor(image.pixel(x, y)).rgb() == GuideKinds::colour(kind).rgb())
                    return true;
        return false;
    };
    ArtboardGuideTools tools(&model, CanvasToolbarEdge::bottom);
    EXPECT_EQ(tools.button(GuideKind::margins)->text(), QStringLiteral("Margins"));
    EXPECT_TRUE(tinted(tools.button(GuideKind::margins), GuideKind::margins));
    EXPECT_FALSE(tinted(tools.button(GuideKind::grid), GuideKind::grid));

    // Settings that don't parse count as no settings, so no button is coloured.
    EditorModel broken(documentFile(QByteArray(R"({"p1": {"kind": "page", "width": 200, "height": 100,
                                                         "layoutGuides": "{not json"}})")));
    ArtboardGuideTools plain(&broken, CanvasToolbarEdge::left);
    for (const GuideKind kind : GuideKinds::all)
        EXPECT_FALSE(tinted(plain.button(kind), kind));
}

TEST(GuideTools, APopoverClosedAnyWayLeavesNoKindActive)
{
    Open open(pages({}), GuideKind::margins);
    ASSERT_TRUE(open.tools.popover());
    EXPECT_EQ(open.tools.active(), GuideKind::margins);
    // Both ways of closing, the Done button and closing the popup itself, have to clear the active
    // kind, or the tools would report a kind whose popover is gone.
    open.popover().doneButton()->click();
    EXPECT_FALSE(open.tools.active());

    open.tools.setActive(GuideKind::grid);
    GuideSettings* popover = open.tools.popover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->kind(), GuideKind::grid);
    popover->close(); // what a click outside a popup does
    EXPECT_FALSE(open.tools.active());
}

TEST(GuideSettings, TypedValuesAreClampedInTheDisplayUnit)
{
    // The arguments are the typed number, the units per display unit, the upper limit and the
    // minimum: 1.5 * 20 = 30 lies within 0 to 1000. NaN and infinity give no value at all.
    EXPECT_EQ(GuideSettings::saved(1.5, 20, 1000, 0), 30);
    EXPECT_EQ(GuideSettings::saved(std::nan(""), 1, 10, 0), std::nullopt);
    EXPECT_EQ(GuideSettings::saved(INFINITY, 1, 10, 0), std::nullopt);
    EXPECT_EQ(GuideSettings::saved(5, 1, -1, 0.001), 0.001) << "the minimum wins over a lower limit";

    // Centimetres at 2 units per millimetre: 20 units per centimetre.
    Open open(pages(QJsonObject{{QStringLiteral("guides"), true},
                                {QStringLiteral("columns"), 2},
                                {QStringLiteral("columnGap"), 40}},
                    R"(, "pageUnit": "cm", "unitsPerMM": 2)"),
              GuideKind::guides);
    // Ten millimetres at 2 units each make 20, so the stored gap of 40 shows as 2 and a typed 1.5
    // is stored as 30.
    EXPECT_EQ(open.popover().factor(), 20);
    EXPECT_EQ(open.popover().field(QStringLiteral("Column gutter"))->text(), QStringLiteral("2"));
    type(open.popover().field(QStringLiteral("Column gutter")), local(1.5));
    EXPECT_EQ(stored(open.model).value(QStringLiteral("columnGap")).toDouble(), 30);
}

TEST(GuideSettings, EachRowKeepsItsLimits)
{
    {
        // A spacing of 0 is raised to 0.001, which keeps the step above zero, and 1e9 is lowered
        // to 200, the width of this page.
        Open open(pages({}), GuideKind::grid);
        type(open.popover().field(QStringLiteral("Spacing")), local(0));
        EXPECT_EQ(stored(open.model).value(QStringLiteral("gridStep")).toDouble(), 0.001);
        EXPECT_TRUE(stored(open.model).value(QStringLiteral("grid")).toBool()) << "an edit shows its kind";
        type(open.popover().field(QStringLiteral("Spacing")), local(1e9));
        EXPECT_EQ(stored(open.model).value(QStringLiteral("gridStep")).toDouble(), 200);
    }
    {
        Open open(pages(QJsonObject{{QStringLiteral("guides"), true},
                                    {QStringLiteral("fitMargins"), true},
                                    {QStringLiteral("margins"), true},
                                    {QStringLiteral("left"), 20},
                                    {QStringLiteral("right"), 30},
                                    {QStringLiteral("columns"), 3}}),
                  GuideKind::guides);
        // With margins fitted, the columns share 200 - 20 - 30 = 150 units. Three columns have two
        // gutters and 0.001 is left for the columns themselves, so the widest gutter is (150 -
        // 0.001) / 2 = 74.9995.
        QLineEdit* gutter = open.popover().field(QStringLiteral("Column gutter"));
        EXPECT_TRUE(gutter->isEnabled());
        type(gutter, local(1000));
        EXPECT_DOUBLE_EQ(stored(open.model).value(QStringLiteral("columnGap")).toDouble(), (150 - 0.001) / 2);
        // A single column has no gutter, so its field is turned off.
        open.popover().counter(Axis::columns)->setValue(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(stored(open.model).value(QStringLiteral("columns")).toDouble(), 1);
        EXPECT_FALSE(open.popover().field(QStringLiteral("Column gutter"))->isEnabled());
    }
}

TEST(GuideSettings, RulerGuidesStopAt128PerAxis)
{
    // Starts one below the limit and at it. From 127 one click adds the last guide and the button
    // must then be off; at 128 it is off from the start.
    for (const int count : {127, 128}) {
        QJsonArray positions;
        for (int i = 0; i < count; ++i)
            positions.append(i + 1);
        Open open(pages(QJsonObject{{QStringLiteral("guides"), true}, {QStringLiteral("vertical"), positions}}),
                  GuideKind::guides);
        QAbstractButton* add = open.popover().addButton(RulerAxis::vertical);
        EXPECT_EQ(add->isEnabled(), count == 127) << count;
        EXPECT_EQ(open.popover().removeButtons(RulerAxis::vertical).size(), count);
        if (count == 127) {
            add->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(stored(open.model).value(QStringLiteral("vertical")).toArray().size(), 128);
            EXPECT_FALSE(open.popover().addButton(RulerAxis::vertical)->isEnabled());
        }
    }
}

TEST(GuideSettings, HidingKeepsTheValuesAndAnEditShowsTheKindAgain)
{
    Open open(pages(QJsonObject{{QStringLiteral("margins"), true}, {QStringLiteral("top"), 12}}), GuideKind::margins);
    ASSERT_TRUE(open.popover().showSwitch()->isChecked());
    // Hiding writes false to the kind's own key and leaves the others alone, so the margin of 12
    // is still there when the kind is shown again.
    open.popover().showSwitch()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(stored(open.model).value(QStringLiteral("margins")).toBool());
    EXPECT_EQ(stored(open.model).value(QStringLiteral("top")).toDouble(), 12);
    EXPECT_FALSE(open.popover().showSwitch()->isChecked());

    type(open.popover().field(QStringLiteral("Top")), local(8));
    EXPECT_TRUE(stored(open.model).value(QStringLiteral("margins")).toBool());
    EXPECT_EQ(stored(open.model).value(QStringLiteral("top")).toDouble(), 8);
    EXPECT_EQ(open.model.undoLabel(), QStringLiteral("Artboard guides"));

    // The same entry again stores nothing: one undo goes back to before the first.
    const QJsonObject before = stored(open.model);
    // Top goes from 8 to 9 and is then entered as 9 again. If the second entry made an undo step,
    // one undo would stop at 9 and the comparison would fail.
    type(open.popover().field(QStringLiteral("Top")), local(9));
    type(open.popover().field(QStringLiteral("Top")), local(9));
    open.model.undo();
    EXPECT_EQ(stored(open.model), before);
}

TEST(GuideSettings, AnEditAfterThePageChangedSubmitsNothing)
{
    Open open(pages({}), GuideKind::grid);
    const QJsonObject other = stored(open.model, "p2");
    // The popover stays bound to p1 while the model moves to p2. A value typed then is dropped,
    // reaching neither the old page nor the new one.
    open.model.setPageID(QStringLiteral("p2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(open.popover().pageID(), QStringLiteral("p1"));
    type(open.popover().field(QStringLiteral("Spacing")), local(25));
    EXPECT_TRUE(stored(open.model).isEmpty());
    EXPECT_EQ(stored(open.model, "p2"), other);
}

TEST(GuideSettings, ARefreshWithNothingChangedAsksTheEngineNothing)
{
    Open open(pages(QJsonObject{{QStringLiteral("grid"), true}}), GuideKind::grid);
    // The count is taken after opening, so calls made by then don't matter. Two refreshes with
    // nothing changed add none, and an edit followed by another refresh adds exactly one.
    const int calls = open.popover().engineCalls();
    open.popover().refresh();
    open.popover().refresh();
    EXPECT_EQ(open.popover().engineCalls(), calls);
    type(open.popover().field(QStringLiteral("Spacing")), local(7));
    open.popover().refresh();
    EXPECT_EQ(open.popover().engineCalls(), calls + 1);
}

TEST(GuideSettings, CountsFromTheEngineAreWholeAndWithinTheirBounds)
{
    // Fractions are cut and the result is kept within 1 to 100: 3.7 gives 3, and 0.5 is raised to
    // 1. As 1e300 does not fit an int, the bound has to apply before the conversion. Values that
    // aren't numbers give 1, even the text "4".
    const struct {
        QJsonValue value;
        int count;
    } cases[] = {{3.7, 3}, {1e300, 100}, {-5, 1}, {0.5, 1}, {100.2, 100}, {QStringLiteral("4"), 1}, {QJsonValue(), 1}};
    for (const auto& c : cases)
        EXPECT_EQ(GuideSettings::count(c.value), c.count) << c.value.toDouble();
}
