// A file chosen to vectorise: read as a placed image is, decoded by the page renderer
// from the source it becomes, rendered as the trace sheet crops a placed image and
// traced. The reader refuses with its sentence or gives a picture the renderer decodes
// at the size it reported; the crop has the asked longer side; the trace answers shapes
// inside its bitmap or one of the tracer's sentences.
#include "core/BrevantError.h"
#include "pages/PlacementFile.h"
#include "render/Foreground.h"
#include "render/PageRenderer.h"
#include "vector/ImageTracer.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

QString& filePath()
{
    static QString path;
    return path;
}

const QStringList& traceMessages()
{
    static const QStringList list{
        QStringLiteral("Could not prepare image tracing."),
        QStringLiteral("This image is fully transparent."),
        QStringLiteral("The image contains too much detail. Choose a lower detail setting."),
        QStringLiteral("No contours found. Increase the threshold or include white areas."),
    };
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QGuiApplication(*argc, *argv);
    static QTemporaryDir folder;
    filePath() = folder.filePath(QStringLiteral("drawing.png"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QJsonObject values;
    try {
        values = PlacementFile(filePath()).values();
    } catch (const BrevantError& error) {
        if (error.message() != u"Choose a supported image smaller than 50 MB.")
            std::abort();
        return 0;
    }
    const int width = values.value(QLatin1StringView("naturalWidth")).toInt();
    const int height = values.value(QLatin1StringView("naturalHeight")).toInt();
    if (width < 1 || height < 1 || width > 16000 || height > 16000 || qint64(width) * height >= 100000000)
        std::abort();
    PageRenderer renderer(false);
    const QString source = values.value(QLatin1StringView("src")).toString();
    const QImage whole = renderer.source(source);
    if (whole.size() != QSize(width, height))
        std::abort();

    QJsonObject node = values;
    node.insert(QStringLiteral("kind"), QStringLiteral("image"));
    node.insert(QStringLiteral("x"), 0);
    node.insert(QStringLiteral("y"), 0);
    node.insert(QStringLiteral("width"), width);
    node.insert(QStringLiteral("height"), height);
    const int detail = size & 1 ? 128 : 64;
    const std::optional<QImage> crop = subjectInput(node, detail, subjectRendering(renderer));
    if (crop && std::max(crop->width(), crop->height()) != detail)
        std::abort();

    TraceOptions options;
    options.detail = detail;
    options.smoothing = 0;
    options.colour = size & 2;
    try {
        const TraceResult result = ImageTracer::trace(crop ? *crop : whole, options);
        if (result.width < 1 || result.height < 1 || result.width > detail || result.height > detail)
            std::abort();
    } catch (const BrevantError& error) {
        if (!traceMessages().contains(error.message()))
            std::abort();
    }
    return 0;
}
