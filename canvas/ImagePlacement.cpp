/*
 * Turns prepared image files into a pending placement on the model and, when a click or drag ends,
 * into layers. beginImagePlacement and the registered service both go through imageRequest to
 * startPlacement, which stores the request. placementDraft stamps the request's id on a gesture,
 * and placeImages accepts only a gesture that still carries it. The stored request is const, so a
 * partial placement does not shorten it: pendingImages builds one request for the images placed
 * now and another for those left over.
 */
#include "canvas/ImagePlacement.h"

#include "canvas/GridPlacement.h"
#include "core/NodeAccess.h"
#include "model/EditorServices.h"
#include "model/FeatureState.h"
#include "pages/PlacementFile.h"

#include <QJsonArray>
#include <QLineF>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace brevant::ImagePlacements {

namespace {

using L1 = QLatin1StringView;

// One chooser for the whole process, empty until setFileChooser fills it.
FileChooser& chooser()
{
    static FileChooser installed;
    return installed;
}

QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A rectangle a layer can take: finite, and at least one page unit a side.
bool usable(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
           && std::isfinite(rect.height()) && rect.width() >= 1 && rect.height() >= 1;
}

std::shared_ptr<GridPlacementRequest> imageRequest(const EditorModel& model,
                                                   const QList<PreparedPlacementImage>& images)
{
    auto request = std::make_shared<GridPlacementRequest>();
    for (const PreparedPlacementImage& image : images) {
        QJsonObject item = image.values;
        // A fresh id per entry keeps the same file chosen twice apart, both as layers and as keys
        // of the thumbnails.
        const QString id = newID();
        item.insert(L1("id"), id);
        item.insert(L1("x"), 0);
        item.insert(L1("y"), 0);
        // The layer starts at its natural size. Where that is not a number the key is removed, so
        // no size from the prepared values survives unchecked.
        for (const auto& [key, natural] :
             {std::pair{L1("width"), L1("naturalWidth")}, std::pair{L1("height"), L1("naturalHeight")}}) {
            const QJsonValue size = image.values.value(natural);
            if (size.isDouble())
                item.insert(key, size);
            else
                item.remove(key);
        }
        request->items.append(item);
        if (image.thumbnail)
            request->thumbnails.insert(id, *image.thumbnail);
    }
    request->id = QUuid::createUuid();
    request->pageID = model.pageID();
    request->images = true;
    request->baseline = model.document();
    return request;
}

// A request of its own for a run of the given request's items.
std::shared_ptr<GridPlacementRequest> pendingImages(const EditorModel& model, const GridPlacementRequest& request,
                                                    qsizetype from, qsizetype count)
{
    auto result = std::make_shared<GridPlacementRequest>();
    result->id = QUuid::createUuid();
    result->pageID = model.pageID();
    result->images = true;
    // Read from the model now, not copied from the given request: the request for left-over images
    // is built after applyGrid and must start from the document as it is then.
    result->baseline = model.document();
    // The run is cut at the end of the list: from 4 with count 3 over 5 items yields only the last
    // one. Items keep their ids, which is how their thumbnails are found.
    for (qsizetype i = from; i < from + count && i < request.items.size(); ++i) {
        const QJsonObject item = request.items.at(i).toObject();
        result->items.append(item);
        const QString id = text(item, L1("id"));
        const auto thumbnail = request.thumbnails.constFind(id);
        if (thumbnail != request.thumbnails.constEnd())
            result->thumbnails.insert(id, *thumbnail);
    }
    return result;
}

void startPlacement(EditorModel& model, std::shared_ptr<const GridPlacementRequest> request)
{
    if (const std::shared_ptr<TextInput> input = model.activeTextInput())
        input->finish();
    model.cancelInteraction();
    // Choosing the tool drops any pending placement; the new one is set after it.
    model.setTool(EditorTool::select);
    model.setEditingGradientID(std::nullopt);
    model.setEditingImageID(std::nullopt);
    model.select(IdSet{});
    // A grid set during an earlier drag must not carry over to this placement.
    model.setPlacementGrid(DragGrid{});
    model.setPlacement(std::move(request));
}

// The service's entry for images that are already prepared; beginImagePlacement prepares its files
// first and then takes the same path.
class DragPlacement final : public ImagePlacement {
public:
    void begin(EditorModel& model, const QList<PreparedPlacementImage>& images) override
    {
        startPlacement(model, imageRequest(model, images));
    }
};

} // namespace

void setFileChooser(FileChooser installed) { chooser() = std::move(installed); }

bool hasFileChooser() { return bool(chooser()); }

void importImage(EditorModel& model, bool asMask, bool replace, bool forTrace)
{
    if (!chooser())
        return;
    // The chooser may answer after the model is gone, so the callback holds a guarded pointer and
    // tests it before use.
    const QPointer<EditorModel> guarded = &model;
    chooser()(model, EditorModel::imagePanel(asMask, replace, forTrace),
              [guarded, asMask, replace, forTrace](const QStringList& files) {
                  if (guarded)
                      guarded->chooseImages(files, asMask, replace, forTrace);
              });
}

