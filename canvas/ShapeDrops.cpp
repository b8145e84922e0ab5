/*
 * Finds the shape under a dragged image, outlines it, and places the dropped image inside it as a
 * masked picture. imageDropTarget walks the page's candidates from front to back, and the first
 * whose outline holds the point decides, even when the answer is no target.
 * ShapeDropHighlight::update keeps an index of those candidates between calls, and draws and
 * returns the target. dropImages carries a target through the preparation of the file to
 * placeInShape, which checks it again, since the document may have changed meanwhile.
 */
#include "canvas/ShapeDrops.h"

#include "canvas/GridPlacement.h"
#include "canvas/ImageCropEditing.h"
#include "canvas/ImagePlacement.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "pages/PlacementFile.h"
#include "vector/StrokeGeometry.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QTransform>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

using namespace Qt::StringLiterals;

const QLatin1StringView kKind("kind");
const QLatin1StringView kPage("page");
const QLatin1StringView kLocked("locked");
const QLatin1StringView kDeleted("deleted");
const QLatin1StringView kHidden("hidden");
const QLatin1StringView kParentFrame("parentFrame");
const QLatin1StringView kMaskID("maskID");
const QLatin1StringView kIsMask("isMask");
const QLatin1StringView kVectorMask("vectorMask");
const QLatin1StringView kSrc("src");

// Thrown by placeInShape when the target no longer fits the document.
const QString kChanged = QStringLiteral("The drop target changed. Drop the image again.");

// Nodes refused here do not block a drop: the search goes on to what lies behind them. Masks are
// left out because a masked shape is reached through its picture. Locked nodes are not sorted out
// here but in decide.
bool isCandidate(const QJsonObject& node, const QString& page)
{
    return text(node, kPage) == page && !flag(node, QLatin1StringView("isPageBackground"))
           && !flag(node, QLatin1StringView("isFrame")) && !flag(node, kIsMask) && text(node, kKind) != u"adjustment";
}

// Every candidate of the page, front to back: greater order first, then the greater id.
QList<LayerItem> candidatesOf(const QJsonObject& document, const QString& page)
{
    QList<LayerItem> out;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (isCandidate(node, page))
            out.append(LayerItem{it.key(), node});
    }
    // The ids are the document's keys and so differ, which gives nodes of equal order the same
    // sequence on every run.
    std::stable_sort(out.begin(), out.end(), [](const LayerItem& a, const LayerItem& b) {
        const double oa = number(a.values, "order"_L1, 0), ob = number(b.values, "order"_L1, 0);
        if (oa != ob)
            return oa > ob;
        return a.id > b.id;
    });
    return out;
}

double width(const QJsonObject& node) { return number(node, "width"_L1, 0); }
double height(const QJsonObject& node) { return number(node, "height"_L1, 0); }

// The page point in the node's unrotated frame, from its top-left corner.
QPointF framePoint(QPointF point, const QJsonObject& node)
{
    // Turns the point back around the node's centre. For a 100 × 40 node at the origin, rotated by
    // 90°, the point (50, 70) has the offset (0, 50) from the centre and becomes (100, 20), the
    // middle of the right edge.
    const double w = width(node), h = height(node);
    const double dx = point.x() - (number(node, "x"_L1, 0) + w / 2);
    const double dy = point.y() - (number(node, "y"_L1, 0) + h / 2);
    const double a = -number(node, "rotation"_L1, 0) * M_PI / 180;
    return {w / 2 + dx * std::cos(a) - dy * std::sin(a), h / 2 + dx * std::sin(a) + dy * std::cos(a)};
}

// The first candidate whose outline holds the point decides; the rest are not looked at.
bool passes(QPointF point, const LayerItem& item, const QJsonObject& document)
{
    const QJsonObject& node = item.values;
    const QPointF local = framePoint(point, node);
    // The plain box test comes first and spares most nodes the work of building an outline.
    if (!QRectF(0, 0, width(node), height(node)).contains(local))
        return false;
    // This test takes the page point, while the outline test below takes the local one.
    if (!DesignGeometry::acceptsHit(point, node, document))
        return false;
    // An open path or a procedural brush stroke has no inside to fill, so the search goes on
    // behind it.
    if (text(node, kKind) == u"path") {
        const QString data = text(node, "path"_L1);
        if (flag(node, "brushProcedural"_L1) || !(data.contains(u'Z') || data.contains(u'z')))
            return false;
    }
    QPainterPath outline = StrokeGeometry::path(node);
    // The fill rule decides about holes: a point in the hole of an even-odd shape is outside, and
    // the drop reaches the shape behind.
    outline.setFillRule(StrokeGeometry::fillRule(node) == u"nonzero" ? Qt::WindingFill : Qt::OddEvenFill);
    return outline.contains(local);
}

