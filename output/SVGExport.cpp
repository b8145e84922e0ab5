/*
 * Turns one page of a node table into a single SVG string. data() prepares the document, gathers
 * the page's nodes in paint order and takes one of two routes: a bitmap of the whole page as soon
 * as one visible node needs it, or markup built node by node. On the second route element() draws
 * in the node's own coordinates, data() adds the group that places it on the page, and clipped()
 * wraps that group in the clips of its frames. Text records the faces it uses in a shared
 * SvgFaces, so the font rules can only be made once the body is complete, although they stand
 * before it.
 */
#include "output/SVGExport.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "pdf/FontSubset.h"
#include "output/PrintExport.h"
#include "render/ImageCrop.h"
#include "render/PageRenderer.h"
#include "text/PageParents.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"
#include "text/WritingSystem.h"
#include "vector/CornerGeometry.h"
#include "vector/DesignGeometry.h"
#include "vector/GeometryValues.h"
#include "vector/ShapeExtrusion.h"
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace brevant::SVGExporter {

namespace {

using L = QLatin1StringView;
using GeometryValues::attribute;

// Only numbers count; any other value (a Boolean too) reads as the key's default. NaN
// stays NaN: different from every default and never above 0.
double value(const QJsonObject& node, L key, double fallback)
{
    const auto it = node.constFind(key);
    return it != node.constEnd() && it->isDouble() ? it->toDouble() : fallback;
}

// The plain value is also the fallback, so a node without the key counts as plain.
bool textOtherThan(const QJsonObject& node, L key, L plain)
{
    const QString shown = text(node, key, plain);
    return shown != plain;
}

QString num(double v) { return VectorPath::number(v); }

// A flag that is present and reads false: a missing "fillEnabled" means the fill is on.
bool switchedOff(const QJsonObject& node, L key) { return node.contains(key) && !flag(node, key); }

// Escapes the colour here, so callers put the result into an attribute as it is. A fill that is
// switched off wins over a stored colour.
QString fillOf(const QJsonObject& node, const QString& fallback)
{
    return switchedOff(node, L("fillEnabled")) ? QStringLiteral("none") : escape(text(node, L("fill"), fallback));
}

// A node together with its key in the document, which sorting, element ids and clip ids need.
struct Entry {
    QString id;
    QJsonObject node;
};

// The page's own nodes, neither hidden nor deleted, by ascending "order", then id.
QList<Entry> pageNodes(const QJsonObject& document, const QString& pageID)
{
    QList<Entry> nodes;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, L("page")) != pageID || flag(node, L("deleted")) || flag(node, L("hidden")))
            continue;
        nodes.append({it.key(), node});
    }
    // SVG paints in document order, so this sort decides what covers what: a node of order 2 lies
    // over one of order 1. The id settles equal orders, which keeps the result the same from one
    // export to the next.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Entry& a, const Entry& b) {
        const double oa = value(a.node, L("order"), 0), ob = value(b.node, L("order"), 0);
        if (oa != ob)
            return oa < ob;
        return a.id < b.id;
    });
    return nodes;
}

// "translate(x y) rotate(r cx cy)": the node's box placed on the page, turned about its centre.
QString placement(const QJsonObject& node)
{
    // The turn is applied to the shape before the move, so its centre is given in the node's own
    // coordinates as half the size. A 100 × 50 node at (10, 20) turned by 90 gives "translate(10
    // 20) rotate(90 50 25)".
    const double w = number(node, L("width"), 0), h = number(node, L("height"), 0);
    return QStringLiteral("translate(") + num(number(node, L("x"), 0)) + u' ' + num(number(node, L("y"), 0))
           + QStringLiteral(") rotate(") + num(number(node, L("rotation"), 0)) + u' ' + num(w / 2) + u' ' + num(h / 2)
           + u')';
}

// The tag is left open, like the one from CornerGeometry::svg: the caller adds attributes of its
// own and then the closing "/>". One outline can so serve the fill, the stroke and a clip.
QString ellipseStart(const QJsonObject& node)
{
    const double w = number(node, L("width"), 0), h = number(node, L("height"), 0);
    return QStringLiteral("<ellipse") + attribute(L("cx"), num(w / 2)) + attribute(L("cy"), num(h / 2))
           + attribute(L("rx"), num(w / 2)) + attribute(L("ry"), num(h / 2));
}

