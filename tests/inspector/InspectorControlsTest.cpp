// The inspector's value controls on their own: numbers, scrubbing, the stepper, the
// slider's range, the angle dial, the search field and colour text.
#include "InspectorTestSupport.h"

#include "inspector/AngleField.h"
#include "inspector/BrevantColour.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/NativeSearchField.h"
#include "inspector/NumericField.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brevant;
using namespace brevant::test;

namespace {

// A number held by the test, edited through a field.
struct Held {
    // The functions from read() and write() capture this, so a Held has to outlive the field that
    // uses them; the tests declare it first. The list of writes tells a field that wrote nothing
    // from one that wrote the same number again.
    double value = 0;
    QList<double> writes;
    std::function<double()> read()
    {
        return [this] { return value; };
    }
    std::function<void(double)> write()
    {
        return [this](double v) {
            value = v;
            writes.append(v);
        };
    }
};

// Sets the process-wide default locale for one test. The destructor puts back the C locale, not
// the one found on entry, so scopes can't be nested. Declare it before the fields that should
// format with it.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(PropertyDrag, MovesByStepTimesSpeedAndClampsAtEveryStep)
{
    struct Case {
        ValueRange range;
        double start;
        double speed;
        double expected;
    };
    // Each case moves 25 units, so the change is 25 times step times speed. In 0 to 1 the step is
    // 0.01: speed 1 adds 0.25, and speed 10 would add 2.5 and stops at 1. In the wide range the
    // step is 1, so speed 10 adds 250.
    const Case cases[] = {
        {{0, 1}, 0.5, 1, 0.75},    {{0, 1}, 0.5, 0.1, 0.525},     {{0, 1}, 0.5, 10, 1},        {{0, 100}, 50, 1, 75},
        {{0, 100}, 50, 0.1, 52.5}, {{-20000, 20000}, 0, 10, 250}, {{-20000, 20000}, 0, 1, 25},
    };
    for (const Case& c : cases) {
        PropertyDrag drag{c.start, 0, c.range, InspectorNumbers::step(c.range)};
        EXPECT_NEAR(drag.move(25, 0, c.speed), c.expected, 1e-9) << c.range.upper << " " << c.speed;
    }

    PropertyDrag over{90, 0, {0, 100}, 1};
    // move() takes the whole distance from the start and works out the change since the last call.
    // 90 + 30 is cut to 100; going from 30 back to 25 then takes 5 off the 100, not off the uncut
    // 120.
    over.move(30, 0, 1);
    EXPECT_EQ(over.value, 100);
    EXPECT_EQ(over.move(25, 0, 1), 95) << "turning back leaves the bound at once";
    // An infinite distance is ignored and not remembered. The next move therefore still counts
    // from 25: 5 - 25 = -20, doubled to -40, takes 95 to 55.
    EXPECT_EQ(over.move(std::numeric_limits<double>::infinity(), 0, 1), 95);
    EXPECT_EQ(over.move(5, -80, 1), 55) << "y = -80 doubles the rate";

    PropertyDrag back{40, 0, {0, 100}, 1};
    // The value goes from 40 to 52, then 33, then back to 40, so the single changes add up without
    // loss.
    back.move(12, 0, 1);
    back.move(-7, 0, 1);
    EXPECT_EQ(back.move(0, 0, 1), 40) << "returning to the start restores the value";
}

TEST(InspectorNumbers, SpeedAndStep)
{
    // With both keys held, Shift wins over Alt.
    EXPECT_EQ(InspectorNumbers::speed(Qt::ShiftModifier | Qt::AltModifier), 10);
    EXPECT_EQ(InspectorNumbers::speed(Qt::AltModifier), 0.1);
    EXPECT_EQ(InspectorNumbers::speed({}), 1);
    // A span of up to 10 uses the fine step; anything wider, here 10.5, goes by whole units.
    EXPECT_EQ(InspectorNumbers::step({0, 10}), 0.01);
    EXPECT_EQ(InspectorNumbers::step({0, 10.5}), 1);
}

TEST(InspectorNumbers, ReadAndWriteInTheUsersLocale)
{
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(InspectorNumbers::format(1234.5), QStringLiteral("1.234,5"));
    EXPECT_EQ(InspectorNumbers::format(2.0), QStringLiteral("2"));
    // At most two decimals are kept, and 0.125 is rounded up to 0.13.
    EXPECT_EQ(InspectorNumbers::format(0.125), QStringLiteral("0,13"));
    // Rounding leaves a negative zero, which has to be shown without its minus sign.
    EXPECT_EQ(InspectorNumbers::format(-0.001), QStringLiteral("0"));
    EXPECT_EQ(InspectorNumbers::parse(QStringLiteral("1.234,5")), 1234.5);
    EXPECT_EQ(InspectorNumbers::parse(QStringLiteral(" 12,5 % "), QStringLiteral("%")), 12.5);
    EXPECT_EQ(InspectorNumbers::parse(QStringLiteral("-3,25")), -3.25);
    // Unreadable text gives no value at all, so that a caller can tell it from a typed 0.
    EXPECT_EQ(InspectorNumbers::parse(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(InspectorNumbers::parse(QString()), std::nullopt);
}

TEST(NumericField, TypedValuesAreParsedClampedOrIgnored)
{
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    Held held{40};
    QWidget host;
    NumericField field({QStringLiteral("Opacity"), {0, 100}, QStringLiteral("%"), {}, {}}, held.read(), held.write(),
                       &host);
    host.show();
    struct Case {
        const char* typed;
        double expected;
    };
    // The cases share one held value and depend on their order. "abc" and the empty text expect 0
    // because "-5" was just clamped to it, and "inf" keeps the 12.5 typed before it.
    const Case cases[] = {{"250", 100}, {"-5", 0}, {"abc", 0}, {"", 0}, {"12,5 %", 12.5}, {"inf", 12.5}};
    for (const Case& c : cases) {
        type(field.editor(), QString::fromUtf8(c.typed));
        EXPECT_EQ(held.value, c.expected) << c.typed;
    }
    EXPECT_EQ(field.editor()->text(), QStringLiteral("12,5"));

    field.stepBy(1);
    EXPECT_EQ(held.value, 13.5);
    // Changed behind the field's back: stepBy() has to start from the held value, not from the
    // displayed text, and 100.5 is then clamped.
    held.value = 99.5;
    field.stepBy(1);
    EXPECT_EQ(held.value, 100);
}

TEST(NumericField, LabelDragScrubsAfterThreePointsAndOnlySideways)
{
    Held held{0.5};
    QWidget host;
    NumericField field({QStringLiteral("Opacity"), {0, 1}, {}, {}, {}}, held.read(), held.write(), &host);
    host.show();
    QLabel* label = field.label();

    // Too short: nothing is reported.
    drag(label, {5, 5}, {{2, 0}});
    EXPECT_TRUE(held.writes.isEmpty());

    // More vertical than sideways first, then sideways: the scrub starts late and uses the
    // whole horizontal translation.
    mouse(label, QEvent::MouseButtonPress, {5, 5});
    mouse(label, QEvent::MouseMove, {10, 15});
    EXPECT_FALSE(field.scrubbing());
    // Now 25 to the right of the press and 10 below it. The 25 units at 0.01 each raise 0.5 to
    // 0.75.
    mouse(label, QEvent::MouseMove, {30, 15});
    EXPECT_TRUE(field.scrubbing());
    EXPECT_NEAR(held.value, 0.75, 1e-9);
    // Alt is pressed without moving. The new speed applies to later movement alone, so the value
    // must not jump; the next 10 units then add 10 × 0.01 × 0.1 = 0.01.
    mouse(label, QEvent::MouseMove, {30, 15}, Qt::AltModifier);
    mouse(label, QEvent::MouseMove, {40, 15}, Qt::AltModifier);
    EXPECT_NEAR(held.value, 0.76, 1e-9);
    // 5 × 0.01 × 10 would add 0.5 and give 1.26, which is cut to the upper bound.
    mouse(label, QEvent::MouseMove, {45, 15}, Qt::ShiftModifier);
    EXPECT_NEAR(held.value, 1, 1e-9) << "Shift scrubs ten times faster, clamped";
    mouse(label, QEvent::MouseButtonRelease, {45, 15});
    EXPECT_FALSE(field.scrubbing());
}

TEST(NumericField, MixedShowsNoNumberUntilScrubbed)
{
    Held held{3};
    QWidget host;
    NumericField field({QStringLiteral("X"), {-20000, 20000}, {}, {}, {}}, held.read(), held.write(), &host);
    field.setMixed([] { return true; });
    host.show();
    EXPECT_TRUE(field.editor()->text().isEmpty());
    EXPECT_EQ(field.editor()->placeholderText(), QStringLiteral("Mixed"));
    EXPECT_EQ(field.editor()->accessibleDescription(), QStringLiteral("Mixed"));
    mouse(field.label(), QEvent::MouseButtonPress, {5, 5});
    // The scrub starts from the held 3 although the field shows no number, so 10 units to the
    // right give 13.
    mouse(field.label(), QEvent::MouseMove, {15, 5});
    EXPECT_EQ(field.editor()->text(), QStringLiteral("13"));
    mouse(field.label(), QEvent::MouseButtonRelease, {15, 5});
}

TEST(NumericField, SliderRangeWidensToTheValueAndHoldsDuringADrag)
{
    Held held{1.5};
    bool editing = false;
    QList<double> slid;
    QWidget host;
    // The slider has its own functions. Its writes go to slid and leave held.value alone, which is
    // why the value stays as the test sets it while the slider moves.
    NumericField::Slider slider{[&] { return held.value; }, [&](double v) { slid.append(v); }, ValueRange{0, 1}, 1,
                                [&](bool on) { editing = on; }};
    NumericField field({QStringLiteral("Zoom"), {0, 10}, {}, {}, {}}, held.read(), held.write(), &host, slider);
    host.show();
    // The slider is asked to cover 0 to 1, but the value is 1.5, so the upper end is raised to it
    // and the handle sits at the maximum.
    EXPECT_EQ(field.sliderRange(), (ValueRange{0, 1.5}));
    EXPECT_EQ(field.slider()->value(), field.slider()->maximum());

    field.slider()->setSliderDown(true);
    EXPECT_TRUE(editing);
    // With 0.2 the range would shrink back to 0 to 1. Doing so in mid-drag would change what the
    // handle's place means under the pointer.
    held.value = 0.2;
    field.refresh();
    EXPECT_EQ(field.sliderRange(), (ValueRange{0, 1.5})) << "held while dragging";
    // Half of the held range of 0 to 1.5 is 0.75; in the narrow range it would be 0.5.
    field.slider()->setValue(field.slider()->maximum() / 2);
    ASSERT_FALSE(slid.isEmpty());
    EXPECT_NEAR(slid.last(), 0.75, 1e-9);
    field.slider()->setSliderDown(false);
    EXPECT_FALSE(editing);
    // Letting go works the range out again from the held 0.2, which fits into 0 to 1.
    EXPECT_EQ(field.sliderRange(), (ValueRange{0, 1}));

    // A field that goes away during a slider drag reports its end.
    field.slider()->setSliderDown(true);
    // A hidden slider gets no release, so hiding has to end the edit; otherwise its owner would
    // wait for the end in vain.
    field.hide();
    EXPECT_FALSE(editing);
}

TEST(AngleDial, PositionsAndUnwrapping)
{
    // The knob's place is the angle plus 90, brought into 0 to 360: 450 becomes 540 and then 180.
    EXPECT_EQ(AngleDial::position(0), 90);
    EXPECT_EQ(AngleDial::position(-90), 0);
    EXPECT_EQ(AngleDial::position(180), 270);
    EXPECT_EQ(AngleDial::position(450), 180);

    struct Case {
        double current;
        double knob;
        bool snap;
        double expected;
    };
    // The knob less 90 is the angle, and the full turn that lies nearest to the current value is
    // chosen: at 265, knob 5 means -85, or 275 one turn on. Snapping goes to multiples of 15: knob
    // 97 means 367 and falls back to 360, while 98 means 368 and goes on to 375.
    const Case cases[] = {
        {265, 5, false, 275}, {350, 95, false, 365}, {365, 100, false, 370},   {0, 90, false, 0},
        {360, 97, true, 360}, {360, 98, true, 375},  {-170, 290, false, -160},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AngleDial::unwrap(c.current, c.knob, c.snap), c.expected) << c.current << " " << c.knob;
}

TEST(AngleDial, DragsUnwrapSnapAndBracketEachGesture)
{
    double angle = 0;
    QList<double> writes;
    QStringList brackets;
    QWidget host;
    AngleDial dial([&] { return angle; },
                   [&](double v) {
                       angle = v;
                       writes.append(v);
                   },
                   [&](bool begin) { brackets.append(begin ? QStringLiteral("begin") : QStringLiteral("end")); },
                   &host);
    host.show();
    const QPointF centre = QRectF(dial.rect()).center();
    // Gives the point 10 from the centre at a knob angle measured clockwise from the top. The
    // cosine is negated because y grows downwards on the screen.
    const auto at = [&](double knob) {
        const double theta = knob * M_PI / 180;
        return centre + QPointF(10 * std::sin(theta), -10 * std::cos(theta));
    };

    // Right of the centre is angle 0, below is 90, just left of the top (knob 354) reads
    // 264 and snaps to 270 with Shift.
    mouse(&dial, QEvent::MouseButtonPress, at(90));
    mouse(&dial, QEvent::MouseMove, at(180));
    mouse(&dial, QEvent::MouseMove, at(354), Qt::ShiftModifier);
    mouse(&dial, QEvent::MouseButtonRelease, at(354));
    // One write for the press and one for each move; the release adds none.
    ASSERT_EQ(writes.size(), 3);
    EXPECT_NEAR(writes[0], 0, 1e-9);
    EXPECT_NEAR(writes[1], 90, 1e-9);
    EXPECT_EQ(writes[2], 270);
    EXPECT_EQ(brackets, (QStringList{QStringLiteral("begin"), QStringLiteral("end")}));

    // Crossing the top from 265 gives 275, not -85.
    angle = 265;
    // The angle was changed outside the dial, which takes the new value over when refreshed.
    dial.refresh();
    EXPECT_NEAR(dial.knob(), 355, 1e-9);
    writes.clear();
    mouse(&dial, QEvent::MouseButtonPress, at(355));
    mouse(&dial, QEvent::MouseMove, at(5));
    mouse(&dial, QEvent::MouseButtonRelease, at(5));
    EXPECT_NEAR(writes.last(), 275, 1e-6);

    // A keyboard step is one bracketed gesture.
    brackets.clear();
    writes.clear();
    dial.setFocus();
    // The drag ended at 275, and one key step adds 1.
    QTest::keyClick(&dial, Qt::Key_Right);
    EXPECT_EQ(brackets, (QStringList{QStringLiteral("begin"), QStringLiteral("end")}));
    // value(0) gives 0 when the list is empty, so a missing write fails the comparison instead of
    // reading out of range.
    EXPECT_NEAR(writes.value(0), 276, 1e-6);

    // A disabled dial ignores the press.
    brackets.clear();
    const double before = angle;
    dial.setEnabled(false);
    mouse(&dial, QEvent::MouseButtonPress, at(180));
    EXPECT_TRUE(brackets.isEmpty());
    EXPECT_EQ(angle, before);
}

TEST(BrevantColour, ReadsHexColourText)
{
    struct Case {
        const char* text;
        std::array<double, 3> rgb;
    };
    // Number signs are stripped from both ends and the rest is read as one hex number whose low 24
    // bits are the colour. So "#f80" is 0x000F80 and not the short form known from CSS, and the
    // leading 80 of eight digits is dropped. Text that can't be read gives black, as with a
    // leading space, a wrong letter or more than 32 bits.
    const Case cases[] = {
        {"#FF8800", {255, 136, 0}},
        {"FF8800", {255, 136, 0}},
        {"##FF8800#", {255, 136, 0}},
        {"#f80", {0, 15, 128}},
        {"#80FF8800", {255, 136, 0}},
        {"+ff8800", {255, 136, 0}},
        {"", {0, 0, 0}},
        {"#", {0, 0, 0}},
        {" #FF8800", {0, 0, 0}},
        {"#GG0000", {0, 0, 0}},
        {"#1FFFFFFFF", {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrevantColour::rgb(QString::fromUtf8(c.text)), c.rgb) << c.text;
}

TEST(NativeSearchField, FollowsTheTextAndReportsCommandKeys)
{
    QString bound = QStringLiteral("ab");
    QList<SearchFieldCommand> commands;
    QWidget host;
    NativeSearchField field(
        QStringLiteral("Search fonts"), [&] { return bound; }, [&](const QString& v) { bound = v; },
        [&](SearchFieldCommand c) { commands.append(c); }, &host);
    host.show();
    EXPECT_EQ(field.text(), QStringLiteral("ab"));
    EXPECT_EQ(field.sizeHint().width(), 220);
    QTest::keyClicks(&field, QStringLiteral("c"));
    EXPECT_EQ(bound, QStringLiteral("abc"));
    // Five keys but four commands: Tab is not reported, so it stays free for moving the focus.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab})
        QTest::keyClick(&field, key);
    EXPECT_EQ(commands, (QList<SearchFieldCommand>{SearchFieldCommand::next, SearchFieldCommand::previous,
                                                   SearchFieldCommand::choose, SearchFieldCommand::cancel}));
    EXPECT_EQ(bound, QStringLiteral("abc")) << "Escape reported, the text kept";

    // The text changes outside the field, which shows it after refresh().
    bound.clear();
    field.refresh();
    EXPECT_TRUE(field.text().isEmpty());

    // Without a handler Escape clears as a search field does.
    QString plain = QStringLiteral("x");
    NativeSearchField other(
        QStringLiteral("Search"), [&] { return plain; }, [&](const QString& v) { plain = v; }, {}, &host);
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(plain.isEmpty());
}

TEST(BrevantPlatform, FontFamiliesAreSortedCaseSensitively)
{
    const QStringList families = BrevantPlatform::fontFamilies();
    ASSERT_FALSE(families.isEmpty());
    // The comparison is strict, so this also rules out a family listed twice. Upper-case letters
    // sort before lower-case ones here, so "Z" comes before "a".
    for (qsizetype i = 1; i < families.size(); ++i)
        EXPECT_LT(QString::compare(families[i - 1], families[i], Qt::CaseSensitive), 0);
}
