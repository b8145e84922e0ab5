/*
 * Checks text layout from end to end: a JSON node describing a text box goes into Typography, and
 * the lines, glyphs, columns and containers that come back are compared with the geometry the node
 * asks for. Lines refer to glyphs by index range and glyphs refer back to characters by index, so
 * many tests walk both lists together. Story tests first pass linked nodes through
 * TextFlow::prepared or write the frame list by hand. Expected numbers come from simple arithmetic
 * on size, leading and frame, while breaks and glyph counts also depend on the named fonts being
 * available.
 */
#include "TextTestSupport.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brevant;
using brevant::testing::lineTexts;
using brevant::testing::object;

namespace {

// The three inserts come after parsing, so they replace any text, width or height already in the
// JSON. The tall default height leaves room for the short samples, so that only tests passing
// their own height deal with text that does not fit.
QJsonObject box(const char* json, const QString& text, double width, double height = 1000)
{
    QJsonObject node = object(json);
    node.insert(QStringLiteral("text"), text);
    node.insert(QStringLiteral("width"), width);
    node.insert(QStringLiteral("height"), height);
    return node;
}

// The visual extent of a line's glyphs.
std::pair<double, double> extent(const TextLayoutData& d, const LayoutLine& l)
{
    // Scans every glyph instead of taking the first and last, since storage order need not be
    // visual order once directions mix. The right side is position plus advance, not the inked
    // outline. A line without glyphs gives {INFINITY, -INFINITY}, which passes any upper bound on
    // the right side and any lower bound on the left.
    double lo = INFINITY, hi = -INFINITY;
    for (int i = l.firstGlyph; i < l.firstGlyph + l.glyphCount; ++i) {
        lo = std::min(lo, d.glyphs[std::size_t(i)].position.x());
        hi = std::max(hi, d.glyphs[std::size_t(i)].position.x() + d.glyphs[std::size_t(i)].advance);
    }
    return {lo, hi};
}

// Seventy characters with single spaces and none at the end. Tests rely on that: a line break
// between words leaves a space as the last character of each line but the final one.
const QString pangram = QStringLiteral("The quick brown fox jumps over the lazy dog and keeps running far away");

TEST(Layout, BreaksLinesAtWordsWithinTheWidth)
{
    const Typography::Layout l = Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", pangram, 80));
    const TextLayoutData& d = *l.data;
    // Stops the test here if there are too few lines, as the baseline check below indexes the
    // first two.
    ASSERT_GT(d.lines.size(), 3u);
    qsizetype covered = 0;
    for (const LayoutLine& line : d.lines) {
        // Each line must start where the previous one ended, so no character is skipped or laid
        // out twice. The space at a break therefore belongs to the line it ends.
        EXPECT_EQ(line.start, covered);
        covered = line.end;
        EXPECT_LE(extent(d, line).second, 80 + 1e-6);
        EXPECT_TRUE(line.end == pangram.size() || pangram.at(line.end - 1) == u' ') << line.end;
    }
    EXPECT_EQ(covered, pangram.size());
    // Fixed line heights: baselines step by leading × size.
    EXPECT_NEAR(d.lines[1].baseline - d.lines[0].baseline, 12, 1e-9);
    EXPECT_FALSE(l.overset());
}

TEST(Layout, LongWordsBreakSomewhereWhenNothingFits)
{
    // The word has 21 letters and nowhere to break at a space. The glyph count below must equal
    // the letter count, so an emergency break may neither drop a letter nor add a visible hyphen,
    // which would be a glyph of its own.
    const QString word = QStringLiteral("Incomprehensibilities");
    const Typography::Layout l = Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", word, 30));
    EXPECT_GT(l.data->lines.size(), 2u);
    EXPECT_EQ(l.glyphs().length, word.size());
}

TEST(Layout, HyphenatesWhenAsked)
{
    const QString text = QStringLiteral("Extraordinary circumstances necessitate comprehensive documentation");
    const Typography::Layout plain = Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", text, 90));
    const Typography::Layout hyph =
        Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10,"hyphenation":true})", text, 90));
    for (const LayoutLine& line : plain.data->lines)
        EXPECT_FALSE(line.hyphenated);
    // Counted so that the loop cannot pass without having met a hyphenated line; the check after
    // it needs at least one.
    int hyphenated = 0;
    const TextLayoutData& d = *hyph.data;
    for (const LayoutLine& line : d.lines) {
        EXPECT_LE(extent(d, line).second, 90 + 1e-6);
        if (!line.hyphenated)
            continue;
        ++hyphenated;
        // The line ends inside a word, between two letters, and shows a hyphen last.
        EXPECT_TRUE(text.at(line.end - 1).isLetter() && text.at(line.end).isLetter());
        const LayoutGlyph& last = d.glyphs[std::size_t(line.firstGlyph + line.glyphCount - 1)];
        // The hyphen has no character of its own in the text, so its glyph carries the index of
        // the letter before it. Code that maps glyphs to characters must expect two glyphs with
        // one index here.
        EXPECT_EQ(last.character, line.end - 1);
        // Comparing with the glyph before it shows that the last one is an extra hyphen and not
        // simply the final letter.
        EXPECT_NE(last.glyph, d.glyphs[std::size_t(line.firstGlyph + line.glyphCount - 2)].glyph);
    }
    EXPECT_GT(hyphenated, 0);
    // Hyphenation only adds places to break, so the same text at the same width must not need more
    // lines.
    EXPECT_LE(d.lines.size(), plain.data->lines.size());
    QStringList joined = lineTexts(d);
    // Hyphens exist as glyphs only: joining the text of the lines must give back the source
    // without any added character.
    EXPECT_EQ(joined.join(QString()), text);
}