// `geometry` is the open start tag of the outline to stroke. A missing width counts as 0 and gives
// no stroke.
QString strokeOf(const QString& id, const QJsonObject& node, const QString& geometry)
{
    return number(node, L("strokeWidth"), 0) > 0 ? StrokeGeometry::svg(id, node, geometry) : QString();
}

// SVG 1.1 readers know only the XLink form of an image's source, SVG 2 readers prefer
// the plain one: both are written.
QString sourceAttributes(const QString& source)
{
    return attribute(L("href"), source) + attribute(L("xlink:href"), source);
}

// Returns the picture as a data URI, so the SVG needs no file beside it. One bundled path is read
// from the resources and inlined as JPEG; any other source must already be an image data URI, or
// the export stops with an error.
QString imageSource(const QJsonObject& node)
{
    QString source = text(node, L("src"));
    if (source == L("assets/forest.jpg")) {
        QFile file(Resource::path(source));
        if (!file.open(QIODevice::ReadOnly))
            throw BrevantError(file.errorString());
        source = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(file.readAll().toBase64());
    }
    if (!source.startsWith(L("data:image/")))
        throw BrevantError(QStringLiteral("SVG export requires embedded images."));
    return source;
}

// Draws the picture at its cropped placement and cuts it to the node's outline. Both are in the
// node's own coordinates, so the group that later places the node moves them together. The stroke
// follows the image as a separate element, outside this clip, so the outline does not cut into it.
QString imageElement(const QString& id, const QJsonObject& node)
{
    const QString source = imageSource(node);
    const QRectF place = ImageCrop::placement(node);
    const double x = place.x(), y = place.y(), dw = place.width(), dh = place.height();
    const QString clip = escape(QStringLiteral("clip-") + id);
    const QString corners = CornerGeometry::svg(node);
    // The crop rectangle already sets the final width and height. Without "none" a reader would
    // keep the file's own proportions and fit the picture inside that rectangle.
    return QStringLiteral("<defs><clipPath") + attribute(L("id"), clip) + u'>' + corners
           + QStringLiteral("/></clipPath></defs><image") + sourceAttributes(escape(source)) + attribute(L("x"), num(x))
           + attribute(L("y"), num(y)) + attribute(L("width"), num(dw)) + attribute(L("height"), num(dh))
           + attribute(L("preserveAspectRatio"), QStringLiteral("none"))
           + attribute(L("clip-path"), QStringLiteral("url(#") + clip + u')') + QStringLiteral("/>")
           + strokeOf(id, node, corners);
}

// Whether the text can be written line by line with fixed baselines. Text that needs layout,
// paragraph text and text with runs go through Typography::svg instead.
bool plainText(const QJsonObject& node)
{
    return !WritingSystem::needsLayout(node) && text(node, L("textLayout")) != L("paragraph")
           && text(node, L("textRuns")).isEmpty();
}

