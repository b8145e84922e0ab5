/*
 * Turns the pages of a document into the bytes of one PDF, each page either as vector drawing or,
 * when an effect cannot be drawn that way, as a single composited picture. make() prepares the
 * whole document, then builds a Plan for each page (sheet geometry plus an optional composite
 * scale) and hands it to the vector or the composite drawer. check() runs the planning alone, so
 * that its refusals surface without any drawing. Both drawers share the Sheet's mapping from
 * document units to points. On vector pages the frame clips stay open across nodes, and press
 * output wraps the Drawing to put spot inks into the paints. Refusals leave as BrevantErrors, a
 * cancellation as PrintCancelled.
 */
#include "output/DocumentPrint.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "output/OutputProfile.h"
#include "output/ExportSize.h"
#include "output/LayerRefusal.h"
#include "output/SVGExport.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfDrawing.h"
#include "pages/PageSizing.h"
#include "render/Colour.h"
#include "render/ClipChains.h"
#include "render/PageRenderer.h"
#include "text/PageParents.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "vector/CornerGeometry.h"
#include "vector/DesignGeometry.h"
#include "vector/StrokeGeometry.h"

#include <QBuffer>
#include <QHash>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace brevant::ArtworkPrintPDF {

namespace {

using L = QLatin1StringView;

// 72 points and 25.4 mm are both one inch, so a side of 210 mm becomes 595.28 points.
constexpr double kPointsPerMM = 72 / 25.4;
constexpr double kLargestSheet = 14400; // points, 200 inches
// Limits of a composite in pixels: the longer side, and below it the total area. planOf() lowers
// the resolution until both hold, or refuses when the output is for press.
constexpr double kCompositeSide = 15000;
constexpr double kCompositePixels = 24000000;

// Only a number orders; anything else sorts as 0.
double order(const QJsonObject& node)
{
    const auto it = node.constFind(L("order"));
    return it != node.constEnd() && it->isDouble() ? it->toDouble() : 0;
}

// Only a JSON true counts. A missing key, a number or a string leaves the node undeleted.
bool deleted(const QJsonObject& node)
{
    const auto it = node.constFind(L("deleted"));
    return it != node.constEnd() && it->isBool() && it->toBool();
}

bool flagTrue(const QJsonObject& node, L key)
{
    const auto it = node.constFind(key);
    return it != node.constEnd() && it->isBool() && it->toBool();
}

// Ties in "order" are broken by id, so entries with equal or missing orders come out in the same
// sequence on every run. Pages take their sequence in the PDF from this, and nodes their stacking,
// later ones painting over earlier ones.
template <typename Entry> void sortByOrder(QList<Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const double oa = order(a.node), ob = order(b.node);
        if (oa != ob)
            return oa < ob;
        return a.id < b.id;
    });
}

QString nameOr(const QJsonObject& node, const QString& fallback) { return text(node, L("name"), fallback); }

// Called before each page and before each unmasked node of a vector page. The exception unwinds
// through make(), so a stopped job returns no partial PDF.
void checkStop(const Control& control)
{
    if (control.stop.stop_requested())
        throw PrintCancelled();
}

// Maps a node's own coordinates, with its top left corner at 0,0, to page units. QTransform
// applies the last call first: the centre moves to the origin, the node turns, and the centre
// moves to its place. With x 10, y 20, width 100 and height 50, the centre 50,25 lands on 60,45 at
// any rotation, while at 90 degrees the corner 0,0 lands on 85,-5.
QTransform placement(const QJsonObject& node)
{
    const double w = number(node, L("width"), 0), h = number(node, L("height"), 0);
    QTransform t;
    t.translate(number(node, L("x"), 0) + w / 2, number(node, L("y"), 0) + h / 2);
    t.rotateRadians(qDegreesToRadians(number(node, L("rotation"), 0)));
    t.translate(-w / 2, -h / 2);
    return t;
}