TEST(Layout, SoftHyphensAndTabs)
{
    // A break at a soft hyphen shows a hyphen, without automatic hyphenation.
    const QString text = QStringLiteral("Super\u00ADcalifragilistic");
    const Typography::Layout l = Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", text, 70));
    const TextLayoutData& d = *l.data;
    ASSERT_GE(d.lines.size(), 2u);
    // "Super" takes indices 0 to 4 and the soft hyphen index 5, so the first line ends at 6 and
    // keeps the soft hyphen. The next line starts with the "c".
    EXPECT_EQ(d.lines[0].end, 6);
    EXPECT_TRUE(d.lines[0].hyphenated);
    EXPECT_LE(extent(d, d.lines[0]).second, 70 + 1e-6);

    // Tabs stop every 28 pt.
    const Typography::Layout t =
        Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", QStringLiteral("a\tb\t\tc"), 500));
    // Tab characters have glyphs too, so they are filtered out, leaving the positions of a, b and
    // c.
    std::vector<double> xs;
    for (const LayoutGlyph& g : t.data->glyphs)
        if (t.data->storage.text().at(g.character) != u'\t')
            xs.push_back(g.position.x());
    ASSERT_EQ(xs.size(), 3u);
    // The first tab moves b to 28. Of the two tabs after b, one reaches 56 and the next 84, so
    // consecutive tabs each advance a full stop instead of merging.
    EXPECT_NEAR(xs[1], 28, 1e-6);
    EXPECT_NEAR(xs[2], 84, 1e-6);
}