// Judges the one node that was hit. No target here ends the search, so a refused node in front
// shields the shapes behind it.
std::optional<ShapeDropTarget> decide(const LayerItem& hit, const QString& page, const QJsonObject& document)
{
    const QJsonObject& node = hit.values;
    if (flag(node, kLocked) || !text(node, "componentOwner"_L1).isEmpty() || !text(node, "groupID"_L1).isEmpty())
        return std::nullopt;
    // A locked or component-owned frame around the node refuses the drop just as the node itself
    // would.
    for (const LayerItem& frame : DesignGeometry::ancestors(node, document))
        if (flag(frame.values, kLocked) || !text(frame.values, "componentOwner"_L1).isEmpty())
            return std::nullopt;
    const QString kind = text(node, kKind);
    if (kind == u"image") {
        // A picture counts only inside a vector mask group. The target's shape is then the mask,
        // and the picture that was hit is the one to replace.
        const QString groupID = text(node, kParentFrame);
        const QJsonObject group = document.value(groupID).toObject();
        if (groupID.isEmpty() || !document.contains(groupID) || !flag(group, kVectorMask))
            return std::nullopt;
        if (!text(node, "rastrel"_L1).isEmpty() || !text(node, "linkedImageID"_L1).isEmpty())
            return std::nullopt;
        const QString maskID = text(group, kMaskID);
        const QJsonObject mask = document.value(maskID).toObject();
        if (maskID.isEmpty() || !document.contains(maskID) || flag(mask, kLocked) || flag(mask, kHidden))
            return std::nullopt;
        int members = 0;
        for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
            const QJsonObject other = it->toObject();
            if (!flag(other, kDeleted) && text(other, kParentFrame) == groupID)
                ++members;
        }
        // Two members are the mask and its single picture. With a second picture there are three,
        // and it would be unclear which one the drop replaces.
        if (members != 2)
            return std::nullopt;
        return ShapeDropTarget{maskID, hit.id, page};
    }
    if (kind == u"rect" || kind == u"ellipse" || kind == u"path")
        return ShapeDropTarget{hit.id, std::nullopt, page};
    return std::nullopt;
}

QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

void ShapeDropIndex::update(const QJsonObject& document, const QString& page)
{
    // The highlight calls this on each update, so the candidates are sorted again only for another
    // page or document. m_built covers the first call, when there is nothing to compare with.
    if (m_built && page == m_page && sharesData(document, m_document))
        return;
    m_document = document;
    m_page = page;
    m_built = true;
    m_index.update(document, candidatesOf(document, page));
}

QList<LayerItem> ShapeDropIndex::candidates(QPointF point) const
{
    // The caller takes the first match, so the order of these rows decides which of two
    // overlapping shapes gets the image.
    QList<LayerItem> out;
    const QList<LayerItem>& layers = m_index.layers();
    for (const qsizetype row : m_index.candidates(point))
        out.append(layers.at(row));
    return out;
}

// The point is in page units. A given index must already be updated for this document and page, as
// that is not checked here; without one the whole page is gathered and sorted for the call.
std::optional<ShapeDropTarget> imageDropTarget(EditorModel& model, QPointF point, const QString& page,
                                               const ShapeDropIndex* index)
{
    if (model.readOnly() || model.isImageDocument() || model.pixelEditor())
        return std::nullopt;
    const QJsonObject& document = model.document();
    if (!document.contains(page))
        return std::nullopt;
    const QJsonObject pageNode = document.value(page).toObject();
    if (flag(pageNode, kLocked) || flag(pageNode, kDeleted))
        return std::nullopt;
    // The index leaves out only nodes the frame or the hit gate would refuse.
    const QList<LayerItem> candidates = index ? index->candidates(point) : candidatesOf(document, page);
    for (const LayerItem& item : candidates)
        if (passes(point, item, document))
            return decide(item, page, document);
    return std::nullopt;
}

void placeInShape(EditorModel& model, const QJsonObject& image, const ShapeDropTarget& target)
{
    const QJsonObject& document = model.document();
    const QString page = model.pageID();
    // The target has to be on the page that is current now, not merely on the one it was found on.
    if (target.page != page || !document.contains(target.shape))
        throw BrevantError(kChanged);
    const QJsonObject shape = document.value(target.shape).toObject();
    if (text(shape, kPage) != page || flag(shape, kDeleted))
        throw BrevantError(kChanged);
    QString group;
    QString photo;
    // When replacing, the shape must still be a mask, and its group and picture keep their ids.
    // Otherwise it must not have become a mask in the meantime, and the new group and picture get
    // fresh ids.
    if (target.replacing) {
        if (!flag(shape, kIsMask))
            throw BrevantError(kChanged);
        group = text(shape, kParentFrame);
        photo = *target.replacing;
    } else {
        if (flag(shape, kIsMask))
            throw BrevantError(kChanged);
        group = newID();
        photo = newID();
    }
    // Text input is finished and the interaction cancelled before the request reads the document
    // again, so the request includes what they leave in it.
    if (auto input = model.activeTextInput())
        input->finish();
    model.cancelInteraction();
    const QJsonObject reply = model.session().component(QJsonObject{{u"action"_s, u"imageInShape"_s},
                                                                    {u"document"_s, model.document()},
                                                                    {u"shape"_s, target.shape},
                                                                    {u"group"_s, group},
                                                                    {u"photo"_s, photo},
                                                                    {u"image"_s, image}});
    // No changes means nothing to commit, and cropping does not open.
    const QJsonArray changes = reply.value("changes"_L1).toArray();
    if (changes.isEmpty())
        return;
    commitPlacement(model, changes,
                    target.replacing ? QStringLiteral("Replace masked image") : QStringLiteral("Place image in shape"));
    const QJsonObject picture = model.document().value(photo).toObject();
    // Cropping starts only if the picture is in the document with the new source after the commit.
    if (model.document().contains(photo) && picture.value(kSrc) == image.value(kSrc)) {
        model.setPlacement(nullptr);
        beginImageCrop(model, photo);
    }
}