// Writes one tspan for each line break in the text and wraps nothing itself. The unit for all
// positions is the node's own box, with its top left corner at 0.
QString plainTextElement(const QJsonObject& node, Typography::SvgFaces& faces)
{
    const double w = number(node, L("width"), 0);
    const QString align = text(node, L("align"));
    // The x position and the anchor have to agree: in a box 200 wide, centred text hangs on x 100
    // with "middle" and right-aligned text on 200 with "end". Other alignments use 0 with "start".
    const double anchorX = align == L("center") ? w / 2 : align == L("right") ? w : 0;
    const QString anchor = align == L("center")  ? QStringLiteral("middle")
                           : align == L("right") ? QStringLiteral("end")
                                                 : QStringLiteral("start");
    QStringList decorations;
    if (flag(node, L("underline")))
        decorations.append(QStringLiteral("underline"));
    if (flag(node, L("strikethrough")))
        decorations.append(QStringLiteral("line-through"));
    const double size = number(node, L("size"), 32), leading = number(node, L("leading"), 1.2);
    const QString family = text(node, L("font"), QStringLiteral("Helvetica"));
    const QString weight = Typography::svgFontWeight(number(node, L("weight"), 400));
    const QString style = flag(node, L("italic")) ? QStringLiteral("italic") : QStringLiteral("normal");
    QString out =
        QStringLiteral("<text") + attribute(L("fill"), fillOf(node, QStringLiteral("#203B30")))
        + attribute(L("font-family"), escape(family)) + attribute(L("font-size"), num(size))
        + attribute(L("font-weight"), weight) + attribute(L("font-style"), style)
        + attribute(L("text-decoration"), decorations.isEmpty() ? QStringLiteral("none") : decorations.join(u' '))
        + attribute(L("letter-spacing"), num(number(node, L("spacing"), 0))) + attribute(L("text-anchor"), anchor)
        + u'>';
    // Empty parts are kept, so a blank line still takes up its line height, and an empty text
    // gives one empty tspan.
    const QStringList lines = text(node, L("text")).split(u'\n');
    const Font font = Typography::font(node);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The family, weight and style recorded here must be those written on the element above,
        // because fontFaceRules() names the embedded face by them. If they differed, a reader
        // would not find the face for this text.
        faces.add(family, weight, style, lines[i], font, number(node, L("spacing"), 0));
        // y is the baseline: 0.84 of the size for the first line, then size × leading more for
        // each further one. Size 32 and leading 1.2 give 26.88 and 65.28.
        out += QStringLiteral("<tspan") + attribute(L("x"), num(anchorX))
               + attribute(L("y"), num(size * (double(i) * leading + 0.84))) + u'>' + escape(lines[i])
               + QStringLiteral("</tspan>");
    }
    return out + QStringLiteral("</text>");
}

// The node's own element, before placement; empty for kinds SVG does not carry.
QString element(const QString& id, const QJsonObject& node, const QString& kind, Typography::SvgFaces& faces)
{
    const QString fill = fillOf(node, QStringLiteral("#203B30"));
    if (kind == L("path")) {
        // The stroke reuses this open tag, so the fill is added only to the copy returned below.
        // XML forbids the same attribute twice in one element, which a fill in the shared part
        // could cause.
        const QString geometry = QStringLiteral("<path") + attribute(L("d"), escape(VectorPath::scaledSVG(node)))
                                 + attribute(L("fill-rule"), StrokeGeometry::fillRule(node) == L("nonzero")
                                                                 ? QStringLiteral("nonzero")
                                                                 : QStringLiteral("evenodd"));
        return geometry + attribute(L("fill"), fill) + QStringLiteral("/>") + StrokeGeometry::svg(id, node, geometry);
    }
    if (kind == L("rect")) {
        const QString corners = CornerGeometry::svg(node);
        return corners + attribute(L("fill"), fill) + QStringLiteral("/>") + strokeOf(id, node, corners);
    }
    if (kind == L("ellipse")) {
        const QString start = ellipseStart(node);
        return start + attribute(L("fill"), fill) + QStringLiteral("/>") + strokeOf(id, node, start);
    }
    if (kind == L("image"))
        return imageElement(id, node);
    // A kind matched by none of the branches above is treated as text, so the caller has to filter
    // with carried() first.
    if (plainText(node))
        return plainTextElement(node, faces);
    // Laid-out text with its fill off gives no markup at all, while plain text in that state still
    // gets an element with the fill "none".
    return switchedOff(node, L("fillEnabled")) ? QString() : Typography::svg(node, id, nullptr, &faces);
}

// Has to agree with the branches of element(): a kind accepted here but not handled there would be
// written as text. Nodes of other kinds add no element of their own.
bool carried(const QString& kind)
{
    return kind == L("path") || kind == L("image") || kind == L("rect") || kind == L("ellipse") || kind == L("text");
}