TEST(Layout, MixedDirections)
{
    // A Hebrew word inside a left-to-right paragraph runs right to left in place.
    const QString ltr = QStringLiteral("abc \u05D0\u05D1\u05D2 def");
    // Indices in this string: "abc" is 0 to 2, the Hebrew letters are 4 to 6 and "def" starts at
    // 8. Falling x from 4 to 6 shows the reversed run, while 0 before 4 before 8 shows that the
    // paragraph still runs left to right.
    const Typography::Layout a = Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", ltr, 500));
    auto xOf = [](const TextLayoutData& d, qsizetype character) {
        for (const LayoutGlyph& g : d.glyphs)
            if (g.character == character)
                return g.position.x();
        // Reached when no glyph carries the index, as for a letter absorbed into a ligature, so
        // callers should ask only for characters that have their own glyph.
        return -1.0;
    };
    const TextLayoutData& d = *a.data;
    EXPECT_LT(xOf(d, 0), xOf(d, 4));
    EXPECT_GT(xOf(d, 4), xOf(d, 5));
    EXPECT_GT(xOf(d, 5), xOf(d, 6));
    EXPECT_LT(xOf(d, 4), xOf(d, 8));
    EXPECT_LT(xOf(d, 0), 1);

    // A right-to-left paragraph with a Latin word, right aligned by default.
    const QString rtl = QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD");
    // Here the Hebrew words sit at 0 to 3 and 9 to 12, with "abc" at 5 to 7 between them. The node
    // sets no alignment, so the right edge at 500 has to follow from the direction of the text.
    const Typography::Layout b = Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", rtl, 500));
    const TextLayoutData& e = *b.data;
    EXPECT_GT(xOf(e, 0), xOf(e, 5)); // the first word is rightmost
    EXPECT_LT(xOf(e, 5), xOf(e, 6)); // the Latin word runs left to right
    EXPECT_GT(xOf(e, 6), xOf(e, 9));
    EXPECT_NEAR(extent(e, e.lines[0]).second, 500, 1e-6);

    // Both paragraphs in one node keep their own directions.
    const Typography::Layout both =
        Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10})", ltr + u'\n' + rtl, 500));
    ASSERT_EQ(both.data->lines.size(), 2u);
    // Direction and default alignment are settled per paragraph: the first line starts at the left
    // edge while the second ends at the right one.
    EXPECT_LT(extent(*both.data, both.data->lines[0]).first, 1);
    EXPECT_NEAR(extent(*both.data, both.data->lines[1]).second, 500, 1e-6);
}

TEST(Layout, FallbackFontsAreRecordedPerGlyph)
{
    // With no font in the style, the default family DM Sans applies. Characters 0 to 2 are "ab "
    // and the Hebrew letters start at 3, which is where the fallback has to take over.
    const Typography::Layout l = Typography::buildLayout(box("{}", QStringLiteral("ab \u05D0\u05D1"), 500));
    const TextLayoutData& d = *l.data;
    for (const LayoutGlyph& g : d.glyphs) {
        // A glyph's font is an index into the layout's own font list, so one line can mix
        // families. Glyph 0 is the missing-glyph box in OpenType fonts, hence the check that none
        // is used.
        const Font& f = d.fonts[std::size_t(g.font)];
        EXPECT_NE(g.glyph, 0u);
        if (g.character >= 3)
            EXPECT_NE(f.family, u"DM Sans");
        else
            EXPECT_EQ(f.family, u"DM Sans");
    }
}

TEST(Layout, KoreanBreaksBetweenWordsOnly)
{
    const QString text = QStringLiteral("\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\uB294 \uC904\uBC14\uAFC8 "
                                        "\uADDC\uCE59\uC744 \uC2DC\uD5D8\uD569\uB2C8\uB2E4");
    // The width has to hold the longest word, five syllables at size 10, or a break inside it
    // would be forced even with Korean rules. It also has to be narrow enough that breaking freely
    // between syllables gives a different result.
    const double width = 75;
    auto endsInWord = [&](const TextLayoutData& d) {
        int inside = 0;
        // The end of the text is left out because the last word has no space after it and would
        // count as broken.
        for (const LayoutLine& line : d.lines)
            if (line.end < text.size() && text.at(line.end - 1) != u' ')
                ++inside;
        return inside;
    };
    const Typography::Layout korean = Typography::buildLayout(box(R"({"size":10,"textLanguage":"ko"})", text, width));
    const Typography::Layout other = Typography::buildLayout(box(R"({"size":10})", text, width));
    // Both layouts share text, size and width, so the language setting alone must account for the
    // difference.
    EXPECT_EQ(endsInWord(*korean.data), 0);
    EXPECT_GT(endsInWord(*other.data), 0);
}

