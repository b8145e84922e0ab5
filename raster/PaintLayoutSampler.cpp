/*
 * Resolves an eyedropper pick to a block of pixels in two stages: the painting itself first, then
 * the rendered page when the painting's centre pixel is transparent. The sampler hands the page
 * read to a serial queue, where the Worker holds the renderer and the last rendered area, and the
 * result comes back through a promise and its future. Reads inside the cached area copy from its
 * bitmap without rendering.
 */
#include "raster/PaintLayoutSampler.h"

#include "core/BrevantError.h"
#include "core/SerialQueue.h"
#include "raster/PaintSession.h"
#include "render/PageRenderer.h"

#include <QFuture>
#include <QPromise>
#include <cmath>
#include <cstring>
#include <utility>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

// A missing order counts as 0, so such nodes tie and hideAbove ranks them by id.
double orderOf(const QJsonObject& node) { return node.value(QLatin1String("order")).toDouble(0); }

// The block's first byte, 4 bytes a pixel.
constexpr std::size_t centreOffset =
    std::size_t(PaintLoupePixels::side / 2 * PaintLoupePixels::side + PaintLoupePixels::side / 2) * 4;

// The pick is taken by value because the coroutine outlives the call that starts it.
QCoro::Task<PaintLoupePixels> readPick(PaintPick pick, PaintSession& session,
                                       std::shared_ptr<PaintLayoutSampler> sampler)
{
    // Starts zero-filled, so a pick with neither an image point nor a page yields a transparent
    // block.
    PaintLoupePixels fallback;
    if (pick.image) {
        const QPointF point(*pick.image);
        RastrelGPU& gpu = session.gpu();
        co_await session.ensure(gpu.keys(PaintLoupePixels::region(point)), false);
        const PaintLoupePixels block = co_await gpu.loupePixels(point);
        if (PaintPick::centreHex(block))
            co_return block;
        // A transparent pixel of the painting shows what lies behind it.
        fallback = block;
    }
    if (!pick.page || !sampler)
        co_return fallback;
    // Looked up after the awaits above, during which the session's model may have gone.
    const QPointer<EditorModel> model = session.model();
    if (!model || !session.current())
        co_return fallback;
    const std::optional<PaintLoupePixels> layout = co_await sampler->read(pick, *pick.page, model->renderDocument());
    co_return layout.value_or(fallback);
}

} // namespace

std::optional<QString> PaintPick::centreHex(const PaintLoupePixels& block)
{
    // centreOffset is 160: row 4 and column 4 of 9 make pixel 40, at 4 bytes a pixel.
    const uchar* at = block.bytes.data() + centreOffset;
    return PaintLoupePixels::hex({at[0], at[1], at[2], at[3]});
}

QCoro::Task<PaintLoupePixels> PaintPick::pixels(PaintSession& session,
                                                std::shared_ptr<PaintLayoutSampler> sampler) const
{
    return readPick(*this, session, std::move(sampler));
}

QJsonObject PaintLayoutSampler::hideAbove(QJsonObject document, const QString& page, const QString& below)
{
    // An unknown id leaves the table as it is, with nothing hidden.
    const auto found = document.constFind(below);
    if (found == document.constEnd())
        return document;
    const double order = orderOf(found.value().toObject());
    for (auto it = document.begin(); it != document.end(); ++it) {
        QJsonObject node = it.value().toObject();
        if (node.value(QLatin1String("page")).toString() != page)
            continue;
        const double own = orderOf(node);
        // With `below` "m" at order 2, nodes "m" and "p" at order 2 and any node at order 3 are
        // hidden, while "k" at order 2 stays.
        if (own > order || (own == order && it.key().compare(below) >= 0)) {
            node.insert(QStringLiteral("hidden"), true);
            // toObject gave a copy, so the changed node has to be written back.
            it.value() = node;
        }
    }
    return document;
}

// Defined here, where PageRenderer is a complete type, as the unique_ptr needs to destroy it.
PaintLayoutSampler::Worker::Worker() = default;
PaintLayoutSampler::Worker::~Worker() = default;

