/*
 * Turns drawing calls into the content operators of one PDF page and adds the page to the document
 * at the end. A stack of states mirrors the transform, the clip and the values last written; a
 * stack of scopes holds the content and resources of the page and of each open layer. Clips wait
 * until a drawing needs them, and graphics values are written when they differ from the known
 * ones. Ending a layer makes its content a form that the scope below draws. The page must be
 * finished before its document is.
 */
#include "pdf/PdfDrawing.h"

#include "pdf/PdfFonts.h"
#include "render/PainterDrawing.h"

#include "core/Resource.h"
#include "vector/StrokeGeometry.h"

#include <QCryptographicHash>
#include <QFile>

#include <QPainterPathStroker>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

const QByteArray kColourSpace = QByteArrayLiteral("/CS0");
// What `k` and `K` select without being named.
const QByteArray kDeviceCmyk = QByteArrayLiteral("DeviceCMYK");

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The reciprocal is tested as well as the determinant: 1e-310 is not zero, but its reciprocal
// overflows and the inverse would hold infinities.
bool invertible(const QTransform& t)
{
    if (!std::isfinite(t.m11()) || !std::isfinite(t.m12()) || !std::isfinite(t.m21()) || !std::isfinite(t.m22())
        || !std::isfinite(t.dx()) || !std::isfinite(t.dy()))
        return false;
    const double det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::isfinite(det) && det != 0 && std::isfinite(1 / det);
}

void appendMatrix(QByteArray& out, const QTransform& m)
{
    // The linear part gets six decimals because coordinates multiply its rounding error: half a
    // millionth moves a point 1000 units out by 0.0005. The offset is added once, so four decimals
    // do.
    for (double v : {m.m11(), m.m12(), m.m21(), m.m22()}) {
        appendPdfNumber(out, v, 6);
        out += ' ';
    }
    appendPdfNumber(out, m.dx());
    out += ' ';
    appendPdfNumber(out, m.dy());
}

QByteArray rectArray(const QRectF& r)
{
    // PDF takes two corners here, not a corner and a size: a rectangle at (10, 20) of 30 by 40
    // gives [10 20 40 60].
    return '[' + pdfNumber(r.left()) + ' ' + pdfNumber(r.top()) + ' ' + pdfNumber(r.right()) + ' '
           + pdfNumber(r.bottom()) + ']';
}

QByteArray ref(int object) { return QByteArray::number(object) + " 0 R"; }

QByteArray blendName(BlendMode mode)
{
    switch (mode) {
    case BlendMode::normal: return "/Normal";
    case BlendMode::multiply: return "/Multiply";
    case BlendMode::screen: return "/Screen";
    case BlendMode::overlay: return "/Overlay";
    case BlendMode::darken: return "/Darken";
    case BlendMode::lighten: return "/Lighten";
    case BlendMode::colorDodge: return "/ColorDodge";
    case BlendMode::colorBurn: return "/ColorBurn";
    case BlendMode::hardLight: return "/HardLight";
    case BlendMode::softLight: return "/SoftLight";
    case BlendMode::difference: return "/Difference";
    case BlendMode::exclusion: return "/Exclusion";
    case BlendMode::hue: return "/Hue";
    case BlendMode::saturation: return "/Saturation";
    case BlendMode::color: return "/Color";
    case BlendMode::luminosity: return "/Luminosity";
    }
    return "/Normal";
}

// An 8-bit component as k/255 to four decimals: the form finishing reads colours back in.
void appendComponent(QByteArray& out, int k) { appendPdfNumber(out, k / 255.0, 4); }

QByteArray components(const QList<int>& values)
{
    QByteArray out;
    for (int v : values) {
        if (!out.isEmpty())
            out += ' ';
        appendComponent(out, v);
    }
    return out;
}

// A function of t over [0, 1] through the stops (positions ascending from 0 to 1), each
// stop given by its components.
QByteArray stopFunction(const QList<double>& positions, const QList<QList<int>>& values)
{
    const auto segment = [&](qsizetype i) {
        return "<< /FunctionType 2 /Domain [0 1] /C0 [" + components(values[i]) + "] /C1 [" + components(values[i + 1])
               + "] /N 1 >>";
    };
    if (positions.size() == 2)
        return segment(0);
    QByteArray functions, bounds, encode;
    // One linear piece joins each pair of neighbouring stops, and the inner positions are the
    // bounds between pieces. Stops at 0, 0.25 and 1 give two functions, bounds [0.25] and encode
    // [0 1 0 1], which stretches each piece over its own full range. At least two stops are
    // required; shade makes sure of that.
    for (qsizetype i = 0; i + 1 < positions.size(); ++i) {
        functions += segment(i);
        encode += i ? " 0 1" : "0 1";
        if (i > 0) {
            if (i > 1)
                bounds += ' ';
            bounds += pdfNumber(positions[i], 6);
        }
    }
    return "<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds + "] /Encode [" + encode
           + "] >>";
}

QByteArray propertyValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? "true" : "false";
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return pdfNumber(value.toDouble(), 6);
    // The variant's type chooses the form: a byte array becomes a name, while a string becomes a
    // text string. Types not listed go through their string conversion.
    case QMetaType::QByteArray: return pdfName(value.toByteArray());
    default: return pdfTextString(value.toString());
    }
}

// A path as PDF writes it, the piece of a subpath that returns to its start marked as
// closing it (Qt adds no pieces of no length).
struct PathPiece {
    enum Kind { move, line, curve } kind;
    QPointF c1, c2, to;
    bool closes = false;
};

std::vector<PathPiece> piecesOf(const QPainterPath& path)
{
    std::vector<PathPiece> out;
    out.reserve(size_t(path.elementCount()));
    size_t subpath = 0; // where the current subpath begins in `out`
    // Marks the last piece when it lands exactly on the subpath's start. The size test keeps a
    // lone move from closing itself. For move A, line B, line C, line A, the last line is marked,
    // and writePath can write it as a close.
    const auto end = [&] {
        if (out.size() - subpath > 1 && out.back().to == out[subpath].to)
            out.back().closes = true;
    };
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            end();
            subpath = out.size();
            out.push_back({PathPiece::move, {}, {}, QPointF(e.x, e.y)});
            break;
        case QPainterPath::LineToElement: out.push_back({PathPiece::line, {}, {}, QPointF(e.x, e.y)}); break;
        case QPainterPath::CurveToElement: {
            // A curve takes up three elements: its first control point here and two data elements
            // after it. If they are not all there, the piece is dropped and the walk ends.
            if (i + 2 >= n) {
                i = n;
                break;
            }
            const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
            out.push_back({PathPiece::curve, QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(to.x, to.y)});
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break;
        }
    }
    end();
    return out;
}

// The rectangle that pieces[i] (a move) begins, as `re` would write it (its size signed
// in the direction it runs), when the subpath is exactly one.
std::optional<QRectF> rectangleAt(const std::vector<PathPiece>& pieces, size_t i)
{
    // The move needs four pieces after it, and then either the end or another move; a fifth line
    // would make it a different shape.
    if (i + 4 >= pieces.size() || (i + 5 < pieces.size() && pieces[i + 5].kind != PathPiece::move))
        return std::nullopt;
    const QPointF e = pieces[i].to;
    for (size_t k = 1; k <= 4; ++k)
        if (pieces[i + k].kind != PathPiece::line)
            return std::nullopt;
    const QPointF a = pieces[i + 1].to, b = pieces[i + 2].to, c = pieces[i + 3].to, d = pieces[i + 4].to;
    // The sides must run across, down or up, back and home, compared exactly. From (10, 10)
    // through (40, 10), (40, 30) and (10, 30) back to the start gives 30 by 20. Started at (40,
    // 10) and running left, the width is -30, which keeps the winding direction that the nonzero
    // rule depends on. A rectangle that starts along its vertical side is not recognised and is
    // written as lines.
    if (a.y() != e.y() || b.x() != a.x() || c.y() != b.y() || c.x() != e.x() || d != e)
        return std::nullopt;
    return QRectF(e.x(), e.y(), a.x() - e.x(), b.y() - a.y());
}

