#include "TextTestSupport.h"
#include "render/Drawing.h"
#include "text/RendererServices.h"
#include "text/StoryLines.h"
#include "text/Typography.h"

#include <QJsonArray>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brevant;
using brevant::testing::object;

// Text nodes drawn as the canvas and the PDF writer draw them (the renderer's text
// service), read back from the glyph runs the drawing receives: every way a node can be
// laid out (one free line, our paragraph layout, a story-lines plan for the families it
// draws) must place the same glyphs.

namespace {

class RunRecorder final : public Drawing {
public:
    struct Glyph {
        QPointF at;
        QChar character;
    };
    std::vector<Glyph> glyphs;

    void save() override { m_saved.push_back(m_transform); }
    void restore() override
    {
        m_transform = m_saved.back();
        m_saved.pop_back();
    }
    QTransform transform() const override { return m_transform; }
    void setTransform(const QTransform& t) override { m_transform = t; }
    void clip(const QPainterPath&, FillRule) override { }
    void fill(const QPainterPath&, FillRule, const Paint&) override { }
    void stroke(const QPainterPath&, const StrokePen&, const Paint&) override { }
    void drawImage(const QImage&, const QRectF&, bool) override { }
    void drawGlyphs(const GlyphRun& run, const Paint&) override
    {
        for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
            const int cluster = i < run.clusters.size() ? run.clusters[i] : -1;
            glyphs.push_back({m_transform.map(run.positions[i]),
                              cluster >= 0 && cluster < run.text.size() ? run.text.at(cluster) : QChar()});
        }
    }
    void beginLayer(double, BlendMode) override { }
    void endLayer() override { }
    void maskLayer(const QPainterPath&, FillRule, bool) override { }

private:
    QTransform m_transform;
    std::vector<QTransform> m_saved;
};

struct Path {
    const char* name;
    const char* keys;
};

// One way of each: a free line, our paragraph layout, and a plan for each family that
// story lines draw.
const std::vector<Path>& paths()
{
    static const std::vector<Path> all = {
        {"free line", R"({"font":"DejaVu Sans"})"},
        {"free line in DM Sans", R"({"font":"DM Sans"})"},
        {"paragraph", R"({"font":"DejaVu Sans","textLayout":"paragraph"})"},
        {"DM Sans plan", R"({"font":"DM Sans","textLayout":"paragraph"})"},
        {"Manrope plan", R"({"font":"Manrope","textLayout":"paragraph"})"},
        {"Source Serif 4 plan", R"({"font":"Source Serif 4","textLayout":"paragraph"})"},
    };
    return all;
}

QJsonObject textNode(const Path& path, const QString& text, const QJsonArray& runs, const QString& direction = {},
                     double width = 1200)
{
    QJsonObject node = object(path.keys);
    node.insert(QStringLiteral("kind"), QStringLiteral("text"));
    node.insert(QStringLiteral("size"), 20);
    node.insert(QStringLiteral("width"), width);
    node.insert(QStringLiteral("height"), 200);
    node.insert(QStringLiteral("text"), text);
    if (!runs.isEmpty())
        node.insert(QStringLiteral("textRuns"), brevant::testing::compact(runs));
    if (!direction.isEmpty())
        node.insert(QStringLiteral("textDirection"), direction);
    return node;
}

// The glyphs line by line (a baseline each) and left to right.
std::vector<RunRecorder::Glyph> drawn(const QJsonObject& node)
{
    RunRecorder recorder;
    drawTextNode(node, recorder);
    std::stable_sort(recorder.glyphs.begin(), recorder.glyphs.end(),
                     [](const RunRecorder::Glyph& a, const RunRecorder::Glyph& b) {
                         const double ay = std::round(a.at.y()), by = std::round(b.at.y());
                         return ay != by ? ay < by : a.at.x() < b.at.x();
                     });
    return recorder.glyphs;
}

QJsonObject run(qsizetype start, qsizetype length, const char* style)
{
    return QJsonObject{{QStringLiteral("start"), double(start)},
                       {QStringLiteral("length"), double(length)},
                       {QStringLiteral("style"), object(style)}};
}

bool isBidiControl(QChar c) { return u_hasBinaryProperty(UChar32(c.unicode()), UCHAR_BIDI_CONTROL); }

