/*
 * Builds small text stories as JSON and checks that the story-lines script and the application's
 * own text layout give the same result for them. The helpers make frame objects and link them into
 * one document, which is prepared once so that both sides read the same nodes. From there each
 * frame goes to StoryLines for a plan and to Typography for a layout, and the two are compared
 * column by column down to baselines and line breaks. Two further tests compare the wrap
 * rectangles both sides compute for objects in a data file, and the pixels drawn with and without
 * a plan.
 */
#include "TextTestSupport.h"
#include "render/PainterDrawing.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <iostream>

using namespace brevant;
using brevant::testing::object;

namespace {

// One paragraph without a line break, so stories of several paragraphs join copies of it with a
// newline.
const QString prose =
    QStringLiteral("Morning light fell across the harbour while the ferries waited for their passengers. "
                   "A gull argued with the wind, and the market opened its shutters one by one. "
                   "Somewhere a radio played an old song about distant islands and unanswered letters.");

// The fixed keys go in after the JSON is parsed, so they replace keys of the same name in it.
// Every frame is put on page p1, the page the wrap objects in the table below also name.
QJsonObject frame(const char* json, const QString& text = {})
{
    QJsonObject n = object(json);
    n.insert(QStringLiteral("kind"), QStringLiteral("text"));
    n.insert(QStringLiteral("textLayout"), QStringLiteral("paragraph"));
    n.insert(QStringLiteral("page"), QStringLiteral("p1"));
    // The default argument is a null string, so a frame made without text gets no "text" key at
    // all, as the second and third linked frames need. An empty but non-null string would still be
    // written.
    if (!text.isNull())
        n.insert(QStringLiteral("text"), text);
    return n;
}

// The name goes into the failure messages and the printed totals, which is how a failing story is
// told from the others.
struct Case {
    const char* name;
    QJsonObject document; // the story's frames (f1, f2, …) and wrap objects
};

// Names the frames f1, f2 and so on in list order and links them. Of three frames, f1 gets
// textNext f2, f2 gets textFlowRoot f1 and textNext f3, and f3 gets only textFlowRoot f1. A single
// frame gets neither key.
QJsonObject chain(std::initializer_list<QJsonObject> frames, std::initializer_list<QJsonObject> others = {})
{
    QJsonObject document;
    int i = 1;
    // The frame is taken by value because the elements of an initializer list are const, and the
    // links are written into the copy.
    for (QJsonObject f : frames) {
        const QString id = QStringLiteral("f%1").arg(i);
        if (i > 1)
            f.insert(QStringLiteral("textFlowRoot"), QStringLiteral("f1"));
        if (i < int(frames.size()))
            f.insert(QStringLiteral("textNext"), QStringLiteral("f%1").arg(i + 1));
        document.insert(id, f);
        ++i;
    }
    // The counter starts again for the wrap objects, which become w1, w2 and so on in the same
    // document. Nothing links them to a frame by id; they only share its page.
    i = 1;
    for (const QJsonObject& o : others)
        document.insert(QStringLiteral("w%1").arg(i++), o);
    return document;
}

// In the one story with several frames the text sits in the first frame alone, and the others
// receive what flows on. A new case has to leave enough room for its text, because the test
// expects no plan to overflow, and its frames have to pass StoryLines::qualifies.
std::vector<Case> cases()
{
    // Two paragraphs; the cases add another newline and copy where they want three or four.
    const QString twice = prose + u'\n' + prose;
    return {
        {"three columns", chain({frame(R"({"font":"DM Sans","size":14,"width":600,"height":400,"textColumns":3})",
                                       twice + u'\n' + prose)})},
        {"insets, gap and justified text",
         chain({frame(R"({"font":"Manrope","size":12,"width":420,"height":300,"textColumns":2,"textColumnGap":20,
                   "textInsetLeft":14,"textInsetTop":10,"textInsetRight":6,"align":"justify","leading":1.4})",
                      twice)})},
        {"an exclusion in the middle",
         chain({frame(R"({"font":"DM Sans","size":13,"x":0,"y":0,"width":400,"height":420})", twice + u'\n' + prose)},
               {object(R"({"kind":"ellipse","page":"p1","x":120,"y":100,"width":140,"height":120,
                   "textWrap":"bounds","textWrapMargin":8})"),
                object(R"({"kind":"rect","page":"p1","x":300,"y":260,"width":120,"height":60,
                   "textWrap":"bounds","textWrapSide":"jump"})")})},
        {"indents and paragraph spacing",
         chain({frame(R"({"font":"Source Serif 4","size":15,"width":360,"height":600,"paragraphIndentLeft":24,
                   "paragraphIndentRight":12,"firstLineIndent":18,"paragraphSpacing":9,"paragraphSpaceBefore":4})",
                      twice + u'\n' + prose)})},
        {"hyphenation in narrow columns",
         chain({frame(R"({"font":"DM Sans","size":16,"width":330,"height":700,"textColumns":3,"textColumnGap":10,
                   "hyphenation":true,"textLanguage":"en-US"})",
                      QStringLiteral("Extraordinarily comprehensive internationalisation responsibilities "
                                     "notwithstanding, the establishment's administrators characteristically "
                                     "underestimated photosynthesis and telecommunications infrastructure."))})},
        {"mixed directions",
         chain({frame(R"({"font":"DM Sans","size":14,"width":300,"height":500,"align":"start"})",
                      QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D6\u05D4\u05D5 "
                                     "\u05DE\u05E9\u05E4\u05D8 \u05D0\u05E8\u05D5\u05DA \u05E2\u05DD English "
                                     "words \u05D1\u05EA\u05D5\u05DB\u05D5 \u05D5\u05E2\u05D5\u05D3 "
                                     "\u05DB\u05DE\u05D4 \u05DE\u05D9\u05DC\u05D9\u05DD.\n")
                          + prose)})},
        {"Korean keeps words whole",
         chain({frame(R"({"font":"DM Sans","size":15,"width":180,"height":600,"textLanguage":"ko"})",
                      QStringLiteral("\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uC740 \uB2E8\uC5B4 \uB2E8\uC704\uB85C "
                                     "\uC904\uC744 \uBC14\uAFC9\uB2C8\uB2E4. \uAE34 \uBB38\uB2E8\uB3C4 "
                                     "\uC790\uC5F0\uC2A4\uB7FD\uAC8C \uC774\uC5B4\uC9D1\uB2C8\uB2E4."))})},
        {"styled runs", chain({frame(R"({"font":"DM Sans","size":13,"width":280,"height":600,
                   "textRuns":"[{\"start\":10,\"length\":40,\"style\":{\"size\":19,\"spacing\":1.5}},{\"start\":90,\"length\":30,\"style\":{\"font\":\"Manrope\",\"baselineShift\":3}}]"})",
                                     twice)})},
        {"three linked frames",
         chain(
             {frame(R"({"font":"DM Sans","size":14,"y":0,"width":260,"height":120})", twice + u'\n' + twice),
              frame(
                  R"({"font":"DM Sans","size":14,"y":200,"width":200,"height":200,"textColumns":2,"textColumnGap":8})"),
              frame(R"({"font":"DM Sans","size":14,"y":500,"width":320,"height":400})")})},
        {"balanced columns, centred",
         chain({frame(R"({"font":"Manrope","size":12,"width":500,"height":400,"textColumns":3,
                   "textBalanceColumns":true,"textVerticalAlign":"center"})",
                      prose)})},
    };
}

} // namespace