// The rectangle a path is, when it is one and nothing else.
std::optional<QRectF> rectangleOf(const QPainterPath& path)
{
    // Long outlines are turned away before their pieces are built. The result is normalized
    // because covers compares left with left and right with right, which needs sizes that are not
    // negative.
    if (path.elementCount() < 5 || path.elementCount() > 32)
        return std::nullopt;
    const std::vector<PathPiece> pieces = piecesOf(path);
    if (pieces.size() != 5)
        return std::nullopt;
    const std::optional<QRectF> r = rectangleAt(pieces, 0);
    return r ? std::optional<QRectF>(r->normalized()) : std::nullopt;
}

// Whether `inner` lies inside `outer`, allowing for the rounding of the numbers written.
bool covers(const QRectF& outer, const QRectF& inner)
{
    constexpr double slack = 1e-6;
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
           && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

} // namespace

PdfDrawing::PdfDrawing(PdfDocument& document, const QSizeF& size) : m_document(document), m_size(size)
{
    // The first state's clip is the page itself, in the page's y-down coordinates. Its alpha is
    // known to be 1, as PDF starts that way, so opaque drawing writes no alpha operator until
    // something changes it.
    State first;
    first.clip = QRectF(QPointF(0, 0), size);
    first.known.alpha = QByteArrayLiteral("1");
    m_states.push_back(first);
    Scope page;
    page.bbox = first.clip;
    // PDF's page space has y up; ours has it down.
    QByteArray flip = "1 0 0 -1 0 " + pdfNumber(size.height()) + " cm\n";
    // On a page 800 high, y = 100 becomes 700. The flip is also put on the open list, so maskLayer
    // can write it again when it restarts the content. The place just after it is remembered for
    // selectSpaceAtStart.
    page.content = flip;
    page.spaceAt = flip.size();
    page.open.push_back({Open::op, flip});
    m_scopes.push_back(std::move(page));
}

PdfDrawing::~PdfDrawing() { finish(); }

// Qt applies the left factor first: the user transform, then the page flip.
QTransform PdfDrawing::pdfTransform() const { return state().user * QTransform(1, 0, 0, -1, 0, m_size.height()); }

void PdfDrawing::use(const QByteArray& category, const QByteArray& name, int object)
{
    // Names carry their object's number, so using the same object again just stores the same
    // entry, and two objects of a category do not collide.
    scope().resources[category][name] = object;
}

void PdfDrawing::save()
{
    // Written before the q, the clips belong to the outer state and outlast the matching Q. The
    // copy made next then has no pending clips of its own.
    writeClips();
    State s = state();
    // A copy of a layer's base state is not the base itself. If it kept the mark, restore would
    // refuse to remove it and endLayer would stop one state too early.
    s.layerBase = false;
    m_states.push_back(s);
    scope().content += "q\n";
    scope().open.push_back({Open::save, {}});
}

void PdfDrawing::restore()
{
    // A restore without its save is ignored. The layer mark also keeps it from reaching into
    // states whose operators are in the scope below.
    if (m_states.size() == 1 || state().layerBase)
        return;
    m_states.pop_back();
    Scope& sc = scope();
    // Transforms and clips need no closing operator, since the Q undoes them, so their entries are
    // just dropped. Marked content begun since the save is closed first, because it has to nest
    // inside the q and Q. Clips still pending in the removed state go with it, unwritten.
    while (!sc.open.empty()) {
        const Open last = std::move(sc.open.back());
        sc.open.pop_back();
        if (last.kind == Open::span) {
            sc.content += "EMC\n";
        } else if (last.kind == Open::save) {
            sc.content += "Q\n";
            break;
        }
    }
}

QTransform PdfDrawing::transform() const { return state().user; }

void PdfDrawing::setTransform(const QTransform& t)
{
    State& s = state();
    if (s.dead || !invertible(t)) {
        // PDF can only concatenate: past a transform without an inverse there is no way
        // back, and it would draw nothing visible anyway.
        s.user = t;
        s.dead = true;
        return;
    }
    // The operator multiplies onto the transform in force, so what is written is the step from the
    // old one to the new one. Going from a shift of 10 to a shift of 25 writes a shift of 15. A
    // dead state stays dead until an earlier state is restored, even if a usable transform
    // follows.
    const QTransform m = t * s.user.inverted();
    if (m.isIdentity()) {
        s.user = t;
        return;
    }
    // Pending clips are in the space that ends here.
    writeClips();
    s.user = t;
    QByteArray op;
    appendMatrix(op, m);
    op += " cm\n";
    scope().content += op;
    scope().open.push_back({Open::op, op});
}

void PdfDrawing::writePath(const QPainterPath& path)
{
    QByteArray& out = scope().content;
    const auto point = [&](QPointF p) {
        appendPdfNumber(out, p.x(), 3);
        out += ' ';
        appendPdfNumber(out, p.y(), 3);
    };
    const std::vector<PathPiece> pieces = piecesOf(path);
    const size_t n = pieces.size();
    for (size_t i = 0; i < n; ++i) {
        const PathPiece& piece = pieces[i];
        switch (piece.kind) {
        case PathPiece::move:
            // A rectangle as Qt adds it (four sides from a corner, the first across, ending
            // where it began) is `re`, which runs the same way.
            if (const std::optional<QRectF> r = rectangleAt(pieces, i)) {
                point(piece.to);
                out += ' ';
                appendPdfNumber(out, r->width(), 3);
                out += ' ';
                appendPdfNumber(out, r->height(), 3);
                out += " re\n";
                i += 4;
                break;
            }
            point(piece.to);
            out += " m\n";
            break;
        case PathPiece::line:
            // The close operator draws this last line itself and joins the corner. Writing the
            // line out would leave two stroke ends with caps there. A closing curve still needs
            // its own operator, so the close comes after it.
            if (piece.closes) {
                out += "h\n";
                break;
            }
            point(piece.to);
            out += " l\n";
            break;
        case PathPiece::curve:
            point(piece.c1);
            out += ' ';
            point(piece.c2);
            out += ' ';
            point(piece.to);
            out += piece.closes ? " c\nh\n" : " c\n";
            break;
        }
    }
}

void PdfDrawing::setAlpha(int alpha)
{
    // The comparison uses the text that would be written. Alpha 128 becomes 0.502 and sets both
    // the fill and the stroke alpha, so one known value covers both.
    QByteArray value = pdfNumber(alpha / 255.0, 4);
    Known& known = state().known;
    if (known.alpha == value)
        return;
    const int object = m_document.sharedObject("<< /Type /ExtGState /ca " + value + " /CA " + value + " >>");
    const QByteArray name = "/GS" + QByteArray::number(object);
    use("ExtGState", name, object);
    scope().content += name + " gs\n";
    known.alpha = std::move(value);
}