void dropImages(EditorModel& model, const QList<QUrl>& urls, const std::optional<ShapeDropTarget>& target)
{
    if (model.readOnly() || model.isImageDocument() || model.pixelEditor())
        return;
    // Remote addresses are never fetched from a drop.
    QStringList files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    // Only a single file goes into a shape; two files dropped over one are placed as ordinary
    // images.
    if (files.size() == 1 && target) {
        // The callback holds its own copy of the target, because the parameter refers to the
        // caller's value, which need not outlive this call.
        model.prepareImages(files, [target = *target](EditorModel& into, const QList<PreparedPlacementImage>& images) {
            if (!images.isEmpty())
                placeInShape(into, images.first().values, target);
        });
        return;
    }
    if (!files.isEmpty())
        ImagePlacements::beginImagePlacement(model, files);
}

void enterMaskGroup(EditorModel& model, const QString& group)
{
    const QList<LayerItem> pictures = model.maskedImages(group);
    const QJsonObject& document = model.document();
    // A vector mask with exactly one picture opens for cropping. With several pictures there is no
    // single one to crop, so the mask itself is edited, as it is for other groups.
    if (document.contains(group) && flag(document.value(group).toObject(), kVectorMask) && pictures.size() == 1)
        beginImageCrop(model, pictures.first().id);
    else
        model.editMask(group);
}

void ShapeDropHighlight::clear() { m_layer.setPath(QPainterPath()); }

std::optional<ShapeDropTarget> ShapeDropHighlight::update(EditorModel& model, QPointF point,
                                                          const std::optional<QString>& page, QPointF origin,
                                                          double zoom)
{
    // A zoom of 0 would divide by zero below. Each way out without a target clears the outline, so
    // no old highlight stays behind.
    if (!page || zoom <= 0) {
        clear();
        return std::nullopt;
    }
    const QHash<QString, QRectF> pages = model.canvasPages();
    const auto given = pages.constFind(*page);
    const auto current = pages.constFind(model.pageID());
    if (given == pages.constEnd() || current == pages.constEnd()) {
        clear();
        return std::nullopt;
    }
    // The origin belongs to the current page, so another page is offset by their distance on the
    // canvas. With origin (20, 30), zoom 0.5 and a page 1000 to the right, its origin is (520,
    // 30), and the view point (570, 80) is (100, 100) on that page.
    const QPointF pageOrigin = origin + (given->topLeft() - current->topLeft()) * zoom;
    // Must come before the search, which uses the index as it stands.
    m_index.update(model.document(), *page);
    const std::optional<ShapeDropTarget> target = imageDropTarget(model, (point - pageOrigin) / zoom, *page, &m_index);
    if (!target || !model.document().contains(target->shape)) {
        clear();
        return std::nullopt;
    }
    const QJsonObject node = model.document().value(target->shape).toObject();
    const double w = width(node), h = height(node);
    // The steps apply to the outline from last to first: centre it on zero, rotate, move it to its
    // place on the page, zoom, then move it to the page's origin. This is the way back from
    // framePoint, so the outline drawn matches the one tested.
    QTransform transform;
    transform.translate(pageOrigin.x(), pageOrigin.y());
    transform.scale(zoom, zoom);
    transform.translate(number(node, "x"_L1, 0) + w / 2, number(node, "y"_L1, 0) + h / 2);
    transform.rotateRadians(number(node, "rotation"_L1, 0) * M_PI / 180);
    transform.translate(-w / 2, -h / 2);
    QPainterPath outline = transform.map(StrokeGeometry::path(node));
    // The same rule as in passes, so a hole that takes no drop is not tinted either.
    outline.setFillRule(StrokeGeometry::fillRule(node) == u"nonzero" ? Qt::WindingFill : Qt::OddEvenFill);
    // The outline is already in view points, so the line stays 2 wide at any zoom.
    m_layer.setStroke(kAccent, 2);
    QColor wash = kAccent;
    wash.setAlphaF(0.16f);
    m_layer.setFill(wash);
    m_layer.setPath(outline);
    return target;
}

} // namespace brevant
