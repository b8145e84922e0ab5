/*
 * Builds the region that confines a spray stroke from a list of path entries, writes it as compact
 * JSON together with the node's position, and applies it later to a node that may have been
 * resized. localPath() and svg() read the stored text through the same helper and use the same
 * scale and offset, so both place the region alike. Both keep a node without a stencil, which is
 * not clipped, apart from one whose stencil cannot be read, which shows nothing.
 */
#include "brushes/SprayStencil.h"

#include "brushes/VectorBrush.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/GeometryValues.h"
#include "vector/PathBoolean.h"
#include "vector/VectorPath.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLatin1StringView>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// The stored stencil object, when "brushClip" holds one whose "paths" is an array of
// dictionaries; none otherwise. `empty` says the key is missing or empty.
std::optional<QJsonObject> storedClip(const QJsonObject& node, bool& empty)
{
    const QString text = brevant::text(node, L1("brushClip"));
    // Set before the first return, so that a caller can tell a missing stencil from a broken one:
    // both come back as none.
    empty = text.isEmpty();
    if (empty || text.size() > VectorBrush::maximumText)
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // The limit is checked again in bytes, because one UTF-16 unit can take up to three bytes in
    // UTF-8. The check on the text above spares the conversion of overlong input.
    if (bytes.size() > VectorBrush::maximumText)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject clip = document.object();
    const QJsonValue paths = clip.value(L1("paths"));
    if (!paths.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : paths.toArray())
        if (!entry.isObject())
            return std::nullopt;
    return clip;
}

// The node's box over its path box, per axis.
QPointF scaleOf(const QJsonObject& node)
{
    // A path box smaller than 1 counts as 1, which also rules out a division by zero. A node 200
    // wide over a path box 100 wide gives 2.
    return {number(node, L1("width"), 0) / std::max(number(node, L1("pathWidth"), 0), 1.0),
            number(node, L1("height"), 0) / std::max(number(node, L1("pathHeight"), 0), 1.0)};
}

bool evenOdd(const QJsonObject& entry) { return entry.value(L1("rule")) == QJsonValue(QStringLiteral("evenodd")); }

} // namespace

SprayStencil SprayStencil::make(const QJsonArray& paths)
{
    SprayStencil stencil;
    stencil.paths = paths;
    bool first = true;
    for (const QJsonValue& value : paths) {
        const QJsonObject entry = value.toObject();
        const QPainterPath path = VectorPath::parse(text(entry, L1("path")))->painterPath();
        const Qt::FillRule rule = evenOdd(entry) ? Qt::OddEvenFill : Qt::WindingFill;
        // Each entry is resolved with its own fill rule first. The result is then read with the
        // non-zero rule, so entries with different rules can be united.
        const std::optional<QPainterPath> normal = PathBoolean::normalised(Region(path, rule));
        if (!normal)
            throw BrevantError(QStringLiteral("The spray stencil is too complex."));
        // The first entry becomes the outline as it is; with no entries the outline stays empty.
        if (first) {
            stencil.outline = *normal;
            first = false;
            continue;
        }
        const std::optional<QPainterPath> united = PathBoolean::apply(
            PathOp::unite, Region(stencil.outline, Qt::WindingFill), Region(*normal, Qt::WindingFill));
        if (!united)
            throw BrevantError(QStringLiteral("The spray stencil is too complex."));
        stencil.outline = *united;
    }
    stencil.outline.setFillRule(Qt::WindingFill);
    return stencil;
}

QString SprayStencil::encoded(const QJsonObject& node) const
{
    const double x = number(node, L1("x"), 0);
    const double y = number(node, L1("y"), 0);
    // JSON has no form for NaN or infinity, so such a position is refused before anything is
    // written.
    if (!std::isfinite(x) || !std::isfinite(y))
        throw BrevantError(QStringLiteral("The stroke position cannot be written."));
    const QJsonObject clip{{QStringLiteral("paths"), paths}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
    return QString::fromUtf8(QJsonDocument(clip).toJson(QJsonDocument::Compact));
}

std::optional<QPainterPath> SprayStencil::localPath(const QJsonObject& node)
{
    bool empty = false;
    const std::optional<QJsonObject> clip = storedClip(node, empty);
    if (empty)
        return std::nullopt;
    if (!clip)
        return QPainterPath();
    SprayStencil stencil;
    try {
        stencil = make(clip->value(L1("paths")).toArray());
    } catch (const BrevantError&) {
        return QPainterPath();
    }
    const QPointF s = scaleOf(node);
    const double cx = number(*clip, L1("x"), 0);
    const double cy = number(*clip, L1("y"), 0);
    // Maps a page coordinate p to (p − c) × s. With scale 2 and a stored x of 100, page x 130
    // becomes 130 × 2 − 100 × 2 = 60.
    QPainterPath local = QTransform(s.x(), 0, 0, s.y(), -cx * s.x(), -cy * s.y()).map(stencil.outline);
    local.setFillRule(Qt::WindingFill);
    return local;
}

QString SprayStencil::svg(const QJsonObject& node, const QString& id, const QString& paint)
{
    using GeometryValues::escaped;
    using VectorPath::number;
    bool empty = false;
    const std::optional<QJsonObject> clip = storedClip(node, empty);
    if (empty)
        return paint;
    if (!clip)
        return {};
    // The same escaped text serves as the id and in the url() reference; the two must match for
    // the clip to apply.
    const QString clipID = QStringLiteral("spray-") + escaped(id);
    const QPointF s = scaleOf(node);
    // A missing offset is written as -0.0, the sign changed after the default.
    const double tx = -brevant::number(*clip, L1("x"), 0);
    const double ty = -brevant::number(*clip, L1("y"), 0);
    // SVG applies the rightmost transform first: the offset is taken off in page units and the
    // result is scaled, as in localPath().
    const QString transform = QStringLiteral("scale(") + number(s.x()) + u' ' + number(s.y())
                              + QStringLiteral(") translate(") + number(tx) + u' ' + number(ty) + u')';
    QString out = QStringLiteral("<defs><clipPath id=\"") + clipID + QStringLiteral("\">");
    // No union is computed here. The children of an SVG clipPath add up by themselves, each with
    // its own clip-rule.
    for (const QJsonValue& value : clip->value(L1("paths")).toArray()) {
        const QJsonObject entry = value.toObject();
        // The canvas clips every entry but an "evenodd" one with the non-zero rule.
        out += QStringLiteral("<path d=\"") + escaped(text(entry, L1("path"))) + QStringLiteral("\" clip-rule=\"")
               + (evenOdd(entry) ? QStringLiteral("evenodd") : QStringLiteral("nonzero"))
               + QStringLiteral("\" transform=\"") + transform + QStringLiteral("\"/>");
    }
    out += QStringLiteral("</clipPath></defs><g clip-path=\"url(#") + clipID + QStringLiteral(")\">") + paint
           + QStringLiteral("</g>");
    return out;
}

} // namespace brevant