std::optional<PaintLoupePixels> PaintLayoutSampler::Worker::read(const PaintPick& pick, const QString& page,
                                                                 const QJsonObject& document)
{
    // The key leaves out the two positions, so a moving pointer still matches the cached area;
    // whatever else the pick holds must be equal.
    PaintPick key = pick;
    key.image.reset();
    key.point = QPoint();
    key.page = page;
    const QRectF region = PaintLoupePixels::region(QPointF(pick.point));
    if (!cached || !(cached->key == key) || !cached->area.contains(region)) {
        const QJsonObject table = pick.below ? hideAbove(document, page, *pick.below) : document;
        // A pick at (100, 50) has its block at (96, 46) and renders the area from (0, -50), 201
        // points a side. A later pick at x 190 needs columns 186 to 194 and is served from it; one
        // at x 197 needs column 201 and renders again.
        const QRectF area = region.adjusted(-margin, -margin, margin, margin);
        if (!renderer)
            renderer = std::make_unique<PageRenderer>(true);
        ++renders;
        const std::optional<RenderImage> image = renderer->composition(table, page, 1, pick.original, {}, area);
        if (!image || image->isEmpty())
            return std::nullopt;
        // Converted rows run from the area's top, whatever the renderer's own layout.
        QImage bitmap(int(area.width()), int(area.height()), QImage::Format_RGBA8888_Premultiplied);
        if (bitmap.isNull())
            return std::nullopt;
        // A new QImage holds undefined bytes, and the rendered image may be smaller than the area,
        // so what the copy below does not reach must already be transparent.
        bitmap.fill(Qt::transparent);
        const QImage pixels = image->pixels().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const int rows = std::min(bitmap.height(), pixels.height());
        const int bytes = std::min(bitmap.width(), pixels.width()) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(bitmap.scanLine(y), pixels.constScanLine(y), std::size_t(bytes));
        // Replaced only after a successful render; a failed one leaves the previous area in place.
        cached = Cached{key, area, std::move(bitmap)};
    }
    const QImage& bitmap = cached->bitmap;
    const int row0 = int(region.top() - cached->area.top());
    const int column0 = int(region.left() - cached->area.left());
    // Guards the raw copies below, which do no bounds checks of their own.
    if (row0 < 0 || column0 < 0 || row0 + PaintLoupePixels::side > bitmap.height()
        || column0 + PaintLoupePixels::side > bitmap.width())
        return std::nullopt;
    PaintLoupePixels block;
    for (int i = 0; i < PaintLoupePixels::side; ++i)
        std::memcpy(block.bytes.data() + i * PaintLoupePixels::side * 4, bitmap.constScanLine(row0 + i) + column0 * 4,
                    PaintLoupePixels::side * 4);
    return block;
}

PaintLayoutSampler::PaintLayoutSampler() : m_worker(std::make_shared<Worker>()) { }

PaintLayoutSampler::~PaintLayoutSampler() = default;

QCoro::Task<std::optional<PaintLoupePixels>> PaintLayoutSampler::read(const PaintPick& pick, const QString& page,
                                                                      const QJsonObject& document)
{
    if (!m_queue)
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.brevant.layout-sampler"));
    auto promise = std::make_shared<QPromise<std::optional<PaintLoupePixels>>>();
    QFuture<std::optional<PaintLoupePixels>> future = promise->future();
    promise->start();
    // The job holds shared references to the worker and the promise and copies of its inputs, so
    // it does not reach back into the sampler.
    m_queue->async([worker = m_worker, promise, pick, page, document] {
        promise->addResult(worker->read(pick, page, document));
        promise->finish();
    });
    // Only the future is touched from here on: the sampler may be gone when it resumes.
    co_await future;
    // A promise destroyed before it finishes cancels its future, so a job dropped unrun ends here
    // as none.
    if (future.isCanceled() || future.resultCount() == 0)
        co_return std::nullopt;
    co_return future.result();
}

} // namespace brevant
