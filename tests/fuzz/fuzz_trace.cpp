// Image bytes, decoded as a placed image is and traced through both routes: every
// answer is one of the tracer's messages, or shapes whose paths parse and lie inside
// the working bitmap.
#include "core/BrevantError.h"
#include "vector/ImageTracer.h"
#include "vector/VectorPath.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

const QStringList& messages()
{
    static const QStringList list{
        QStringLiteral("Could not prepare image tracing."),
        QStringLiteral("Cannot prepare image tracing."),
        QStringLiteral("Cannot trace this image."),
        QStringLiteral("This image is fully transparent."),
        QStringLiteral("The image contains too much detail. Choose a lower detail setting."),
        QStringLiteral("No contours found. Increase the threshold or include white areas."),
    };
    return list;
}

void check(const QImage& image, const TraceOptions& options, bool native)
{
    TraceResult result;
    try {
        result = ImageTracer::trace(image, options);
    } catch (const BrevantError& error) {
        if (!messages().contains(error.message()))
            std::abort();
        // The script answers an image without ink with no shapes, never a native message.
        if (!native && error.message() != messages()[2] && error.message() != messages()[4])
            std::abort();
        return;
    }
    const QImage bitmap = ImageTracer::workingBitmap(image, options.detail);
    if (result.width != bitmap.width() || result.height != bitmap.height() || result.width > 512 || result.height > 512)
        std::abort();
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-F]{6}$"));
    for (const TracedShape& shape : result.shapes) {
        if (!colour.match(shape.fill).hasMatch() || (native && shape.centerline))
            std::abort();
        VectorPath::Shared parsed;
        try {
            parsed = VectorPath::parse(shape.path);
        } catch (const BrevantError&) {
            std::abort();
        }
        for (const VectorPath::Element& e : parsed->elements())
            for (int i = 0; i < e.pointCount(); ++i) {
                const QPointF p = e.points[size_t(i)];
                if (!(p.x() >= 0 && p.x() <= result.width && p.y() >= 0 && p.y() <= result.height))
                    std::abort();
            }
    }
    if (native && result.shapes.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit(); the resource
    // folder sits beside the executable.
    new QGuiApplication(*argc, *argv);
    QImageReader::setAllocationLimit(256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize header = reader.size();
    if (header.isValid() && (header.width() > 16000 || header.height() > 16000))
        return 0;
    const QImage image = reader.read();
    if (image.isNull() || image.width() > 16000 || image.height() > 16000)
        return 0;
    // The options follow from the input's length, so every image meets each style.
    TraceOptions options;
    options.colour = size & 1;
    options.colours = 2 + int(size % 7);
    options.omitWhite = size & 2;
    options.detail = size & 4 ? 512 : 64;
    options.threshold = 0.2 + 0.1 * double(size % 7);
    options.smoothing = 0;
    options.centerline = false;
    check(image, options, true);
    options.smoothing = size & 8 ? 0.4 : 0;
    options.centerline = !(size & 8) || (size & 16);
    // Smoothing without centre lines is the contour tracer's curve fitting.
    check(image, options, !options.centerline);
    return 0;
}
