// The crop placement of an image node as documents (and peers) hand it over: the input is
// the JSON text of one node, optionally with "next" (a resized frame) and "delta" (a
// drag, two numbers). Every answer stays storable: the placement is a finite rectangle of
// positive size, and every change a gesture computes is empty or holds finite numbers
// only, its percentages within 0 ... 100.
#include "render/ImageCrop.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

void check(const QJsonObject& changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (!it->isDouble())
            continue;
        const double v = it->toDouble();
        if (!std::isfinite(v))
            std::abort();
        if ((it.key() == QLatin1StringView("cropX") || it.key() == QLatin1StringView("cropY")) && (v < 0 || v > 100))
            std::abort();
    }
}

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject node = document.object();
    const QRectF p = ImageCrop::placement(node);
    if (!finite(p) || !(p.width() > 0) || !(p.height() > 0))
        std::abort();
    const QJsonArray delta = node.value(QLatin1StringView("delta")).toArray();
    const double dx = delta.at(0).toDouble(), dy = delta.at(1).toDouble();
    for (const bool constrain : {false, true}) {
        check(ImageCrop::pan(node, dx, dy, constrain));
        check(ImageCrop::moveFrame(node, dx, dy, constrain));
    }
    check(ImageCrop::placementValues(node, p));
    // A resize hands over the new frame only.
    const QJsonObject given = node.value(QLatin1StringView("next")).toObject();
    QJsonObject next;
    for (const char* key : {"x", "y", "width", "height"})
        if (given.contains(QLatin1StringView(key)))
            next.insert(QLatin1StringView(key), given.value(QLatin1StringView(key)));
    check(ImageCrop::frame(node, next));
    const QJsonObject box = ImageCrop::selection(node, false);
    for (const char* key : {"x", "y", "width", "height"})
        if (box.contains(QLatin1StringView(key)) && box.value(QLatin1StringView(key)).isDouble()
            && !std::isfinite(box.value(QLatin1StringView(key)).toDouble()))
            std::abort();
    ImageCrop::containsImage(QPointF(dx, dy), node);
    if (!ImageCrop::unchanged(node, node))
        std::abort();
    return 0;
}
