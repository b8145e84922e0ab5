// Texts that once crashed the engine, grew without bound or came out wrong beside
// another shaping stack: stacked marks, missing glyphs, huge words and paragraphs,
// emoji presentation, accents a font cannot stack, hyphens in right-to-left paragraphs,
// many styled runs and paragraphs, many language tags, and one story linked through many
// frames.
#include "TextTestSupport.h"
#include "core/NodeAccess.h"
#include "render/PageRenderer.h"
#include "render/PainterDrawing.h"
#include "render/StressDocuments.h"
#include "text/LineBreaking.h"
#include "text/RendererServices.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brevant;

namespace {

QJsonObject box(const QString& font, const QString& text, double width, double height = 1000)
{
    return QJsonObject{{QStringLiteral("font"), font},
                       {QStringLiteral("size"), 10},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

QString repeated(char16_t c, qsizetype count) { return QString(count, QChar(c)); }

const Font& fontOf(const TextLayoutData& d, const LayoutGlyph& g) { return d.fonts[std::size_t(g.font)]; }

QImage render(const QJsonObject& node, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    PainterDrawing drawing(&image);
    Typography::draw(node, drawing);
    drawing.finish();
    return image;
}

TEST(HostileText, ManyMarksOnOneBaseAreShapedUpToTheLimitAndKept)
{
    // Far past what the shaper accepts in one cluster.
    const QString text = u'x' + repeated(0x0301, 70000) + QStringLiteral(" b");
    const Typography::Layout l = Typography::buildLayout(box(QStringLiteral("DM Sans"), text, 200));
    const TextLayoutData& d = *l.data;
    EXPECT_EQ(d.storage.text(), text);
    int cluster = 0;
    for (const LayoutGlyph& g : d.glyphs)
        cluster += g.character == 0 ? 1 : 0;
    EXPECT_EQ(cluster, 1 + 64); // the base and the first 64 marks
    ASSERT_FALSE(d.lines.empty());
    EXPECT_EQ(d.lines.back().end, text.size());
    EXPECT_EQ(d.glyphs.back().character, text.size() - 1); // the text after the stack is laid out
}

TEST(HostileText, StackedMarksDrawAsOneRunPerLineThatSharesTheStory)
{
    // Clusters of a base and 30 marks, each mark raised above the last.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u'x' + repeated(0x0301, 30);
    const QJsonObject node = box(QStringLiteral("DM Sans"), text, 2000, 200);
    const Typography::Layout l = Typography::layout(node);
    ASSERT_EQ(l.data->lines.size(), 1u);
    EXPECT_EQ(Typography::glyphRuns(l).size(), 1u);
    render(node, 300, 200);
    ASSERT_EQ(l.prepared->glyphRuns.size(), 1u);
    const GlyphRun& run = l.prepared->glyphRuns.front().first;
    EXPECT_EQ(run.text.constData(), l.data->storage.text().constData()); // referenced, not copied
    EXPECT_EQ(run.textStart, 0);
    EXPECT_EQ(run.textLength, text.size());
    EXPECT_EQ(run.glyphs.size(), 40 * 31);
    EXPECT_EQ(run.clusters.back(), text.size() - 31);
}

TEST(HostileText, MissingMarksComeFromOneFallbackFacePerCluster)
{
    // DM Sans has no U+0489: each cluster is taken whole from a face that has both.
    const QString one = u'a' + repeated(0x0489, 5000);
    QString many;
    for (int i = 0; i < 2000; ++i)
        many += QStringLiteral("a\u0489 ");
    for (const QString& text : {one, many}) {
        const Typography::Layout l = Typography::buildLayout(box(QStringLiteral("DM Sans"), text, 300, 100000));
        const TextLayoutData& d = *l.data;
        ASSERT_FALSE(d.glyphs.empty());
        for (const LayoutGlyph& g : d.glyphs) {
            if (text.at(g.character) == u' ')
                continue;
            EXPECT_NE(g.glyph, 0u) << g.character;
            EXPECT_NE(fontOf(d, g).family, u"DM Sans") << g.character;
        }
    }
}

TEST(HostileText, AHugeWordBreaksWithinTheWidthWithoutTheDictionary)
{
    QString word;
    for (int i = 0; i < 200000; ++i)
        word += QChar(u'a' + (i * 7) % 26);
    QJsonObject node = box(QStringLiteral("DejaVu Sans"), word, 100, 300);
    node.insert(QStringLiteral("hyphenation"), true);
    const Typography::Layout l = Typography::buildLayout(node);
    const TextLayoutData& d = *l.data;
    ASSERT_EQ(d.lines.size(), 25u); // 300 pt of 12 pt lines
    EXPECT_TRUE(l.overset());
    for (const LayoutLine& line : d.lines) {
        EXPECT_FALSE(line.hyphenated);
        const LayoutGlyph& last = d.glyphs[std::size_t(line.firstGlyph + line.glyphCount - 1)];
        EXPECT_LE(last.position.x() + last.advance, 100 + 1e-6);
        EXPECT_GT(last.position.x() + last.advance, 90); // filled up to the last cluster that fits
    }
}

// Keeps the glyphs drawn, at their positions in the drawing's space.
class GlyphRecorder final : public Drawing {
public:
    struct Drawn {
        quint32 glyph;
        QPointF position;
    };
    std::vector<Drawn> glyphs;

    void save() override { m_saved.push_back(m_transform); }
    void restore() override
    {
        m_transform = m_saved.back();
        m_saved.pop_back();
    }
    QTransform transform() const override { return m_transform; }
    void setTransform(const QTransform& transform) override { m_transform = transform; }
    void clip(const QPainterPath&, FillRule) override { }
    void fill(const QPainterPath&, FillRule, const Paint&) override { }
    void stroke(const QPainterPath&, const StrokePen&, const Paint&) override { }
    void drawImage(const QImage&, const QRectF&, bool) override { }
    void drawGlyphs(const GlyphRun& run, const Paint&) override
    {
        for (qsizetype i = 0; i < run.glyphs.size(); ++i)
            glyphs.push_back({run.glyphs[i], m_transform.map(run.positions[i])});
    }
    void beginLayer(double, BlendMode) override { }
    void endLayer() override { }
    void maskLayer(const QPainterPath&, FillRule, bool) override { }

private:
    QTransform m_transform;
    std::vector<QTransform> m_saved;
};

// A plain text node of one huge word: only the part of its line near the box is laid
// out, and what falls inside the box is what the whole line laid out at once shows there,
// whatever the alignment.
// A plain text node of one huge word: only the part of its line near the box is laid
// out, and what falls inside the box is what the whole line laid out at once shows there,
// whatever the alignment, also with kerning pairs ("AV") at every seam. The whole
// line's own positions lose precision a million points out, hence half a point.
TEST(HostileText, APlainLineLongerThanItsBoxIsLaidOutNearTheBoxOnly)
{
    QString letters, pairs;
    for (int i = 0; i < 40000; ++i) {
        letters += QChar(char16_t(u'a' + (i * 7) % 26));
        pairs += i % 2 ? u'V' : u'A';
    }
    for (const QString& word : {letters, pairs}) {
        const QJsonObject base{{QStringLiteral("kind"), QStringLiteral("text")},
                               {QStringLiteral("font"), QStringLiteral("DM Sans")},
                               {QStringLiteral("size"), 10},
                               {QStringLiteral("text"), word},
                               {QStringLiteral("width"), 300},
                               {QStringLiteral("height"), 40}};
        const Typography::TextLine whole = Typography::line(word, Typography::font(base), QColor(0x20, 0x3B, 0x30));
        std::vector<GlyphRecorder::Drawn> reference;
        for (const Typography::GlyphRun& run : whole.runs)
            for (size_t i = 0; i < run.glyphs.size(); ++i)
                reference.push_back({run.glyphs[i], run.positions[i]});
        ASSERT_EQ(reference.size(), size_t(word.size()));
        for (const char* align : {"left", "center", "right"}) {
            SCOPED_TRACE(std::string(align) + " " + word.left(4).toStdString());
            QJsonObject node = base;
            node.insert(QStringLiteral("align"), QString::fromLatin1(align));
            GlyphRecorder drawn;
            drawTextNode(node, drawn);
            EXPECT_LE(drawn.glyphs.size(), 10000u) << "glyphs far outside the box are not laid out";
            const double x = align == std::string_view("center")  ? (300 - whole.width) / 2
                             : align == std::string_view("right") ? 300 - whole.width
                                                                  : 0;
            // Every glyph the whole line shows inside the box (clear of its edges) is
            // drawn, at the same place.
            int compared = 0;
            for (const GlyphRecorder::Drawn& g : reference) {
                const QPointF at = g.position + QPointF(x, 8.4);
                if (at.x() < 10 || at.x() >= 290)
                    continue;
                ++compared;
                const bool found = std::any_of(drawn.glyphs.begin(), drawn.glyphs.end(), [&](const auto& d) {
                    return d.glyph == g.glyph && std::abs(d.position.x() - at.x()) < 0.5
                           && std::abs(d.position.y() - at.y()) < 1e-6;
                });
                double nearest = 1e9;
                for (const auto& d : drawn.glyphs)
                    if (d.glyph == g.glyph && std::abs(d.position.x() - at.x()) < std::abs(nearest))
                        nearest = d.position.x() - at.x();
                ASSERT_TRUE(found) << "glyph at " << at.x() << " off by " << nearest;
            }
            EXPECT_GT(compared, 20);
        }
    }
}

TEST(HostileText, AHugeParagraphIsLaidOutAsIfShapedWhole)
{
    // Far longer than a shaping section: no line may end early where one section ends
    // and the next begins.
    static const char* const words[] = {"alpha", "be", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    QString text;
    for (int i = 0; text.size() < 90000; ++i)
        text += QString::fromLatin1(words[(i * 5) % 8]) + u' ';
    text.chop(1);
    const double width = 200;
    const Typography::Layout l = Typography::buildLayout(box(QStringLiteral("DejaVu Sans"), text, width, 1e7));
    const TextLayoutData& d = *l.data;
    ASSERT_FALSE(l.overset());
    const Font font = Typography::font(box(QStringLiteral("DejaVu Sans"), {}, 1));
    const double space = Typography::line(QStringLiteral(" "), font, Qt::black).width;
    for (std::size_t i = 0; i + 1 < d.lines.size(); ++i) {
        const LayoutLine& line = d.lines[i];
        const LayoutGlyph& last = d.glyphs[std::size_t(line.firstGlyph + line.glyphCount - 1)];
        const qsizetype wordEnd = text.indexOf(u' ', line.end) < 0 ? text.size() : text.indexOf(u' ', line.end);
        const double next = Typography::line(text.mid(line.end, wordEnd - line.end), font, Qt::black).width;
        // Greedy: the next word would not have fitted on this line.
        EXPECT_GT(last.position.x() + last.advance + space + next, width - 1e-6) << i;
    }
}

TEST(HostileText, TheLayoutKeyIsADigestOfTheStory)
{
    const QString text = repeated(u'x', 1 << 20);
    QJsonObject a = box(QStringLiteral("DM Sans"), text, 100);
    QJsonObject b = a;
    b.insert(QStringLiteral("text"), text + u'y');
    EXPECT_LE(Typography::layoutKey(a).size(), 32);
    EXPECT_NE(Typography::layoutKey(a), Typography::layoutKey(b));
    // Values that only differ in their JSON type do not collide.
    EXPECT_NE(Typography::layoutKey(QJsonObject{{QStringLiteral("size"), 10}}),
              Typography::layoutKey(QJsonObject{{QStringLiteral("size"), QStringLiteral("10")}}));
}

struct EmojiCase {
    const char16_t* text;
    bool colour;
};

class EmojiPresentation : public ::testing::TestWithParam<EmojiCase> { };

TEST_P(EmojiPresentation, TakesTheColourFaceWhenAsked)
{
    const QString text = QString::fromUtf16(GetParam().text);
    const Typography::Layout l = Typography::buildLayout(box(QStringLiteral("DejaVu Sans"), text, 200));
    ASSERT_FALSE(l.data->glyphs.empty());
    const LayoutGlyph& g = l.data->glyphs.front();
    EXPECT_EQ(fontOf(*l.data, g).family == u"Noto Color Emoji", GetParam().colour) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, EmojiPresentation,
                         ::testing::Values(EmojiCase{u"\u2764\uFE0F", true}, EmojiCase{u"\u270C\uFE0F", true},
                                           EmojiCase{u"\u2764", false}, EmojiCase{u"\u2764\uFE0E", false},
                                           EmojiCase{u"\u263A", false}, EmojiCase{u"\u263A\uFE0F", true},
                                           EmojiCase{u"A", false}));

TEST(HostileText, AHeartWithThePresentationSelectorDrawsInColour)
{
    QJsonObject node = box(QStringLiteral("DejaVu Sans"), QStringLiteral("\u2764\uFE0F"), 60, 40);
    node.insert(QStringLiteral("size"), 30);
    const QImage image = render(node, 60, 40);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
        }
    EXPECT_GT(red, 100); // not a dark text glyph
}

TEST(HostileText, AccentsTheFontCannotStackComeFromAFaceThatHasTheLetter)
{
    // Precomposed and decomposed: both are one cluster from one face, drawn as one glyph.
    const QStringList letters = {QStringLiteral("\u1EA5"),       QStringLiteral("\u1EBF"), QStringLiteral("\u1ED1"),
                                 QStringLiteral("\u1EA7"),       QStringLiteral("\u1EC1"), QStringLiteral("\u1EC5"),
                                 QStringLiteral("\u1EA4"),       QStringLiteral("\u1EBE"), QStringLiteral("\u1ED0"),
                                 QStringLiteral("\u01D8"),       QStringLiteral("\u01DA"), QStringLiteral("\u01DC"),
                                 QStringLiteral("a\u0302\u0301")};
    for (const QString& letter : letters) {
        const Typography::Layout l = Typography::buildLayout(box(QStringLiteral("DM Sans"), letter, 100));
        const TextLayoutData& d = *l.data;
        ASSERT_EQ(d.glyphs.size(), 1u) << letter.toStdString();
        EXPECT_NE(fontOf(d, d.glyphs.front()).family, u"DM Sans") << letter.toStdString();
    }
    // Letters the font has, and single accents it can place, stay in the font.
    for (const QString& letter : {QStringLiteral("\u00E2"), QStringLiteral("\u00E9"), QStringLiteral("a\u0301")}) {
        const Typography::Layout l = Typography::buildLayout(box(QStringLiteral("DM Sans"), letter, 100));
        for (const LayoutGlyph& g : l.data->glyphs)
            EXPECT_EQ(fontOf(*l.data, g).family, u"DM Sans") << letter.toStdString();
    }
}

TEST(HostileText, AHyphenFollowsItsWordInEitherParagraphDirection)
{
    const QString text = QStringLiteral("internationalization considerations");
    for (const char* direction : {"rtl", "ltr"}) {
        QJsonObject node = box(QStringLiteral("DejaVu Sans"), text, 80);
        node.insert(QStringLiteral("hyphenation"), true);
        node.insert(QStringLiteral("textDirection"), QString::fromLatin1(direction));
        const Typography::Layout l = Typography::buildLayout(node);
        const TextLayoutData& d = *l.data;
        int hyphenated = 0;
        for (const LayoutLine& line : d.lines) {
            if (!line.hyphenated)
                continue;
            ++hyphenated;
            // Left to right: the first letter of the line is leftmost, the hyphen (after
            // the line's last letter) rightmost.
            const LayoutGlyph* left = nullptr;
            const LayoutGlyph* right = nullptr;
            for (int i = line.firstGlyph; i < line.firstGlyph + line.glyphCount; ++i) {
                const LayoutGlyph& g = d.glyphs[std::size_t(i)];
                if (!left || g.position.x() < left->position.x())
                    left = &g;
                if (!right || g.position.x() > right->position.x())
                    right = &g;
            }
            ASSERT_TRUE(left && right);
            EXPECT_EQ(left->character, line.start) << direction;
            EXPECT_EQ(right->character, line.end - 1) << direction;
            EXPECT_NE(right->glyph, d.glyphs[std::size_t(line.firstGlyph + line.glyphCount - 2)].glyph) << direction;
        }
        EXPECT_GT(hyphenated, 0) << direction;
    }
}

TEST(HostileText, ManyRunsAndParagraphsKeepTheirStyles)
{
    // Alternating Hebrew and English paragraphs take their own directions; runs that
    // overlap let the later one win.
    QString text;
    for (int i = 0; i < 400; ++i)
        text += (i % 2 ? QStringLiteral("\u05E9\u05DC\u05D5\u05DD") : QStringLiteral("hello")) + u'\n';
    QJsonArray runs;
    for (int i = 0; i < 300; ++i)
        runs.append(QJsonObject{{QStringLiteral("start"), i * 3},
                                {QStringLiteral("length"), 6},
                                {QStringLiteral("style"), QJsonObject{{QStringLiteral("size"), 10 + i % 7}}}});
    QJsonObject node = box(QStringLiteral("DejaVu Sans"), text, 100);
    node.insert(QStringLiteral("textRuns"), brevant::testing::compact(runs));
    const AttributedText a = Typography::attributed(node);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(a.at(i * 3).font.size, 10 + i % 7) << i;
    EXPECT_EQ(a.at(300 * 3 + 2).font.size, 10 + 299 % 7); // the last run's tail
    EXPECT_EQ(a.at(text.size() - 2).font.size, 10);
    for (qsizetype p = 0, i = 0; p < text.size(); ++i) {
        const auto [start, length] = a.paragraphRange(p);
        EXPECT_EQ(a.at(start).paragraph.rightToLeft, i % 2 == 1) << i;
        p = start + length;
    }
    for (std::size_t i = 1; i < a.runs().size(); ++i)
        EXPECT_FALSE(a.runs()[i].attributes == a.runs()[i - 1].attributes);
}

TEST(HostileText, LanguageTagsShareTheirDictionaryAndLineBreaker)
{
    const QString english = detail::hyphenationFile(QStringLiteral("en-US"));
    ASSERT_FALSE(english.isEmpty());
    for (const char* tag : {"en", "en-x-a1", "en_US", "EN-us-x-private", "en-Latn-US"})
        EXPECT_EQ(detail::hyphenationFile(QString::fromLatin1(tag)), english) << tag;
    EXPECT_TRUE(detail::hyphenationFile(QStringLiteral("xx-x-a1")).isEmpty());
    EXPECT_EQ(detail::lineBreakerLocale(QStringLiteral("en-x-a1")), detail::lineBreakerLocale(QStringLiteral("en")));
    EXPECT_NE(detail::lineBreakerLocale(QStringLiteral("ja-u-lb-strict")),
              detail::lineBreakerLocale(QStringLiteral("ja")));

    auto layOut = [](int i) {
        QJsonObject node = box(QStringLiteral("DejaVu Sans"), QStringLiteral("internationalization"), 60);
        node.insert(QStringLiteral("hyphenation"), true);
        node.insert(QStringLiteral("textLanguage"), QStringLiteral("en-x-a%1").arg(i));
        return Typography::buildLayout(node);
    };
    ASSERT_TRUE(layOut(0).data->lines.front().hyphenated);
    const std::size_t dictionaries = detail::loadedHyphenationDictionaries();
    const std::size_t breakers = detail::lineBreakersOnThisThread();
    for (int i = 1; i <= 300; ++i)
        EXPECT_TRUE(layOut(i).data->lines.front().hyphenated) << i;
    EXPECT_EQ(detail::loadedHyphenationDictionaries(), dictionaries);
    EXPECT_EQ(detail::lineBreakersOnThisThread(), breakers);
}

// A line's measure in pieces agrees with the whole line's, wherever the pieces are cut
// (after a space, inside a word, beside surrogate pairs and endless marks, a few
// characters before the end), and stops soon after the limit or when asked to.
TEST(HostileText, ALongLineIsMeasuredInPiecesOnlyAsFarAsNeeded)
{
    const Font font = Typography::font(box(QStringLiteral("DM Sans"), QString(), 300));
    QString words, letters, pairs, marks, tail;
    for (int i = 0; i < 3000; ++i)
        words += QStringLiteral("word%1 ").arg(i % 10);
    for (int i = 0; i < 20000; ++i) {
        letters += QChar(char16_t(u'a' + (i * 7) % 26));
        pairs += i % 2 ? u'V' : u'A';
    }
    for (int i = 0; i < 5000; ++i)
        marks += i % 1000 ? QStringLiteral("\u0301") : QStringLiteral("e");
    QString faces;
    for (int i = 0; i < 6000; ++i)
        faces += QString::fromUcs4(U"\U0001F600", 1);
    for (int i = 0; i < 4096 + 10; ++i)
        tail += QChar(char16_t(u'a' + i % 26));
    for (const QString& line : {words, letters, pairs, marks, faces, tail, QStringLiteral("short")}) {
        SCOPED_TRACE(line.left(6).toStdString() + " of " + std::to_string(line.size()));
        const double whole = Typography::line(line, font, Qt::black).width;
        const Typography::LineExtent all =
            Typography::lineExtent(line, font, 0, std::numeric_limits<double>::infinity());
        EXPECT_EQ(all.measured, line.size());
        EXPECT_NEAR(all.width, whole, std::max(0.5, whole * 1e-4));

        if (whole > 200) {
            const Typography::LineExtent first = Typography::lineExtent(line, font, 0, 100);
            EXPECT_GT(first.width, 100);
            EXPECT_LE(first.measured, 4096 + 64);
        }
    }

    const QString huge = words.repeated(50); // 1.5 million characters
    int asks = 0;
    const Typography::LineExtent stopped =
        Typography::lineExtent(huge, font, 0, std::numeric_limits<double>::infinity(), [&] { return ++asks == 3; });
    EXPECT_EQ(asks, 3);
    EXPECT_GT(stopped.measured, 0);
    EXPECT_LE(stopped.measured, 3 * 4096);
    EXPECT_GT(stopped.width, 0);
}

// The frames of a booklet (one story through all of them, a frame on each page) as one
// page's drawing decorates them, page after page.
QHash<QString, QJsonObject> framesAsDrawn(const QJsonObject& doc)
{
    QHash<QString, QJsonObject> frames;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (text(it->toObject(), u"kind") == u"text")
            frames.insert(it.key(), TextFlow::decorations(
                                        doc, {it.key()},
                                        [&](const QString& page, const auto& visit) {
                                            for (auto n = doc.begin(); n != doc.end(); ++n)
                                                if (text(n->toObject(), u"page") == page)
                                                    visit(n.key(), n->toObject());
                                        },
                                        false)
                                        .value(it.key()));
    return frames;
}

// However many frames a story runs through, its text is held once: by its first frame
// and by the first entry of the frames' shared list, not by every frame and entry.
TEST(HostileText, ALinkedStoryIsHeldOnceHoweverManyFramesShowIt)
{
    for (const int frames : {10, 20}) {
        const int characters = 1000 * frames;
        const QHash<QString, QJsonObject> drawn = framesAsDrawn(stress::linkedStory(frames, characters));
        ASSERT_EQ(drawn.size(), frames);
        qsizetype held = 0;
        for (const QJsonObject& frame : drawn)
            held += text(frame, u"text").size();
        qsizetype listed = 0;
        for (const QJsonValue& entry : drawn.value(QStringLiteral("t00003")).value(u"_textFrames").toArray())
            listed += text(entry.toObject(), u"text").size();
        EXPECT_GE(held, characters);
        EXPECT_LT(held, characters + 16) << frames << " frames";
        EXPECT_EQ(listed, held) << frames << " frames";
        // The frames after the first share the list of the first.
        for (const QJsonObject& frame : drawn)
            EXPECT_TRUE(sharesData(frame.value(u"_textFrames").toArray(),
                                   drawn.value(QStringLiteral("t00000")).value(u"_textFrames").toArray()));
    }
}

// A story is laid out once for all of its frames, each taking its share of that layout:
// the shares follow one another through the story.
TEST(HostileText, ALinkedStoryIsLaidOutOnceForAllItsFrames)
{
    const QJsonObject doc = stress::linkedStory(12, 9000, QStringLiteral("DejaVu Sans"));
    const QHash<QString, QJsonObject> drawn = framesAsDrawn(doc);
    const Typography::Layout first = Typography::layout(drawn.value(QStringLiteral("t00000")));
    ASSERT_TRUE(first.data);
    qsizetype next = 0;
    for (int i = 0; i < 12; ++i) {
        const Typography::Layout share =
            Typography::layout(drawn.value(QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0'))));
        EXPECT_EQ(share.data.get(), first.data.get()) << "frame " << i;
        EXPECT_EQ(share.glyphs().location, next) << "frame " << i;
        next = share.glyphs().location + share.glyphs().length;
    }
    EXPECT_EQ(next, qsizetype(first.data->glyphs.size()));
    EXPECT_GT(Typography::layout(drawn.value(QStringLiteral("t00001"))).glyphs().length, 0);
}

// A frame's picture is keyed by what the frame shows of its story: words added at the
// story's end, in its last frame, leave the first frame's picture as it was.
TEST(HostileText, AFrameIsKeyedByItsShareOfTheStory)
{
    for (const char* font : {"DM Sans", "DejaVu Sans"}) {
        QJsonObject doc = stress::linkedStory(3, 2000, QString::fromLatin1(font));
        PageRenderer renderer(false, rendererServices());
        ASSERT_TRUE(renderer.composition(doc, QStringLiteral("p00000"), 1, false));
        ASSERT_TRUE(renderer.composition(doc, QStringLiteral("p00002"), 1, false));
        const qsizetype painted = renderer.paintCount();
        QJsonObject root = doc.value(QStringLiteral("t00000")).toObject();
        root.insert(QStringLiteral("text"), text(root, u"text") + QStringLiteral(" and then some more words"));
        doc.insert(QStringLiteral("t00000"), root);
        ASSERT_TRUE(renderer.composition(doc, QStringLiteral("p00000"), 1, false));
        EXPECT_EQ(renderer.paintCount(), painted) << font << ": the first frame shows what it showed";
        ASSERT_TRUE(renderer.composition(doc, QStringLiteral("p00002"), 1, false));
        EXPECT_EQ(renderer.paintCount(), painted + 1) << font << ": the last frame shows more";
    }
}

} // namespace
