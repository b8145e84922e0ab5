#pragma once

#include "render/Drawing.h"
#include "text/AttributedText.h"
#include "text/Font.h"
#include "vector/VectorPath.h"

#include <QColor>
#include <QJsonObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace brevant {

// One laid-out glyph. Positions are the glyph's baseline origin in its container's
// space (x to the right, y downwards), in points.
struct LayoutGlyph {
    quint32 glyph = 0;
    int font = 0; // index into TextLayoutData::fonts: the font actually used
    QPointF position;
    double advance = 0;
    qsizetype character = 0; // first UTF-16 unit of the glyph's cluster
    quint8 level = 0; // bidi embedding level: odd runs right to left
};

struct LayoutLine {
    int container = 0;
    QRectF fragment; // the line's rectangle in its container
    double baseline = 0;
    int firstGlyph = 0;
    int glyphCount = 0;
    qsizetype start = 0; // character range, trailing white space and separator included
    qsizetype end = 0;
    bool hyphenated = false;
};

struct TextContainer {
    QSizeF size;
    std::vector<QRectF> exclusions; // areas that hold no text, in the container's space
    int firstGlyph = 0;
    int glyphCount = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    double usedHeight = 0;
};

// The outcome of laying attributed text into a chain of containers. Text that fits in
// no container (overset) has no lines and no glyphs.
struct TextLayoutData {
    AttributedText storage;
    std::vector<Font> fonts;
    std::vector<LayoutGlyph> glyphs;
    std::vector<LayoutLine> lines;
    std::vector<TextContainer> containers;
};

// The layout engine: bidi, script runs, shaping with per-cluster fallback, line breaking
// and hyphenation, fixed line heights, indents, alignment, tracking and exclusions.
// Paragraphs are shaped once, section by section as layouts reach them, so a layout that
// stops at the end of its last container never shapes the rest; later layouts (other
// container sizes) reuse what is shaped. An engine belongs to one thread.
class TextEngine {
public:
    explicit TextEngine(AttributedText storage);
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    TextLayoutData layout(std::vector<TextContainer> containers) const;
    // The same, kept by the engine: the next layout into the same containers after an
    // edit takes over its lines before the first paragraph changed and lays out from there.
    std::shared_ptr<const TextLayoutData> sharedLayout(std::vector<TextContainer> containers) const;
    // Takes a storage that differs from the engine's own only in [start, start + removed),
    // which became [start, start + inserted) (characters or attributes): the paragraphs
    // touched are shaped again as layouts reach them, the others are kept.
    void replace(AttributedText storage, qsizetype start, qsizetype removed, qsizetype inserted);
    const AttributedText& storage() const;
    // The advance of each UTF-16 unit of [start, end) as lines are measured: a cluster's
    // advance on its first unit (tracking included, a tab one tab interval), white space
    // counted wherever it falls, paragraph separators none. A line's glyphs leave out its
    // trailing white space; this is what that text takes before whatever follows it.
    std::vector<double> advances(qsizetype start, qsizetype end) const;

private:
    struct Shaped;
    std::unique_ptr<Shaped> m_shaped;
};

namespace Typography {

struct GlyphRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const GlyphRange&, const GlyphRange&) = default;
};

struct Decoration;

// What drawing a layout needs, prepared on its first drawing and kept with the cached
// layout (on the thread that owns it), so a redraw only issues the drawing calls.
struct PreparedDrawing {
    bool ready = false;
    std::vector<std::pair<brevant::GlyphRun, QColor>> glyphRuns;
    // Runs of colour glyphs with an image and its target for each glyph, made for
    // `deviceScale` pixels per point.
    struct ColourRun {
        brevant::GlyphRun run;
        QList<QImage> images;
        QList<QRectF> targets;
    };
    std::vector<ColourRun> colourRuns;
    double deviceScale = 0;
    std::vector<std::pair<QRectF, QColor>> decorations;
};

// A laid-out text node: the whole story, and the columns of the frame asked for.
struct Layout {
    struct Column {
        int container = 0;
        QPointF origin; // the container's top-left in the frame's space
    };
    std::shared_ptr<const TextLayoutData> data;
    std::vector<Column> columns;
    std::shared_ptr<PreparedDrawing> prepared = std::make_shared<PreparedDrawing>();

    // Glyphs laid out in this frame's columns.
    GlyphRange glyphs() const;
    // The end of the characters laid out in this frame (the split point of a story).
    qsizetype characterEnd() const;
    // Whether text of the story remains after this frame.
    bool overset() const;

    // The story-lines plan an editable layout draws with while its text is unchanged:
    // the story it was attached for and the column each container shows.
    struct EditorPlan {
        QJsonObject story;
        std::map<int, int> columns; // container → column index
    };
    std::shared_ptr<const EditorPlan> editorPlan;
    // Set while a font is previewed by hovering: plain drawing until it ends.
    bool previewingFont = false;
    void useEditorPlan(const QJsonObject& node);
};

// The node's layout: a fresh one when editable, else from the calling thread's cache of
// 96 layouts keyed by the node's layout keys.
Layout layout(const QJsonObject& node, bool editable = false);
Layout buildLayout(const QJsonObject& node);
// The same with the text of an engine the caller keeps (an editor's, reshaped per edit)
// in place of the node's.
Layout buildLayout(const QJsonObject& node, const std::shared_ptr<TextEngine>& engine);
// A digest of the node's values under the keys that can change its layout.
QByteArray layoutKey(const QJsonObject& node);
// A digest of what drawing a decorated frame shows of its story, as draw() draws it:
// the frame's story-lines plan, or the glyph runs and decorations of its columns. It
// costs the frame's share once the story is laid out, not the story.
QByteArray shownDigest(const QJsonObject& node);
// The plan to draw column `column` of an editable layout with, placed at `origin`: only
// while the text is what the plan was made for, the plan does not overflow, and the
// column holds exactly the characters of the plan's column. Nothing otherwise (the
// layout draws the column itself).
std::optional<QJsonObject> editorPlanColumn(const Layout& layout, std::size_t column, QPointF origin);