TEST(Layout, JustifiedLinesFillTheWidth)
{
    const Typography::Layout l =
        Typography::buildLayout(box(R"({"font":"DejaVu Sans","size":10,"align":"justify"})", pangram, 100));
    const TextLayoutData& d = *l.data;
    ASSERT_GT(d.lines.size(), 2u);
    // Leaves out the last line, which is not stretched and must stop short of the edge. Writing i
    // + 1 < size also avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < d.lines.size(); ++i) {
        const auto [lo, hi] = extent(d, d.lines[i]);
        EXPECT_NEAR(lo, 0, 1e-6);
        // The last glyph of a justified line ends at the right edge.
        const LayoutGlyph& last = d.glyphs[std::size_t(d.lines[i].firstGlyph + d.lines[i].glyphCount - 1)];
        EXPECT_NEAR(last.position.x() + last.advance, 100, 1e-6) << i;
    }
    EXPECT_LT(extent(d, d.lines.back()).second, 99);
}

TEST(Layout, AlignmentIndentsTrackingAndShift)
{
    const QString text = QStringLiteral("Hello");
    // Returns the left and right edges of the first line, not a single width, so the same helper
    // serves the alignment and indent checks.
    const auto width = [&](const char* style) {
        const Typography::Layout l = Typography::buildLayout(box(style, text, 500));
        return extent(*l.data, l.data->lines[0]);
    };
    const auto plain = width(R"({"font":"DejaVu Sans","size":10})");
    const auto tracked = width(R"({"font":"DejaVu Sans","size":10,"spacing":2})");
    // Tracking is added after every letter, the last included: 2 for each of five letters makes
    // 10, where spacing only the gaps would give 8.
    EXPECT_NEAR((tracked.second - tracked.first) - (plain.second - plain.first), 2 * 5, 1e-6);
    const auto centred = width(R"({"font":"DejaVu Sans","size":10,"align":"center"})");
    // The free space is split evenly, using the untracked width measured above. A word 26 wide,
    // for example, would start at 237.
    EXPECT_NEAR(centred.first, (500 - (plain.second - plain.first)) / 2, 1e-6);
    const auto right = width(R"({"font":"DejaVu Sans","size":10,"align":"right","paragraphIndentRight":20})");
    // The right indent moves the edge that the text aligns to: 500 less 20.
    EXPECT_NEAR(right.second, 480, 1e-6);
    const auto indented = width(R"({"font":"DejaVu Sans","size":10,"paragraphIndentLeft":15,"firstLineIndent":5})");
    // The first-line indent adds to the left indent instead of replacing it: 15 plus 5.
    EXPECT_NEAR(indented.first, 20, 1e-6);

    const Typography::Layout a = Typography::buildLayout(box(R"({"size":10})", text, 500));
    const Typography::Layout b = Typography::buildLayout(box(R"({"size":10,"baselineShift":4})", text, 500));
    // y grows downwards, so a positive shift raises the text and makes its y smaller by 4.
    EXPECT_NEAR(a.data->glyphs[0].position.y() - b.data->glyphs[0].position.y(), 4, 1e-9);
}

TEST(Layout, TextAvoidsExclusions)
{
    QJsonObject node = box(R"({"font":"DejaVu Sans","size":10})", pangram + u' ' + pangram, 200, 300);
    node.insert(QStringLiteral("_textWrap"),
                QJsonArray{object(R"({"x":0,"y":0,"width":100,"height":30,"side":"right"})")});
    const Typography::Layout l = Typography::buildLayout(node);
    const TextLayoutData& d = *l.data;
    // Lines are 12 pt high, so tops at 0, 12 and 24 lie beside the 30 pt object and the line at 36
    // is the first clear of it. At least five lines are needed for both branches below to be
    // tested.
    ASSERT_GT(d.lines.size(), 4u);
    for (const LayoutLine& line : d.lines) {
        if (line.fragment.top() < 30)
            EXPECT_GE(extent(d, line).first, 100 - 1e-6);
        else
            EXPECT_LT(extent(d, line).first, 1);
    }
}

