/*
 * Turns text layouts into what a drawing or an SVG document takes: glyph runs of one font and
 * colour, pictures of colour glyphs, and rectangles for underlines and strike-throughs. Drawing
 * has two stages: a layout or a single line is gathered into a PreparedDrawing, which drawPrepared
 * then issues. A whole layout keeps its prepared form for the next draw, while a draw limited to a
 * visible rectangle builds its own. Node-level functions offer the node to StoryLines first and
 * lay it out themselves only if it is not a story frame. Font outlines measure y upwards and pages
 * downwards, so outlines are flipped on the way.
 */
#include "text/TextLayout.h"

#include "core/NodeAccess.h"
#include "render/Drawing.h"
#include "text/FontEngine.h"
#include "text/LineBreaking.h"
#include "text/StoryLines.h"
#include "text/Typography.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace brevant::Typography {

namespace {

QString escaped(QString s)
{
    // The ampersand goes first: after the others it would escape their entities again, and "<"
    // would end as "&amp;lt;".
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s;
}

// Font file bytes for drawing backends that embed fonts, shared for the process.
QByteArray fontData(const QString& file)
{
    // The lock covers the search, the file read and the copy that is returned, so no caller holds
    // a reference into the cache. A file that can't be opened is cached as empty bytes and not
    // tried again in this process.
    static std::mutex mutex;
    static QHash<QString, QByteArray> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(file);
    if (it == cache.end()) {
        QFile f(file);
        it = cache.insert(file, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return *it;
}

// The face a drawing backend gets for a font: its file, or the bytes of a face made in
// memory (which has no file).
void setFace(FontFace& face, const Font& font)
{
    if (font.data) {
        face.data = *font.data;
    } else {
        face.path = font.file;
        face.data = fontData(font.file);
    }
}

// Whether a line, placed at a column's origin, meets the visible rectangle (none: every
// line does); a line's height of margin keeps ascenders and marks that reach past it.
bool shows(const LayoutLine& line, QPointF origin, const QRectF* visible)
{
    if (!visible)
        return true;
    const QRectF r = line.fragment.translated(origin);
    // A line from y 100 to 112 has a height of 12, so it still counts as visible for a rectangle
    // whose top is at 124 or whose bottom is at 88.
    return r.bottom() + r.height() >= visible->top() && r.top() - r.height() <= visible->bottom();
}

// Calls the visitor with each glyph and its position moved by its column's origin. With a visible
// rectangle it goes line by line to skip whole lines; without one it takes the container's glyph
// range directly. Glyphs whose character lies at or past the end of the text are left out, so a
// visitor may index the text with it. A layout without data visits nothing.
template <typename Visit> void forEachGlyph(const Layout& layout, Visit visit, const QRectF* visible = nullptr)
{
    if (!layout.data)
        return;
    const TextLayoutData& d = *layout.data;
    for (const Layout::Column& column : layout.columns) {
        if (visible) {
            // The binary search needs the lines sorted by container; it finds the container's
            // first line, and the loop ends at the first line of another container.
            auto line = std::partition_point(d.lines.begin(), d.lines.end(),
                                             [&](const LayoutLine& l) { return l.container < column.container; });
            for (; line != d.lines.end() && line->container == column.container; ++line) {
                if (!shows(*line, column.origin, visible))
                    continue;
                for (int gi = line->firstGlyph; gi < line->firstGlyph + line->glyphCount; ++gi) {
                    const LayoutGlyph& g = d.glyphs[std::size_t(gi)];
                    if (g.character < d.storage.text().size())
                        visit(g, column.origin + g.position);
                }
            }
            continue;
        }
        const TextContainer& c = d.containers[std::size_t(column.container)];
        for (int gi = c.firstGlyph; gi < c.firstGlyph + c.glyphCount; ++gi) {
            const LayoutGlyph& g = d.glyphs[std::size_t(gi)];
            if (g.character >= d.storage.text().size())
                continue;
            visit(g, column.origin + g.position);
        }
    }
}

// Controls such as tabs and newlines, and the Unicode line and paragraph separators, have no ink
// of their own. Ordinary spaces are not hidden.
bool hidden(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// One mark in two forms: a rectangle to fill, and the start, length and thickness of a stroke
// along its middle. Both cover the same area, so keep them in step.
struct GlyphDecoration {
    QRectF rect;
    QPointF from;
    double width;
    double thickness;
};

// Underline, then strike-through, of one glyph whose attributes ask for them.
std::vector<GlyphDecoration> glyphDecorations(const TextAttributes& a, const Font& font, QPointF at, double width)
{
    std::vector<GlyphDecoration> list;
    // Half a unit is the least thickness, so a font that reports zero still gets a visible mark.
    const double t = std::max(font.underlineThickness(), 0.5);
    if (a.underline != 0) {
        // The font's position is measured upwards from the baseline, hence the subtraction: a
        // baseline at 100 and a position of -1.5 put the middle at 101.5, and a thickness of 1
        // then fills 101 to 102.
        const double dy = at.y() - font.underlinePosition();
        list.push_back({QRectF(at.x(), dy - t * 0.5, width, t), QPointF(at.x(), dy), width, t});
    }
    if (a.strikethrough != 0) {
        // Half the x-height above the baseline, which runs through the middle of the small
        // letters.
        const double dy = at.y() - 0.5 * font.xHeight();
        list.push_back({QRectF(at.x(), dy - t * 0.5, width, t), QPointF(at.x(), dy), width, t});
    }
    return list;
}

// The ink box of a glyph on the page, or an empty rectangle without a face or extents. HarfBuzz
// gives the height as negative for a glyph that extends downwards from its top, so negating it
// makes the rectangle's height positive.
QRectF glyphBounds(const Font& font, quint32 glyph, QPointF at)
{
    detail::LoadedFace* face = detail::loadedFace(font);
    hb_glyph_extents_t e{};
    if (!face || !hb_font_get_glyph_extents(face->hb, glyph, &e))
        return {};
    // Extents are in the face's design units: at size 12 with 1000 units per em, a top bearing of
    // 700 lies 8.4 above the baseline.
    const double s = font.size / face->upem;
    return QRectF(at.x() + e.x_bearing * s, at.y() - e.y_bearing * s, e.width * s, -e.height * s);
}

// A colour glyph as an image at the device resolution of `scale` pixels per point.
std::optional<std::pair<QImage, QRectF>> colourGlyphImage(const Font& font, quint32 glyph, QPointF at, double scale)
{
    QPointF topLeft;
    const QImage image = font.colourGlyph(glyph, scale, &topLeft);
    if (image.isNull())
        return std::nullopt;
    // Pixels are divided by the scale to get the size on the page: an image 48 pixels wide made at
    // scale 2 covers 24 points.
    return std::make_pair(image, QRectF(at + topLeft, QSizeF(image.width() / scale, image.height() / scale)));
}

} // namespace

namespace {

// Works in two passes over each line: the first splits the glyphs into runs, the second finds
// where each run's text ends. The second needs the clusters of the whole line, because the cluster
// that follows a run often belongs to another run.
std::vector<GlyphRun> glyphRunsIn(const Layout& layout, const QRectF* visible)
{
    std::vector<GlyphRun> runs;
    if (!layout.data)
        return runs;
    const TextLayoutData* d = layout.data.get();
    const QString& story = d->storage.text();
    // A run per line, font and colour: glyphs raised or lowered inside a line (stacked
    // marks, baseline shifts) stay in their line's run.
    for (const Layout::Column& column : layout.columns) {
        auto line = std::partition_point(d->lines.begin(), d->lines.end(),
                                         [&](const LayoutLine& l) { return l.container < column.container; });
        for (; line != d->lines.end() && line->container == column.container; ++line) {
            if (!shows(*line, column.origin, visible))
                continue;
            // Reset for each line, so a run never continues from one line into the next even when
            // font and colour stay the same.
            int lastFont = -1;
            QColor lastColour;
            bool open = false;
            // Runs from this index on belong to the current line; the second pass sets the ends of
            // these alone.
            const std::size_t first = runs.size();
            for (int gi = line->firstGlyph; gi < line->firstGlyph + line->glyphCount; ++gi) {
                const LayoutGlyph& g = d->glyphs[std::size_t(gi)];
                if (g.character >= story.size() || hidden(story.at(g.character)))
                    continue;
                const QColor colour = d->storage.at(g.character).colour;
                if (!open || lastFont != g.font || lastColour != colour) {
                    runs.push_back({d->fonts[std::size_t(g.font)], colour, {}, {}, {}});
                    lastFont = g.font;
                    lastColour = colour;
                    open = true;
                }
                runs.back().glyphs.push_back(g.glyph);
                runs.back().positions.push_back(column.origin + g.position);
                runs.back().characters.push_back(g.character);
            }
            // A run's last cluster ends where the next cluster of the line begins (a
            // ligature or an emoji sequence spans several characters), else at the line's
            // end, short of its break and of the white space that ends it, which is not
            // drawn: a reader of the text puts a space of its own where the next run starts.
            std::vector<qsizetype> starts;
            // Hidden glyphs are included here although they were left out of the runs, so a run
            // before a tab ends at the tab rather than at the next drawn glyph.
            for (int gi = line->firstGlyph; gi < line->firstGlyph + line->glyphCount; ++gi)
                starts.push_back(d->glyphs[std::size_t(gi)].character);
            // Glyphs need not be in text order, as in right-to-left text, and the upper_bound
            // below needs sorted values.
            std::sort(starts.begin(), starts.end());
            for (std::size_t r = first; r < runs.size(); ++r) {
                // The greatest character index, not that of the last glyph, for the same reason.
                // With an "ffi" ligature in "office" the starts are 0, 1, 4 and 5: a run that ends
                // with the ligature has last = 1, the next start is 4, and the run ends at 4.
                const qsizetype last = *std::max_element(runs[r].characters.begin(), runs[r].characters.end());
                const auto next = std::upper_bound(starts.begin(), starts.end(), last);
                qsizetype end = std::min(next == starts.end() ? line->end : *next, story.size());
                while (end > last + 1 && (hidden(story.at(end - 1)) || detail::isTrailingSpace(story.at(end - 1))))
                    --end;
                // At least one unit stays, so a run made up of white space alone still has a range
                // that is not empty.
                runs[r].end = std::max(end, last + 1);
            }
        }
    }
    return runs;
}

std::vector<Decoration> decorationsIn(const Layout& layout, const QRectF* visible)
{
    std::vector<Decoration> list;
    const TextLayoutData* d = layout.data.get();
    // The data pointer may be null here: forEachGlyph then returns before the visitor could use
    // it.
    forEachGlyph(
        layout,
        [&](const LayoutGlyph& g, QPointF at) {
            const TextAttributes& a = d->storage.at(g.character);
            if (!a.underline && !a.strikethrough)
                return;
            // Rectangles from 10 to 16 and from 16.004 to 20 with the same colour, top and height
            // become one from 10 to 20; the tolerance of 0.01 absorbs rounding in the summed
            // advances.
            for (const GlyphDecoration& e : glyphDecorations(a, d->fonts[std::size_t(g.font)], at, g.advance)) {
                // Neighbouring glyphs share one rectangle, so no seams show between them.
                if (!list.empty() && list.back().colour == a.colour
                    && std::abs(list.back().rect.right() - e.rect.left()) < 0.01
                    && std::abs(list.back().rect.top() - e.rect.top()) < 0.01
                    && std::abs(list.back().rect.height() - e.rect.height()) < 0.01)
                    list.back().rect.setRight(e.rect.right());
                else
                    list.push_back({e.rect, a.colour});
            }
        },
        visible);
    return list;
}

} // namespace

std::vector<GlyphRun> glyphRuns(const Layout& layout) { return glyphRunsIn(layout, nullptr); }

std::vector<Decoration> decorations(const Layout& layout) { return decorationsIn(layout, nullptr); }

namespace {

// A run as the drawing interface takes it, moved by `offset`. Its text is a range of
// `text` (shared rather than copied), with each glyph's cluster as an index into it, so
// a PDF backend can write searchable text.
brevant::GlyphRun drawingRun(const GlyphRun& run, const QString& text, QPointF offset = {})
{
    brevant::GlyphRun out;
    setFace(out.face, run.font);
    out.face.index = run.font.index;
    out.face.familyName = run.font.family;
    out.face.styleName = run.font.postScriptName;
    out.size = run.font.size;
    out.glyphs = QList<quint32>(run.glyphs.begin(), run.glyphs.end());
    out.positions.reserve(qsizetype(run.positions.size()));
    for (const QPointF& p : run.positions)
        out.positions.append(p + offset);
    if (!run.characters.empty()) {
        // The lowest index is where the text starts, whichever way the glyphs run. Clusters stay
        // indexes into the whole text, not into the range: a run over characters 40 to 45 has
        // textStart 40, textLength 6 and clusters from 40 up.
        const qsizetype start = *std::min_element(run.characters.begin(), run.characters.end());
        out.text = text;
        out.textStart = start;
        out.textLength = run.end - start;
        out.clusters.reserve(qsizetype(run.characters.size()));
        for (qsizetype c : run.characters)
            out.clusters.append(int(c));
    }
    return out;
}

// Adds a run to what a drawing issues: a run of a colour face as its glyphs' pictures for
// `deviceScale` pixels per point (with the run, so a backend that keeps text writes its
// characters), any other run as glyphs, moved by `offset`.
void prepareRun(const GlyphRun& run, const QString& text, QPointF offset, double deviceScale, PreparedDrawing& prepared)
{
    brevant::GlyphRun out = drawingRun(run, text, offset);
    if (detail::LoadedFace* face = detail::loadedFace(run.font); face && face->colour) {
        PreparedDrawing::ColourRun colour{std::move(out), {}, {}};
        // A glyph without a picture still adds a null image and an empty rectangle, so both lists
        // stay parallel to the run's glyphs.
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            const auto image = colourGlyphImage(run.font, run.glyphs[i], run.positions[i] + offset, deviceScale);
            colour.images.append(image ? image->first : QImage());
            colour.targets.append(image ? image->second : QRectF());
        }
        prepared.colourRuns.push_back(std::move(colour));
        return;
    }
    // A sheared font's slant is not in its face file, so the outlines go along with the run, one
    // per glyph and in the same order, flipped to the page's downward y but not moved to their
    // positions.
    if (run.font.shear != 0)
        for (quint32 g : run.glyphs)
            out.outlines.append(QTransform(1, 0, 0, -1, 0, 0).map(run.font.outline(g)));
    prepared.glyphRuns.emplace_back(std::move(out), run.colour);
}

void prepare(const Layout& l, PreparedDrawing& prepared, double deviceScale, const QRectF* visible = nullptr)
{
    // Starts from an empty drawing, since the target may hold runs prepared earlier for another
    // scale; adding to them would draw the text twice.
    prepared = PreparedDrawing();
    prepared.ready = true;
    prepared.deviceScale = deviceScale;
    const QString& story = l.data ? l.data->storage.text() : QString();
    for (const GlyphRun& run : glyphRunsIn(l, visible))
        prepareRun(run, story, {}, deviceScale, prepared);
    for (const Decoration& d : decorationsIn(l, visible))
        prepared.decorations.emplace_back(d.rect, d.colour);
}

} // namespace

// Plain glyphs come first, then colour glyphs, then decorations, so a strike-through lies on top
// of the text it crosses. Changing the order changes what covers what.
void drawPrepared(const PreparedDrawing& prepared, Drawing& drawing)
{
    for (const auto& [run, colour] : prepared.glyphRuns)
        drawing.drawGlyphs(run, Paint::solid(colour));
    for (const PreparedDrawing::ColourRun& colour : prepared.colourRuns)
        drawing.drawColourGlyphs(colour.run, colour.images, colour.targets);
    for (const auto& [rect, colour] : prepared.decorations) {
        QPainterPath path;
        path.addRect(rect);
        drawing.fill(path, FillRule::nonZero, Paint::solid(colour));
    }
}

double deviceScale(const Drawing& drawing)
{
    // The root of the determinant is the mean scale of both axes: 2 by 2 gives 2, and so does 4 by
    // 1. The absolute value allows for mirrored transforms, and a reduced view stays at 1.
    return std::max(1.0, std::sqrt(std::abs(drawing.transform().determinant())));
}

// Lays text out as one unwrapped line with its baseline at y = 0, and measures it with its
// trailing white space.
TextLine line(const QString& value, const Font& font, const QColor& colour, double kern, bool rightToLeft)
{
    TextAttributes a;
    a.font = font;
    a.colour = colour;
    a.kern = kern;
    // Equal minimum and maximum fix the line height at the font size, with 1 as the floor for
    // tiny, zero or negative sizes.
    a.paragraph.minimumLineHeight = a.paragraph.maximumLineHeight = std::max(font.size, 1.0);
    a.paragraph.alignment = TextAlignment::left;
    a.paragraph.rightToLeft = rightToLeft;
    QString single = value;
    // Each separator becomes a single space, so the text can't break into paragraphs and its
    // length stays the same. That is why the runs' character indexes also fit the original value
    // stored in the result.
    for (QChar& c : single)
        if (isParagraphSeparator(c))
            c = u' ';
    const TextEngine engine(AttributedText(single, a));
    TextContainer container;
    // Large enough that the text does not wrap at any usual length.
    container.size = QSizeF(1e9, 1e9);
    Layout l;
    l.data = std::make_shared<const TextLayoutData>(engine.layout({container}));
    l.columns.push_back({0, QPointF()});
    TextLine result;
    result.text = value;
    result.runs = glyphRuns(l);
    if (!l.data->lines.empty()) {
        // The layout puts the baseline below the container's top; taking it away lets callers
        // place the line by its baseline.
        const double baseline = l.data->lines.front().baseline;
        for (GlyphRun& run : result.runs)
            for (QPointF& p : run.positions)
                p.ry() -= baseline;
    }
    // The farthest right edge is used, since the last glyph in the list need not be the rightmost
    // one.
    for (const LayoutGlyph& g : l.data->glyphs)
        result.width = std::max(result.width, g.position.x() + g.advance);
    // Trailing white space counts, as in a typographic width: after the glyphs, which
    // is to their left in a right-to-left line.
    qsizetype content = single.size();
    while (content > 0 && detail::isTrailingSpace(single.at(content - 1)))
        --content;
    double trailing = 0;
    // Advances of the trailing characters alone. Glyphs that reach 18 followed by two spaces of 3
    // give a width of 24; in a right-to-left line the glyphs also move right by 6, to leave the
    // space on their left.
    for (const double advance : engine.advances(content, single.size()))
        trailing += advance;
    result.width += trailing;
    if (rightToLeft && trailing > 0)
        for (GlyphRun& run : result.runs)
            for (QPointF& p : run.positions)
                p.rx() += trailing;
    return result;
}

// The origin is the point on the baseline where the line begins. Decorations stay empty, as a
// TextLine carries none.
PreparedDrawing prepareLine(const TextLine& line, QPointF origin, double deviceScale)
{
    PreparedDrawing prepared;
    prepared.ready = true;
    prepared.deviceScale = deviceScale;
    for (const GlyphRun& run : line.runs)
        prepareRun(run, line.text, origin, deviceScale, prepared);
    return prepared;
}

// The usual most UTF-16 units shaped at once when a long text is measured.
constexpr qsizetype measurePiece = 4096;

// Picks where a piece of a long text may end, always past its start, so a caller's loop moves
// forward. It prefers a place just after white space, then a cluster boundary, then any code point
// boundary.
qsizetype pieceEnd(QStringView text, qsizetype start)
{
    if (text.size() - start <= measurePiece)
        return text.size();
    const qsizetype limit = start + measurePiece;
    // Searches the second half of the piece only, which keeps pieces from getting short. From
    // start 0 it tries ends from 4096 down to 2049; a space at index 3999 gives an end of 4000, so
    // the space is measured with the piece before it.
    for (qsizetype i = limit; i > start + measurePiece / 2; --i)
        if (text.at(i - 1).isSpace())
            return i;
    // Clusters are found in a window round the limit, not over the whole text.
    constexpr qsizetype reach = 64;
    // The window can't start before the text, because a piece is longer than the reach, and the
    // limit is a valid index, because more than one piece of text is left.
    const QStringView window = text.sliced(limit - reach, std::min(2 * reach, text.size() - (limit - reach)));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, window);
    clusters.setPosition(reach);
    if (!clusters.isAtBoundary())
        clusters.toPreviousBoundary();
    // Position 0 is only the window's edge and proves no cluster boundary in the text, so it is
    // not accepted. The cut that follows may take one unit more than a piece, to keep a surrogate
    // pair whole.
    if (clusters.position() > 0)
        return limit - reach + clusters.position();
    // One cluster longer than the window (marks without end): cut it, but no code point.
    return text.at(limit).isLowSurrogate() ? limit + 1 : limit;
}

// Measures piece by piece until the text ends, the width passes the limit or the caller asks to
// stop. The width may exceed the limit by up to a piece, and out.measured tells how much text it
// covers. Kerning and ligatures across a piece's end are not seen.
LineExtent lineExtent(QStringView text, const Font& font, double kern, double limit, const std::function<bool()>& stop)
{
    LineExtent out;
    while (out.measured < text.size() && !(out.width > limit)) {
        // The first piece is measured without asking, so a text that is not empty gives some
        // progress within a limit that is not negative.
        if (out.measured > 0 && stop && stop())
            break;
        const qsizetype end = pieceEnd(text, out.measured);
        out.width += line(text.sliced(out.measured, end - out.measured).toString(), font, Qt::black, kern).width;
        out.measured = end;
    }
    return out;
}

void drawLine(Drawing& drawing, const TextLine& line, QPointF origin)
{
    // The scale comes from the drawing's current transform, so the transform must be set before
    // this call.
    drawPrepared(prepareLine(line, origin, deviceScale(drawing)), drawing);
}

void draw(const QJsonObject& node, Drawing& drawing)
{
    if (StoryLines::drawFrame(node, drawing))
        return;
    const Layout l = layout(node);
    // The clip to the node's box is set between save and restore, so it doesn't affect what is
    // drawn next.
    drawing.save();
    QPainterPath clip;
    clip.addRect(QRectF(0, 0, number(node, u"width", 0), number(node, u"height", 0)));
    drawing.clip(clip, FillRule::nonZero);
    drawLayout(l, drawing);
    drawing.restore();
}

// Fills the layout's prepared drawing on first use and reuses it afterwards, even though the
// layout is const. The prepared pointer must not be null.
void drawLayout(const Layout& l, Drawing& drawing)
{
    const double scale = deviceScale(drawing);
    PreparedDrawing& prepared = *l.prepared;
    // Colour glyph bitmaps are made for one device scale; another scale prepares again.
    if (!prepared.ready || (!prepared.colourRuns.empty() && prepared.deviceScale != scale))
        prepare(l, prepared, scale);
    drawPrepared(prepared, drawing);
}

void drawLayout(const Layout& l, Drawing& drawing, const QRectF& visible)
{
    // Kept local on purpose: it holds only the visible lines, and stored in the layout it would
    // make a later full draw lose the rest.
    PreparedDrawing prepared;
    prepare(l, prepared, deviceScale(drawing), &visible);
    drawPrepared(prepared, drawing);
}

QString svgNumber(double value) { return VectorPath::number(value); }

QString svgFontWeight(double weight)
{
    // Clamp passes NaN through, and converting that to int is undefined, so it becomes the normal
    // weight first. Other values are rounded and limited: 0 gives 1, and 1200 gives 1000.
    if (std::isnan(weight))
        weight = 400;
    return QString::number(int(std::clamp(std::round(weight), 1.0, 1000.0)));
}

VectorPath::Elements outlineElements(const Outline& outline, QPointF at)
{
    using Kind = VectorPath::Element::Kind;
    VectorPath::Elements out;
    out.reserve(qsizetype(outline.size()));
    for (const OutlineElement& e : outline) {
        VectorPath::Element v;
        v.kind = e.kind == 'M'   ? Kind::move
                 : e.kind == 'L' ? Kind::line
                 : e.kind == 'Q' ? Kind::quad
                 : e.kind == 'C' ? Kind::cubic
                                 : Kind::close;
        // The outline's y is subtracted: the point (3, 7) of a glyph at (10, 100) lands on (13,
        // 93).
        for (int i = 0; i < v.pointCount(); ++i)
            v.points[std::size_t(i)] = QPointF(at.x() + e.points[i].x(), at.y() - e.points[i].y());
        out.append(v);
    }
    return out;
}

// Corners go clockwise on the page from the top left, and a close element joins the last to the
// first.
VectorPath::Elements rectangleElements(const QRectF& r)
{
    using Kind = VectorPath::Element::Kind;
    VectorPath::Elements out;
    for (const auto& [kind, p] : {std::pair{Kind::move, r.topLeft()},
                                  {Kind::line, r.topRight()},
                                  {Kind::line, r.bottomRight()},
                                  {Kind::line, r.bottomLeft()}}) {
        VectorPath::Element v;
        v.kind = kind;
        v.points[0] = p;
        out.append(v);
    }
    out.append(VectorPath::Element{Kind::close, {}});
    return out;
}

VectorPath::Elements outlineElements(const QJsonObject& node)
{
    if (const auto plan = StoryLines::frame(node))
        return StoryLines::outlineElements(*plan, node);
    const Layout l = layout(node);
    const TextLayoutData* d = l.data.get();
    VectorPath::Elements out;
    forEachGlyph(l, [&](const LayoutGlyph& g, QPointF at) {
        if (hidden(d->storage.text().at(g.character)))
            return;
        const Font& font = d->fonts[std::size_t(g.font)];
        // A glyph without an outline, such as a space or a bitmap glyph, adds no elements here but
        // still gets its decorations below.
        out.append(outlineElements(font.outlineElements(g.glyph), at));
        for (const GlyphDecoration& e : glyphDecorations(d->storage.at(g.character), font, at, g.advance))
            out.append(rectangleElements(e.rect));
    });
    return out;
}

QString pathData(const Outline& outline)
{
    QStringList words;
    for (const OutlineElement& e : outline) {
        // The number of points that follow each letter; any other kind is written as its letter
        // alone. Coordinates keep the font's upward y, so the user of the path must flip it, as
        // svg does with scale(1 -1).
        const int count = e.kind == 'M' || e.kind == 'L' ? 1 : e.kind == 'Q' ? 2 : e.kind == 'C' ? 3 : 0;
        QString word(QChar::fromLatin1(e.kind));
        for (int i = 0; i < count; ++i) {
            if (i)
                word += u' ';
            word += svgNumber(e.points[i].x()) + u' ' + svgNumber(e.points[i].y());
        }
        words.append(word);
    }
    return words.join(u' ');
}

namespace {

// A colour glyph as an image element at twice the resolution of its box grown by 1 pt.
std::optional<QString> svgBitmapGlyph(const Font& font, quint32 glyph, QPointF at)
{
    const QRectF r = glyphBounds(font, glyph, at).normalized().adjusted(-1, -1, 1, 1);
    // An empty box measures exactly 2 by 2 after growing by 1 on each side, so a glyph without
    // extents ends here.
    if (!(r.width() > 2) && !(r.height() > 2))
        return std::nullopt;
    // A glyph box of 10 by 12 grows to 12 by 14 and gives an image of 24 by 28 pixels.
    QImage image(int(std::ceil(2 * r.width())), int(std::ceil(2 * r.height())), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    {
        // The painter has a block of its own, so it has finished with the image before the image
        // is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaling before translating lets the translation be in page units: the box's top left
        // corner lands on pixel (0, 0).
        p.scale(2, 2);
        p.translate(-r.left(), -r.top());
        if (const auto drawn = colourGlyphImage(font, glyph, at, 2))
            p.drawImage(drawn->second, drawn->first);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    // Both forms of the source: SVG 1.1 readers know only the XLink one.
    const QString source = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    return QStringLiteral("<image x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" href=\"%5\" xlink:href=\"%5\"/>")
        .arg(svgNumber(r.left()), svgNumber(r.top()), svgNumber(r.width()), svgNumber(r.height()), source);
}

} // namespace

// Records which faces the text really uses and which characters each has to cover. The text is
// shaped, because one requested font may lead to runs in several faces.
void SvgFaces::add(const QString& family, const QString& weight, const QString& style, const QString& text,
                   const Font& font, double kern)
{
    const TextLine shaped = line(text, font, Qt::black, kern);
    for (const GlyphRun& run : shaped.runs) {
        if (run.characters.empty())
            continue;
        brevant::FontFace face;
        setFace(face, run.font);
        face.index = run.font.index;
        face.familyName = run.font.family;
        face.styleName = run.font.postScriptName;
        auto it = std::find_if(m_faces.begin(), m_faces.end(), [&](const Face& f) {
            return f.family == family && f.weight == weight && f.style == style && f.face == face;
        });
        if (it == m_faces.end()) {
            m_faces.push_back({family, weight, style, face, {}});
            it = std::prev(m_faces.end());
        }
        // The run's characters: from its first cluster to its end, in logical order.
        const qsizetype start = *std::min_element(run.characters.begin(), run.characters.end());
        // Converting to UCS-4 joins surrogate pairs, so each entry is a whole code point. The
        // range includes every character of a ligature, not just its first.
        const QList<uint> points = QStringView(shaped.text).mid(start, run.end - start).toUcs4();
        it->characters.insert(it->characters.end(), points.begin(), points.end());
        // Sorting must come before unique, which removes only neighbouring duplicates; the list
        // stays sorted and free of repeats after each run.
        std::sort(it->characters.begin(), it->characters.end());
        it->characters.erase(std::unique(it->characters.begin(), it->characters.end()), it->characters.end());
    }
}

// Without collect, returns the node as SVG markup. With it, outlines and decoration rectangles are
// added to that path in the node's coordinates, and a story frame then returns an empty string.
QString svg(const QJsonObject& node, const QString& id, QPainterPath* collect, SvgFaces* faces)
{
    if (const auto plan = StoryLines::frame(node)) {
        if (!collect)
            return StoryLines::svg(*plan, node, faces);
        StoryLines::draw(*plan, node, nullptr, collect);
        return {};
    }
    const Layout l = layout(node);
    const TextLayoutData* d = l.data.get();
    QString glyphs;
    QString decorationText;
    const QString fallbackFill = text(node, u"fill", QStringLiteral("#203B30"));
    forEachGlyph(l, [&](const LayoutGlyph& g, QPointF at) {
        if (hidden(d->storage.text().at(g.character)))
            return;
        const Font& font = d->fonts[std::size_t(g.font)];
        const TextAttributes& a = d->storage.at(g.character);
        const QString colour = escaped(a.colour.isValid() ? hexString(a.colour) : fallbackFill);
        const Outline outline = font.outlineElements(g.glyph);
        if (collect) {
            if (!outline.empty())
                collect->addPath(QTransform(1, 0, 0, -1, at.x(), at.y()).map(font.outline(g.glyph)));
        } else if (!outline.empty()) {
            // The path keeps the font's own coordinates, and the transform flips it and moves it
            // to its place.
            glyphs += QStringLiteral("<path fill=\"%1\" d=\"%2\" transform=\"translate(%3 %4) scale(1 -1)\"/>")
                          .arg(colour, pathData(outline), svgNumber(at.x()), svgNumber(at.y()));
        } else if (detail::LoadedFace* face = detail::loadedFace(font); face && face->colour) {
            if (const auto image = svgBitmapGlyph(font, g.glyph, at))
                glyphs += *image;
        }
        for (const GlyphDecoration& e : glyphDecorations(a, font, at, g.advance)) {
            if (collect)
                collect->addRect(e.rect);
            // The stroke is centred on its line, so it covers the same band as the rectangle added
            // to a collected path.
            decorationText += QStringLiteral("<path d=\"M%1 %2h%3\" stroke=\"%4\" stroke-width=\"%5\"/>")
                                  .arg(svgNumber(e.from.x()), svgNumber(e.from.y()), svgNumber(e.width), colour,
                                       svgNumber(e.thickness));
        }
    });
    // The same escaped id goes into the clip path and the reference to it; they must match for the
    // clip to apply.
    const QString eid = escaped(id);
    // All values go into one arg call, which replaces the markers in a single pass, so a "%2" in
    // the node's own text stays as typed. Decorations follow the glyphs, to lie on top of them.
    return QStringLiteral("<defs><clipPath id=\"text-%1\"><rect width=\"%2\" height=\"%3\"/></clipPath></defs>"
                          "<g aria-label=\"%4\" clip-path=\"url(#text-%1)\">")
               .arg(eid, svgNumber(number(node, u"width", 0)), svgNumber(number(node, u"height", 0)),
                    escaped(text(node, u"text")))
           + glyphs + decorationText + QStringLiteral("</g>");
}

} // namespace brevant::Typography