// Glyph runs in the frame's space: one font and colour each, with their text.
struct GlyphRun {
    Font font;
    QColor colour;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions; // baseline origins
    std::vector<qsizetype> characters;
    qsizetype end = 0; // past the characters of the run's last cluster
};
struct Decoration {
    QRectF rect;
    QColor colour;
};
std::vector<GlyphRun> glyphRuns(const Layout& layout);
std::vector<Decoration> decorations(const Layout& layout);

// One line of text in one font, shaped with fallback and bidi but never wrapped: the
// simple form of plain text nodes. Positions are relative to the line's baseline origin.
struct TextLine {
    std::vector<GlyphRun> runs;
    double width = 0; // typographic width, trailing white space included
    QString text; // what the runs' characters index
};
// Right to left lines take that paragraph direction: their first strong run is rightmost.
TextLine line(const QString& text, const Font& font, const QColor& colour, double kern = 0, bool rightToLeft = false);
// Draws the line with its baseline origin at `origin`: each run with its text, colour glyphs
// as pictures for the drawing's resolution.
void drawLine(Drawing& drawing, const TextLine& line, QPointF origin);
// What drawLine issues, prepared once: its colour glyphs' pictures are for `deviceScale`
// pixels per point, so a drawing at another scale prepares again.
PreparedDrawing prepareLine(const TextLine& line, QPointF origin, double deviceScale);
void drawPrepared(const PreparedDrawing& prepared, Drawing& drawing);
// The pixels per point of a drawing's transform, at least 1.
double deviceScale(const Drawing& drawing);

// The faces that draw the text an SVG file writes as text elements: for each family,
// weight and style an element names, the fonts our layout draws its characters with and
// which characters each draws. A reader given these faces under those names draws the
// glyphs we draw.
class SvgFaces {
public:
    struct Face {
        QString family; // as the elements name it
        QString weight; // as the elements write it
        QString style; // "normal" or "italic"
        brevant::FontFace face;
        std::vector<char32_t> characters; // ascending, once each
    };
    // Text an element names with `family`, `weight` and `style` that our layout draws in
    // `font` (with fallback faces for what it lacks) and tracking `kern`.
    void add(const QString& family, const QString& weight, const QString& style, const QString& text, const Font& font,
             double kern);
    const std::vector<Face>& faces() const { return m_faces; }

private:
    std::vector<Face> m_faces;
};

// Where the piece of a long line that begins at `start` ends, about four thousand characters
// on: after a space in its second half (shaping never reaches across one), else at the
// last cluster boundary within it; the line's end when less than a piece is left.
qsizetype pieceEnd(QStringView text, qsizetype start);
// How wide line() finds the text, measured from its start only as far as needed: until
// the width passes `limit`, or `stop` answers true (asked between pieces). A line longer
// than a few thousand characters is measured piece by piece, cut after a space where it
// has one, so no measure holds more than one piece's glyphs; `measured` is how many
// characters were measured, the whole text unless the measure stopped early.
struct LineExtent {
    double width = 0;
    qsizetype measured = 0;
};
LineExtent lineExtent(QStringView text, const Font& font, double kern, double limit,
                      const std::function<bool()>& stop = {});

// Draws the node through the drawing interface; its user space is the node's box in
// points (origin top-left, y down).
void draw(const QJsonObject& node, Drawing& drawing);
// Draws the glyphs and decorations of a layout's columns, each at its origin, preparing
// the layout's drawing on first use.
void drawLayout(const Layout& layout, Drawing& drawing);
// The same for the lines that meet `visible` (a rectangle of the frame's space) alone,
// prepared for this drawing only: a column far taller than the view draws what it shows.
void drawLayout(const Layout& layout, Drawing& drawing, const QRectF& visible);
// The node as an SVG fragment of glyph outlines; with a path, collects the outlines
// (and decorations) into it instead and writes no glyph elements.
// Text written as text elements (a story-lines plan's lines) adds its faces to `faces`.
QString svg(const QJsonObject& node, const QString& id, QPainterPath* collect = nullptr, SvgFaces* faces = nullptr);
// The node's glyph outlines and decorations as vector path elements in the frame's space
// (y down), quadratic curves kept quadratic: what converting text to outlines makes.
// Colour glyphs have no outline and are left out.
VectorPath::Elements outlineElements(const QJsonObject& node);
// A glyph outline (points, y up) as path elements with its origin at `at` (y down); a
// rectangle as a closed path of four lines.
VectorPath::Elements outlineElements(const Outline& outline, QPointF at);
VectorPath::Elements rectangleElements(const QRectF& rect);
// A number in its shortest exact decimal form, always with a fractional part.
QString svgNumber(double value);
// A font weight as CSS takes it: the nearest whole number from 1 to 1000. SVG readers
// refuse a fractional form such as "800.0" and draw the regular face instead.
QString svgFontWeight(double weight);
// The path data of an outline: M, L, Q, C and Z word groups joined by spaces.
QString pathData(const Outline& outline);

} // namespace Typography
} // namespace brevant