// Every frame of a story draws its plan in the editor only while the plan holds exactly
// the characters our layout puts in each column; a table of stories checks that the
// plans break where our layout does.
TEST(StoryPlanAgreement, PlansBreakLinesWhereOurLayoutDoes)
{
    // Without the script there is no plan to compare with, so the test ends here rather than
    // failing at the first story for a less obvious reason.
    ASSERT_TRUE(StoryLines::current().hasNamespace()) << "the installed story-lines script did not load";
    for (const Case& c : cases()) {
        // Both totals start again for each story. They do not affect the comparison itself but
        // show that there was something to compare.
        qsizetype counted = 0;
        std::size_t filled = 0;
        const QJsonObject prepared = TextFlow::prepared(c.document);
        // An empty list would let the loop below run zero times and pass, hence the assertion
        // after it.
        const QStringList frames = TextFlow::frames(prepared, QStringLiteral("f1"));
        ASSERT_FALSE(frames.isEmpty()) << c.name;
        for (const QString& id : frames) {
            const QJsonObject node = prepared.value(id).toObject();
            // A failed ASSERT leaves the whole test function, so the stories after this one are
            // not checked either. The EXPECT checks further down let the run go on and report
            // several differences.
            ASSERT_TRUE(StoryLines::qualifies(node)) << c.name;
            const auto plan = StoryLines::frame(node);
            ASSERT_TRUE(plan) << c.name << " " << id.toStdString();
            EXPECT_FALSE(plan->value(u"overflow").toBool()) << c.name;
            const Typography::Layout layout = Typography::layout(node, true);
            // The index i addresses both the plan's columns and ours from here on, so the counts
            // have to match first.
            ASSERT_EQ(plan->value(u"columns").toArray().size(), qsizetype(layout.columns.size())) << c.name;
            for (std::size_t i = 0; i < layout.columns.size(); ++i) {
                // A column names its container by index. The lookup goes through that index and
                // does not assume that column i uses container i.
                const TextContainer& container = layout.data->containers[std::size_t(layout.columns[i].container)];
                // A column that received no glyphs has no lines or baseline to compare. It does
                // not count as filled.
                if (container.glyphCount == 0)
                    continue;
                ++filled;
                const QJsonObject column = plan->value(u"columns").toArray().at(qsizetype(i)).toObject();
                // On failure the message shows both texts, ours cut from the story by the
                // half-open range from start to end.
                EXPECT_TRUE(Typography::editorPlanColumn(layout, i, layout.columns[i].origin))
                    << c.name << ", frame " << id.toStdString() << ", column " << i << ": ours [" << container.start
                    << ", " << container.end << ") \""
                    << layout.data->storage.text().mid(container.start, container.end - container.start).toStdString()
                    << "\", the plan's \"" << column.value(u"text").toString().toStdString() << "\"";
                // The column sits where ours does, and its first line on our first baseline.
                EXPECT_NEAR(column.value(u"x").toDouble(), layout.columns[i].origin.x(), 1e-6) << c.name;
                // Vertical positions, here and for the baseline below, may differ by a hundredth
                // of a unit, while x above is held to a millionth.
                EXPECT_NEAR(column.value(u"y").toDouble(), layout.columns[i].origin.y(), 0.01) << c.name;
                // The lines of all columns lie in one list, so the first line of this column has
                // to be searched for. The result can be the end iterator and is read only after
                // the check further down.
                const auto first =
                    std::find_if(layout.data->lines.begin(), layout.data->lines.end(),
                                 [&](const LayoutLine& l) { return l.container == layout.columns[i].container; });
                const QJsonArray lines = column.value(u"_lines").toArray();
                // The visible characters line after line: where lines break shows as which
                // spaces are left out at the line ends.
                QString ours, theirs;
                const QString& story = layout.data->storage.text();
                for (const LayoutLine& l : layout.data->lines) {
                    if (l.container != layout.columns[i].container)
                        continue;
                    // White space at the line end is dropped, as in "fell " where e moves from 5
                    // back to 4. A no-break space also counts as space for QChar and is kept by
                    // the extra test. The bound at l.start ends the loop on a line of nothing but
                    // spaces.
                    qsizetype e = l.end;
                    while (e > l.start && story.at(e - 1).isSpace() && story.at(e - 1) != QChar(0x00A0))
                        --e;
                    // A soft hyphen at the break is invisible in the story, so it gives way to the
                    // '-' added below. A hyphenated line then ends in exactly one hyphen whether
                    // the break came from a soft hyphen in the text or from the hyphenation.
                    if (l.hyphenated && e > l.start && story.at(e - 1) == QChar(0x00AD))
                        --e;
                    ours += story.mid(l.start, e - l.start);
                    if (l.hyphenated)
                        ours += u'-';
                }
                for (const QJsonValue& v : lines) {
                    // A plan line may end in the typographic hyphen U+2010. It is changed to the
                    // plain '-' that our side appends, or equal breaks would compare as different.
                    QString t = v.toObject().value(u"text").toString();
                    if (t.endsWith(QChar(0x2010)))
                        t.back() = u'-';
                    theirs += t;
                }
                // Joined this way, the text tells where the breaks are. Breaking "one two three"
                // after "two" gives "one twothree", and breaking it after "one" gives "onetwo
                // three".
                EXPECT_EQ(theirs, ours) << c.name << ", frame " << id.toStdString() << ", column " << i;
                // Entries of _lines are counted here, and several of them can be pieces of one
                // visual line.
                counted += lines.size();
                // Both sides need a first line before either can be read. This check is what makes
                // the iterator found above usable.
                if (first != layout.data->lines.end() && !lines.isEmpty()) {
                    EXPECT_NEAR(lines.at(0).toObject().value(u"y").toDouble(), first->baseline, 0.01) << c.name;
                    // A line of one piece starts where our first glyph (in visual order) does.
                    double left = 1e9;
                    // Pieces on the first baseline are found by their y, and the smallest x among
                    // them is the line's left edge. The start value is larger than any real
                    // position, so the first match replaces it.
                    for (const QJsonValue& v : lines)
                        if (std::abs(v.toObject().value(u"y").toDouble() - first->baseline) < 0.01)
                            left = std::min(left, v.toObject().value(u"x").toDouble());
                    // A line without glyphs has no first glyph to index.
                    if (first->glyphCount > 0) {
                        EXPECT_NEAR(left, layout.data->glyphs[std::size_t(first->firstGlyph)].position.x(), 0.01)
                            << c.name << ", column " << i;
                    }
                }
            }
        }
        // A story whose columns all stayed empty would skip every comparison above, and this makes
        // it fail.
        EXPECT_GT(counted, 0) << c.name;
        std::cout << c.name << ": " << filled << " columns filled, " << counted << " plan lines\n";
    }
}