void PdfDrawing::setColour(const QColor& colour, bool stroking)
{
    if (colour.spec() == QColor::Cmyk) {
        QByteArray op = components({colour.cyan(), colour.magenta(), colour.yellow(), colour.black()});
        op += stroking ? " K" : " k";
        setColourOp(kDeviceCmyk, std::move(op), stroking);
    } else {
        // Colours outside CMYK are converted to RGB and written in the shared sRGB space. CMYK
        // values go out as they are, with operators that select their device space themselves.
        const QColor rgb = colour.toRgb();
        use("ColorSpace", kColourSpace, m_document.srgbColourSpace());
        setColourOp(kColourSpace, components({rgb.red(), rgb.green(), rgb.blue()}) + (stroking ? " SC" : " sc"),
                    stroking);
    }
    // A spot ink painted earlier may have left overprint on, and plain colours must not inherit
    // it.
    setOverprint(false);
    setAlpha(colour.alpha());
}

void PdfDrawing::selectSpaceAtStart()
{
    Scope& sc = scope();
    // The selection goes ahead of the drawing already in this scope and outside its saves, so no
    // later Q can undo it. It is made on first need, which leaves scopes without such colours free
    // of the resource.
    sc.content.insert(sc.spaceAt, kColourSpace + " cs " + kColourSpace + " CS\n");
    sc.spaceSelected = true;
    // Selecting the space sets black, so states of this scope that had no space now know both, and
    // a first black fill writes nothing. States that had chosen a space keep their record, because
    // their operators come after the inserted text. The walk ends at the layer's base, since lower
    // states describe another scope's content.
    for (auto it = m_states.rbegin(); it != m_states.rend(); ++it) {
        Known& known = it->known;
        if (!known.fillSpace) {
            known.fillSpace = kColourSpace;
            known.fill = QByteArrayLiteral("0 0 0 sc");
        }
        if (!known.strokeSpace) {
            known.strokeSpace = kColourSpace;
            known.stroke = QByteArrayLiteral("0 0 0 SC");
        }
        if (it->layerBase)
            break;
    }
}

void PdfDrawing::setColourOp(const QByteArray& space, QByteArray colour, bool stroking)
{
    // This has to come before the known values are compared, because it may fill them in.
    if (space == kColourSpace && !scope().spaceSelected)
        selectSpaceAtStart();
    Known& known = state().known;
    std::optional<QByteArray>& knownSpace = stroking ? known.strokeSpace : known.fillSpace;
    std::optional<QByteArray>& knownColour = stroking ? known.stroke : known.fill;
    // Both must match. The same numbers in another space are another colour, and returning to an
    // earlier space needs its colour again.
    if (knownSpace == space && knownColour == colour)
        return;
    QByteArray& out = scope().content;
    if (knownSpace != space) {
        // Selecting a space sets its initial colour, so the colour follows every time.
        if (space != kDeviceCmyk)
            out += space + (stroking ? " CS " : " cs ");
        knownSpace = space;
    }
    out += colour + '\n';
    knownColour = std::move(colour);
}

void PdfDrawing::setPaint(const Paint& paint, bool stroking)
{
    if (!paint.ink || paint.ink->name.isEmpty()) {
        setColour(paint.shown(), stroking);
        return;
    }
    // [/Separation /Name alternate f]: f takes the tint to the alternate's values, from none
    // of them (or white) at 0 to all of them at 1.
    const SpotInk& ink = *paint.ink;
    QByteArray alternate, none, full;
    if (ink.alternate.spec() == QColor::Cmyk) {
        alternate = QByteArrayLiteral("/DeviceCMYK");
        none = QByteArrayLiteral("0 0 0 0");
        // The ink values as the output profile gave them, finer than the 8 bits of a colour.
        for (const float v :
             {ink.alternate.cyanF(), ink.alternate.magentaF(), ink.alternate.yellowF(), ink.alternate.blackF()}) {
            if (!full.isEmpty())
                full += ' ';
            appendPdfNumber(full, v, 4);
        }
    } else {
        const QColor rgb = ink.alternate.toRgb();
        alternate = ref(m_document.srgbColourSpace());
        none = QByteArrayLiteral("1 1 1");
        full = components({rgb.red(), rgb.green(), rgb.blue()});
    }
    // The function is linear: with an alternate of "0 1 0 0" at full strength, a tint of 0.4 shows
    // as 0 0.4 0 0. Function and space are shared objects, so the same ink on many pages is
    // written once; the tint is not part of them.
    const int tint =
        m_document.sharedObject("<< /FunctionType 2 /Domain [0 1] /C0 [" + none + "] /C1 [" + full + "] /N 1 >>");
    const int space =
        m_document.sharedObject("[/Separation " + pdfName(ink.name.toUtf8()) + ' ' + alternate + ' ' + ref(tint) + ']');
    const QByteArray name = "/CS" + QByteArray::number(space);
    use("ColorSpace", name, space);
    QByteArray op;
    // A tint that is not finite counts as full strength; others are held within 0 and 1.
    appendPdfNumber(op, std::isfinite(ink.tint) ? std::clamp(ink.tint, 0.0, 1.0) : 1.0, 4);
    op += stroking ? " SCN" : " scn";
    setColourOp(name, std::move(op), stroking);
    setOverprint(ink.overprint);
    setAlpha(ink.alternate.alpha());
}

// Registers the state and returns its name; the caller writes the operator. The scope is passed in
// because endLayer has already taken the layer off the stack when its group is written.
QByteArray PdfDrawing::overprintState(Scope& sc, bool on)
{
    const int object = m_document.sharedObject(on ? QByteArrayLiteral("<< /Type /ExtGState /OP true /op true /OPM 1 >>")
                                                  : QByteArrayLiteral("<< /Type /ExtGState /OP false /op false >>"));
    const QByteArray name = "/GS" + QByteArray::number(object);
    sc.resources["ExtGState"][name] = object;
    return name;
}

void PdfDrawing::setOverprint(bool on)
{
    Known& known = state().known;
    if (known.overprint == on)
        return;
    scope().content += overprintState(scope(), on) + " gs\n";
    known.overprint = on;
    // The mark stays for the rest of the scope, even after overprint is switched off, because
    // writeGroup and endLayer must treat the whole group accordingly.
    if (on)
        scope().overprints = true;
}

void PdfDrawing::setLine(const StrokePen& style)
{
    Known& known = state().known;
    QByteArray& out = scope().content;
    // Each slot keeps the whole operator as text, so a run of strokes with the same pen writes
    // these settings once per state.
    const auto set = [&](std::optional<QByteArray>& slot, QByteArray value) {
        if (slot != value) {
            out += value + '\n';
            slot = std::move(value);
        }
    };
    set(known.width, pdfNumber(style.width, 4) + " w");
    const int cap = style.cap == Qt::RoundCap ? 1 : style.cap == Qt::SquareCap ? 2 : 0;
    set(known.cap, QByteArray::number(cap) + " J");
    const int join = style.join == Qt::RoundJoin ? 1 : style.join == Qt::BevelJoin ? 2 : 0;
    set(known.join, QByteArray::number(join) + " j");
    set(known.miter, pdfNumber(std::isfinite(style.miterLimit) ? std::max(style.miterLimit, 1.0) : 10.0, 4) + " M");
    // As the raster backend reads them (drawnDashes, which the caller applied).
    QByteArray dash = "[] 0 d";
    if (!style.dashes.isEmpty()) {
        double period = 0;
        QByteArray pattern;
        for (double d : style.dashes) {
            if (!pattern.isEmpty())
                pattern += ' ';
            pattern += pdfNumber(d, 4);
            period += d;
        }
        // PDF wants a phase that is not negative. With dashes of 6 and 3 the period is 9, so an
        // offset of -2 leaves -2 and becomes 7, the same place in the pattern. An offset of 20
        // becomes 2.
        double phase = std::isfinite(style.dashOffset) ? std::fmod(style.dashOffset, period) : 0.0;
        if (phase < 0)
            phase += period;
        dash = '[' + pattern + "] " + pdfNumber(phase, 4) + " d";
    }
    set(known.dash, dash);
}