void registerService()
{
    // Static because the service is registered by bare address and has to outlive this call.
    static DragPlacement placement;
    EditorServices::setImagePlacement(&placement);
}

void beginImagePlacement(EditorModel& model, const QStringList& files)
{
    // The callback works on the model it is handed and captures nothing, so it can run later
    // without holding a reference from this call.
    model.prepareImages(files, [](EditorModel& target, const QList<PreparedPlacementImage>& images) {
        startPlacement(target, imageRequest(target, images));
    });
}

std::optional<DrawingGesture> placementDraft(const EditorModel& model, QPointF pagePoint)
{
    const std::shared_ptr<const GridPlacementRequest>& pending = model.placement();
    if (!pending || model.readOnly())
        return std::nullopt;
    DrawingGesture gesture;
    gesture.tool = EditorTool::frame;
    gesture.pageID = model.pageID();
    gesture.start = pagePoint;
    // Start and current are equal, so the gesture has no length and counts as a click until the
    // pointer moves.
    gesture.current = pagePoint;
    gesture.grid = model.placementGrid();
    gesture.placementID = pending->id;
    gesture.textColumnCount = 1;
    return gesture;
}

void showPlacementSettings(EditorModel& model)
{
    const std::shared_ptr<const GridPlacementRequest> pending = model.placement();
    if (!pending)
        return;
    featureState<GridPlacementState>(model).setGridRequest(pendingImages(model, *pending, 0, pending->items.size()));
    model.setPlacement(nullptr);
}

void placeImages(EditorModel& model, const DrawingGesture& gesture, double zoom)
{
    // Held: the model's own pointer changes when the placement ends.
    const std::shared_ptr<const GridPlacementRequest> pending = model.placement();
    if (!pending || gesture.placementID != pending->id || gesture.pageID != model.pageID() || model.readOnly()
        || pending->items.isEmpty())
        return;

    QRectF rect;
    // The length is in page units; times the zoom it becomes a distance in the view. At zoom 0.5 a
    // drag of 6 units measures 3 and is still a click, at zoom 2 it measures 12 and is a drag.
    if (QLineF(gesture.start, gesture.current).length() * zoom < 4) {
        // A click: the first image at its natural size, within 0.7 of the page.
        const QJsonObject first = pending->items.first().toObject();
        const double w = number(first, L1("naturalWidth"), 0);
        const double h = number(first, L1("naturalHeight"), 0);
        const QJsonObject page = model.page();
        const double aspect = w / std::max(h, 1.0);
        // The smallest of three widths wins: natural, the one whose height is 0.7 of the page, and
        // 0.7 of the page width. A 4000 by 3000 image on a page of 1000 by 800 compares 4000,
        // about 747 and 700, giving 700 by 525 with its top left corner at the click.
        const double width =
            std::min({w, number(page, L1("height"), 0) * 0.7 * aspect, number(page, L1("width"), 0) * 0.7});
        rect = QRectF(gesture.start, QSizeF(width, width / aspect));
    } else {
        rect = gesture.rect();
    }
    // An image without a natural size gives no aspect: nothing to place.
    if (!usable(rect))
        return;
    const QList<QRectF> cells = gesture.grid.cells(rect);
    // A usable rectangle can still have cells that are too small: 10 units split into 20 columns
    // leaves at most half a unit each.
    if (cells.isEmpty() || !usable(cells.first()))
        return;

    // Six images on a 2 by 2 grid place four and leave two pending; three images on the same grid
    // leave the last cell empty and end the placement.
    const qsizetype placed = std::min(cells.size(), pending->items.size());
    QJsonArray layout;
    for (qsizetype i = 0; i < placed; ++i) {
        const QRectF& cell = cells.at(i);
        layout.append(QJsonObject{{QStringLiteral("id"), text(pending->items.at(i).toObject(), L1("id"))},
                                  {QStringLiteral("x"), cell.x()},
                                  {QStringLiteral("y"), cell.y()},
                                  {QStringLiteral("width"), cell.width()},
                                  {QStringLiteral("height"), cell.height()}});
    }
    // Must come before the pending placement is replaced: if it throws, the lines below do not run
    // and the user can try again.
    applyGrid(model, *pendingImages(model, *pending, 0, placed), QJsonObject{{QStringLiteral("cells"), layout}},
              QStringLiteral("cover"));

    const qsizetype left = pending->items.size() - placed;
    // A new request id, so the next drag starts a gesture of its own.
    model.setPlacement(left > 0 ? pendingImages(model, *pending, placed, left) : nullptr);
    model.setPlacementGrid(DragGrid{});
}

} // namespace brevant::ImagePlacements