// Infinite or NaN entries come from unusable node numbers. The clip code asks before mapping a
// path, since such a path would not bound anything meaningful.
bool finite(const QTransform& t)
{
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

// The page's geometry on its sheet, in points.
struct Sheet {
    // Starting values; sheetOf() replaces them, and planOf() gets a Sheet only when its checks
    // have passed.
    double unitsPerMM = 1;
    double w = 0, h = 0; // page, document units
    QSizeF sheet; // without bleed
    double scale = 0; // points per document unit
    double bleed = 0; // points
    // The sheet with the bleed added on all four sides; this is the size of the PDF page.
    QSizeF media;
    // Where the page's 0,0 lands on the media, in points, with bleed and centring included.
    double ox = 0, oy = 0;
};

Sheet sheetOf(const QJsonObject& page, const std::optional<ExportOptions>& options)
{
    Sheet g;
    g.unitsPerMM = PageSizing::unitsPerMM(page);
    const double perUnit = kPointsPerMM / g.unitsPerMM;
    g.w = number(page, L("width"), 0);
    g.h = number(page, L("height"), 0);
    g.sheet = QSizeF(g.w * perUnit, g.h * perUnit);
    // A chosen paper applies only when a single page's size is in question; with all pages, each
    // keeps its own size.
    if (options && !options->allPages && options->paper != L("current"))
        g.sheet = options->millimetres(page) * kPointsPerMM;
    g.scale = std::min(g.sheet.width() / g.w, g.sheet.height() / g.h);
    if (options && options->includeBleed) {
        const auto it = page.constFind(L("bleed"));
        const double bleed = it != page.constEnd() && it->isDouble() ? it->toDouble() : 0;
        // The bleed is converted at the page's own size, not at the fitted scale, so 3 mm of bleed
        // stays 3 mm (8.5 points) on whatever paper is chosen. A negative bleed counts as none.
        g.bleed = std::max(bleed, 0.0) * perUnit;
    }
    g.media = QSizeF(g.sheet.width() + 2 * g.bleed, g.sheet.height() + 2 * g.bleed);
    // The negated comparison also refuses a NaN maximum, which a plain "greater than" would let
    // through. A page of no width divides zero by zero or by it, and the scale test stops that.
    if (!std::isfinite(g.scale) || g.scale <= 0 || !(std::max(g.media.width(), g.media.height()) <= kLargestSheet))
        throw BrevantError(QStringLiteral("Invalid PDF sheet dimensions."));
    // The sides need a test of their own: on its own paper a page of negative width still gets a
    // positive scale, because the sign cancels in the division.
    if (!std::isfinite(g.media.width()) || g.media.width() <= 0 || !std::isfinite(g.media.height())
        || g.media.height() <= 0)
        throw BrevantError(QStringLiteral("Check the paper size of ") + nameOr(page, QStringLiteral("this page"))
                           + QStringLiteral(" before printing."));
    // Takes millimetres, the sheet without bleed and the bleed apart, hence the divisions back
    // from points.
    ExportSize::check(page, g.sheet / kPointsPerMM, g.bleed / kPointsPerMM);
    // Half of what the fitted page leaves free, then the bleed, since the media starts at the
    // outer bleed edge.
    g.ox = (g.sheet.width() - g.scale * g.w) * 0.5 + g.bleed;
    g.oy = (g.sheet.height() - g.scale * g.h) * 0.5 + g.bleed;
    return g;
}

struct Node {
    QString id;
    QJsonObject node;
};

// Raw image archives and layers no exporter can draw stop the page before anything is drawn.
void checkLayers(PageRenderer& renderer, const QList<Node>& nodes, const QJsonObject& page)
{
    for (const Node& entry : nodes) {
        const QJsonObject& node = entry.node;
        const auto rastrel = node.constFind(L("rastrel"));
        if (text(node, L("kind")) == L("image") && rastrel != node.constEnd() && rastrel->isString()
            && !rastrel->toString().isEmpty())
            throw BrevantError(QStringLiteral("Could not prepare ") + nameOr(node, QStringLiteral("an image"))
                               + QStringLiteral(" on ") + nameOr(page, QStringLiteral("this page"))
                               + QStringLiteral(". Check the original image and try again."));
        LayerRefusal::check(renderer, node);
    }
}

// Gradients on shapes are drawn as vectors; on text only the composite shows them.
bool needsComposite(const QList<Node>& nodes)
{
    // Stops at the first node that needs the composite: one such node turns the whole page into a
    // picture, not just itself. Mask nodes are passed over because they are not painted
    // themselves.
    for (const Node& entry : nodes) {
        if (flagTrue(entry.node, L("isMask")))
            continue;
        if (text(entry.node, L("kind")) == L("text")) {
            if (SVGExporter::needsRaster(entry.node))
                return true;
            continue;
        }
        // Only a node with a gradient is copied to read it without one.
        if (!entry.node.contains(L("gradientType"))) {
            if (SVGExporter::needsRaster(entry.node))
                return true;
            continue;
        }
        // The copy drops the gradient so that needsRaster() answers for the remaining effects
        // alone. A shape whose gradient was its only reason stays a vector.
        QJsonObject shape = entry.node;
        shape.remove(L("gradientType"));
        if (SVGExporter::needsRaster(shape))
            return true;
    }
    return false;
}

// The clips of one frame: its vector mask and its own outline.
void clipToFrame(Drawing& drawing, const QTransform& base, const QJsonObject& frame, const QJsonObject& prepared)
{
    // Both clips are mapped to page units first and then set under the page transform, so the
    // caller's node transform has no part in them. They intersect with what is already clipped. A
    // mask that is missing or deleted adds no clip; the frame's own outline can still apply.
    if (flagTrue(frame, L("vectorMask"))) {
        const QJsonObject mask = prepared.value(text(frame, L("maskID"))).toObject();
        if (!mask.isEmpty() && !deleted(mask)) {
            const QTransform at = placement(mask);
            if (!finite(at))
                throw BrevantError(QStringLiteral("Could not clip the image."));
            drawing.setTransform(base);
            drawing.clip(at.map(StrokeGeometry::path(mask)),
                         StrokeGeometry::fillRule(mask) == L("nonzero") ? FillRule::nonZero : FillRule::evenOdd);
        }
    }
    if (flagTrue(frame, L("clipContents"))) {
        const QTransform at = placement(frame);
        if (!finite(at))
            throw BrevantError(QStringLiteral("Could not clip the frame."));
        drawing.setTransform(base);
        drawing.clip(at.map(CornerGeometry::path(frame)), FillRule::nonZero);
    }
}

// The clips of the frames around the nodes drawn in turn: each link of a chain of frames
// is clipped once, in a save of its own that stays open while the nodes drawn next are
// inside it, so a page writes a clip per frame rather than per frame and node inside it.
class FrameClips {
public:
    // Keeps a reference to the prepared document and to the drawing, so both must outlive this
    // object.
    FrameClips(Drawing& drawing, const QTransform& base, const QJsonObject& prepared)
        : m_drawing(drawing), m_base(base), m_prepared(prepared), m_chains(prepared)
    {
    }

    // Closes the saves of links the node is not inside and opens those it is.
    void enter(const QJsonObject& node)
    {
        std::vector<int> opening;
        int link = m_chains.linkOf(node);
        for (; link >= 0 && !m_position.contains(link); link = m_chains.link(link).outer)
            opening.push_back(link);
        // The position counts from 0, so the number of saves to keep is one more; with no common
        // link nothing is kept.
        const size_t kept = link < 0 ? 0 : size_t(m_position.value(link)) + 1;
        while (m_open.size() > kept) {
            m_drawing.restore();
            m_position.remove(m_open.back());
            m_open.pop_back();
        }
        // The walk collected the links from the inside out, while saves have to nest from the
        // outside in, hence the reverse order.
        for (auto it = opening.rbegin(); it != opening.rend(); ++it) {
            m_drawing.save();
            m_position.insert(*it, qsizetype(m_open.size()));
            m_open.push_back(*it);
            for (const LayerItem& frame : m_chains.link(*it).frames)
                clipToFrame(m_drawing, m_base, frame.values, m_prepared);
        }
    }

private:
    // The drawing's save stack must stand exactly where enter() left it when enter() is next
    // called. Whatever a node saves in between has to be restored first, or the wrong clip would
    // be closed.
    Drawing& m_drawing;
    QTransform m_base;
    const QJsonObject& m_prepared;
    ClipChains m_chains;
    std::vector<int> m_open; // outermost first
    // The inverse of m_open, link to index, changed together with it; it makes the test for an
    // open link a lookup.
    QHash<int, qsizetype> m_position;
};

// The spot inks of a node's fill and stroke in a press PDF.
struct NodeInks {
    std::optional<SpotInk> fill, stroke;
};
using Inks = QHash<QString, NodeInks>;

// The inks of the plan's items by node. An ink prints with the alternate of its first item:
// that item's colour as the output profile prints it.
Inks inksOf(const QJsonObject& document, const QList<Page>& pages, const std::optional<ExportOptions>& options)
{
    // Spot inks are used only for press output with a CMYK profile. In the other cases the empty
    // result makes every node paint in its given colours.
    if (!options || !options->press || !options->profile || !OutputProfile::isCMYK(*options->profile))
        return {};
    QStringList ids;
    for (const Page& page : pages)
        ids.append(page.id);
    QList<QJsonObject> items;
    QList<QColor> colours;
    for (const QJsonObject& item : PDFDelivery::inks(document, ids)) {
        const QColor colour = QColor::fromString(text(item, L("colour")));
        // Items without a readable colour or an ink name are dropped here, and both lists grow
        // together, so that converted[i] below belongs to items[i].
        if (colour.isValid() && !text(item, L("ink")).isEmpty()) {
            items.append(item);
            colours.append(colour);
        }
    }
    if (items.isEmpty())
        return {};
    const QList<std::array<double, 4>> converted = OutputProfile::inks(*options->profile, colours);
    QHash<QString, QColor> alternates;
    Inks inks;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString name = text(items[i], L("ink"));
        // One ink must have one alternate throughout the file. If two items name the same ink with
        // different colours, the second prints with the conversion of the first.
        if (!alternates.contains(name)) {
            const std::array<double, 4>& c = converted[i];
            alternates.insert(name, QColor::fromCmykF(float(c[0]), float(c[1]), float(c[2]), float(c[3])));
        }
        const auto overprint = items[i].constFind(L("overprint"));
        const SpotInk ink{name, alternates.value(name), 1,
                          overprint != items[i].constEnd() && overprint->isBool() && overprint->toBool()};
        // Any paint other than "stroke" counts as the fill. A later item for the same node and
        // paint replaces the earlier one.
        NodeInks& node = inks[text(items[i], L("id"))];
        (text(items[i], L("paint")) == L("stroke") ? node.stroke : node.fill) = ink;
    }
    return inks;
}

