// Guide kinds and the settings edits of a page's layout guides.
#include "pages/LayoutGuides.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Text that does not parse becomes an empty object, which in the edit table would read as "nothing
// changed".
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The path's elements as "M x y" and "L x y" words.
QString elements(const QPainterPath& path)
{
    // Anything that is not a move is written as L, so this suits paths made of straight segments.
    // An empty path gives an empty string.
    QStringList out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        out << QStringLiteral("%1 %2 %3").arg(QChar(e.isMoveTo() ? u'M' : u'L')).arg(e.x).arg(e.y);
    }
    return out.join(u", ");
}

} // namespace

TEST(GuideKind, RawValuesRoundTripAndNothingElseIsAKind)
{
    // Walking GuideKinds::all brings a kind added to that list into the round trip without a
    // change here.
    for (const GuideKind kind : GuideKinds::all)
        EXPECT_EQ(GuideKinds::fromRawValue(GuideKinds::rawValue(kind)), kind);
    EXPECT_EQ(GuideKinds::rawValue(GuideKind::margins), u"margins");
    for (const char* other : {"Grid", "", "guide", "lines"})
        EXPECT_FALSE(GuideKinds::fromRawValue(QString::fromLatin1(other))) << other;
    // rgba() holds eight bits per channel, so both colours are compared after the same rounding
    // from float.
    EXPECT_EQ(GuideKinds::colour(GuideKind::margins).rgba(), QColor::fromRgbF(0.9F, 0.13F, 0.54F, 0.96F).rgba());
}