void PdfDrawing::clip(const QPainterPath& path, FillRule rule)
{
    State& s = state();
    if (s.dead)
        return;
    const QRectF bounds = path.controlPointRect();
    if (path.isEmpty() || !finiteRect(bounds)) {
        s.dead = true; // an empty clip lets nothing through
        return;
    }
    const QRectF before = s.clip;
    // This is a bounding box in page coordinates, not the exact clip. It can be larger than what
    // shows, but an empty one proves that nothing can show, and the state is then dead until it is
    // restored.
    s.clip &= s.user.mapRect(bounds);
    if (s.clip.isEmpty()) {
        s.dead = true;
        return;
    }
    const std::optional<QRectF> rectangle = rectangleOf(path);
    // An upright rectangle around all that the clip lets through already changes nothing.
    if (rectangle && s.user.type() <= QTransform::TxScale && covers(s.user.mapRect(*rectangle), before))
        return;
    // The path stays in the user space of this moment, which is why setTransform writes pending
    // clips before it changes that space.
    s.pending.push_back({path, rule, rectangle});
}

void PdfDrawing::writeClips(const std::optional<QRectF>& inside)
{
    State& s = state();
    if (s.pending.empty())
        return;
    Scope& sc = scope();
    std::vector<PendingClip> kept;
    for (PendingClip& c : s.pending) {
        // A rectangle around everything about to be drawn cannot change it, so it goes on waiting.
        // With a clip from 0 to 100, a box from 10 to 50 leaves it unwritten, and a later box from
        // 50 to 150 brings it out. Clips intersect, so writing a later one first gives the same
        // region.
        if (inside && c.rectangle && covers(*c.rectangle, *inside)) {
            kept.push_back(std::move(c));
            continue;
        }
        const qsizetype from = sc.content.size();
        writePath(c.path);
        sc.content += c.rule == FillRule::nonZero ? "W n\n" : "W* n\n";
        // The exact bytes are kept so that maskLayer can repeat the clip when it starts the
        // content anew.
        sc.open.push_back({Open::op, sc.content.mid(from)});
    }
    s.pending = std::move(kept);
}

void PdfDrawing::fill(const QPainterPath& path, FillRule rule, const Paint& paint)
{
    if (state().dead || path.isEmpty() || !finiteRect(path.controlPointRect()))
        return;
    // A gradient goes on regardless of this test, as its transparency lies in its stops.
    if (!paint.gradient && paint.shown().alpha() == 0)
        return;
    // A box filled under the clip of a shape inside it paints the shape: the shape is
    // filled instead, and the clip stays unwritten until something else needs it.
    std::vector<PendingClip>& pending = state().pending;
    QPainterPath target = path;
    if (!pending.empty()) {
        const std::optional<QRectF> box = rectangleOf(path);
        // Take a box from 0 to 100 filled under a pending circle inside it: the circle is filled
        // directly, with its own rule. It must leave the list before the other clips are written,
        // or it would be written too. It goes back afterwards because it still limits later
        // drawing.
        if (box && covers(*box, pending.back().path.controlPointRect())) {
            PendingClip shape = std::move(pending.back());
            pending.pop_back();
            writeClips(shape.path.controlPointRect());
            target = shape.path;
            rule = shape.rule;
            state().pending.push_back(std::move(shape));
        } else {
            writeClips(path.controlPointRect());
        }
    }
    if (paint.gradient) {
        fillShaded(target, rule, *paint.gradient);
        return;
    }
    setPaint(paint, false);
    writePath(target);
    scope().content += rule == FillRule::nonZero ? "f\n" : "f*\n";
    // endLayer drops a layer whose scope has not been marked as painted.
    scope().painted = true;
}

void PdfDrawing::stroke(const QPainterPath& path, const StrokePen& style, const Paint& paint)
{
    // The negated comparison also turns away a width that is not a number.
    if (state().dead || path.isEmpty() || !(style.width > 0) || !std::isfinite(style.width)
        || !finiteRect(path.controlPointRect()))
        return;
    // How far a stroke reaches past its path: half the width, more at miters and square caps.
    const double miter = std::isfinite(style.miterLimit) ? std::max(style.miterLimit, 1.0) : 10.0;
    // A width of 4 with miter limit 10 reaches 20 units; with round joins it reaches 3. The factor
    // 1.5 leaves room for the corner of a square cap, about 1.41 half widths away. Too small a
    // reach would leave a clip unwritten that does cut the stroke.
    const double reach =
        style.width / 2 * (style.join == Qt::MiterJoin || style.join == Qt::SvgMiterJoin ? std::max(miter, 1.5) : 1.5);
    writeClips(path.controlPointRect().adjusted(-reach, -reach, reach, reach));
    if (paint.gradient) {
        // A shading paints an area: the stroke's outline is that area.
        QPainterPathStroker stroker;
        stroker.setWidth(style.width);
        stroker.setCapStyle(style.cap);
        stroker.setJoinStyle(style.join);
        stroker.setMiterLimit(std::isfinite(style.miterLimit) ? std::max(style.miterLimit, 1.0) : 10.0);
        // Qt's stroker measures dashes in pen widths, whereas the PDF operator further down takes
        // lengths, so the two branches prepare the pattern differently.
        const StrokeGeometry::WidthDashes dashes =
            StrokeGeometry::widthDashes(style.dashes, style.dashOffset, style.width, path.length());
        if (!dashes.pattern.isEmpty()) {
            stroker.setDashPattern(dashes.pattern);
            stroker.setDashOffset(dashes.offset);
        }
        // The outline of a stroke can overlap itself, and the even-odd rule would leave holes
        // there.
        fillShaded(stroker.createStroke(path), FillRule::nonZero, *paint.gradient);
        return;
    }
    if (paint.shown().alpha() == 0)
        return;
    setPaint(paint, true);
    StrokePen drawn = style;
    drawn.dashes = StrokeGeometry::drawnDashes(style.dashes, style.width, path.length());
    setLine(drawn);
    writePath(path);
    scope().content += "S\n";
    scope().painted = true;
}

void PdfDrawing::fillShaded(const QPainterPath& path, FillRule rule, const Gradient& g)
{
    if (path.isEmpty())
        return;
    // The shading fills whatever is clipped, so the path is handed over as a clip. For a gradient
    // without a direction, the second callback fills the same path with one colour.
    shade(
        g, path.controlPointRect(),
        [&] {
            writePath(path);
            scope().content += rule == FillRule::nonZero ? "W n\n" : "W* n\n";
        },
        [&](const QColor& c) { fill(path, rule, Paint::solid(c)); });
}