// The script's bounds wrap objects (what contour wrap answers for the wrappers that do
// not follow their contour) equal ours, for a shared table of rotated objects.
TEST(StoryPlanAgreement, BoundsWrapObjectsEqualOurs)
{
    // The macro has to be a string literal, because it is joined with the file name at compile
    // time.
    QFile file(QStringLiteral(BREVANT_TEST_DATA "/wrap-objects.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(u"cases").toArray();
    // A file that does not parse yields a null document and from it an empty array, so bad data is
    // caught here too and does not pass as zero cases.
    ASSERT_FALSE(list.isEmpty());
    StoryLines& engine = StoryLines::current();
    for (const QJsonValue& v : list) {
        const QJsonObject c = v.toObject();
        const QJsonObject nodes = c.value(u"nodes").toObject();
        const QString id = c.value(u"frame").toString();
        const QJsonArray ours = TextFlow::wrapObjects(nodes, id);
        // The script gets the same nodes and frame id as our function. The result has to be
        // present and be an array before it is indexed.
        const auto theirs = engine.call("textWrapObjects", {nodes, id});
        ASSERT_TRUE(theirs && theirs->isArray());
        ASSERT_EQ(theirs->toArray().size(), ours.size());
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const QJsonObject a = ours.at(i).toObject();
            const QJsonObject b = theirs->toArray().at(i).toObject();
            // The sides are compared as JSON values, so the type has to match as well as the text.
            EXPECT_EQ(a.value(u"side"), b.value(u"side"));
            // The two implementations have to agree to 1e-9, while the numbers from the file below
            // are matched to 1e-6.
            for (const char16_t* key : {u"x", u"y", u"width", u"height"})
                EXPECT_NEAR(a.value(key).toDouble(), b.value(key).toDouble(), 1e-9) << i;
        }
        // The same numbers are what the script's node tests expect.
        const QJsonArray expected = c.value(u"expected").toArray();
        ASSERT_EQ(expected.size(), ours.size());
        for (qsizetype i = 0; i < ours.size(); ++i)
            for (const char16_t* key : {u"x", u"y", u"width", u"height"})
                EXPECT_NEAR(expected.at(i).toObject().value(key).toDouble(),
                            ours.at(i).toObject().value(key).toDouble(), 1e-6)
                    << i;
    }
}

// A story drawn from its plan shows the same pixels as our layout drawing it.
TEST(StoryPlanAgreement, APlanDrawsWhatOurLayoutDraws)
{
    // The frame is as large as the image it is drawn into, 360 by 260. The dark fill, of grey
    // value 29, stands out clearly from the white background, and the underlined larger run covers
    // more than plain glyphs.
    const QJsonObject document =
        chain({frame(R"({"font":"DM Sans","size":13,"width":360,"height":260,"textColumns":2,"align":"justify",
                   "fill":"#102030","textRuns":"[{\"start\":30,\"length\":25,\"style\":{\"underline\":true,\"size\":16}}]"})",
                     prose)});
    const QJsonObject node = TextFlow::prepared(document).value(u"f1").toObject();
    // A plan has to exist here, or the planned drawing would prove nothing about plans.
    ASSERT_TRUE(StoryLines::frame(node));
    // Draws the node into a fresh image, through Typography::draw when plan is true and from our
    // layout directly when it is false. Everything else is the same for both images.
    const auto draw = [&](bool plan) {
        QImage image(360, 260, QImage::Format_ARGB32_Premultiplied);
        // The pixels of a new QImage are not initialised, so the background has to be set before
        // anything is drawn over it.
        image.fill(Qt::white);
        {
            // The inner block ends the drawing object's life before the image is returned, after
            // finish() has been called.
            PainterDrawing drawing(&image);
            if (plan)
                Typography::draw(node, drawing);
            else
                Typography::drawLayout(Typography::layout(node), drawing);
            drawing.finish();
        }
        return image;
    };
    const QImage ours = draw(false);
    const QImage planned = draw(true);
    // Only pixels dark in our own drawing count as inked, while a difference counts wherever it
    // falls.
    int inked = 0, differing = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = planned.pixel(x, y);
            inked += qGray(a) < 200 ? 1 : 0;
            // Grey values run from 0 to 255. A pixel of 29 against 70 passes as an edge drawn
            // slightly differently, and 29 against 90 counts as differing.
            differing += std::abs(qGray(a) - qGray(b)) > 48 ? 1 : 0;
        }
    // The lower bound keeps two blank images from passing as equal. It also gives the limit below
    // a useful size: 2550 inked pixels allow at most 24 differing ones, since the division drops
    // the remainder.
    EXPECT_GT(inked, 2000);
    EXPECT_LT(differing, inked / 100) << "of " << inked << " inked pixels";
}