// Forwards to a drawing, painting every solid fill, stroke and glyph run in one spot ink
// (or as given, without one).
class InkedDrawing final : public Drawing {
public:
    // Holds the target by reference and the ink by value; it is made on the stack around a single
    // paint call.
    InkedDrawing(Drawing& target, const std::optional<SpotInk>& ink) : m_target(target), m_ink(ink) { }

    void save() override { m_target.save(); }
    void restore() override { m_target.restore(); }
    QTransform transform() const override { return m_target.transform(); }
    void setTransform(const QTransform& transform) override { m_target.setTransform(transform); }
    void clip(const QPainterPath& path, FillRule rule) override { m_target.clip(path, rule); }
    void fill(const QPainterPath& path, FillRule rule, const Paint& paint) override
    {
        m_target.fill(path, rule, inked(paint));
    }
    void stroke(const QPainterPath& path, const StrokePen& style, const Paint& paint) override
    {
        m_target.stroke(path, style, inked(paint));
    }
    // Pictures, and colour glyphs below, carry no Paint and so pass through without the ink.
    void drawImage(const QImage& image, const QRectF& target, bool smooth = true) override
    {
        m_target.drawImage(image, target, smooth);
    }
    void drawGlyphs(const GlyphRun& run, const Paint& paint) override { m_target.drawGlyphs(run, inked(paint)); }
    void drawColourGlyphs(const GlyphRun& run, const QList<QImage>& images, const QList<QRectF>& targets) override
    {
        m_target.drawColourGlyphs(run, images, targets);
    }
    void beginLayer(double opacity, BlendMode mode) override { m_target.beginLayer(opacity, mode); }
    void endLayer() override { m_target.endLayer(); }
    void maskLayer(const QPainterPath& path, FillRule rule, bool outside) override
    {
        m_target.maskLayer(path, rule, outside);
    }

private:
    Paint inked(const Paint& paint) const
    {
        // A gradient has no single colour to replace, and a paint that already names an ink keeps
        // it.
        if (!m_ink || paint.gradient || paint.ink)
            return paint;
        Paint out = paint;
        out.ink = m_ink;
        // The alternate is shared by all uses of the ink, so the transparency of this paint has to
        // be carried over to the copy, or a half transparent fill would print solid.
        out.ink->alternate.setAlphaF(paint.color.alphaF());
        return out;
    }