void PdfDrawing::shade(const Gradient& g, const QRectF& area, const std::function<void()>& clip,
                       const std::function<void(const QColor&)>& solid)
{
    QList<PaintStop> stops;
    for (const PaintStop& s : g.stops)
        if (std::isfinite(s.position))
            stops.append({std::clamp(s.position, 0.0, 1.0), s.color.toRgb()});
    // The sort is stable, so two stops at one position keep their order and make a hard edge in
    // the intended direction.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    if (stops.isEmpty())
        return;
    const bool radial = g.type == Gradient::Type::radial;
    const QPointF axis = g.end - g.start;
    // Written as negated comparisons, these tests also catch a radius or an axis length that is
    // not a number.
    const bool degenerate = radial ? !(g.radius > 0) || !std::isfinite(g.radius)
                                   : !(std::hypot(axis.x(), axis.y()) > 0) || !std::isfinite(axis.x() + axis.y());
    if (degenerate || !std::isfinite(g.start.x()) || !std::isfinite(g.start.y())) {
        // No direction to shade along: the colour beyond the end, where it extends.
        if (g.extendEnd)
            solid(stops.back().color);
        return;
    }
    // The function runs over the whole gradient: before the first stop and after the
    // last the end stops' colours hold; /Extend decides what lies beyond.
    QList<double> positions;
    QList<QList<int>> colours, alphas;
    const auto add = [&](double position, const QColor& c) {
        positions.append(position);
        colours.append(QList<int>{c.red(), c.green(), c.blue()});
        alphas.append(QList<int>{c.alpha()});
    };
    // Stops at 0.2 and 0.7 become positions 0, 0.2, 0.7 and 1. A single stop at 0 is repeated at
    // 1. There are thus two positions or more, as stopFunction requires.
    if (stops.front().position > 0)
        add(0, stops.front().color);
    for (const PaintStop& s : stops)
        add(s.position, s.color);
    if (stops.back().position < 1 || positions.size() == 1)
        add(1, stops.back().color);
    const bool allClear = std::all_of(alphas.begin(), alphas.end(), [](const QList<int>& a) { return a[0] == 0; });
    const bool translucent = std::any_of(alphas.begin(), alphas.end(), [](const QList<int>& a) { return a[0] != 255; });
    if (allClear)
        return;
    QByteArray coords;
    if (radial) {
        const QByteArray c = pdfNumber(g.start.x()) + ' ' + pdfNumber(g.start.y()) + ' ';
        // A radial shading runs between two circles; here they share a centre, the inner one with
        // radius 0.
        coords = c + "0 " + c + pdfNumber(g.radius);
    } else {
        coords = pdfNumber(g.start.x()) + ' ' + pdfNumber(g.start.y()) + ' ' + pdfNumber(g.end.x()) + ' '
                 + pdfNumber(g.end.y());
    }
    // The colour shading and the grey one for alpha share this text, so their stops and geometry
    // coincide exactly.
    const QByteArray common = QByteArray(radial ? "<< /ShadingType 3" : "<< /ShadingType 2") + " /Coords [" + coords
                              + "] /Extend [" + (g.extendStart ? "true " : "false ") + (g.extendEnd ? "true" : "false")
                              + "] /Function ";
    const int shading = m_document.sharedObject(common + stopFunction(positions, colours) + " /ColorSpace "
                                                + ref(m_document.srgbColourSpace()) + " >>");
    const QByteArray shadingName = "/Sh" + QByteArray::number(shading);
    use("Shading", shadingName, shading);
    // Set before the q, so these values stay in force after the Q and the known state remains
    // true. The clip callbacks write nothing that the known state records.
    setOverprint(false);
    setAlpha(255);
    Scope& sc = scope();
    sc.content += "q\n";
    clip();
    if (translucent) {
        // The stops' alpha as the same shading in grey, read as a luminosity mask.
        const int grey =
            m_document.sharedObject(common + stopFunction(positions, alphas) + " /ColorSpace /DeviceGray >>");
        const QByteArray greyName = "/Sh" + QByteArray::number(grey);
        // A luminosity mask is black outside its form's box, which hides what lies there. The box
        // therefore has to contain the whole clipped area, and it gets one unit to spare.
        const QRectF box = area.adjusted(-1, -1, 1, 1);
        const int mask =
            m_document.addStream(" /Type /XObject /Subtype /Form /BBox " + rectArray(box)
                                     + " /Group << /S /Transparency /CS /DeviceGray >> /Resources << /Shading << "
                                     + greyName + ' ' + ref(grey) + " >> >>",
                                 greyName + " sh\n");
        const int gs =
            m_document.addObject("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " + ref(mask) + " >> >>");
        const QByteArray gsName = "/GS" + QByteArray::number(gs);
        use("ExtGState", gsName, gs);
        // The mask is set in the coordinate system of this point, the one the shading is painted
        // in, so the same coordinates serve both. The Q at the end removes the mask together with
        // the clip.
        sc.content += gsName + " gs\n";
    }
    sc.content += shadingName + " sh\nQ\n";
    sc.painted = true;
}

int PdfDrawing::imageObject(const QImage& image, bool smooth)
{
    // Smoothing is written into the image object, so a picture drawn both ways needs two. Flipping
    // the top bit gives each its own key.
    const quint64 key = quint64(image.cacheKey()) ^ (smooth ? (quint64(1) << 63) : 0);
    if (const int known = m_document.image(key))
        return known;
    // This format has a fixed byte order and is not premultiplied, so colour and alpha can be
    // split byte by byte below.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width(), h = rgba.height();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The dimensions go into the digest because the pixels alone do not tell a 2 by 8 picture from
    // a 4 by 4 one.
    const int shape[] = {w, h, smooth ? 1 : 0};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(shape), sizeof shape));
    for (int y = 0; y < h; ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(rgba.constScanLine(y)), qsizetype(w) * 4));
    const QByteArray digest = hash.result();
    if (const int known = m_document.imageWithPixels(digest)) {
        m_document.rememberImage(key, known);
        return known;
    }
    QByteArray colour(qsizetype(w) * h * 3, Qt::Uninitialized);
    QByteArray alpha(qsizetype(w) * h, Qt::Uninitialized);
    bool opaque = true;
    char* c = colour.data();
    char* a = alpha.data();
    for (int y = 0; y < h; ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < w; ++x, row += 4) {
            *c++ = char(row[0]);
            *c++ = char(row[1]);
            *c++ = char(row[2]);
            *a++ = char(row[3]);
            opaque &= row[3] == 255;
        }
    }
    const QByteArray size = " /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h);
    const QByteArray interpolate = smooth ? " /Interpolate true" : "";
    QByteArray entries = " /Type /XObject /Subtype /Image" + size + " /ColorSpace " + ref(m_document.srgbColourSpace())
                         + " /BitsPerComponent 8" + interpolate;
    // Opaque pictures do without a mask. Otherwise the alpha plane becomes a grey image of the
    // same size, written first so that the picture can refer to its number.
    if (!opaque) {
        const int mask = m_document.addStream(" /Type /XObject /Subtype /Image" + size
                                                  + " /ColorSpace /DeviceGray /BitsPerComponent 8" + interpolate,
                                              alpha);
        entries += " /SMask " + ref(mask);
    }
    const int object = m_document.addStream(entries, colour);
    m_document.rememberImage(key, object);
    m_document.rememberImagePixels(digest, object);
    return object;
}

void PdfDrawing::drawImage(const QImage& image, const QRectF& target, bool smooth)
{
    if (state().dead || image.isNull() || target.isEmpty() || !finiteRect(target))
        return;
    writeClips(target.normalized());
    const int object = imageObject(image, smooth);
    const QByteArray name = "/Im" + QByteArray::number(object);
    use("XObject", name, object);
    setOverprint(false);
    setAlpha(255);
    // The image fills the unit square with its first row at the top: y up there.
    QByteArray& out = scope().content;
    out += "q\n";
    // A target at (10, 20) of 30 by 40 gives the matrix 30 0 0 -40 10 60. The top left of the unit
    // square, (0, 1), lands on (10, 20) and its bottom left on (10, 60), so the picture stands
    // upright in the y-down space.
    appendMatrix(out, QTransform(target.width(), 0, 0, -target.height(), target.x(), target.y() + target.height()));
    out += " cm\n" + name + " Do\nQ\n";
    scope().painted = true;
}

// The interface font, which carries the text of faces that cannot be embedded.
const FontFace& PdfDrawing::interfaceFace()
{
    // The file is read once for the whole process. If it cannot be opened, the data stays empty.
    static const FontFace face = [] {
        FontFace f;
        f.path = Resource::path(QStringLiteral("assets/dm-sans.ttf"));
        QFile file(f.path);
        if (file.open(QIODevice::ReadOnly))
            f.data = file.readAll();
        return f;
    }();
    return face;
}