TEST(Layout, OversetAndGlyphRangesAcrossTwoFrames)
{
    QString story;
    for (int i = 0; i < 12; ++i)
        story += pangram + u' ';
    QJsonObject doc;
    QJsonObject a = box(R"({"kind":"text","font":"DejaVu Sans","size":10,"textNext":"B"})", story, 150, 60);
    // The second frame has no text of its own. It names its root, and TextFlow::prepared must link
    // the two before either can be laid out.
    QJsonObject b = object(R"({"kind":"text","textFlowRoot":"A","width":150,"height":60})");
    doc.insert(QStringLiteral("A"), a);
    doc.insert(QStringLiteral("B"), b);
    const QJsonObject prepared = TextFlow::prepared(doc);
    const Typography::Layout first = Typography::layout(prepared.value(u"A").toObject());
    const Typography::Layout second = Typography::layout(prepared.value(u"B").toObject());
    const Typography::GlyphRange r1 = first.glyphs();
    const Typography::GlyphRange r2 = second.glyphs();
    EXPECT_EQ(r1.location, 0);
    EXPECT_GT(r1.length, 0);
    // Both ranges count glyphs through the whole story, so the second frame must start exactly
    // where the first one stopped.
    EXPECT_EQ(r2.location, r1.location + r1.length);
    EXPECT_GT(r2.length, 0);
    EXPECT_TRUE(first.overset());
    EXPECT_TRUE(second.overset()); // the story does not fit in two frames
    EXPECT_GT(second.characterEnd(), first.characterEnd());
    EXPECT_LT(second.characterEnd(), story.size());
    // 60 pt holds five 12 pt lines per frame.
    int inFirst = 0;
    // The lines cover the whole story, whichever frame was asked for, so they are filtered by
    // container to count those of the first frame.
    for (const LayoutLine& line : first.data->lines)
        inFirst += line.container == 0 ? 1 : 0;
    EXPECT_EQ(inFirst, 5);

    // A short story ends in the second frame: nothing is overset there.
    QJsonObject shortA = a;
    // Only the text changes; the copy keeps its link to B. The first frame still reports overset
    // since the text runs on past it, so overset is judged per frame and not per story.
    shortA.insert(QStringLiteral("text"), pangram + u' ' + pangram);
    doc.insert(QStringLiteral("A"), shortA);
    const QJsonObject p2 = TextFlow::prepared(doc);
    EXPECT_TRUE(Typography::layout(p2.value(u"A").toObject()).overset());
    EXPECT_FALSE(Typography::layout(p2.value(u"B").toObject()).overset());

    // An index past the last frame gives the last frame's columns.
    QJsonObject past = p2.value(u"B").toObject();
    past.insert(QStringLiteral("_textFrameIndex"), 7);
    EXPECT_EQ(Typography::layout(past).glyphs(), Typography::layout(p2.value(u"B").toObject()).glyphs());
}

TEST(Layout, FramesWithoutColumnsHaveNoGlyphs)
{
    // A layout that was never built has no columns to take a range from and must still answer with
    // an empty range.
    Typography::Layout empty;
    EXPECT_EQ(empty.glyphs(), (Typography::GlyphRange{0, 0}));
}

TEST(Layout, CacheSharesLayoutsOfEqualBoxes)
{
    QJsonObject a = box(R"({"size":12,"x":10,"y":20,"rotation":5,"id":"a"})", pangram, 120);
    QJsonObject b = box(R"({"size":12,"x":99,"y":-4,"rotation":0,"id":"b"})", pangram, 120);
    QJsonObject c = box(R"({"size":12})", pangram, 121);
    // Equal pointers prove that the cached result was reused, since a and b differ only in
    // position, rotation and id. Both temporaries live until the comparison ends, so a freed
    // address cannot be mistaken for a shared one.
    EXPECT_EQ(Typography::layout(a).data.get(), Typography::layout(b).data.get());
    EXPECT_NE(Typography::layout(a).data.get(), Typography::layout(c).data.get());
    // The second argument must separate results too, even for the same node.
    EXPECT_NE(Typography::layout(a, true).data.get(), Typography::layout(a).data.get());

    // Decorated frames: the position of any frame of the story is part of the key.
    const QJsonObject frames = object(R"({"_textFrames":[{"text":"one two","y":0,"width":50,"height":30},
                                                          {"width":50,"height":30,"y":40}],"_textFrameIndex":1,
                                          "width":50,"height":30})");
    QJsonObject moved = frames;
    // The Qt JSON accessors return copies, so the changed frame has to be put back into the list
    // and the list back into the object, or both keys would be equal.
    QJsonArray list = moved.value(u"_textFrames").toArray();
    QJsonObject second = list[1].toObject();
    second.insert(QStringLiteral("y"), 41);
    list[1] = second;
    moved.insert(QStringLiteral("_textFrames"), list);
    EXPECT_NE(Typography::layoutKey(frames), Typography::layoutKey(moved));
    EXPECT_EQ(Typography::layoutKey(a), Typography::layoutKey(b));
}

