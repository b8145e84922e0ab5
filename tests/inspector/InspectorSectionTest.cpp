// Sections, headings, fold bodies and disclosure groups.
#include "InspectorTestSupport.h"

#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A column that carries a section state, as the inspector's form does.
struct Column {
    QWidget widget;
    InspectorSectionState state;
    // The layout belongs to the widget, which deletes it along with the sections.
    QVBoxLayout* layout = new QVBoxLayout(&widget);
    // State and motion are set on the widget before any section is added beneath it. Reduced
    // motion is the default, so a click folds at once and the tests can check the result on the
    // next line.
    explicit Column(bool withState = true, bool reduceMotion = true)
    {
        if (withState)
            InspectorEnvironment::setSectionState(&widget, &state);
        InspectorEnvironment::setReduceMotion(&widget, reduceMotion);
        widget.resize(260, 600);
    }
    InspectorSection* add(const QString& title, bool expanded)
    {
        auto* section = new InspectorSection(title, false, expanded, &widget);
        // The row gives the body something to hide and a height to measure; without it
        // hasVisibleRows and sizeHint would have nothing to report.
        section->addRow(new QLabel(QStringLiteral("row"), section->rows()));
        layout->addWidget(section);
        return section;
    }
};

// Runs the event loop until the condition holds. It gives up silently after three seconds, so the
// caller has to check the outcome afterwards.
void waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(3000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
}

} // namespace

TEST(InspectorSection, InitialStateUntilToggledThenTheStoredChoiceByTitle)
{
    // Without a shared state a section remembers only its own folding; with one, the choice is
    // stored under the title.
    for (const bool withState : {false, true}) {
        Column column(withState);
        InspectorSection* open = column.add(QStringLiteral("Transform"), true);
        InspectorSection* shut = column.add(QStringLiteral("Text wrap"), false);
        column.widget.show();
        EXPECT_TRUE(open->expanded());
        EXPECT_TRUE(open->body()->hasVisibleRows());
        EXPECT_FALSE(shut->expanded());
        EXPECT_FALSE(shut->body()->hasVisibleRows());
        EXPECT_EQ(shut->heading()->accessibleDescription(), QStringLiteral("Collapsed"));

        QTest::mouseClick(open->heading(), Qt::LeftButton);
        EXPECT_FALSE(open->expanded());
        EXPECT_FALSE(open->body()->hasVisibleRows()) << "reduced motion folds at once";
        // The column's state object exists in both runs but is attached in one, so without it the
        // lookup stays empty instead of false.
        EXPECT_EQ(column.state.isExpanded(QStringLiteral("Transform")),
                  withState ? std::optional<bool>(false) : std::nullopt);

        // A section made later with the same title follows the stored choice.
        InspectorSection* again = column.add(QStringLiteral("Transform"), true);
        // The new section asks to be open. It gets its wish when nothing is stored, and starts
        // folded when the earlier click was recorded.
        EXPECT_EQ(again->expanded(), !withState);
    }
}

TEST(InspectorSection, SectionsOfOneTitleFoldTogether)
{
    Column column;
    InspectorSection* a = column.add(QStringLiteral("Line options"), true);
    InspectorSection* b = column.add(QStringLiteral("Line options"), true);
    InspectorSection* other = column.add(QStringLiteral("Fill"), true);
    column.widget.show();
    // Clicking b also folds a, because both follow the one stored value for their title. Fill has
    // its own entry and stays open.
    QTest::mouseClick(b->heading(), Qt::LeftButton);
    EXPECT_FALSE(a->expanded());
    EXPECT_FALSE(a->body()->hasVisibleRows());
    EXPECT_TRUE(other->expanded());
}

TEST(InspectorSection, FoldAnimatesTheHeightAndDropsTheRowsAtTheEnd)
{
    // Motion is left on here, so heights change over time and the test has to wait.
    Column column(true, false);
    InspectorSection* section = column.add(QStringLiteral("Transform"), true);
    column.widget.show();
    QWidget* rows = section->body()->content();
    const int full = section->body()->sizeHint().height();
    // A body with hardly any height would make the later comparisons meaningless.
    ASSERT_GT(full, 10);

    QTest::mouseClick(section->heading(), Qt::LeftButton);
    EXPECT_TRUE(section->body()->hasVisibleRows()) << "rows stay while folding";
    // About a quarter of the 260 ms fold, enough for the height to have dropped while the rows are
    // still there.
    QTest::qWait(60);
    EXPECT_LT(section->body()->sizeHint().height(), full);
    EXPECT_TRUE(rows->isVisible());

    // Re-expanding during the fold keeps the same rows and grows back.
    QTest::mouseClick(section->heading(), Qt::LeftButton);
    // The same widget must come back: rebuilding the rows in mid-fold would lose their focus and
    // contents.
    EXPECT_EQ(section->body()->content(), rows);
    waitFor([&] { return section->body()->fraction() == 1; });
    EXPECT_EQ(section->body()->sizeHint().height(), full);

    QTest::mouseClick(section->heading(), Qt::LeftButton);
    // The rows are dropped when the fold ends, not when it starts, so this waits for the end
    // before checking that they are hidden.
    waitFor([&] { return !section->body()->hasVisibleRows(); });
    EXPECT_FALSE(rows->isVisible());
    EXPECT_EQ(section->body()->sizeHint().height(), 0);
    EXPECT_EQ(section->heading()->accessibleDescription(), QStringLiteral("Collapsed"));
}