// Where the node's lines start and end as it is drawn: by its story-lines plan when it
// has one (the plan's pieces of a line, a baseline each, hold its text up to the white
// space that ends it), else by our layout.
std::vector<std::pair<qsizetype, qsizetype>> drawnLines(const QJsonObject& node)
{
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    const QString story = node.value(u"text").toString();
    if (const auto plan = StoryLines::frame(node)) {
        QStringList texts;
        double baseline = NAN;
        for (const QJsonValue& v : plan->value(u"columns").toArray().at(0).toObject().value(u"_lines").toArray()) {
            if (v.toObject().value(u"y").toDouble() != baseline) {
                baseline = v.toObject().value(u"y").toDouble();
                texts.append(QString());
            }
            texts.back() += v.toObject().value(u"text").toString();
        }
        qsizetype at = 0;
        for (const QString& t : texts) {
            const qsizetype start = story.indexOf(t, at);
            lines.emplace_back(start, start + t.size());
            at = start + t.size();
        }
        return lines;
    }
    // The layout outlives the loop: it alone holds the lines.
    const auto layout = Typography::buildLayout(node);
    for (const LayoutLine& l : layout.data->lines)
        lines.emplace_back(l.start, std::min(l.end, story.size()));
    return lines;
}

} // namespace

// A styled run keeps the space before it (and after it, and one that is all space): the
// glyph after the space starts at least one space advance past the end of the glyph
// before it, as each is measured alone in its own style.
TEST(DrawnText, StyledRunsKeepTheSpacesBesideThem)
{
    ASSERT_TRUE(StoryLines::current().hasNamespace()) << "the installed story-lines script did not load";
    struct Case {
        const char* name;
        QString text;
        QJsonObject styled;
        qsizetype before; // the character before the space
        bool rightToLeft = false;
    };
    const QString northGallery = QStringLiteral("The North Gallery");
    const std::vector<Case> cases = {
        {"a larger number after a space", QStringLiteral("Sunday, 10\u201318"), run(8, 2, R"({"size":30})"), 6},
        {"a bold word after a space", northGallery, run(10, 7, R"({"weight":700})"), 8},
        {"a bold word before a space", QStringLiteral("Gallery opens today"), run(0, 7, R"({"weight":700})"), 6},
        {"a run that is only a space", northGallery, run(9, 1, R"({"size":40})"), 8},
        {"a smaller word after a space", northGallery, run(4, 5, R"({"size":12})"), 2},
        {"a bold word after a space, right to left",
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"), run(5, 4, R"({"weight":700})"), 3, true},
    };
    for (const Path& path : paths())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            const QJsonObject node = textNode(path, c.text, QJsonArray{c.styled});
            std::vector<RunRecorder::Glyph> glyphs = drawn(node);
            std::erase_if(glyphs, [](const RunRecorder::Glyph& g) { return g.character.isSpace(); });
            if (c.rightToLeft)
                std::reverse(glyphs.begin(), glyphs.end());
            ASSERT_EQ(glyphs.front().at.y(), glyphs.back().at.y()) << "one line";
            // The visible characters in reading order, one glyph each.
            QString seen, expected;
            for (const RunRecorder::Glyph& g : glyphs)
                seen += g.character;
            for (QChar ch : c.text)
                if (!ch.isSpace())
                    expected += ch;
            ASSERT_EQ(seen, expected);
            const qsizetype after = c.before + 2;
            const auto indexOf = [&](qsizetype character) {
                return std::size_t(character - c.text.left(character).count(u' '));
            };
            const RunRecorder::Glyph& a = glyphs[indexOf(c.before)];
            const RunRecorder::Glyph& b = glyphs[indexOf(after)];
            // What the glyph on the left and the space take, each in its own style.
            const auto advance = [&](qsizetype character) {
                const qsizetype start = c.styled.value(u"start").toInteger();
                const QJsonObject own = c.styled.value(u"style").toObject();
                QJsonObject style = node;
                if (character >= start && character < start + c.styled.value(u"length").toInteger())
                    for (auto it = own.begin(); it != own.end(); ++it)
                        style.insert(it.key(), it.value());
                return Typography::line(c.text.mid(character, 1), Typography::font(style), Qt::black).width;
            };
            const double gap = c.rightToLeft ? a.at.x() - b.at.x() : b.at.x() - a.at.x();
            const double needed = advance(c.rightToLeft ? after : c.before) + advance(c.before + 1);
            EXPECT_GE(gap, needed - 0.6) << "the glyphs stand " << gap << " apart";
            EXPECT_LE(gap, needed + 0.6) << "the glyphs stand " << gap << " apart";
        }
}

