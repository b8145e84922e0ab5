/*
 * Builds the brush dynamics controls one section at a time over a brush held in memory, then
 * checks the rows, the text they show and the writes they cause. A test sets owner.brush first and
 * calls make() after it, because the view reads the brush through the binding as it builds. User
 * edits are imitated on the row's own widgets and come back through the binding into owner.brush
 * and owner.writes. A test that assigns owner.brush directly leaves no entry in writes, and must
 * call refresh() before the existing view shows the change. Expected texts assume the C locale
 * that the fixture sets.
 */
#include "brushes/BrushDynamicsControls.h"
#include "render/Colour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

// Row lists compared in failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace brevant;
using Kind = BrushDynamicsControls::RowKind;

namespace {

// The brush as its owner holds it, counting every write and keeping each one, as the
// library's preview sees them.
struct Owner {
    BrushSettings brush;
    // Whole brushes in the order they were written, so the size tells how many writes an action
    // caused and an entry shows the brush as it stood after that write.
    std::vector<BrushSettings> writes;

    // Both closures capture this, so the Owner must stay at the same address and outlive any view
    // built on the binding.
    BrushBinding binding()
    {
        // Returns a copy, so the view can't change the brush except by calling the second closure.
        return {[this] { return brush; },
                [this](const BrushSettings& next) {
                    // Stored before the write is recorded; a view that reads the brush back after
                    // writing gets the new value.
                    brush = next;
                    writes.push_back(next);
                }};
    }
};

// Switches the default locale for one scope. The destructor goes back to the C locale rather than
// to whatever was set before, which matches the state SetUp establishes, so nested scopes would
// not restore each other.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// Holds one brush and at most one current view over it. Replacing the view keeps the brush and the
// recorded writes, so tests that loop over cases reset those themselves.
class BrushDynamicsControlsTest : public ::testing::Test {
protected:
    // Texts such as "15%" are compared literally, so the machine's own locale must not decide
    // digits or the percent sign.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // The view goes first, while its owner still exists. No event loop runs in these tests, so
    // objects queued with deleteLater() stay alive until the deferred deletions are delivered by
    // hand.
    void TearDown() override
    {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The new view is built before the assignment destroys the old one. Any Row reference or
    // widget pointer taken from the earlier view is dangling afterwards and has to be looked up
    // again.
    BrushDynamicsControls& make(const QString& section, bool vector = false)
    {
        view = std::make_unique<BrushDynamicsControls>(owner.binding(), section, vector);
        return *view;
    }

    // Finds a row by exact label and block. The block is needed because labels like "Control" and
    // "Jitter" repeat in sections with two channels; it is empty for rows outside a channel. The
    // label must match to the last space, as in "Count: ".
    const BrushDynamicsControls::Row& row(const QString& label, const QString& block = {}) const
    {
        for (const BrushDynamicsControls::Row& entry : view->rows())
            if (entry.label == label && entry.block == block)
                return entry;
        // ASSERT macros need a void function, so a missing row is recorded as a failure and the
        // caller carries on with an empty row. That row is static so that the returned reference
        // stays valid.
        ADD_FAILURE() << "no row " << label.toStdString() << " in " << block.toStdString();
        static const BrushDynamicsControls::Row none;
        return none;
    }

    // Declared before view, so it is also destroyed after it, even if TearDown did not run.
    Owner owner;
    std::unique_ptr<BrushDynamicsControls> view;
};

// One line a row: its kind, its block, its label, its range and a number field's suffix.
QStringList describe(const BrushDynamicsControls& view)
{
    // Turns the rows into plain text, so a wrong order, label or range shows up as one differing
    // line. The Jitter row of the Size section becomes "percent Size response/Jitter 0..1".
    QStringList lines;
    for (const BrushDynamicsControls::Row& row : view.rows()) {
        QString line;
        switch (row.kind) {
        case Kind::percent: line = QStringLiteral("percent"); break;
        case Kind::number: line = QStringLiteral("number"); break;
        case Kind::toggle: line = QStringLiteral("toggle"); break;
        case Kind::count: line = QStringLiteral("count"); break;
        case Kind::colour: line = QStringLiteral("colour"); break;
        case Kind::channel: line = QStringLiteral("channel"); break;
        case Kind::control: line = QStringLiteral("control"); break;
        }
        // The count row's label ends in a space because its number follows it on screen; trimming
        // gives "count Count: 1..64" in the lists.
        line +=
            QLatin1Char(' ') + (row.block.isEmpty() ? QString() : row.block + QLatin1Char('/')) + row.label.trimmed();
        // The other kinds have no numeric range to print.
        if (row.kind == Kind::percent || row.kind == Kind::number || row.kind == Kind::count)
            line += QStringLiteral(" %1..%2").arg(row.range.lower).arg(row.range.upper);
        // Tells apart the two Size fields: the brush's own reads "0.1..4096 px", the dual tip's
        // has no suffix.
        if (row.kind == Kind::number && !row.field->options().suffix.isEmpty())
            line += QLatin1Char(' ') + row.field->options().suffix;
        if (row.kind == Kind::toggle) {
            // Checked here because the list is made from row.label and would not notice a check
            // box that displays something else.
            EXPECT_EQ(row.toggle->text(), row.label);
        }
        lines << line;
    }
    return lines;
}

// The expected lines for one channel: a title row, then its rows in display order. minimum says
// whether the channel has a Minimum row, and jitter is the upper end of its Jitter range, which is
// 10 for Scatter and 1 for the others.
QStringList block(const QString& title, bool minimum, double jitter = 1)
{
    QStringList lines{QStringLiteral("channel ") + title, QStringLiteral("control %1/Control").arg(title),
                      QStringLiteral("percent %1/Jitter 0..%2").arg(title).arg(jitter)};
    if (minimum)
        lines << QStringLiteral("percent %1/Minimum 0..1").arg(title);
    // Numbers are printed with six significant digits, so an upper end of 1000000 comes out as
    // 1e+06.
    lines << QStringLiteral("number %1/Fade steps 1..1e+06").arg(title);
    return lines;
}

// Serves both the Rendering section and section names the view doesn't recognise, which get the
// same rows.
const QStringList renderingRows{QStringLiteral("toggle Airbrush build-up"), QStringLiteral("toggle Noise"),
                                QStringLiteral("toggle Wet edges")};

// A brush whose dynamics include a texture, without which the Texture section has no rows. Its
// depth of 0.4 is what a later test expects to read as "40%".
BrushSettings textured()
{
    BrushSettings brush = BrushSettings::studioInk();
    BrushDynamics dynamics;
    // Filled by position, so a change in the order of Texture's members has to be followed here.
    // The tip is 2 by 2 with one byte for each of its four cells.
    dynamics.texture = BrushDynamics::Texture{BrushTip{2, 2, QByteArray(4, '\x7f')},
                                              2,
                                              0.4,
                                              80,
                                              120,
                                              false,
                                              false,
                                              QStringLiteral("screen"),
                                              BrushDynamicChannel{QStringLiteral("pen tilt"), 7, 0.2, 0.3}};
    brush.dynamics = dynamics;
    return brush;
}

TEST_F(BrushDynamicsControlsTest, EachSectionBuildsItsRowsInOrder)
{
    // texture chooses between the textured brush and the plain one; vector is passed to the view
    // as it is.
    struct Case {
        QString section;
        bool vector;
        bool texture;
        QStringList rows;
    };
    // The four rows Stroke has in both modes. A raster brush adds Response and Follow size to
    // them, a vector brush adds Taper instead.
    const QStringList stroke{QStringLiteral("percent Spacing 0.01..2"), QStringLiteral("percent Flow 0..1"),
                             QStringLiteral("percent Hardness 0..1"), QStringLiteral("percent Smoothing 0..1")};
    // The last entries pin the fallback: an unknown name, a lower-case "stroke" and an empty name
    // all give the rendering rows, so section names are matched with their capitals. Texture
    // appears twice, with and without a texture in the brush.
    const QList<Case> cases{
        {QStringLiteral("Stroke"), false, false,
         stroke + QStringList{QStringLiteral("percent Response 0..1"), QStringLiteral("percent Follow size 0..1")}},
        {QStringLiteral("Stroke"), true, false, stroke + QStringList{QStringLiteral("percent Taper 0..1")}},
        {QStringLiteral("Size"), false, false,
         QStringList{QStringLiteral("number Size 0.1..4096 px")} + block(QStringLiteral("Size response"), true)},
        {QStringLiteral("Shape"), true, false,
         QStringList{QStringLiteral("percent Roundness 0.01..1"), QStringLiteral("number Angle -360..360 °")}
             + block(QStringLiteral("Angle"), false) + block(QStringLiteral("Roundness"), true)
             + QStringList{QStringLiteral("toggle Flip horizontally"), QStringLiteral("toggle Flip vertically"),
                           QStringLiteral("toggle Follow pen tilt")}},
        {QStringLiteral("Scatter"), false, false,
         block(QStringLiteral("Scatter"), false, 10)
             + QStringList{QStringLiteral("toggle Both axes"), QStringLiteral("count Count: 1..64")}
             + block(QStringLiteral("Count variation"), true)},
        {QStringLiteral("Opacity"), false, false,
         block(QStringLiteral("Opacity response"), true) + block(QStringLiteral("Flow response"), true)},
        {QStringLiteral("Colour"), true, false,
         block(QStringLiteral("Foreground / Background"), true)
             + QStringList{QStringLiteral("colour Background"), QStringLiteral("percent Hue 0..1"),
                           QStringLiteral("percent Saturation 0..1"), QStringLiteral("percent Brightness 0..1"),
                           QStringLiteral("percent Purity -1..1"), QStringLiteral("toggle Apply per tip")}},
        {QStringLiteral("Texture"),
         false,
         true,
         {QStringLiteral("percent Depth 0..1"), QStringLiteral("percent Scale 0.01..10"),
          QStringLiteral("toggle Invert"), QStringLiteral("toggle Texture each tip")}},
        {QStringLiteral("Texture"), false, false, {}},
        {QStringLiteral("Dual Brush"),
         false,
         false,
         {QStringLiteral("number Size 0.1..4096"), QStringLiteral("count Count: 1..16")}},
        {QStringLiteral("Rendering"), false, false, renderingRows},
        {QStringLiteral("Noise"), true, false, renderingRows},
        {QStringLiteral("stroke"), false, false, renderingRows},
        {QString(), false, false, renderingRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + (c.vector ? QStringLiteral(" vector") : QStringLiteral(" raster"))).toStdString());
        // Set before make(), since the presence of a texture decides which rows are built.
        owner.brush = c.texture ? textured() : BrushSettings::studioInk();
        owner.writes.clear();
        make(c.section, c.vector);
        EXPECT_EQ(describe(*view), c.rows);
        // The title repeats the section name as given, also when the rows come from the fallback.
        EXPECT_EQ(view->title()->text(), c.section);
        // Building and showing the brush writes nothing.
        EXPECT_TRUE(owner.writes.empty());
    }
}

TEST_F(BrushDynamicsControlsTest, ControlPickerOffersTheNineNamesInOrder)
{
    make(QStringLiteral("Opacity"));
    QComboBox* picker = row(QStringLiteral("Control"), QStringLiteral("Opacity response")).picker;
    ASSERT_NE(picker, nullptr);
    // The order matters beyond looks: other tests choose an entry by its index, 1 for Fade and 3
    // for Pen Tilt.
    const QStringList shown{QStringLiteral("Off"),          QStringLiteral("Fade"),
                            QStringLiteral("Pen Pressure"), QStringLiteral("Pen Tilt"),
                            QStringLiteral("Stylus Wheel"), QStringLiteral("Initial Direction"),
                            QStringLiteral("Direction"),    QStringLiteral("Initial Rotation"),
                            QStringLiteral("Rotation")};
    // Stops the test on a different count, since the loop below indexes shown by the picker's
    // count.
    ASSERT_EQ(picker->count(), shown.size());
    for (int i = 0; i < picker->count(); ++i) {
        EXPECT_EQ(picker->itemText(i), shown[i]);
        // The item data is the name as the brush stores it, in lower case: "Pen Tilt" on screen is
        // "pen tilt" in the channel.
        EXPECT_EQ(picker->itemData(i).toString(), shown[i].toLower());
    }
}

// The percent rows' ends, reached by the slider, and the text they show.
TEST_F(BrushDynamicsControlsTest, SliderEndsWriteTheRangeEnds)
{
    // position is on the slider's own scale of 0 to 1000, stored is the value expected in the
    // brush, and text is what the row then shows.
    struct Case {
        QString section;
        QString label;
        QString block;
        int position;
        double stored;
        QString text;
    };
    // The position maps linearly onto the row's range. For Purity, -1..1, position 500 gives -1 +
    // 0.5 * 2 = 0; for Scatter's Jitter, 0..10, position 1000 gives 10, shown as 1000%.
    const QList<Case> cases{
        {QStringLiteral("Scatter"), QStringLiteral("Jitter"), QStringLiteral("Scatter"), 1000, 10,
         QStringLiteral("1000%")},
        {QStringLiteral("Colour"), QStringLiteral("Purity"), {}, 0, -1, QStringLiteral("-100%")},
        {QStringLiteral("Colour"), QStringLiteral("Purity"), {}, 1000, 1, QStringLiteral("100%")},
        {QStringLiteral("Colour"), QStringLiteral("Purity"), {}, 500, 0, QStringLiteral("0%")},
        {QStringLiteral("Stroke"), QStringLiteral("Spacing"), {}, 0, 0.01, QStringLiteral("1%")},
        {QStringLiteral("Stroke"), QStringLiteral("Spacing"), {}, 1000, 2, QStringLiteral("200%")},
        {QStringLiteral("Texture"), QStringLiteral("Scale"), {}, 0, 0.01, QStringLiteral("1%")},
        {QStringLiteral("Texture"), QStringLiteral("Scale"), {}, 1000, 10, QStringLiteral("1000%")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + QLatin1Char(' ') + c.label).toStdString());
        owner.brush = textured();
        make(c.section);
        QSlider* slider = row(c.label, c.block).slider;
        ASSERT_NE(slider, nullptr);
        // Off the end first, so the move to the end always writes.
        slider->setValue(c.position == 500 ? 0 : 1000 - c.position);
        // A slider signals only a changed value. Position 500 is its own mirror image, which is
        // why that case starts from 0 instead of 1000 - 500.
        slider->setValue(c.position);
        ASSERT_TRUE(owner.brush.dynamics);
        const BrushDynamics& d = *owner.brush.dynamics;
        // Picks the brush member by label alone, which works because no label in the table stands
        // for two members. Any label not named here is read as spacing, so a new case may need its
        // own branch.
        const double stored = c.label == QLatin1String("Jitter")   ? d.scatter.jitter
                              : c.label == QLatin1String("Purity") ? d.color.purity
                              : c.label == QLatin1String("Scale")  ? d.texture->scale
                                                                   : owner.brush.spacing;
        EXPECT_DOUBLE_EQ(stored, c.stored);
        EXPECT_EQ(row(c.label, c.block).value->text(), c.text);
    }
}