TEST(InspectorSection, ADisabledSectionStillFoldsAndFoldedRowsStayCurrentOnReopening)
{
    Column column;
    InspectorSection* section = column.add(QStringLiteral("Selected points"), true);
    int updates = 0;
    // Counts how often the section asks for its rows to be brought up to date.
    section->setUpdater([&] { ++updates; });
    column.widget.show();
    section->setRowsEnabled(false);
    // Disabling reaches the rows but not the heading, so a user can still open the section to read
    // them.
    EXPECT_TRUE(section->heading()->isEnabled());
    EXPECT_FALSE(section->rows()->isEnabled());

    QTest::mouseClick(section->heading(), Qt::LeftButton);
    EXPECT_FALSE(section->expanded());
    // The count is taken after folding, so updates made while the section was shown or folded do
    // not matter.
    const int before = updates;
    section->refresh();
    EXPECT_EQ(updates, before) << "a folded section keeps no rows current";
    QTest::mouseClick(section->heading(), Qt::LeftButton);
    EXPECT_EQ(updates, before + 1) << "reopening brings the rows up to date first";
}

TEST(InspectorSection, HeadingMarksAppliedAndChevronTurns)
{
    Column column;
    auto* section = new InspectorSection(QStringLiteral("Shadow"), true, false, &column.widget);
    EXPECT_EQ(section->heading()->objectName(), QStringLiteral("inspector-disclosure-Shadow"));
    // The second constructor argument marks the section as applied, and the description joins that
    // to the fold state.
    EXPECT_EQ(section->heading()->accessibleDescription(), QStringLiteral("Collapsed, Applied"));
    // A closed chevron points in the reading direction, 0 degrees from left to right and 180 from
    // right to left. An open one points down at 90 in both.
    EXPECT_EQ(InspectorChevron::angle(false, Qt::LeftToRight), 0);
    EXPECT_EQ(InspectorChevron::angle(false, Qt::RightToLeft), 180);
    EXPECT_EQ(InspectorChevron::angle(true, Qt::RightToLeft), 90);
    EXPECT_EQ(InspectorChevron::angle(true, Qt::LeftToRight), 90);

    // A body with no rows hints at zero height, so it takes no room in the column.
    InspectorFoldBody empty(nullptr, 10, true);
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST(InspectorSection, FoldMotionCurve)
{
    const QEasingCurve& curve = InspectorFold::motion();
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
    // Halfway through the time the fold is already more than half done.
    EXPECT_GT(curve.valueForProgress(0.5), 0.5) << "eases out";
    EXPECT_EQ(InspectorFold::kDurationMs, 260);

    bool value = false;
    // Starts as true so that the false expected below can only come from the setter having run.
    bool animatedInside = true;
    // The toggle reads the value, hands its opposite to the setter, and marks itself as running
    // for just that call. The last argument asks for reduced motion.
    InspectorFold::toggle([&] { return value; },
                          [&](bool v) {
                              value = v;
                              animatedInside = InspectorFold::animating();
                              EXPECT_TRUE(InspectorFold::inToggle());
                          },
                          true);
    EXPECT_TRUE(value);
    EXPECT_FALSE(animatedInside) << "reduced motion: still a fold, not animated";
    EXPECT_FALSE(InspectorFold::inToggle());
}

TEST(InspectorDisclosure, OwnOrSharedOpenState)
{
    Column column;
    auto* crop = new InspectorDisclosure(QStringLiteral("Crop position"), true, true, nullptr, &column.widget);
    EXPECT_TRUE(crop->expanded());
    QTest::mouseClick(crop->heading(), Qt::LeftButton);
    EXPECT_FALSE(crop->expanded());
    // The lookup gives an optional, so this checks that nothing was stored under the title. A
    // stored false would fail it.
    EXPECT_FALSE(column.state.isExpanded(QStringLiteral("Crop position"))) << "no shared state given";

    auto* a = new InspectorDisclosure(QStringLiteral("Line options"), false, false, &column.state, &column.widget);
    auto* b = new InspectorDisclosure(QStringLiteral("Line options"), false, false, &column.state, &column.widget);
    column.widget.show();
    // Both disclosures were given the column's state and share a title, so opening one opens the
    // other.
    QTest::mouseClick(a->heading(), Qt::LeftButton);
    EXPECT_TRUE(a->expanded());
    EXPECT_TRUE(b->expanded());
    EXPECT_TRUE(b->body()->hasVisibleRows());
}

TEST(InspectorValueRow, MenuKeepsItsWidthAndWritesOnlyOnChoice)
{
    // The menu reads fit through the getter, while the setter just records what it is given. A
    // write therefore never feeds back into the shown value.
    QString fit = QStringLiteral("contain");
    QStringList writes;
    QWidget host;
    host.resize(120, 40);
    InspectorMenu menu(
        QStringLiteral("Fit"),
        {{QStringLiteral("cover"), QStringLiteral("Fill")}, {QStringLiteral("contain"), QStringLiteral("Fit")}},
        [&] { return fit; }, [&](const QString& v) { writes.append(v); }, &host);
    menu.resize(120, 30);
    host.show();
    // The picker keeps its 128 pixels although the menu around it is only 120 wide.
    EXPECT_EQ(menu.picker()->width(), 128);
    EXPECT_EQ(menu.picker()->currentText(), QStringLiteral("Fit"));
    fit = QStringLiteral("cover");
    // Refreshing moves the picker to the new value; the empty list of writes shows that this is
    // not taken for a choice by the user.
    menu.refresh();
    EXPECT_EQ(menu.picker()->currentText(), QStringLiteral("Fill"));
    EXPECT_TRUE(writes.isEmpty());
    // Qt sends activated for a choice by the user, not for a change made in code, so the test
    // sends it itself. Index 1 is the entry with the key contain, and the key is written, not the
    // title Fit.
    Q_EMIT menu.picker()->activated(1);
    EXPECT_EQ(writes, QStringList{QStringLiteral("contain")});
}