// The glyphs of the run that can be drawn: none when the state draws nothing or a position
// is not finite.
qsizetype PdfDrawing::drawableGlyphs(const GlyphRun& run) const
{
    const qsizetype n = std::min(run.glyphs.size(), run.positions.size());
    if (state().dead)
        return 0;
    for (qsizetype i = 0; i < n; ++i)
        if (!std::isfinite(run.positions[i].x()) || !std::isfinite(run.positions[i].y()))
            return 0;
    return n;
}

void PdfDrawing::drawGlyphs(const GlyphRun& run, const Paint& paint)
{
    const qsizetype n = drawableGlyphs(run);
    if (n == 0)
        return;
    writeClips();
    // Without a usable size, outlines may still be drawn, but no text is written, since writeText
    // divides by the size.
    const bool sized = run.size > 0 && std::isfinite(run.size);
    PdfFonts& fonts = m_document.part<PdfFonts>();
    // Text that stays text: a solid run of a face that can be embedded as it is.
    const int face = sized ? fonts.font(run.face) : -1;
    if (face >= 0 && run.outlines.isEmpty()) {
        if (paint.gradient) {
            // The glyphs clip (render mode 7) and the shading paints.
            QRectF area;
            // A generous guess that needs no glyph metrics: at size 10 a glyph at (100, 200)
            // claims the area from (90, 185) to (120, 210). It bounds the alpha mask, so an area
            // too small would cut glyphs off.
            for (qsizetype i = 0; i < n; ++i)
                area |= QRectF(run.positions[i] - QPointF(run.size, run.size * 1.5), QSizeF(3, 2.5) * run.size);
            shade(
                *paint.gradient, area, [&] { writeText(face, run, TextMode::clip); },
                [&](const QColor& c) {
                    setColour(c, false);
                    writeText(face, run, TextMode::fill);
                });
            return;
        }
        if (paint.shown().alpha() == 0)
            return;
        setPaint(paint, false);
        writeText(face, run, TextMode::fill);
        return;
    }
    // Anything else is filled as outlines, with its text written invisibly on top so that
    // it can still be found and copied.
    QPainterPath all;
    QList<QRectF> pictures(n);
    for (qsizetype i = 0; i < n; ++i) {
        // A bitmap face draws its glyphs' pictures; its colour is its own.
        if (i >= run.outlines.size() && face < 0) {
            if (const std::optional<QRectF> drawn = drawStrike(run, i)) {
                pictures[i] = *drawn;
                continue;
            }
        }
        const QPainterPath outline = i < run.outlines.size() ? run.outlines[i]
                                                             : glyphOutline(run.face, run.glyphs[i], run.size);
        all.addPath(outline.translated(run.positions[i]));
    }
    fill(all, FillRule::nonZero, paint);
    if (sized)
        writeHiddenText(run, face, pictures);
}

std::optional<QRectF> PdfDrawing::drawStrike(const GlyphRun& run, qsizetype glyph)
{
    const PdfFonts::Bitmap picture = m_document.part<PdfFonts>().bitmap(run.face, run.glyphs[glyph]);
    if (picture.image.isNull())
        return std::nullopt;
    const QRectF& b = picture.box;
    // The box is in units of the font size, relative to the glyph's position. With size 20 at (50,
    // 100), a box at (0, -0.8) of 1 by 1 is drawn at (50, 84), 20 by 20.
    const QRectF target(run.positions[glyph] + b.topLeft() * run.size, b.size() * run.size);
    drawImage(picture.image, target, true);
    return target;
}

void PdfDrawing::drawColourGlyphs(const GlyphRun& run, const QList<QImage>& images, const QList<QRectF>& targets)
{
    const qsizetype n = drawableGlyphs(run);
    if (n == 0)
        return;
    writeClips();
    // A run without a usable size goes to the base class, and no hidden text is written for it.
    if (!(run.size > 0 && std::isfinite(run.size))) {
        Drawing::drawColourGlyphs(run, images, targets);
        return;
    }
    // The face's own strikes are sharper than pictures made for the screen; a glyph without
    // one (a vector colour glyph) keeps the picture it came with.
    QList<QRectF> pictures(n);
    for (qsizetype i = 0; i < n; ++i) {
        if (const std::optional<QRectF> drawn = drawStrike(run, i)) {
            pictures[i] = *drawn;
        } else if (i < images.size() && i < targets.size() && !images[i].isNull()) {
            drawImage(images[i], targets[i], true);
            pictures[i] = targets[i];
        }
    }
    writeHiddenText(run, m_document.part<PdfFonts>().font(run.face), pictures);
}

void PdfDrawing::writeHiddenText(const GlyphRun& run, int face, const QList<QRectF>& pictures)
{
    const qsizetype n = std::min(run.glyphs.size(), run.positions.size());
    // Without a cluster for each glyph, there is no telling which characters belong where, and the
    // pictures stay without text.
    if (run.clusters.size() < n || run.text.isEmpty())
        return;
    if (face >= 0) {
        writeText(face, run, TextMode::invisible);
        return;
    }
    PdfFonts& fonts = m_document.part<PdfFonts>();
    const int standIn = fonts.font(interfaceFace());
    if (standIn < 0)
        return;
    GlyphRun text;
    text.size = run.size;
    text.text = run.text;
    text.textStart = run.textStart;
    text.textLength = run.textLength;
    const qsizetype textEnd = std::min(run.text.size(), run.textStart + run.textLength);
    // Sorted and without repeats, the starts tell where each cluster ends: at the next larger
    // start. With clusters 0, 2 and 3 for "file", the first glyph stands for characters 0 and 1,
    // the "fi".
    QList<int> starts = run.clusters.first(n);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    QSet<int> done;
    QList<double> widths;
    for (qsizetype i = 0; i < n; ++i) {
        const int c = run.clusters[i];
        if (done.contains(c) || c < 0 || c >= textEnd)
            continue;
        done.insert(c);
        const auto next = std::upper_bound(starts.begin(), starts.end(), c);
        const int end = next == starts.end() ? int(textEnd) : std::min(*next, int(textEnd));
        const QList<uint> characters = QStringView(run.text).mid(c, end - c).toUcs4();
        // The characters share the cluster's room up to the next glyph of another cluster,
        // so that readers see no gap inside a word.
        qsizetype after = i + 1;
        while (after < n && run.clusters[after] == c)
            ++after;
        double room = after < n ? run.positions[after].x() - run.positions[i].x() : 0;
        // The last glyph's room is as wide as its picture, so that what follows the run
        // is not set apart from it.
        if (!(room > 0) && after == n && i < pictures.size() && !pictures[i].isEmpty())
            room = pictures[i].right() - run.positions[i].x();
        if (!(room > 0))
            room = fonts.advance(standIn, 0) * run.size * double(characters.size());
        // Two characters in a cluster with 12 units of room get 6 each. The widths list stores
        // this divided by the size, the unit that writeText works in.
        const double each = room / double(std::max<qsizetype>(characters.size(), 1));
        QPointF at = run.positions[i];
        int index = c;
        for (uint ch : characters) {
            text.glyphs.append(fonts.glyphForCharacter(standIn, char32_t(ch)));
            text.positions.append(at);
            text.clusters.append(index);
            widths.append(each / run.size);
            at.rx() += each;
            // Clusters index UTF-16 units, and a character above 0xffff takes two of them.
            index += ch > 0xffff ? 2 : 1;
        }
    }
    // writeText starts at the first position, so it must not receive an empty run.
    if (!text.glyphs.isEmpty())
        writeText(standIn, text, TextMode::invisible, widths);
}

