/*
 * Types dash patterns into a live window and compares what the field commits with what it leaves
 * in the entry, then checks the numbers behind the line preview. Commits arrive through a callback
 * that the fixture collects in a list. Typing alone commits nothing; Return or a change of focus
 * does, so each test types first and then confirms. The preview checks need no window, since they
 * turn a layer's JSON straight into dashes, a phase and a pen.
 */
#include "inspector/StrokePatternField.h"

#include "model/ModelFixtures.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A field in a window with a second entry to move the focus to.
struct Fixture {
    // Focus changes work only in an active window, hence the wait. The second entry takes the
    // focus first, so the field starts out without it.
    Fixture()
        : field(new StrokePatternField([this](const QString& text) { commits.append(text); }, &window)),
          other(new QLineEdit(&window))
    {
        other->move(0, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }
    // Leaves the text unconfirmed; the caller presses Return or moves the focus away.
    void type(const QString& text)
    {
        field->entry()->setFocus();
        field->entry()->clear();
        QTest::keyClicks(field->entry(), text);
    }

    // Declared first so that it is destroyed last: the field's callback appends to it, and the
    // field lives as a child of the window. The window in turn has to come before the two children
    // that are built with its address.
    QStringList commits;
    QWidget window;
    StrokePatternField* field;
    QLineEdit* other;
};

} // namespace

TEST(StrokePatternField, AcceptsOnlyValidPatterns)
{
    // Spaces, commas and brackets all end in the same stored form. "0 0" fails because no dash has
    // a length, and the last row fails on its length alone, as its numbers are valid.
    const struct {
        const char* typed;
        const char* stored; // nullptr: rejected
    } cases[] = {
        {"12 6", "12.0, 6.0"},
        {"12,6", "12.0, 6.0"},
        {"[12, 6]", "12.0, 6.0"},
        {"0 0", nullptr},
        {"4 -2", nullptr},
        {"dash", nullptr},
        {"", nullptr},
        {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", nullptr},
    };
    // A new fixture for each row, so that commits and the invalid mark of one row cannot reach the
    // next.
    for (const auto& c : cases) {
        Fixture f;
        f.type(QString::fromLatin1(c.typed));
        QTest::keyClick(f.field->entry(), Qt::Key_Return);
        if (c.stored) {
            EXPECT_EQ(f.commits, QStringList{QString::fromLatin1(c.stored)}) << c.typed;
            EXPECT_FALSE(f.field->invalid());
            EXPECT_EQ(f.field->draft(), QString::fromLatin1(c.typed)) << "the typed text stays while focused";
        } else {
            EXPECT_TRUE(f.commits.isEmpty()) << c.typed;
            EXPECT_TRUE(f.field->invalid()) << c.typed;
            EXPECT_TRUE(f.field->caption()->text().startsWith(QStringLiteral("Enter alternating"))) << c.typed;
            EXPECT_EQ(f.field->draft(), QString::fromLatin1(c.typed));
        }
    }
}

TEST(StrokePatternField, LeavingAppliesAndShowsTheStoredForm)
{
    Fixture f;
    f.field->setSource(QStringLiteral("8.0, 4.0"));
    EXPECT_EQ(f.field->draft(), QStringLiteral("8.0, 4.0"));
    f.type(QStringLiteral("[4 2]"));
    // A change made elsewhere does not replace what is being typed.
    f.field->setSource(QStringLiteral("9.0, 9.0"));
    EXPECT_EQ(f.field->draft(), QStringLiteral("[4 2]"));
    f.other->setFocus();
    // Losing the focus confirms like Return does, with the typed text and not the source set
    // meanwhile.
    EXPECT_EQ(f.commits, QStringList{QStringLiteral("4.0, 2.0")});
    // The owner writes the pattern; without focus the entry follows at once.
    f.field->setSource(QStringLiteral("4.0, 2.0"));
    EXPECT_EQ(f.field->draft(), QStringLiteral("4.0, 2.0"));

    // Focusing and leaving with an invalid text writes nothing and keeps it.
    f.type(QStringLiteral("0"));
    f.other->setFocus();
    // Still the one commit from "[4 2]".
    EXPECT_EQ(f.commits.size(), 1);
    EXPECT_TRUE(f.field->invalid());
    EXPECT_EQ(f.field->draft(), QStringLiteral("0"));
    // A later valid confirmation clears the message.
    f.type(QStringLiteral("3 1"));
    QTest::keyClick(f.field->entry(), Qt::Key_Return);
    EXPECT_FALSE(f.field->invalid());
    EXPECT_TRUE(f.field->caption()->text().startsWith(QStringLiteral("Alternating")));
}

TEST(LinePatternPreview, ScalesThePatternToItsLine)
{
    // The preview line is 3 wide, so lengths scale by 3 / strokeWidth: 18 and 12 at width 6 halve
    // to 9 and 6, 3 and 2 at width 1 triple, and 30 and 20 at width 10 shrink by 0.3. A solid line
    // has no dashes.
    const struct {
        const char* node;
        QList<double> dashes;
    } cases[] = {
        {R"({"strokeWidth": 6, "strokeStyle": "custom", "strokeDashPattern": "18, 12"})", {9, 6}},
        {R"({"strokeWidth": 1, "strokeStyle": "custom", "strokeDashPattern": "3 2"})", {9, 6}},
        {R"({"strokeWidth": 10, "strokeStyle": "dashed", "strokeDash": 30, "strokeGap": 20})", {9, 6}},
        {R"({"strokeWidth": 2, "strokeStyle": "solid"})", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinePatternPreview::dashes(json(c.node)), c.dashes) << c.node;

    const QJsonObject round =
        json(R"({"strokeWidth": 2, "strokeStyle": "dashed", "strokeCap": "round", "strokeDashOffset": 4})");
    const QPen pen = LinePatternPreview::pen(round, Qt::black);
    EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(pen.widthF(), 3);
    // The offset scales like the dashes: 4 × 3 / 2 = 6.
    EXPECT_EQ(LinePatternPreview::phase(round), 6);
    EXPECT_EQ(pen.style(), Qt::CustomDashLine);
    EXPECT_EQ(LinePatternPreview::pen(json(R"({"strokeStyle": "solid"})"), Qt::black).style(), Qt::SolidLine);
}