    Drawing& m_target;
    std::optional<SpotInk> m_ink;
};

using PaintNode = std::function<bool(PageRenderer&, const QJsonObject&, Drawing&)>;

// Paints a node with spot inks part by part, so that each part's paints carry its own ink:
// the extrusion in process colours, then the fill (or text) in the fill's ink, then the
// stroke in the stroke's. An image's only paints are its stroke's.
bool paintInInks(const PaintNode& paint, PageRenderer& renderer, const QJsonObject& node, Drawing& drawing,
                 const NodeInks& inks)
{
    const QString kind = text(node, L("kind"));
    if (kind == L("image")) {
        InkedDrawing inked(drawing, inks.stroke);
        return paint(renderer, node, inked);
    }
    // Draws a copy of the node with some properties switched off, so the ordinary painter produces
    // one part and the wrapper gives all its solid paints the same ink.
    const auto part = [&](std::initializer_list<std::pair<QString, QJsonValue>> changes,
                          const std::optional<SpotInk>& ink) {
        QJsonObject copy = node;
        for (const auto& [key, value] : changes)
            copy.insert(key, value);
        InkedDrawing inked(drawing, ink);
        return paint(renderer, copy, inked);
    };
    const QString extrude = QStringLiteral("extrudeEnabled"), fill = QStringLiteral("fillEnabled"),
                  width = QStringLiteral("strokeWidth");
    bool drawn = true;
    if (flagTrue(node, L("extrudeEnabled")))
        drawn = part({{fill, false}, {width, 0}}, std::nullopt);
    // The part is called before the earlier result is tested, so a failure in one part does not
    // skip the next; the node as a whole still reports it.
    drawn = part({{extrude, false}, {width, 0}}, inks.fill) && drawn;
    if (kind != L("text") && number(node, L("strokeWidth"), 0) > 0)
        drawn = part({{extrude, false}, {fill, false}}, inks.stroke) && drawn;
    return drawn;
}