void PdfDrawing::writeText(int font, const GlyphRun& run, TextMode mode, const QList<double>& missingWidths)
{
    const qsizetype n = std::min(run.glyphs.size(), run.positions.size());
    // What each glyph stands for: its cluster's characters, given to the cluster's first
    // glyph. A run drawn right to left (clusters falling) is left to the reader's own
    // ordering, which puts a glyph's characters left to right before it orders text by
    // its direction: a ligature's characters are therefore mapped in reverse there.
    // Where the codes cannot say the text (a code that already stands for other text, a
    // glyph without text of its own), the run carries its text as ActualText.
    PdfFonts& fonts = m_document.part<PdfFonts>();
    const qsizetype textEnd = std::min(run.text.size(), run.textStart + run.textLength);
    const bool withClusters = run.clusters.size() >= n;
    QList<int> starts;
    bool falling = false;
    if (withClusters) {
        starts = run.clusters.first(n);
        // The sorted test alone also accepts equal clusters, such as one character drawn by
        // several glyphs; the comparison of first and last rules that out.
        falling = n > 1 && std::is_sorted(starts.rbegin(), starts.rend()) && starts.front() > starts.back();
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    bool actual = !withClusters;
    QSet<int> given;
    QList<quint16> codes(n);
    for (qsizetype i = 0; i < n; ++i) {
        QString text;
        if (withClusters) {
            const int c = run.clusters[i];
            // In a run that is not falling, a step back such as 0, 2, 1 means that the codes alone
            // would give the text in the wrong order.
            if (i > 0 && !falling && c < run.clusters[i - 1])
                actual = true;
            if (!given.contains(c) && c >= 0 && c < textEnd) {
                given.insert(c);
                const auto next = std::upper_bound(starts.begin(), starts.end(), c);
                const qsizetype end = next == starts.end() ? textEnd : std::min<qsizetype>(*next, textEnd);
                text = run.text.mid(c, end - c);
                if (falling && text.size() > 1) {
                    // The reversal works on whole characters, because reversing UTF-16 units would
                    // tear surrogate pairs apart.
                    QList<uint> points = text.toUcs4();
                    std::reverse(points.begin(), points.end());
                    text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
                }
            }
        }
        // A glyph that is not the first of its cluster passes an empty text. The width is 0 where
        // the list has no entry, as in calls that leave the list out.
        const PdfFonts::Code code = fonts.code(font, run.glyphs[i], text, missingWidths.value(i));
        codes[i] = code.code;
        actual = actual || !code.sameText;
    }
    const QString logical = run.textStart >= 0 && textEnd > run.textStart
                                ? run.text.mid(run.textStart, textEnd - run.textStart)
                                : QString();
    actual = actual && !logical.isEmpty();

    const int object = fonts.object(font);
    const QByteArray name = "/F" + QByteArray::number(object);
    use("Font", name, object);
    QByteArray& out = scope().content;
    if (actual)
        out += "/Span << /ActualText " + pdfTextString(logical) + " >> BDC\n";
    out += "BT\n" + name + ' ';
    appendPdfNumber(out, run.size, 4);
    // The text matrix flips y once more, since glyphs would stand on their heads in the y-down
    // page space. Mode 3 draws nothing and mode 7 adds the glyphs to the clip; filling relies on
    // mode 0 being in force.
    out += mode == TextMode::invisible ? " Tf\n3 Tr\n1 0 0 -1 "
           : mode == TextMode::clip    ? " Tf\n7 Tr\n1 0 0 -1 "
                                       : " Tf\n1 0 0 -1 ";
    appendPdfNumber(out, run.positions[0].x(), 3);
    out += ' ';
    appendPdfNumber(out, run.positions[0].y(), 3);
    out += " Tm\n[<";
    static const char digits[] = "0123456789ABCDEF";
    QPointF line = run.positions[0];
    double pen = line.x(); // where the next glyph goes without adjustment
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF at = run.positions[i];
        if (i > 0 && at.y() != run.positions[i - 1].y()) {
            // A mark or a shifted glyph: a new line start at its position.
            out += ">] TJ\n";
            // The offset is measured from the start of the current line, not from the last glyph,
            // and its y counts upwards because of the flipped text matrix. From a line start at
            // (10, 50) to a glyph at (22, 46) it is "12 4 Td".
            appendPdfNumber(out, at.x() - line.x(), 3);
            out += ' ';
            appendPdfNumber(out, line.y() - at.y(), 3);
            out += " Td\n[<";
            line = at;
            pen = at.x();
        } else if (i > 0) {
            // Adjustments are in thousandths of the font size and are subtracted from the pen. At
            // size 10, a pen at 30 and a glyph due at 31 give -100, which moves it one unit right.
            // Differences under 0.05 are left out to keep the text short.
            const double adjust = (pen - at.x()) * 1000 / run.size;
            if (std::abs(adjust) >= 0.05) {
                out += "> ";
                appendPdfNumber(out, adjust, 2);
                out += " <";
            }
        }
        const quint16 c = codes[i];
        // A code is two bytes, written as four hexadecimal digits: 42 becomes 002A.
        out += digits[c >> 12];
        out += digits[(c >> 8) & 15];
        out += digits[(c >> 4) & 15];
        out += digits[c & 15];
        pen = at.x() + fonts.width(font, codes[i]) * run.size;
    }
    // A clip takes effect at ET; the mode is undone by the Q around it.
    out += mode == TextMode::invisible ? ">] TJ\n0 Tr\nET\n" : ">] TJ\nET\n";
    if (actual)
        out += "EMC\n";
    scope().painted = true;
}

void PdfDrawing::beginLayer(double opacity, BlendMode mode)
{
    // The layer is put down under the clip of this state.
    writeClips();
    State s = state();
    s.layerBase = true;
    // What the surrounding state holds when the form is drawn is not recorded in the form, so
    // colours and line settings are treated as unknown and written again.
    s.known = Known{};
    s.known.alpha = QByteArrayLiteral("1"); // a group starts at alpha 1
    Scope layer;
    // The layer's content begins in the user space of this moment, with no flip or transform of
    // its own. maskLayer needs this base to place paths that come after further transforms.
    layer.base = pdfTransform();
    layer.opacity = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    layer.mode = mode;
    layer.dead = s.dead;
    if (!layer.dead) {
        // The form's box is given in its own space, so the page clip is mapped back through the
        // inverse; a dead state may not have one, hence the test. A dead layer is still pushed, so
        // that beginLayer and endLayer stay paired.
        layer.bbox = s.user.inverted().mapRect(s.clip);
        layer.dead = layer.bbox.isEmpty() || !finiteRect(layer.bbox);
    }
    m_states.push_back(std::move(s));
    m_scopes.push_back(std::move(layer));
}

// Writes the closing operators from the innermost outwards but leaves the list as it is, because
// maskLayer opens the same entries again afterwards.
void PdfDrawing::closeOpen(Scope& sc)
{
    for (auto it = sc.open.rbegin(); it != sc.open.rend(); ++it) {
        if (it->kind == Open::span)
            sc.content += "EMC\n";
        else if (it->kind == Open::save)
            sc.content += "Q\n";
    }
}

QByteArray PdfDrawing::resourceDictionary(const Scope& sc) const
{
    QByteArray out("<<");
    for (const auto& [category, names] : sc.resources) {
        out += " /" + category + " <<";
        for (const auto& [name, object] : names)
            out += ' ' + name + ' ' + ref(object);
        out += " >>";
    }
    out += " >>";
    return out;
}