TEST(GuideKind, PathTakesOnlySegmentsOfFourNumbersScaled)
{
    // An entry counts only if it is an array of exactly four numbers; a bad one is skipped and the
    // next is still read. The string "2" is not converted to a number. Coordinates are multiplied
    // by the scale, so 0.5, 1, 1.5, 2 at 10 become 5 10 to 15 20. Each segment starts with its own
    // move, and lines stored under another kind are not drawn.
    const struct {
        const char* lines;
        double scale;
        const char* expected;
    } cases[] = {
        {R"({"grid": [[0, 0, 100, 0]]})", 2, "M 0 0, L 200 0"},
        {R"({"grid": [[10, 0, 10], [1, 2, 3, 4, 5], [0, 0, 100, 0]]})", 1, "M 0 0, L 100 0"},
        {R"({"grid": [[1, "2", 3, 4], 7, null, [0.5, 1, 1.5, 2]]})", 10, "M 5 10, L 15 20"},
        {R"({"grid": [[0, 0, 1, 1], [2, 2, 3, 3]]})", 1, "M 0 0, L 1 1, M 2 2, L 3 3"},
        {R"({"grid": {"0": [0, 0, 1, 1]}})", 1, ""},
        {R"({"margins": [[0, 0, 1, 1]]})", 1, ""},
        {R"({})", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elements(GuideKinds::path(GuideKind::grid, json(c.lines), c.scale)), QString::fromLatin1(c.expected))
            << c.lines;
}

TEST(GuideEdits, EachEditShowsItsKindAndChangesOnlyItsValues)
{
    using namespace GuideEdits;
    // The kinds start hidden and the four sides differ, so a switched flag or a wrongly touched
    // side shows up in the comparison. The key "other" stands for settings the edits must carry
    // through.
    const char* const base = R"({"grid": false, "gridStep": 20, "margins": false, "guides": false, "linked": false,
        "top": 40, "right": 5, "bottom": 6, "left": 7, "columns": 1, "rows": 3, "columnGap": 30, "rowGap": 4,
        "fitMargins": true, "vertical": [10, 20], "horizontal": [], "other": "kept"})";
    // Each `changed` lists only what differs from the base afterwards, including keys the edit
    // lambda sets up itself. Linking copies the top to all sides, capped at 0.49 of the shorter
    // page side: min(40, 0.49 * 60) = 29.4. A gutter is capped at the extent divided by the count,
    // 100 / 4 = 25, but a single row keeps its 4 even in an extent of 1.
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        const char* changed;
    } cases[] = {
        {"hide the grid keeps the spacing", [](QJsonObject& s) { setShown(s, GuideKind::grid, false); }, R"({})"},
        {"show the guides", [](QJsonObject& s) { setShown(s, GuideKind::guides, true); }, R"({"guides": true})"},
        {"spacing", [](QJsonObject& s) { setGridStep(s, 0.5); }, R"({"grid": true, "gridStep": 0.5})"},
        {"one unlinked side", [](QJsonObject& s) { setMargin(s, Side::bottom, 12); },
         R"({"margins": true, "bottom": 12})"},
        {"linking on takes 0.49 of the short side", [](QJsonObject& s) { setLinked(s, true, 100, 60); },
         R"({"margins": true, "linked": true, "top": 29.4, "right": 29.4, "bottom": 29.4, "left": 29.4})"},
        {"linking on keeps a smaller top",
         [](QJsonObject& s) {
             // A top of 10 is under the cap of 29.4, so it is copied as it stands.
             s.insert(QStringLiteral("top"), 10);
             setLinked(s, true, 100, 60);
         },
         R"({"margins": true, "linked": true, "top": 10, "right": 10, "bottom": 10, "left": 10})"},
        {"linking on without a top",
         [](QJsonObject& s) {
             // A missing top is read as 0, and the edit writes it back along with the other sides.
             s.remove(QStringLiteral("top"));
             setLinked(s, true, 100, 60);
         },
         R"({"margins": true, "linked": true, "top": 0, "right": 0, "bottom": 0, "left": 0})"},
        {"linking off changes no side", [](QJsonObject& s) { setLinked(s, false, 100, 60); }, R"({"margins": true})"},
        {"a linked side sets all four",
         [](QJsonObject& s) {
             // With `linked` set beforehand, changing the right side writes the same 12 to all
             // four.
             s.insert(QStringLiteral("linked"), true);
             setMargin(s, Side::right, 12);
         },
         R"({"margins": true, "linked": true, "top": 12, "right": 12, "bottom": 12, "left": 12})"},
        {"fit to the page", [](QJsonObject& s) { setFitMargins(s, false); },
         R"({"guides": true, "fitMargins": false})"},
        {"4 columns in 100 shrink a gutter of 30 to 25", [](QJsonObject& s) { setCount(s, Axis::columns, 4, 100); },
         R"({"guides": true, "columns": 4, "columnGap": 25})"},
        {"a gutter that fits stays", [](QJsonObject& s) { setCount(s, Axis::columns, 2, 100); },
         R"({"guides": true, "columns": 2})"},
        {"one row keeps its gutter", [](QJsonObject& s) { setCount(s, Axis::rows, 1, 1); },
         R"({"guides": true, "rows": 1})"},
        {"gutter", [](QJsonObject& s) { setGutter(s, Axis::rows, 9); }, R"({"guides": true, "rowGap": 9})"},
        {"a new guide goes to the middle, last", [](QJsonObject& s) { addRuler(s, RulerAxis::vertical, 300, 80); },
         R"({"guides": true, "vertical": [10, 20, 150]})"},
        {"a first horizontal guide",
         [](QJsonObject& s) {
             // A missing list is started afresh. A horizontal guide takes half the height, 80 / 2
             // = 40, where the vertical one above took half the width, 300 / 2 = 150. An index
             // outside the list, as in the move and remove cases below, leaves the positions alone
             // but still shows the guides.
             s.remove(QStringLiteral("horizontal"));
             addRuler(s, RulerAxis::horizontal, 300, 80);
         },
         R"({"guides": true, "horizontal": [40]})"},
        {"move a guide", [](QJsonObject& s) { moveRuler(s, RulerAxis::vertical, 1, 33); },
         R"({"guides": true, "vertical": [10, 33]})"},
        {"move past the end", [](QJsonObject& s) { moveRuler(s, RulerAxis::vertical, 2, 33); }, R"({"guides": true})"},
        {"remove keeps the order", [](QJsonObject& s) { removeRuler(s, RulerAxis::vertical, 0); },
         R"({"guides": true, "vertical": [20]})"},
        {"remove before the start", [](QJsonObject& s) { removeRuler(s, RulerAxis::vertical, -1); },
         R"({"guides": true})"},
    };
    for (const auto& c : cases) {
        // Settings and expectation are both parsed anew for each case, so no edit carries over
        // into the next.
        QJsonObject settings = json(base);
        c.edit(settings);
        QJsonObject expected = json(base);
        const QJsonObject changed = json(c.changed);
        // insert() replaces a key that exists and adds one that does not, which lays the
        // differences over the base.
        for (auto it = changed.begin(); it != changed.end(); ++it)
            expected.insert(it.key(), it.value());
        // Whole objects are compared, so a key the edit should have left alone fails the case too.
        EXPECT_EQ(settings, expected) << c.name;
    }
}