void drawVectorPage(PdfDrawing& drawing, PageRenderer& renderer, const Sheet& g, const QJsonObject& page,
                    const QList<Node>& nodes, const QJsonObject& prepared, const Inks& inks, const Control& control)
{
    // QTransform products apply the left factor first: page units are scaled to points, then
    // shifted to the page's place on the media.
    const QTransform base = QTransform::fromScale(g.scale, g.scale) * QTransform::fromTranslate(g.ox, g.oy);
    drawing.setTransform(base);
    // The bleed in page units, because the area is given under the page transform. The clip lets
    // objects reach into the bleed but not beyond it.
    const double beta = g.bleed / g.scale;
    QPainterPath area;
    area.addRect(QRectF(-beta, -beta, g.w + 2 * beta, g.h + 2 * beta));
    drawing.clip(area, FillRule::nonZero);
    const auto fillEnabled = page.constFind(L("fillEnabled"));
    const bool fillOff = fillEnabled != page.constEnd() && fillEnabled->isBool() && !fillEnabled->toBool();
    // Extends the page colour into the bleed before the page's own painter runs, so that painter's
    // result lies on top. A page whose fill is switched off leaves the bleed unpainted too.
    if (beta > 0 && !fillOff)
        drawing.fill(area, FillRule::nonZero,
                     Paint::solid(colorFromHex(text(page, L("fill"), QStringLiteral("#FFFFFF")))));
    const auto paint = renderer.services().drawArtwork;
    drawing.save();
    if (paint)
        paint(renderer, page, drawing);
    drawing.restore();

    FrameClips frames(drawing, base, prepared);
    for (const Node& entry : nodes) {
        const QJsonObject& node = entry.node;
        if (flagTrue(node, L("isMask")))
            continue;
        checkStop(control);
        // Must come before the node's own save: it may close and open saves of the frames, which
        // lie beneath the node's on the stack.
        frames.enter(node);
        drawing.save();
        // Node to page to sheet, in that order. The frame clips were set under the page transform
        // and are not affected by this change.
        drawing.setTransform(placement(node) * base);
        if (text(node, L("kind")) == L("text")) {
            QPainterPath box;
            box.addRect(QRectF(0, 0, number(node, L("width"), 0), number(node, L("height"), 0)));
            drawing.clip(box, FillRule::nonZero);
        }
        const auto inked = inks.constFind(entry.id);
        const auto draw = [&] {
            // Without a painter service nothing is drawn, and that does not count as a failure.
            if (!paint)
                return true;
            return inked == inks.constEnd() ? paint(renderer, node, drawing)
                                            : paintInInks(paint, renderer, node, drawing, *inked);
        };
        const double opacity = number(node, L("opacity"), 1);
        bool drawn = true;
        // The opacity is applied to the finished layer, so overlapping parts of one node do not
        // show through each other. Layers are opened only below 1, and the layer is closed before
        // a failure is thrown.
        if (opacity < 1) {
            drawing.beginLayer(opacity, BlendMode::normal);
            drawn = draw();
            drawing.endLayer();
        } else {
            drawn = draw();
        }
        if (!drawn)
            throw BrevantError(QStringLiteral("Could not draw ") + nameOr(node, QStringLiteral("this object"))
                               + QStringLiteral(" for printing."));
        drawing.restore();
    }
}