TEST(Layout, StoriesTakeTextAndStyleFromTheirFirstFrame)
{
    // The frame asked for carries other text and a larger size; the story's own win.
    const QJsonObject node = object(R"({"text":"other words entirely","size":40,"width":300,"height":100,
        "_textFrameIndex":1,
        "_textFrames":[{"text":"first frame text","size":10,"width":300,"height":100},
                       {"text":"other words entirely","size":40,"width":300,"height":100}]})");
    const Typography::Layout l = Typography::buildLayout(node);
    EXPECT_EQ(l.data->storage.text(), u"first frame text");
    // Taken from the first frame's style, not from the 40 on the node itself.
    EXPECT_EQ(l.data->fonts.front().size, 10);
    // All of it fits in the first frame: the second one holds no glyphs, after the story's.
    EXPECT_EQ(l.glyphs(), (Typography::GlyphRange{qsizetype(l.data->glyphs.size()), 0}));
    EXPECT_EQ(l.data->glyphs.size(), 15u); // DM Sans joins "fi"
    EXPECT_FALSE(l.overset());
    EXPECT_EQ(l.columns.size(), 1u);
    // Containers are numbered through the story: the first frame's single column is 0, so the only
    // column of the second frame is 1.
    EXPECT_EQ(l.columns[0].container, 1);
}

TEST(Layout, VerticalAlignment)
{
    // Two 20 pt lines in a 100 pt frame use 40 pt.
    const auto originY = [](const char* align) {
        QJsonObject node = box(R"({"size":10,"leading":2})", QStringLiteral("one\ntwo"), 200, 100);
        node.insert(QStringLiteral("textVerticalAlign"), QString::fromLatin1(align));
        return Typography::buildLayout(node).columns.at(0).origin.y();
    };
    // The 60 pt left over goes below the text for top, is halved to 30 for center, and goes above
    // it for bottom.
    EXPECT_NEAR(originY("top"), 0, 1e-9);
    EXPECT_NEAR(originY("center"), 30, 1e-9);
    EXPECT_NEAR(originY("bottom"), 60, 1e-9);

    // A final line break ends the text with an empty line that counts.
    QJsonObject trailing =
        box(R"({"size":10,"leading":2,"textVerticalAlign":"bottom"})", QStringLiteral("one\n"), 200, 100);
    const Typography::Layout l = Typography::buildLayout(trailing);
    // Counting the empty line gives 40 pt of text and an origin at 60; without it the origin would
    // be 80.
    EXPECT_NEAR(l.columns.at(0).origin.y(), 60, 1e-9);
    EXPECT_EQ(l.data->lines.size(), 2u);
    EXPECT_FALSE(l.overset());
}