int PdfDrawing::writeGroup(Scope& sc)
{
    // A group that overprints is put down with overprint on; it begins with overprint off, as
    // a page does, and is not isolated: an empty backdrop would knock out every plate under it.
    if (sc.overprints)
        sc.content.prepend(overprintState(sc, false) + " gs\n");
    return m_document.addStream(" /Type /XObject /Subtype /Form /BBox " + rectArray(sc.bbox)
                                    + " /Group << /S /Transparency" + (sc.overprints ? " /I false" : " /I true")
                                    + " /K false /CS " + ref(m_document.srgbColourSpace()) + " >> /Resources "
                                    + resourceDictionary(sc),
                                sc.content);
}

void PdfDrawing::endLayer()
{
    if (m_scopes.size() == 1)
        return;
    closeOpen(scope());
    // Saves made inside the layer and not restored are dropped here; closeOpen has already written
    // their Q.
    while (!m_states.back().layerBase)
        m_states.pop_back();
    m_states.pop_back();
    Scope layer = std::move(m_scopes.back());
    m_scopes.pop_back();
    // A layer that shows nothing writes no object and leaves no trace in the scope below.
    if (layer.dead || !layer.painted || layer.opacity <= 0)
        return;
    const int form = writeGroup(layer);
    const QByteArray name = "/Fm" + QByteArray::number(form);
    use("XObject", name, form);
    Scope& sc = scope();
    sc.painted = true;
    // The mark travels outwards, so a group around this one is also put down with overprint on.
    sc.overprints = sc.overprints || layer.overprints;
    const QByteArray overprint = layer.overprints ? overprintState(sc, true) + " gs " : QByteArray();
    if (layer.opacity == 1 && layer.mode == BlendMode::normal) {
        // The alpha in force applies to the form as a whole, so one left by an earlier paint would
        // fade the layer.
        setAlpha(255);
        sc.content += overprint.isEmpty() ? name + " Do\n" : "q " + overprint + name + " Do Q\n";
        return;
    }
    const QByteArray alpha = pdfNumber(layer.opacity, 4);
    const int gs = m_document.sharedObject("<< /Type /ExtGState /ca " + alpha + " /CA " + alpha + " /BM "
                                           + blendName(layer.mode) + " >>");
    const QByteArray gsName = "/GS" + QByteArray::number(gs);
    use("ExtGState", gsName, gs);
    // The layer's opacity and blend mode are set between q and Q, so the known values of the scope
    // below stay true without being touched.
    sc.content += "q " + overprint + gsName + " gs " + name + " Do Q\n";
}

void PdfDrawing::forgetKnown()
{
    for (auto it = m_states.rbegin(); it != m_states.rend(); ++it) {
        it->known = Known{};
        it->known.alpha = QByteArrayLiteral("1");
        if (it->layerBase)
            break;
    }
}

void PdfDrawing::maskLayer(const QPainterPath& path, FillRule rule, bool outside)
{
    Scope& sc = scope();
    // The mask applies to what has been painted so far; with nothing painted there is nothing to
    // cut.
    if (state().dead || sc.dead || !sc.painted)
        return;
    const bool empty = path.isEmpty() || !finiteRect(path.controlPointRect());
    if (empty && outside)
        return; // keeps everything
    closeOpen(sc);
    if (empty) {
        // Keeping the inside of an empty path keeps nothing, so the content is thrown away without
        // writing a group.
        sc.content.clear();
        sc.resources.clear();
        sc.painted = false;
    } else {
        // What the layer holds so far becomes a group of its own, put down through a
        // luminosity mask of the path; drawing goes on above it, unmasked.
        const bool overprints = sc.overprints;
        const int inner = writeGroup(sc);
        // White lets the layer through and black hides it. To keep the inside, the path is painted
        // white on the mask's black ground. To keep the outside, the whole box is painted white
        // first and then the path black.
        QByteArray content("1 g\n");
        if (outside) {
            const QRectF& b = sc.bbox;
            content += pdfNumber(b.x()) + ' ' + pdfNumber(b.y()) + ' ' + pdfNumber(b.width()) + ' '
                       + pdfNumber(b.height()) + " re f\n0 g\n";
        }
        content += "q\n";
        // Takes the path from the current user space to the space in which this scope's content
        // begins: the layer's base, or plain page space for the page.
        appendMatrix(content, pdfTransform() * sc.base.inverted());
        content += " cm\n";
        // writePath writes to the scope's content, so the mask's text is put in its place for the
        // moment and taken out again afterwards.
        sc.content.swap(content);
        writePath(path);
        sc.content += rule == FillRule::nonZero ? "f\nQ\n" : "f*\nQ\n";
        sc.content.swap(content);
        const int mask = m_document.addStream(" /Type /XObject /Subtype /Form /BBox " + rectArray(sc.bbox)
                                                  + " /Group << /S /Transparency /CS /DeviceGray >> /Resources << >>",
                                              content);
        const int gs =
            m_document.addObject("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " + ref(mask) + " >> >>");
        const QByteArray gsName = "/GS" + QByteArray::number(gs);
        const QByteArray innerName = "/Fm" + QByteArray::number(inner);
        // The old resources are listed in the inner group's dictionary now; the scope itself
        // refers just to the mask and that group.
        sc.resources.clear();
        use("ExtGState", gsName, gs);
        use("XObject", innerName, inner);
        const QByteArray overprint = overprints ? overprintState(sc, true) + " gs " : QByteArray();
        sc.content = "q " + overprint + gsName + " gs " + innerName + " Do Q\n";
    }
    // The content has been rebuilt, so the old insertion point no longer fits. A later colour
    // space selection goes to the very front.
    sc.spaceAt = 0;
    sc.spaceSelected = false;
    // Repeats the saves, transforms, clips and marked content that were open, in their order, so
    // that drawing goes on as if the content had not been restarted. Colours and line settings are
    // not repeated, which is why the known values are forgotten next.
    for (const Open& o : sc.open)
        sc.content += o.kind == Open::save ? QByteArray("q\n") : o.bytes;
    forgetKnown();
}

void PdfDrawing::beginMarkedContent(const QByteArray& tag, const QVariantMap& properties)
{
    QByteArray op = pdfName(tag);
    if (properties.isEmpty()) {
        op += " BMC\n";
    } else {
        op += " <<";
        for (auto it = properties.begin(); it != properties.end(); ++it)
            op += ' ' + pdfName(it.key().toUtf8()) + ' ' + propertyValue(it.value());
        op += " >> BDC\n";
    }
    scope().content += op;
    // The opening operator is kept so that it can be repeated after a mask. A tag "Span" without
    // properties is stored as "/Span BMC".
    scope().open.push_back({Open::span, op});
}

void PdfDrawing::endMarkedContent()
{
    std::vector<Open>& open = scope().open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->kind == Open::save)
            return; // opened outside the current save: it ends where that save does
        if (it->kind == Open::span) {
            // Just this entry is removed: transforms and clips made inside the marked content
            // remain in force after it. The step to the next reverse iterator is needed because
            // its base points at the element itself.
            open.erase(std::next(it).base());
            scope().content += "EMC\n";
            return;
        }
    }
}

void PdfDrawing::finish()
{
    if (m_finished)
        return;
    // Set first, so the destructor's call does nothing after an explicit one.
    m_finished = true;
    // A finished document has its page tree and offsets written, so the page can no longer be
    // added and is dropped.
    if (m_document.finished())
        return;
    // Layers left open are ended as usual, so what they hold still reaches the page. The page
    // scope itself stays on the stack.
    while (m_scopes.size() > 1)
        endLayer();
    Scope& page = scope();
    closeOpen(page);
    const int contents = m_document.addStream({}, page.content);
    m_document.addPage(m_size, resourceDictionary(page), contents);
}

} // namespace brevant