void drawCompositePage(Drawing& drawing, PageRenderer& renderer, const Sheet& g, double scale, const QString& pageID,
                       const QJsonObject& document)
{
    const double beta = g.bleed / g.scale;
    QJsonObject copy = document;
    // The composition covers just the page, so for a bleed the page is enlarged in a copy and its
    // nodes are moved by the same amount. With a bleed of 3 units a page of 210 by 297 becomes 216
    // by 303 and a node at 0,0 moves to 3,3, which keeps its place relative to the trim.
    if (beta > 0) {
        if (copy.contains(pageID)) {
            QJsonObject grown = copy.value(pageID).toObject();
            grown.insert(QStringLiteral("width"), g.w + 2 * beta);
            grown.insert(QStringLiteral("height"), g.h + 2 * beta);
            copy.insert(pageID, grown);
        }
        for (auto it = copy.begin(); it != copy.end(); ++it) {
            QJsonObject node = it->toObject();
            if (text(node, L("page")) != pageID)
                continue;
            const auto coordinate = [&node](L key) {
                const auto value = node.constFind(key);
                return value != node.constEnd() && value->isDouble() ? value->toDouble() : 0.0;
            };
            node.insert(QStringLiteral("x"), coordinate(L("x")) + beta);
            node.insert(QStringLiteral("y"), coordinate(L("y")) + beta);
            *it = node;
        }
    }
    const std::optional<RenderImage> composed = renderer.composition(copy, pageID, scale, false);
    if (!composed || composed->isEmpty())
        throw BrevantError(QStringLiteral("Could not composite this page for printing."));
    const QImage image = composed->toImage(composed->extent());
    if (image.isNull())
        throw BrevantError(QStringLiteral("Could not composite this page for printing."));
    // The target rectangle is already in points on the media, so no page transform may remain. It
    // spans the page plus its bleed, exactly the area the enlarged page stands for.
    drawing.setTransform({});
    drawing.drawImage(
        image, QRectF(g.ox - g.bleed, g.oy - g.bleed, g.scale * g.w + 2 * g.bleed, g.scale * g.h + 2 * g.bleed), true);
}

// How a page is drawn: its sheet, and the scale of its composite when only one shows its
// effects. Throws the refusals that the sheet and the effects give before anything is drawn.
struct Plan {
    Sheet sheet;
    std::optional<double> compositeScale;
};

// Used by check() and make() alike, so both refuse for the same reasons when given the same nodes.
Plan planOf(const QJsonObject& page, const QList<Node>& nodes, const std::optional<ExportOptions>& options)
{
    Plan plan{sheetOf(page, options), std::nullopt};
    if (!needsComposite(nodes))
        return plan;
    const bool press = options && options->press;
    if (press && !options->allowComposite)
        throw BrevantError(nameOr(page, QStringLiteral("Page"))
                           + QStringLiteral(" requires compositing. Allow raster pages or simplify its effects."));
    const Sheet& g = plan.sheet;
    const double beta = g.bleed / g.scale;
    const double resolution = options ? options->dpi : 300;
    // Pixels per document unit. At 300 dpi and one unit per mm that is 11.81, so a page of 210 by
    // 297 mm gives about 2480 by 3508 pixels, within both limits.
    const double wanted = resolution * g.scale / 72;
    const double W = g.w + 2 * beta, H = g.h + 2 * beta;
    // The largest scale that respects the wish and both limits. A page of 420 by 594 mm would need
    // 34.8 million pixels at 300 dpi, so the area limit lowers it from 11.81 to 9.81, about 249
    // ppi. Press output refuses instead of accepting the loss.
    const double scale = std::min({wanted, kCompositeSide / std::max(W, H), std::sqrt(kCompositePixels / (W * H))});
    if (press && wanted > scale)
        throw BrevantError(QStringLiteral("Compositing at 300 ppi exceeds the page limit. Simplify the effects."));
    plan.compositeScale = scale;
    return plan;
}