// The placed element wrapped in the vector masks and content clips of its frames,
// innermost first; a frame's mask sits inside its clip.
QString clipped(QString wrapped, const QString& id, const QJsonObject& node, const QJsonObject& document)
{
    for (const LayerItem& frame : DesignGeometry::ancestors(node, document)) {
        const QJsonObject& f = frame.values;
        const QString maskID = text(f, L("maskID"));
        const QJsonObject mask = document.value(maskID).toObject();
        // A mask that is deleted or no longer in the document clips nothing, and the content stays
        // whole.
        if (flag(f, L("vectorMask")) && !maskID.isEmpty() && document.contains(maskID) && !flag(mask, L("deleted"))) {
            const QString clipID = QStringLiteral("mask-") + escape(frame.id) + u'-' + escape(maskID);
            const QString kind = text(mask, L("kind"));
            QString shape;
            // Inside a clip path the winding rule is read from clip-rule, not fill-rule. Fill and
            // stroke play no part in clipping, so only the geometry is written.
            if (kind == L("path"))
                shape = QStringLiteral("<path") + attribute(L("d"), escape(VectorPath::scaledSVG(mask)))
                        + attribute(L("clip-rule"), StrokeGeometry::fillRule(mask));
            else if (kind == L("ellipse"))
                shape = ellipseStart(mask);
            else
                shape = CornerGeometry::svg(mask);
            // The shape's tag is still open, which lets the transform be added to it. That
            // transform takes the mask from its own coordinates to the page, where `wrapped`
            // already is, so clip and content line up.
            wrapped = QStringLiteral("<defs><clipPath") + attribute(L("id"), clipID) + u'>' + shape
                      + attribute(L("transform"), placement(mask)) + QStringLiteral("/></clipPath></defs><g")
                      + attribute(L("clip-path"), QStringLiteral("url(#") + clipID + u')') + u'>' + wrapped
                      + QStringLiteral("</g>");
        }
        if (flag(f, L("clipContents"))) {
            // Each node repeats the clips of its frames, so the node's id is part of the name: one
            // frame around two nodes gives two definitions with different ids.
            const QString clipID = QStringLiteral("frame-") + escape(frame.id) + u'-' + escape(id);
            wrapped = QStringLiteral("<defs><clipPath") + attribute(L("id"), clipID)
                      + attribute(L("clipPathUnits"), QStringLiteral("userSpaceOnUse")) + u'>' + CornerGeometry::svg(f)
                      + attribute(L("transform"), placement(f)) + QStringLiteral("/></clipPath></defs><g")
                      + attribute(L("clip-path"), QStringLiteral("url(#") + clipID + u')') + u'>' + wrapped
                      + QStringLiteral("</g>");
        }
    }
    return wrapped;
}

// Renders the page to a PNG and writes it as one image of the page's size. It stands in for the
// background and all nodes at once, so nothing else is drawn beside it.
QString compositeBody(const QJsonObject& prepared, const QString& pageID, double pw, double ph)
{
    // Two pixels for each page unit, unless the longer side would pass 4000. A 1000 × 500 page
    // gives 2000 × 1000 pixels; an 8000 × 4000 page gets the scale 0.5 and gives 4000 × 2000.
    const double scale = std::min(4000 / std::max(pw, ph), 2.0);
    PageRenderer renderer(false);
    const std::optional<RenderImage> composed = renderer.composition(prepared, pageID, scale, false);
    const QImage image = composed && !composed->isEmpty()
                             ? composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888)
                             : QImage();
    const std::optional<QByteArray> png = PrintExporter::pngData(image);
    if (!png)
        throw BrevantError(QStringLiteral("SVG proof rendering failed."));
    // Base64 holds no character that markup has to escape, so this source goes in as it is.
    return QStringLiteral("<image") + attribute(L("id"), QStringLiteral("composited-proof"))
           + attribute(L("width"), num(pw)) + attribute(L("height"), num(ph))
           + sourceAttributes(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64()))
           + QStringLiteral("/>");
}

// XML 1.0 has no form at all for most control characters, not even a character reference;
// user texts that hold them would make the file unreadable, so they are left out.
void dropNonXmlCharacters(QString& markup)
{
    // Tab, line feed and carriage return are the control characters XML allows, so they stay. The
    // test looks at single UTF-16 units; surrogates do not match it, so characters beyond U+FFFF
    // pass unchanged.
    markup.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
    });
}

// A family name as a CSS string.
QString cssString(QString text)
{
    // Backslashes go first: done after the quotes, this would double the backslashes just added. A
    // raw line break would end the CSS string early, so it is removed.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    text.remove(u'\n');
    return u'"' + text + u'"';
}

