// Image files chosen for tracing, as a layer's mask or as its new picture, or to place.
#include "model/EditorModel.h"

#include "core/BrevantError.h"
#include "model/ImageUpload.h"
#include "pages/PlacementFile.h"

#include <utility>

namespace brevant {

namespace {

// Thrown by loadImage's apply step when the layer chosen at the start is no longer a fit target.
const QString kLayerChanged = QStringLiteral("The selected layer changed. Choose the image again.");

} // namespace

// Tracing wins over a mask, and a mask over placing or replacing. The third field is true just for
// placing a new image: chooseImages takes the whole list there and the first file in the other
// modes.
EditorModel::ImagePanel EditorModel::imagePanel(bool asMask, bool replace, bool forTrace)
{
    if (forTrace)
        return {QStringLiteral("Choose a drawing to convert into editable paths."), QStringLiteral("Vectorise"), false};
    if (asMask)
        return {QStringLiteral("Choose a grayscale or photographic layer mask. White reveals; black conceals."),
                QStringLiteral("Use Mask"), false};
    return {QStringLiteral("Place an image. The original remains untouched."), QStringLiteral("Place Image"), !replace};
}

// Picks one route by the same precedence as imagePanel. A BrevantError thrown on the way, by a
// refused file or a failed check, ends here as the error message.
void EditorModel::chooseImages(const QStringList& files, bool asMask, bool replace, bool forTrace)
{
    if (files.isEmpty())
        return;
    try {
        if (forTrace) {
            openDrawing(files.first());
        } else if (asMask || replace) {
            loadImage(files.first(), asMask, replace);
        } else {
            if (readOnly() || isImageDocument() || m_pixelEditor)
                return;
            prepareImages(files, [](EditorModel& model, const QList<PreparedPlacementImage>& images) {
                if (ImagePlacement* placement = EditorServices::imagePlacement())
                    placement->begin(model, images);
            });
        }
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
    }
}

// Turns the paths into images and hands them to `apply`: before returning for a local document,
// through the upload task for a hosted one. Callers must therefore recheck in `apply` whatever may
// have changed since.
void EditorModel::prepareImages(const QStringList& paths, const PreparedImagesStep& apply)
{
    if (paths.isEmpty() || readOnly())
        return;
    // Every file is checked before anything changes: a refused one leaves a running
    // upload alone.
    QList<PlacementFile> files;
    for (const QString& path : paths)
        files.append(PlacementFile(path));
    cancelImageUpload();
    // A hosted document keeps its pictures as workspace assets, which only the live
    // connection can upload; a data URL there would bypass the workspace.
    if (m_live && m_live->hosted()) {
        if (m_live->offline())
            throw BrevantError(QStringLiteral("Reconnect to upload images to this document."));
        // Counted before the list is moved into the task, after which its size can't be relied on.
        const qsizetype count = files.size();
        auto task = ImageUpload::make(*this, std::move(files), m_live, m_pageID, apply);
        setPlacement(nullptr);
        setImageUploadProgress(ImageUpload::progress(0, count));
        // Stored before it begins, so that cancelImageUpload can reach the task from its first
        // step on.
        m_imageUpload = task;
        task->begin();
        return;
    }
    QList<PreparedPlacementImage> images;
    for (const PlacementFile& file : std::as_const(files))
        images.append(file.prepared());
    apply(*this, images);
}

void EditorModel::cancelImageUpload()
{
    // The member is emptied before the call, so a nested cancel finds nothing, while the local
    // pointer keeps the task alive until cancel() returns.
    if (const std::shared_ptr<CancellableTask> task = std::exchange(m_imageUpload, nullptr))
        task->cancel();
    setImageUploadProgress(std::nullopt);
}

void EditorModel::openDrawing(const QString& path)
{
    if (readOnly() || isImageDocument())
        return;
    // The constructor throws for a refused file, which leaves an earlier trace import in place.
    QJsonObject values = PlacementFile(path).values();
    values.insert(QLatin1StringView("kind"), QStringLiteral("image"));
    // Set before the trace view is shown, so that whatever reacts to showing it finds the new
    // drawing.
    m_traceImport = values;
    setShowTrace(true);
}

void EditorModel::loadImage(const QString& path, bool asMask, bool replace)
{
    if (readOnly())
        return;
    // The selection at the time of choosing. An upload may finish after the user has picked
    // another layer, and the image must not land there.
    const std::optional<QString> target = m_selection;
    prepareImages({path}, [target, asMask, replace](EditorModel& model, const QList<PreparedPlacementImage>& images) {
        const auto it = target ? model.m_document.constFind(*target) : model.m_document.constEnd();
        if (!target || model.m_selection != target || it == model.m_document.constEnd())
            throw BrevantError(kLayerChanged);
        const QJsonObject node = it->toObject();
        // A mask may go on a layer of another kind; a new picture needs an image layer.
        if (flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("locked"))
            || (replace && text(node, QLatin1StringView("kind")) != u"image"))
            throw BrevantError(kLayerChanged);
        if (!images.isEmpty())
            model.applyImage(images.first().values, asMask, replace);
    });
}

// A mask leaves the layer's own picture and natural size alone, while a replacement writes all
// three together so that the size matches the new source. A missing size is stored as 0.
void EditorModel::applyImage(const QJsonObject& values, bool asMask, bool replace)
{
    const QString src = text(values, QLatin1StringView("src"));
    const int width = int(number(values, QLatin1StringView("naturalWidth"), 0));
    const int height = int(number(values, QLatin1StringView("naturalHeight"), 0));
    if (asMask)
        patch(QJsonObject{{QStringLiteral("maskSrc"), src},
                          {QStringLiteral("maskType"), QStringLiteral("image")},
                          {QStringLiteral("maskEnabled"), true}},
              std::nullopt, QStringLiteral("Add image mask"));
    else if (replace)
        patch(QJsonObject{{QStringLiteral("src"), src},
                          {QStringLiteral("naturalWidth"), width},
                          {QStringLiteral("naturalHeight"), height}},
              std::nullopt, QStringLiteral("Replace image"));
}

} // namespace brevant