TEST(Layout, BalancedColumnsShareTheText)
{
    QJsonObject node = box(R"({"font":"DejaVu Sans","size":10,"textColumns":2,"textBalanceColumns":1})",
                           pangram + u' ' + pangram, 200, 400);
    const Typography::Layout l = Typography::buildLayout(node);
    const TextLayoutData& d = *l.data;
    ASSERT_EQ(d.containers.size(), 2u);
    EXPECT_GT(d.containers[0].glyphCount, 0);
    EXPECT_GT(d.containers[1].glyphCount, 0);
    // Whole lines cannot be split, so balanced columns may still differ by one 12 pt line.
    EXPECT_NEAR(d.containers[0].usedHeight, d.containers[1].usedHeight, 12 + 1e-6);
    EXPECT_FALSE(l.overset());
    // The 400 pt height lets the first column take all the text once balancing is off, so the
    // second stays empty. The copies made below start without the flag and set it again.
    node.remove(QStringLiteral("textBalanceColumns"));
    EXPECT_EQ(Typography::buildLayout(node).data->containers[1].glyphCount, 0);

    // Not balanced: a frame with wrap objects, and a frame whose story goes on.
    QJsonObject wrapped = node;
    wrapped.insert(QStringLiteral("textBalanceColumns"), true);
    // The small object sits low in the frame; its presence alone has to switch balancing off.
    wrapped.insert(QStringLiteral("_textWrap"), QJsonArray{object(R"({"x":0,"y":300,"width":10,"height":10})")});
    EXPECT_EQ(Typography::buildLayout(wrapped).data->containers[1].glyphCount, 0);
    QJsonObject first = node;
    first.insert(QStringLiteral("textBalanceColumns"), true);
    first.insert(QStringLiteral("height"), 40);
    QJsonObject story{{QStringLiteral("_textFrames"), QJsonArray{first, object(R"({"width":200,"height":400})")}},
                      {QStringLiteral("width"), 200},
                      {QStringLiteral("height"), 40}};
    const Typography::Layout chained = Typography::buildLayout(story);
    // Three 12 pt lines fill 36 of the 40 pt, and a fourth would need 48. Both columns of the
    // first frame fill up before the text goes on into container 2, the first column of the second
    // frame.
    EXPECT_NEAR(chained.data->containers[0].usedHeight, 36, 1e-9); // three full lines
    EXPECT_NEAR(chained.data->containers[1].usedHeight, 36, 1e-9);
    EXPECT_GT(chained.data->containers[2].glyphCount, 0);
}

} // namespace

namespace {

// Each thread lays out with its own faces, shapers and cache; results agree with the
// main thread's.
TEST(Layout, ThreadsLayOutIndependently)
{
    const std::vector<QJsonObject> nodes = {
        box(R"({"font":"DejaVu Sans","size":11,"hyphenation":true,"align":"justify"})", pangram + u' ' + pangram, 90),
        box(R"({"size":14})", QStringLiteral("abc \u05D0\u05D1\u05D2 def \uD55C\uAD6D\uC5B4"), 120),
        box(R"({"font":"Source Serif 4","weight":700,"textColumns":2})", pangram, 300, 30)};
    // Computed before any thread starts, then only read once all have finished.
    std::vector<QString> expected;
    for (const QJsonObject& n : nodes)
        expected.push_back(Typography::svg(n, QStringLiteral("t")));
    // Sized before the threads start and never resized, so each thread can append to its own list
    // without a lock.
    std::vector<std::vector<QString>> results(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads run; the
    // rest is shared by reference.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            // Repeating the nodes compares later layouts, which may come from the thread's cache,
            // as well as the first.
            for (int round = 0; round < 3; ++round)
                for (const QJsonObject& n : nodes)
                    results[t].push_back(Typography::svg(n, QStringLiteral("t")));
        });
    // Joining comes before the assertions: the lists are complete by then, and an ASSERT that
    // returns early cannot destroy a running thread, which would end the program.
    for (std::thread& t : threads)
        t.join();
    for (const auto& list : results) {
        ASSERT_EQ(list.size(), nodes.size() * 3);
        // Each thread works through the three nodes in order, so entry 4 belongs to node 1 in the
        // second round.
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i], expected[i % nodes.size()]);
    }
}

} // namespace