// The visual order of drawn glyphs is the bidi algorithm's (ICU's) for mixed scripts,
// numbers inside right-to-left text, nested isolates and both paragraph directions, on
// one line and wrapped, also where style runs split a line further: the characters read
// left to right across each drawn line equal that line reordered by ICU.
TEST(DrawnText, VisualOrderIsTheBidiAlgorithms)
{
    ASSERT_TRUE(StoryLines::current().hasNamespace()) << "the installed story-lines script did not load";
    // No ligatures (lam-alef, f-ligatures) and no marks: one character, one glyph.
    const QStringList texts = {
        QStringLiteral("EXHIBIT \u0645\u0639\u0631\u0636 \u05E9\u05DC\u05D5\u05DD"),
        QStringLiteral("EXHIBIT \u0645\u0639\u0631\u0636 2024 \u05E9\u05DC\u05D5\u05DD open"),
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc 123 def \u05E2\u05D5\u05DC\u05DD"),
        QStringLiteral("Price: \u0661\u0662\u0663 \u0631\u064A\u0627\u0644 and 45 \u05E9\u05E7\u05DC"),
        QStringLiteral("abc (\u0645\u0631\u062D\u0628\u0627 [\u05E9\u05DC\u05D5\u05DD] xyz) end"),
        QStringLiteral("a \u2067\u0628\u062A c \u2066d \u05E9\u05DC\u2069 e\u2069 g"),
        QStringLiteral("\u05E2\u05D1\u05E8\u05D9\u05EA: version 2.1 (beta) \u05DB\u05D0\u05DF"),
        QStringLiteral("123 \u05E9\u05DC\u05D5\u05DD 4.5 \u0643\u062A\u0627\u0628 -6"),
        QStringLiteral("total \u0663\u0664\u0665 items, \u05E1\u05D4\u05F4\u05DB 7/8 done"),
    };
    const auto visible = [](QChar c) { return !c.isSpace() && !isBidiControl(c); };
    int checked = 0;
    for (const QString& text : texts) {
        const qsizetype n = text.size();
        // No runs; a bold third of the text; a larger pair of characters inside a word.
        const std::vector<QJsonArray> styles = {QJsonArray{}, QJsonArray{run(n / 3, n / 3, R"({"weight":700})")},
                                                QJsonArray{run(n / 2, 2, R"({"size":26})")}};
        for (const QString& direction : {QStringLiteral("ltr"), QStringLiteral("rtl"), QString()})
            for (const double width : {1200.0, 130.0})
                for (const Path& path : paths())
                    for (const QJsonArray& runs : styles) {
                        const QJsonObject node = textNode(path, text, runs, direction, width);
                        // The reference: each line as drawn reordered by ICU, white space and
                        // controls left out (a line drops the white space that ends it, and so
                        // does each drawn piece).
                        const UBiDiLevel level = direction == u"rtl" ? 1 : direction == u"ltr" ? 0 : UBIDI_DEFAULT_LTR;
                        UErrorCode status = U_ZERO_ERROR;
                        UBiDi* paragraph = ubidi_open();
                        UBiDi* line = ubidi_open();
                        ubidi_setPara(paragraph, reinterpret_cast<const UChar*>(text.utf16()), int32_t(n), level,
                                      nullptr, &status);
                        QStringList expected;
                        for (const auto& [start, end] : drawnLines(node)) {
                            ubidi_setLine(paragraph, int32_t(start), int32_t(end), line, &status);
                            QString visual(end - start, QChar());
                            visual.resize(ubidi_writeReordered(line, reinterpret_cast<UChar*>(visual.data()),
                                                               int32_t(visual.size()), 0, &status));
                            expected.append(QString());
                            for (QChar c : visual)
                                if (visible(c))
                                    expected.back() += c;
                        }
                        ubidi_close(line);
                        ubidi_close(paragraph);
                        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
                        QStringList seen;
                        double baseline = NAN;
                        for (const RunRecorder::Glyph& g : drawn(node)) {
                            if (std::round(g.at.y()) != baseline) {
                                baseline = std::round(g.at.y());
                                seen.append(QString());
                            }
                            if (visible(g.character))
                                seen.back() += g.character;
                        }
                        EXPECT_EQ(seen.join(u'|'), expected.join(u'|'))
                            << path.name << ", width " << width << ", direction \"" << direction.toStdString()
                            << "\", runs " << brevant::testing::compact(runs).toStdString();
                        checked += width < 1200 && expected.size() > 1 ? 1 : 0;
                    }
    }
    // Most stories wrap at the narrow width.
    EXPECT_GT(checked, int(texts.size()) * 3 * int(paths().size()) * 3 / 2);
}