// Code points as CSS unicode ranges: runs of consecutive points joined.
QString unicodeRanges(const std::vector<char32_t>& points)
{
    // Expects the points in ascending order, since only neighbours in the list are joined. U+41,
    // U+42, U+43 and U+61 give "U+41-43,U+61".
    QStringList ranges;
    for (std::size_t i = 0; i < points.size();) {
        std::size_t j = i;
        while (j + 1 < points.size() && points[j + 1] == points[j] + 1)
            ++j;
        QString range = QStringLiteral("U+") + QString::number(points[i], 16).toUpper();
        if (j > i)
            range += u'-' + QString::number(points[j], 16).toUpper();
        ranges.append(range);
        i = j + 1;
    }
    return ranges.join(u',');
}

// The fonts the page's text elements name, carried in the file: a subset of each face
// with the characters it draws, under the family, weight and style the elements ask
// for, so that a reader draws the glyphs our renderer draws. Where one name needs
// several faces (fallback for characters the first lacks), each says which characters
// it draws. Faces whose licence forbids embedding are left to the reader.
QString fontFaceRules(const Typography::SvgFaces& faces)
{
    QString css;
    const auto& all = faces.faces();
    for (const Typography::SvgFaces::Face& f : all) {
        if (f.characters.empty() || FontSubset::restricted(f.face.data, f.face.index))
            continue;
        const QByteArray font = FontSubset::forCharacters(f.face.data, f.face.index,
                                                          QList<char32_t>(f.characters.begin(), f.characters.end()));
        // No subset, no rule: the element still names the family, and the reader picks a font for
        // it.
        if (font.isEmpty())
            continue;
        // The face counts itself here, hence the comparison with 1. When several faces share a
        // name, weight and style, the ranges tell a reader which one draws which character;
        // without them one face would be taken for all.
        const bool shared = std::count_if(all.begin(), all.end(),
                                          [&](const Typography::SvgFaces::Face& o) {
                                              return o.family == f.family && o.weight == f.weight && o.style == f.style;
                                          })
                            > 1;
        // An OpenType file with CFF outlines begins with "OTTO". The media type and the format
        // name both follow from this, and a reader may skip a source whose format does not fit.
        const bool cff = font.startsWith("OTTO");
        css += QStringLiteral("@font-face{font-family:") + cssString(f.family) + QStringLiteral(";font-weight:")
               + f.weight + QStringLiteral(";font-style:") + f.style;
        if (shared)
            css += QStringLiteral(";unicode-range:") + unicodeRanges(f.characters);
        css += QStringLiteral(";src:url(data:font/") + (cff ? QStringLiteral("otf") : QStringLiteral("ttf"))
               + QStringLiteral(";base64,") + QString::fromLatin1(font.toBase64()) + QStringLiteral(")format(\"")
               + (cff ? QStringLiteral("opentype") : QStringLiteral("truetype")) + QStringLiteral("\")}");
    }
    // The quotes in the CSS become entities, which the XML parser turns back before the style is
    // read. Without rules there is no style element, as on the bitmap route, where no faces are
    // recorded.
    return css.isEmpty() ? QString()
                         : QStringLiteral("<defs><style>") + escape(css) + QStringLiteral("</style></defs>");
}

} // namespace

// Judges the node by its own values alone; whether it is visible is for data() to check. Each test
// compares with the value at which the effect does nothing, and a missing key reads as that value.
bool needsRaster(const QJsonObject& node)
{
    if (value(node, L("psdSatin"), 0) > 0)
        return true;
    // A vector mask can be written as a clip path, which clipped() does, so only other masks call
    // for pixels.
    if (!text(node, L("maskID")).isEmpty() && !flag(node, L("vectorMask")))
        return true;
    // Posterize counts from 2 upwards; a value of 1 passes as no effect.
    if (value(node, L("pixelate"), 0) > 0 || value(node, L("sepia"), 0) > 0 || value(node, L("posterize"), 0) >= 2)
        return true;
    if (text(node, L("kind")) == L("adjustment"))
        return true;
    if (textOtherThan(node, L("gradientType"), L("none")) || textOtherThan(node, L("maskType"), L("none"))
        || textOtherThan(node, L("blendMode"), L("normal")))
        return true;
    if (value(node, L("shadowOpacity"), 0) > 0 || value(node, L("blur"), 0) > 0)
        return true;
    for (const L key : {L("exposure"), L("brightness"), L("temperature"), L("tint")})
        if (value(node, key, 0) != 0)
            return true;
    // These two are neutral at 1, unlike the adjustments above, which are neutral at 0.
    for (const L key : {L("contrast"), L("saturation")})
        if (value(node, key, 1) != 1)
            return true;
    return value(node, L("vignette"), 0) > 0;
}