namespace {

// Arbitrary text never breaks the layout: lines cover the text in order up to where it
// stops, every glyph belongs to a character of its line, and drawing outputs finish.
TEST(Layout, ArbitraryTextKeepsItsInvariants)
{
    // Mixes line and paragraph separators, combining marks, joiners, direction controls and
    // scripts with different shaping rules. The lone surrogates are built from QChar, as a literal
    // cannot hold them; when a high one lands just before a low one they form a valid pair.
    const std::vector<QString> pieces = {u"a"_qs,
                                         u"Wo"_qs,
                                         u" "_qs,
                                         u"  "_qs,
                                         u"\n"_qs,
                                         u"\r\n"_qs,
                                         u"\u2029"_qs,
                                         u"\u2028"_qs,
                                         u"\t"_qs,
                                         u"\u00AD"_qs,
                                         u"\u05D0\u05D1"_qs,
                                         u"\u0645\u0631"_qs,
                                         u"\u0301"_qs,
                                         u"\uD55C\uAD6D"_qs,
                                         u"\u4E2D"_qs,
                                         u"\U0001F600"_qs,
                                         u"\u200D"_qs,
                                         u"\uFE0F"_qs,
                                         QString(QChar(0xD800)),
                                         QString(QChar(0xDC00)),
                                         u"\u2067"_qs,
                                         u"\u2069"_qs,
                                         u"1,5"_qs,
                                         u"-"_qs,
                                         u"ffi"_qs,
                                         u"\u0E01\u0E32"_qs,
                                         u"\u0915\u094D"_qs};
    const quint32 pieceCount = quint32(pieces.size());
    // The fixed seed makes a failing round repeatable. Adding or removing a draw changes every
    // case after it.
    quint32 seed = 7;
    auto next = [&](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        // Gives 0 to bound - 1, so bound must not be zero. The shift drops the low bits, which
        // repeat with short periods in a generator that wraps at a power of two.
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 150; ++round) {
        QString text;
        const int length = int(next(60));
        for (int i = 0; i < length; ++i)
            text += pieces[next(pieceCount)];
        // Width and height can be as small as 1, less than a single glyph needs, so lines must
        // still advance when nothing fits. Odd and even rounds switch styles, and every third
        // round adds a styled run.
        QJsonObject node = box(round % 2 ? R"({"hyphenation":true,"align":"justify"})" : R"({"align":"center"})", text,
                               1 + next(200), 1 + next(120));
        // The casts to int are needed because an unsigned value converts to a JSON value in more
        // than one way and would not compile.
        node.insert(QStringLiteral("size"), 4 + int(next(30)));
        node.insert(QStringLiteral("textColumns"), 1 + int(next(3)));
        if (round % 3 == 0)
            node.insert(
                QStringLiteral("textRuns"),
                QStringLiteral("[{\"start\":%1,\"length\":%2,\"style\":{\"size\":%3,\"textDirection\":\"rtl\"}}]")
                    .arg(next(10))
                    .arg(1 + next(10))
                    .arg(5 + next(20)));
        const Typography::Layout l = Typography::buildLayout(node);
        const TextLayoutData& d = *l.data;
        qsizetype covered = 0;
        for (const LayoutLine& line : d.lines) {
            ASSERT_EQ(line.start, covered) << round;
            ASSERT_GE(line.end, line.start);
            covered = line.end;
            for (int g = line.firstGlyph; g < line.firstGlyph + line.glyphCount; ++g) {
                const qsizetype c = d.glyphs[std::size_t(g)].character;
                // An empty line has end equal to start, and the max still admits a glyph at its
                // start. With both at 8, index 8 passes and 9 fails.
                ASSERT_TRUE(c >= line.start && c < std::max(line.end, line.start + 1)) << round;
            }
        }
        ASSERT_LE(covered, text.size());
        // Overset text may stop early, so full coverage is required only when everything fits.
        if (!l.overset()) {
            ASSERT_EQ(covered, text.size()) << round;
        }
        // The results are dropped on purpose: returning at all, with and without a path to fill,
        // is what is tested.
        Typography::svg(node, QStringLiteral("x"));
        QPainterPath path;
        Typography::svg(node, QStringLiteral("x"), &path);
    }
}

} // namespace