// The visible nodes of every page, each page's in order.
QHash<QString, QList<Node>> nodesByPage(const QJsonObject& prepared)
{
    // Gathers all pages in one pass, so that make() and check() need not search the whole document
    // again for each page.
    QHash<QString, QList<Node>> byPage;
    for (auto it = prepared.constBegin(); it != prepared.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const auto page = node.constFind(L("page"));
        if (page == node.constEnd() || !page->isString())
            continue;
        if (!DesignGeometry::isVisible(node, prepared))
            continue;
        byPage[page->toString()].append({it.key(), node});
    }
    // The pass above goes by node id, so the stacking order has to be established here.
    for (QList<Node>& nodes : byPage)
        sortByOrder(nodes);
    return byPage;
}

} // namespace

// With `only` set, the result has at most that one page, and none if the id is absent, deleted or
// not a page; selectedPages() turns an empty result into an error.
QList<Page> pages(const QJsonObject& document, const std::optional<QString>& only)
{
    QList<Page> kept;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        if (only && it.key() != *only)
            continue;
        const QJsonObject node = it->toObject();
        const auto kind = node.constFind(L("kind"));
        if (kind == node.constEnd() || !kind->isString() || kind->toString() != L("page") || deleted(node))
            continue;
        kept.append({it.key(), node});
    }
    sortByOrder(kept);
    return kept;
}

namespace {

QList<Page> selectedPages(const QJsonObject& document, const std::optional<QString>& only)
{
    QList<Page> selected = pages(document, only);
    if (selected.isEmpty())
        throw BrevantError(QStringLiteral("There are no pages to print."));
    return selected;
}

} // namespace

// Plans the nodes as the document stores them; make() plans again with the parent pages and the
// text flow applied.
void check(const QJsonObject& document, const std::optional<ExportOptions>& options, const std::optional<QString>& only)
{
    const QHash<QString, QList<Node>> byPage = nodesByPage(document);
    for (const Page& page : selectedPages(document, only))
        planOf(page.node, byPage.value(page.id), options);
}

QByteArray make(const QJsonObject& document, const QString& title, const std::optional<ExportOptions>& options,
                const std::optional<QString>& only, const Control& control)
{
    const QList<Page> selected = selectedPages(document, only);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw BrevantError(QStringLiteral("Could not create a print preview."));
    PdfDocument pdf(&buffer, title, QStringLiteral("Vesk"));

    // Every page as drawn: its parent page beneath it and its number in its text.
    const QJsonObject drawn = PageParents::preparedAll(document);
    // Vector pages draw from this flowed version, while the composite is given `drawn`, the stage
    // before it.
    const QJsonObject prepared = TextFlow::prepared(drawn);
    StoryLines::verifyPortableType(prepared, only.value_or(QString()));
    const QHash<QString, QList<Node>> byPage = nodesByPage(prepared);
    const Inks inks = inksOf(document, selected, options);

    int done = 0;
    for (const Page& page : selected) {
        checkStop(control);
        const QList<Node> nodes = byPage.value(page.id);
        // Planned before the PdfDrawing is made, so a refused page is not begun.
        const Plan plan = planOf(page.node, nodes, options);
        const Sheet& g = plan.sheet;
        PdfDrawing drawing(pdf, g.media);
        QPainterPath media;
        media.addRect(QRectF(QPointF(0, 0), g.media));
        drawing.clip(media, FillRule::nonZero);
        // A renderer of its own for each page; checkLayers() uses it before the first mark is made
        // on the page.
        PageRenderer renderer(false);
        checkLayers(renderer, nodes, page.node);
        if (plan.compositeScale)
            drawCompositePage(drawing, renderer, g, *plan.compositeScale, page.id, drawn);
        else
            drawVectorPage(drawing, renderer, g, page.node, nodes, prepared, inks, control);
        drawing.finish();
        ++done;
        // Reports pages completed, from 1 to the number selected, after the page has been
        // finished.
        if (control.progress)
            control.progress(done, int(selected.size()));
    }
    // The document has to be finished while the buffer is still open; only then are the bytes
    // complete.
    pdf.finish();
    buffer.close();
    return bytes;
}

} // namespace brevant::ArtworkPrintPDF