QString escape(const QString& text) { return GeometryValues::escaped(text); }

QByteArray data(const QJsonObject& document, const QString& pageID, QSizeF millimetres)
{
    // From here on everything reads `prepared`, not `document`, so nodes, visibility, frames and
    // masks all come from the same table.
    const QJsonObject prepared = TextFlow::prepared(PageParents::prepared(document, pageID));
    if (!prepared.contains(pageID))
        throw BrevantError(QStringLiteral("No page to export."));
    const QJsonObject page = prepared.value(pageID).toObject();
    const double pw = number(page, L("width"), 0), ph = number(page, L("height"), 0);
    const QList<Entry> nodes = pageNodes(prepared, pageID);

    // A node a hidden frame hides is drawn by no one, so its effects cannot force a bitmap.
    const bool composite = std::any_of(nodes.cbegin(), nodes.cend(), [&prepared](const Entry& entry) {
        // Nodes flagged as masks are left out here because the drawing loop below leaves them out
        // too.
        return !flag(entry.node, L("isMask")) && DesignGeometry::isVisible(entry.node, prepared)
               && needsRaster(entry.node);
    });
    QString body;
    Typography::SvgFaces faces;
    if (composite) {
        body = compositeBody(prepared, pageID, pw, ph);
    } else {
        // The background comes first and so lies beneath all nodes. A page with its fill switched
        // off gets "none" and stays transparent.
        body = QStringLiteral("<rect") + attribute(L("width"), num(pw)) + attribute(L("height"), num(ph))
               + attribute(L("fill"), fillOf(page, QStringLiteral("#FFFFFF"))) + QStringLiteral("/>");
        for (const Entry& entry : nodes) {
            const QJsonObject& node = entry.node;
            const QString kind = text(node, L("kind"));
            if (flag(node, L("isMask")) || !carried(kind) || !DesignGeometry::isVisible(node, prepared))
                continue;
            QString inner = element(entry.id, node, kind, faces);
            // Placed before the element so that the extrusion is painted behind it, and inside the
            // same group so that it shares the node's placement, opacity and clips.
            if (flag(node, L("extrudeEnabled")))
                inner = ShapeExtrusion::shared().svg(node) + inner;
            const QString placed =
                QStringLiteral("<g") + attribute(L("id"), escape(entry.id))
                + attribute(L("aria-label"), escape(text(node, L("name")))) + attribute(L("transform"), placement(node))
                + attribute(L("opacity"), num(number(node, L("opacity"), 1))) + u'>' + inner + QStringLiteral("</g>");
            // Clipping has to come after placing: the clips are in page coordinates, and inside
            // the node's group its transform would move them as well.
            body += clipped(placed, entry.id, node, prepared);
        }
    }
    // The sheet in millimetres and the view box in page units together set the printed scale: a
    // 420 × 594 page on a 210 × 297 mm sheet prints at half a millimetre for each unit.
    QString svg = QStringLiteral("<svg") + attribute(L("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"))
                  + attribute(L("xmlns:xlink"), QStringLiteral("http://www.w3.org/1999/xlink"))
                  + attribute(L("width"), num(millimetres.width()) + QStringLiteral("mm"))
                  + attribute(L("height"), num(millimetres.height()) + QStringLiteral("mm"))
                  + attribute(L("viewBox"), QStringLiteral("0 0 ") + num(pw) + u' ' + num(ph)) + u'>'
                  + fontFaceRules(faces) + body + QStringLiteral("</svg>");
    // Runs on the finished markup, so names, texts and font families are covered in one pass.
    dropNonXmlCharacters(svg);
    return svg.toUtf8();
}

} // namespace brevant::SVGExporter
