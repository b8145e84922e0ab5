// Any bytes as a vector brush stroke node: a JSON object's members over a procedural stroke
// (the brush keys with any numbers and texts, "path", "brushProfile", "brushClip", "width",
// "height"), or the bytes as its path data. The outline, its SVG data, the stencil and its
// markup never crash and stay bounded; every path data they write that is within the path
// reader's limits reads back; every anchor is finite.
#include "brushes/BandedPath.h"
#include "brushes/BrushOutlineCache.h"
#include "brushes/SprayStencil.h"
#include "brushes/VectorBrush.h"
#include "core/BrevantError.h"
#include "vector/VectorPath.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Path data that the reader takes by size reads back.
void checkData(const QString& d)
{
    if (d.isEmpty() || d.size() > VectorPath::maximumBytes)
        return;
    if (d.count(u' ') + 1 > VectorPath::maximumTokens)
        return;
    try {
        VectorPath::parse(d);
    } catch (const BrevantError&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                     {QStringLiteral("brushProcedural"), true},
                     {QStringLiteral("strokeWidth"), 12},
                     {QStringLiteral("pathWidth"), 100},
                     {QStringLiteral("pathHeight"), 100},
                     {QStringLiteral("width"), 100},
                     {QStringLiteral("height"), 100},
                     {QStringLiteral("path"), QStringLiteral("M 0 0 C 30 10 60 90 100 100")}};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonObject input = document.object();
        for (auto it = input.begin(); it != input.end(); ++it)
            node.insert(it.key(), it.value());
    } else {
        node.insert(QStringLiteral("path"), QString::fromUtf8(bytes));
    }

    const QList<VectorSubpath> parts = VectorBrush::parts(node);
    qsizetype anchors = 0;
    for (const VectorSubpath& part : parts) {
        check(part.closed && !part.displayNodes);
        for (const VectorAnchor& a : part.nodes) {
            check(finite(a.point));
            check(!a.incoming || finite(*a.incoming));
            check(!a.outgoing || finite(*a.outgoing));
        }
        anchors += part.nodes.size();
    }
    // Bands and flecks of at most the flattened points, a few anchors each.
    check(anchors <= 64 * VectorBrush::maximumPoints);
    const QString d = VectorBrush::svg(parts);
    check(parts.isEmpty() == d.isEmpty());
    checkData(d);

    const std::optional<QPainterPath> stencil = SprayStencil::localPath(node);
    if (stencil) {
        const QRectF box = stencil->boundingRect();
        (void)box;
    }
    // Hit tests through the kept cells answer as the whole outline and stencil do.
    const QPainterPath outline = VectorSubpath::path(parts);
    for (const QPointF& p : {outline.isEmpty() ? QPointF() : outline.pointAtPercent(0.3), QPointF(5, 5),
                             stencil && !stencil->isEmpty() ? stencil->boundingRect().center() : QPointF(50, 50)}) {
        QPainterPath whole = outline;
        whole.setFillRule(Qt::WindingFill);
        const bool inStencil = !stencil || BandedPath(*stencil).contains(p) == stencil->contains(p);
        check(inStencil);
        check(BandedPath(whole).contains(p) == whole.contains(p));
        (void)BrushOutlineCache::contains(node, p);
    }
    const QString markup = SprayStencil::svg(node, QStringLiteral("n\"&"), QStringLiteral("<path/>"));
    static const QRegularExpression dAttribute(QStringLiteral("<path d=\"([^\"]*)\""));
    for (auto match = dAttribute.globalMatch(markup); match.hasNext();) {
        QString written = match.next().captured(1);
        written.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // Entries that drew a clip were read; the text written is theirs unchanged.
        if (stencil && !stencil->isEmpty())
            checkData(written);
    }
    return 0;
}