TEST_F(BrushDynamicsControlsTest, PercentTextFollowsTheLocale)
{
    // Has to be in place before make(), because the row's text is formatted while the view is
    // built.
    const LocaleScope scope(QLocale(QLocale::Arabic, QLocale::Egypt));
    owner.brush.flow = 0.5;
    make(QStringLiteral("Stroke"));
    const QLocale locale;
    // Guards the check below: with locale data that gives this locale Latin digits, the absence of
    // an ASCII 5 would prove nothing.
    ASSERT_NE(locale.zeroDigit(), QStringLiteral("0"));
    const QString text = row(QStringLiteral("Flow")).value->text();
    // A flow of 0.5 is "50%" in the C locale, so an ASCII 5 here would mean the number was
    // formatted without the default locale.
    EXPECT_FALSE(text.contains(QLatin1Char('5'))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(locale.percent())) << text.toStdString();
}

TEST_F(BrushDynamicsControlsTest, BrushWithoutDynamicsShowsItsPressureModel)
{
    // With no dynamics the size channel shown is derived from the brush's single pressure value:
    // control Pen Pressure, no jitter, and a minimum of 1 - 0.85 = 0.15, shown as 15%.
    owner.brush.dynamics.reset();
    owner.brush.pressure = 0.85;
    make(QStringLiteral("Size"));
    const QString block = QStringLiteral("Size response");
    EXPECT_EQ(row(QStringLiteral("Control"), block).picker->currentText(), QStringLiteral("Pen Pressure"));
    EXPECT_EQ(row(QStringLiteral("Jitter"), block).value->text(), QStringLiteral("0%"));
    EXPECT_EQ(row(QStringLiteral("Minimum"), block).value->text(), QStringLiteral("15%"));
    // Deriving the channel for display must not store it in the brush.
    EXPECT_TRUE(owner.writes.empty());

    // The first edit turns the derived model into real dynamics. Position 100 of 1000 gives a
    // jitter of 0.1, and the control and minimum that were on show are stored along with it.
    row(QStringLiteral("Jitter"), block).slider->setValue(100);
    ASSERT_EQ(owner.writes.size(), 1u);
    ASSERT_TRUE(owner.brush.dynamics);
    BrushDynamics expected;
    // The minimum is written as 1 - 0.85 because the comparison is exact, and in floating point
    // that difference is not the same number as 0.15.
    expected.size = {QStringLiteral("pen pressure"), 25, 0.1, 1 - 0.85};
    EXPECT_EQ(*owner.brush.dynamics, expected);
    EXPECT_EQ(row(QStringLiteral("Jitter"), block).value->text(), QStringLiteral("10%"));

    owner.brush = BrushSettings::studioInk();
    // Zero pressure means size does not react to the pen, so the control reads Off and the minimum
    // is 1 - 0 = 100%.
    owner.brush.pressure = 0;
    make(QStringLiteral("Size"));
    EXPECT_EQ(row(QStringLiteral("Control"), block).picker->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(row(QStringLiteral("Minimum"), block).value->text(), QStringLiteral("100%"));
}

TEST_F(BrushDynamicsControlsTest, AbsentResponseAndFollowSizeShowTheSamplersValues)
{
    // An empty optional stands for a brush that never stored the value; the texts are what the
    // rows should show then.
    struct Case {
        std::optional<double> response;
        std::optional<double> followSize;
        bool dynamics;
        double pressure;
        QString response_text;
        QString follow_text;
    };
    // An absent response reads 50% in all three cases. An absent follow size reads 100% only for a
    // brush with pressure and no dynamics; adding dynamics or setting pressure to 0 brings it to
    // 0%. The last case shows that stored values win.
    const QList<Case> cases{
        {{}, {}, false, 0.85, QStringLiteral("50%"), QStringLiteral("100%")},
        {{}, {}, true, 0.85, QStringLiteral("50%"), QStringLiteral("0%")},
        {{}, {}, false, 0, QStringLiteral("50%"), QStringLiteral("0%")},
        {0.25, 0.4, true, 0.85, QStringLiteral("25%"), QStringLiteral("40%")},
    };
    for (const Case& c : cases) {
        owner.brush = BrushSettings::studioInk();
        owner.brush.response = c.response;
        owner.brush.followSize = c.followSize;
        owner.brush.pressure = c.pressure;
        if (c.dynamics)
            owner.brush.dynamics = BrushDynamics{};
        make(QStringLiteral("Stroke"));
        EXPECT_EQ(row(QStringLiteral("Response")).value->text(), c.response_text);
        EXPECT_EQ(row(QStringLiteral("Follow size")).value->text(), c.follow_text);
        EXPECT_EQ(row(QStringLiteral("Response")).widget->toolTip(),
                  QStringLiteral("Raise for a lighter touch. 50% keeps the original pressure curve."));
        EXPECT_EQ(row(QStringLiteral("Follow size")).widget->toolTip(),
                  QStringLiteral("Tighten spacing as the nib gets thinner."));
    }
    // Editing Response stores it, and only it.
    owner.brush = BrushSettings::studioInk();
    make(QStringLiteral("Stroke"));
    // Comparing the whole brush with this copy also proves that editing a Stroke row does not
    // create dynamics or fill in the follow size.
    const BrushSettings before = owner.brush;
    row(QStringLiteral("Response")).slider->setValue(700);
    BrushSettings expected = before;
    expected.response = 0.7;
    EXPECT_EQ(owner.brush, expected);
}

TEST_F(BrushDynamicsControlsTest, FadeStepsShowOnlyWhileTheControlIsFade)
{
    // Default dynamics, whose channels start with 25 fade steps; one step up therefore gives the
    // 26 expected below.
    owner.brush.dynamics = BrushDynamics{};
    make(QStringLiteral("Opacity"));
    const QString block = QStringLiteral("Flow response");
    QComboBox* picker = row(QStringLiteral("Control"), block).picker;
    QWidget* fade = row(QStringLiteral("Fade steps"), block).widget;
    // The same row in the section's other channel, watched to show that each block hides its fade
    // steps by its own control.
    QWidget* otherFade = row(QStringLiteral("Fade steps"), QStringLiteral("Opacity response")).widget;
    // isHidden() reports the row's own state. The view is never shown in this test, so isVisible()
    // would be false for any row.
    EXPECT_TRUE(fade->isHidden());

    // activated() is emitted by hand because setCurrentIndex() doesn't send it; Qt reserves that
    // signal for a choice made by the user.
    Q_EMIT picker->activated(1);
    EXPECT_EQ(owner.brush.dynamics->flow.control, QStringLiteral("fade"));
    EXPECT_FALSE(fade->isHidden());
    EXPECT_TRUE(otherFade->isHidden());
    row(QStringLiteral("Fade steps"), block).field->stepBy(1);
    EXPECT_EQ(owner.brush.dynamics->flow.steps, 26);

    Q_EMIT picker->activated(3);
    EXPECT_EQ(owner.brush.dynamics->flow.control, QStringLiteral("pen tilt"));
    EXPECT_TRUE(fade->isHidden());
    // Hiding the row must not reset its value, so going back to Fade finds the 26 steps again.
    EXPECT_EQ(owner.brush.dynamics->flow.steps, 26);

    // A name outside the list, differing only in capitals, selects nothing and stays.
    owner.brush.dynamics->flow.control = QStringLiteral("Pen Pressure");
    // The name was put straight into the brush, past the binding, so the view has to be told to
    // read it again.
    view->refresh();
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_TRUE(fade->isHidden());
    row(QStringLiteral("Jitter"), block).slider->setValue(300);
    // With nothing selected in the picker, an edit elsewhere in the block must still carry the
    // unknown name through and not replace it with Off.
    EXPECT_EQ(owner.brush.dynamics->flow.control, QStringLiteral("Pen Pressure"));
    EXPECT_DOUBLE_EQ(owner.brush.dynamics->flow.jitter, 0.3);
    owner.brush.dynamics->flow.control = QStringLiteral("Fade");
    view->refresh();
    // The row appears for the stored name "fade" exactly; "Fade" with a capital counts as an
    // unknown control.
    EXPECT_TRUE(fade->isHidden());
}

TEST_F(BrushDynamicsControlsTest, TextureWithoutATextureShowsItsTitleAlone)
{
    owner.brush.dynamics = BrushDynamics{};
    make(QStringLiteral("Texture"));
    EXPECT_TRUE(view->rows().empty());
    EXPECT_EQ(view->title()->text(), QStringLiteral("Texture"));
    EXPECT_TRUE(view->findChildren<QSlider*>().isEmpty());

    // A texture arriving from elsewhere brings its rows.
    owner.brush = textured();
    view->refresh();
    // Delivers pending deletions first, so that findChildren() below can't count widgets that are
    // only waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->rows().size(), 4u);
    EXPECT_EQ(row(QStringLiteral("Depth")).value->text(), QStringLiteral("40%"));
    // Depth and Scale; the other two of the four rows are toggles.
    EXPECT_EQ(view->findChildren<QSlider*>().size(), 2);
    EXPECT_TRUE(owner.writes.empty());
}

TEST_F(BrushDynamicsControlsTest, DualRowsWithoutADualTipShowOneAndCreateNone)
{
    owner.brush.dynamics.reset();
    make(QStringLiteral("Dual Brush"));
    // These references are used again after the refresh further down, so the view must keep its
    // rows when a dual tip appears and only update what they show.
    const BrushDynamicsControls::Row& count = row(QStringLiteral("Count: "));
    const BrushDynamicsControls::Row& size = row(QStringLiteral("Size"));
    EXPECT_EQ(count.value->text(), QStringLiteral("Count: 1"));
    EXPECT_EQ(size.field->shownValue(), 1);
    // The dynamics the view works from while the brush has none; the edits below must store
    // exactly these.
    const BrushDynamics working = view->current();

    count.plus->click();
    // The click still writes the brush, now with dynamics, but the new count has no dual tip to go
    // into and is dropped.
    ASSERT_EQ(owner.writes.size(), 1u);
    ASSERT_TRUE(owner.brush.dynamics);
    EXPECT_EQ(*owner.brush.dynamics, working);
    size.field->stepBy(3);
    ASSERT_EQ(owner.writes.size(), 2u);
    // Same for the size field: a second write follows, and the dynamics stay equal to the working
    // ones, without a dual tip.
    EXPECT_EQ(*owner.brush.dynamics, working);
    EXPECT_EQ(count.value->text(), QStringLiteral("Count: 1"));

    // With a dual tip the same rows edit it.
    BrushDynamics dynamics;
    dynamics.dual = BrushDynamics::Dual{};
    dynamics.dual->count = 3;
    dynamics.dual->shape.size = 20;
    owner.brush.dynamics = dynamics;
    view->refresh();
    EXPECT_EQ(count.value->text(), QStringLiteral("Count: 3"));
    count.plus->click();
    EXPECT_EQ(owner.brush.dynamics->dual->count, 4);
    size.field->stepBy(1);
    EXPECT_EQ(owner.brush.dynamics->dual->shape.size, 21);
}

TEST_F(BrushDynamicsControlsTest, CountStepperShowsTheIntegerPartOrTheNearerEnd)
{
    // afterPlus and afterMinus are the counts stored after one click, both starting from the same
    // count.
    struct Case {
        double count;
        QString label;
        double afterPlus;
        double afterMinus;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A step adds or subtracts 1 and then clamps to 1..64: 3.7 becomes 4.7 and keeps its fraction,
    // while 100.5 becomes 64 either way. The label drops the fraction, so -2.5 reads -2. Huge and
    // infinite counts act as the nearer end, so 1e300 reads 64 and steps down to 63; NaN acts as
    // 1.
    const QList<Case> cases{
        {1, QStringLiteral("Count: 1"), 2, 1},      {3.7, QStringLiteral("Count: 3"), 4.7, 2.7},
        {64, QStringLiteral("Count: 64"), 64, 63},  {100.5, QStringLiteral("Count: 100"), 64, 64},
        {-2.5, QStringLiteral("Count: -2"), 1, 1},  {1e300, QStringLiteral("Count: 64"), 64, 63},
        {-1e300, QStringLiteral("Count: 1"), 2, 1}, {inf, QStringLiteral("Count: 64"), 64, 63},
        {-inf, QStringLiteral("Count: 1"), 2, 1},   {std::nan(""), QStringLiteral("Count: 1"), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        BrushDynamics dynamics;
        dynamics.count = c.count;
        owner.brush.dynamics = dynamics;
        owner.writes.clear();
        make(QStringLiteral("Scatter"));
        const BrushDynamicsControls::Row& count = row(QStringLiteral("Count: "));
        EXPECT_EQ(count.value->text(), c.label);
        // Shown, never rewritten.
        EXPECT_TRUE(owner.writes.empty());
        // click() does nothing on a disabled button. A disabled plus is accepted only where the
        // expected result is the upper end, 64; minus is treated alike with 1.
        if (count.plus->isEnabled()) {
            count.plus->click();
            EXPECT_DOUBLE_EQ(owner.brush.dynamics->count, c.afterPlus);
        } else {
            EXPECT_EQ(c.afterPlus, 64);
        }
        // Puts the original count back, so that minus starts from it and not from the result of
        // plus.
        owner.brush.dynamics = dynamics;
        view->refresh();
        if (count.minus->isEnabled()) {
            count.minus->click();
            EXPECT_DOUBLE_EQ(owner.brush.dynamics->count, c.afterMinus);
        } else {
            EXPECT_EQ(c.afterMinus, 1);
        }
    }
}

TEST_F(BrushDynamicsControlsTest, ShowingValuesOutsideTheRangesWritesNothing)
{
    // Values beyond the ends of their rows, spread over several sections. Fitting them to a slider
    // or field for display must not send the fitted value back.
    BrushSettings brush = textured();
    brush.spacing = 5;
    brush.flow = -1;
    brush.response = 3;
    brush.roundness = 0;
    brush.size = 10000;
    brush.dynamics->scatter.jitter = 40;
    brush.dynamics->color.purity = -7;
    brush.dynamics->size.steps = 0;
    brush.dynamics->texture->scale = 50;
    brush.dynamics->count = 1e9;
    owner.brush = brush;
    for (const QString& section :
         {QStringLiteral("Stroke"), QStringLiteral("Size"), QStringLiteral("Shape"), QStringLiteral("Scatter"),
          QStringLiteral("Opacity"), QStringLiteral("Colour"), QStringLiteral("Texture"), QStringLiteral("Dual Brush"),
          QStringLiteral("Rendering")}) {
        make(section);
        // Covers the second way values reach the widgets: once while building, once while
        // refreshing.
        view->refresh();
    }
    EXPECT_TRUE(owner.writes.empty());
    EXPECT_EQ(owner.brush, brush);
    make(QStringLiteral("Stroke"));
    // The text comes from the stored value and the slider from the clamped one. A spacing of 5 in
    // a range up to 2 reads 500% while the handle rests at the end, 1000.
    EXPECT_EQ(row(QStringLiteral("Spacing")).value->text(), QStringLiteral("500%"));
    EXPECT_EQ(row(QStringLiteral("Spacing")).slider->value(), 1000);
    EXPECT_EQ(row(QStringLiteral("Flow")).slider->value(), 0);
    make(QStringLiteral("Scatter"));
    EXPECT_EQ(row(QStringLiteral("Jitter"), QStringLiteral("Scatter")).value->text(), QStringLiteral("4000%"));
    // Using one row writes that row's value and leaves the other out-of-range values alone.
    row(QStringLiteral("Both axes")).toggle->click();
    EXPECT_EQ(owner.brush.dynamics->scatter.jitter, 40);
    EXPECT_EQ(owner.brush.dynamics->count, 1e9);
    EXPECT_EQ(owner.brush.spacing, 5);
}

TEST_F(BrushDynamicsControlsTest, BackgroundPickedWithTransparencyIsStoredOpaque)
{
    BrushDynamics dynamics;
    // Six hex digits, with no alpha part; the stored form has to stay like this after a pick.
    dynamics.color.background = QStringLiteral("#336699");
    owner.brush.dynamics = dynamics;
    make(QStringLiteral("Colour"));
    const BrushDynamicsControls::Row& well = row(QStringLiteral("Background"));
    // The click returns while the dialog is open, so the test can drive the dialog; a nested event
    // loop would block here.
    well.well->click();
    auto* dialog = view->findChild<QColorDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->currentColor(), QColor(0x33, 0x66, 0x99));
    EXPECT_TRUE(owner.writes.empty());
    // The alpha of 40 must be lost on the way: the colour is stored as "#AB12F0", with no trace of
    // transparency.
    dialog->setCurrentColor(QColor(0xAB, 0x12, 0xF0, 40));
    dialog->accept();
    EXPECT_EQ(owner.brush.dynamics->color.background, QStringLiteral("#AB12F0"));
    EXPECT_EQ(well.well->toolTip(), QStringLiteral("#AB12F0"));
    // Closing only schedules the dialog's deletion; this carries it out, so the next line can see
    // that it doesn't pile up under the view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChild<QColorDialog*>(), nullptr);
}

// Every member no row edits, reset alike in both brushes: what is left differs only where a
// row wrote outside its own field.
QJsonObject withoutEditedFields(BrushSettings brush)
{
    // The brush came in by value, so the resets below touch a copy and the caller's brush stays as
    // it was.
    const BrushSettings plain;
    brush.spacing = plain.spacing;
    brush.flow = plain.flow;
    brush.hardness = plain.hardness;
    brush.stabilize = plain.stabilize;
    brush.taper = plain.taper;
    // Optional members are emptied rather than set, so a brush that never had them compares equal
    // to one where a row filled them in.
    brush.response.reset();
    brush.followSize.reset();
    brush.size = plain.size;
    brush.roundness = plain.roundness;
    brush.angle = plain.angle;
    if (brush.dynamics) {
        BrushDynamics& d = *brush.dynamics;
        const BrushDynamics defaults;
        for (BrushDynamicChannel* channel : {&d.size, &d.angle, &d.roundness, &d.opacity, &d.flow, &d.scatter,
                                             &d.countDynamics, &d.color.foregroundBackground})
            *channel = {};
        d.flipX = d.flipY = d.projection = d.bothAxes = d.buildUp = d.noise = d.wetEdges = false;
        d.count = defaults.count;
        const BrushDynamics::Pose pose = d.pose;
        const double tiltScale = d.tiltScale;
        const std::optional<BrushDynamics::Texture> texture = d.texture;
        const std::optional<BrushDynamics::Dual> dual = d.dual;
        d.color = defaults.color;
        d.pose = pose;
        d.tiltScale = tiltScale;
        d.texture = texture;
        d.dual = dual;
        // Only the four texture members that have rows are cleared. The image, the blend name and
        // the channel stay, so a row that rebuilt the texture and lost them would be caught.
        if (d.texture) {
            d.texture->depth = d.texture->scale = 0;
            d.texture->invert = d.texture->textureEachTip = false;
        }
        // Likewise only the dual tip's size and count have rows; the rest of it remains in the
        // comparison.
        if (d.dual) {
            d.dual->shape.size = 0;
            d.dual->count = 0;
        }
    }
    // Compared as JSON, which also allows the before and after states of a single edit to be
    // checked for a difference.
    return brushJson(brush);
}

// Uses a row once so that it writes a value other than the one stored.
void use(const BrushDynamicsControls::Row& row)
{
    // Works on the widgets directly, so it also reaches rows that are hidden at the time, such as
    // Fade steps. It returns void because ASSERT_NE below needs that.
    switch (row.kind) {
    // Two fixed positions, so that at least one differs from the current one; setting the same
    // value again would send no signal.
    case Kind::percent: row.slider->setValue(row.slider->value() == 737 ? 211 : 737); break;
    case Kind::number: row.field->stepBy(1); break;
    case Kind::toggle: row.toggle->click(); break;
    // At the upper end plus is disabled and a click on it would write nothing, so minus is used
    // there.
    case Kind::count: (row.plus->isEnabled() ? row.plus : row.minus)->click(); break;
    case Kind::colour: {
        row.well->click();
        auto* dialog = row.well->window()->findChild<QColorDialog*>();
        ASSERT_NE(dialog, nullptr);
        const QColor shown = dialog->currentColor();
        // 255 minus a channel can't equal that channel, since 255 is odd: 127 becomes 128. The
        // picked colour therefore differs from the shown one.
        dialog->setCurrentColor(QColor(255 - shown.red(), 255 - shown.green(), 128));
        dialog->accept();
        break;
    }
    // Moves on to the next of the nine entries and wraps from 8 to 0. An unknown control has index
    // -1, which is treated as 0 and gives 1.
    case Kind::control: Q_EMIT row.picker->activated((std::max(row.picker->currentIndex(), 0) + 1) % 9); break;
    // A title row has nothing to edit; the caller skips it, as it would fail the check for a
    // write.
    case Kind::channel: break;
    }
}

TEST_F(BrushDynamicsControlsTest, FieldsNoRowEditsSurviveEveryRow)
{
    // Gives the fields without a row distinctive values, so that one falling back to its default
    // would show up in the comparison.
    BrushSettings brush = textured();
    brush.seed = 77;
    brush.medium = QStringLiteral("pencil");
    brush.opacity = 0.6;
    brush.tip = BrushTip{1, 1, QByteArray(1, '\x40')};
    BrushDynamics& d = *brush.dynamics;
    d.tiltScale = 2.5;
    d.pose = {true, false, true, true, 0.3, 12, -8, 45};
    d.dual = BrushDynamics::Dual{{30, 15, 0.5, 0.7},
                                 BrushTip{1, 1, QByteArray(1, 'a')},
                                 true,
                                 true,
                                 true,
                                 0.4,
                                 2,
                                 QStringLiteral("darken"),
                                 BrushDynamicChannel{QStringLiteral("fade"), 9, 0.6, 0.1},
                                 BrushDynamicChannel{QStringLiteral("rotation"), 4, 0.2, 0.5}};
    owner.brush = brush;
    // Taken once before any edit. The brush then gathers the edits of all sections, and the
    // remaining fields must still equal this.
    const QJsonObject kept = withoutEditedFields(brush);
    int used = 0;
    for (const QString& section :
         {QStringLiteral("Stroke"), QStringLiteral("Size"), QStringLiteral("Shape"), QStringLiteral("Scatter"),
          QStringLiteral("Opacity"), QStringLiteral("Colour"), QStringLiteral("Texture"), QStringLiteral("Dual Brush"),
          QStringLiteral("Rendering")}) {
        for (const bool vector : {false, true}) {
            make(section, vector);
            // The loop walks the view's own list while the edits write, so a write must not
            // rebuild the rows.
            for (const BrushDynamicsControls::Row& row : view->rows()) {
                if (row.kind == Kind::channel)
                    continue;
                SCOPED_TRACE((section + QLatin1Char(' ') + row.block + QLatin1Char('/') + row.label).toStdString());
                const QJsonObject before = brushJson(owner.brush);
                use(row);
                ++used;
                EXPECT_NE(brushJson(owner.brush), before) << "the row wrote nothing";
                EXPECT_EQ(withoutEditedFields(owner.brush), kept);
            }
            // Disposes of the closed colour dialog before the next view is made, so a search for
            // an open dialog can't find an old one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Guards against the loops passing because the views built few rows or none.
    EXPECT_GT(used, 80);
    EXPECT_EQ(QJsonDocument(withoutEditedFields(owner.brush)).toJson(), QJsonDocument(kept).toJson());
}

TEST_F(BrushDynamicsControlsTest, DraggingFlowWritesEveryStepUnderTheSamePointer)
{
    // Puts the handle at the left end, leaving the whole groove for the drag to the right.
    owner.brush.flow = 0;
    make(QStringLiteral("Stroke"));
    // The handle's position is only meaningful once the view has a size and has been laid out, so
    // it is resized and shown first.
    view->resize(420, view->sizeHint().height());
    view->show();
    QSlider* slider = row(QStringLiteral("Flow")).slider;
    // QSlider's own initStyleOption() is protected, so the option is filled in by hand with what
    // the style needs to place the handle.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    QPoint at = handle.center();

    // Captures at by reference: each call uses the point as moved so far. The event goes straight
    // to the slider, with the global position worked out to match.
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(slider->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(slider, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // The press must have landed on the handle; otherwise the moves that follow wouldn't drag
    // anything.
    ASSERT_TRUE(slider->isSliderDown());
    std::vector<double> shown;
    const int steps = 12;
    for (int i = 0; i < steps; ++i) {
        at.rx() += 12;
        const std::size_t writes = owner.writes.size();
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        // One write for each move: none held back until release and none doubled by the view
        // refreshing itself.
        EXPECT_EQ(owner.writes.size(), writes + 1) << "step " << i;
        // Replacing the slider during a write would end the drag, so the row must still own the
        // very widget that was pressed.
        EXPECT_EQ(row(QStringLiteral("Flow")).slider, slider);
        // The layout must not shift either; the same slider has to remain under the pointer after
        // the row's text changes.
        EXPECT_EQ(view->childAt(slider->mapTo(view.get(), at)), slider);
        EXPECT_TRUE(slider->isSliderDown());
        // Flow's range is 0..1, so the position divided by 1000 is the flow that the write should
        // contain.
        shown.push_back(double(slider->value()) / 1000);
    }
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // The total equals the number of moves, so neither the press nor the release wrote anything.
    ASSERT_EQ(owner.writes.size(), std::size_t(steps));
    for (int i = 0; i < steps; ++i)
        EXPECT_DOUBLE_EQ(owner.writes[std::size_t(i)].flow, shown[std::size_t(i)]);
    // Shows that the drag covered a real distance: twelve moves of 12 pixels, 144 in all.
    EXPECT_GT(owner.brush.flow, 0.1);
    EXPECT_EQ(row(QStringLiteral("Flow")).value->text(),
              QStringLiteral("%1%").arg(std::lround(owner.brush.flow * 100)));
}

} // namespace
