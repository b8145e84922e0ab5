/*
 * Renders small page pictures on a serial worker queue and draws them as sheets. A
 * PageThumbnailRequest makes a fresh cancel token for each new page or revision and hands it, with
 * a snapshot of the document, to the renderer's queue. There the store cuts out the page's slice,
 * answers from its cache when the slice is unchanged, and otherwise composes a new picture. The
 * answer is taken only if its token is still the current one. The store has no lock of its own:
 * the queue keeps its uses apart.
 */
#include "pages/PageThumbnail.h"

#include "core/NodeAccess.h"
#include "render/DocumentIndex.h"
#include "render/PageRenderer.h"
#include "text/TextFlow.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Deep equality; nodes the engine handed over unchanged are the very same objects.
bool sameSlice(const PageThumbnailStore::Slice& a, const PageThumbnailStore::Slice& b)
{
    if (a.size() != b.size())
        return false;
    // Ids and order must agree too; the shared-data test comes first because it spares the deep
    // comparison.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || (!sharesData(a[i].second, b[i].second) && a[i].second != b[i].second))
            return false;
    return true;
}

} // namespace

PageThumbnailStore::PageThumbnailStore(Compose compose) : m_compose(std::move(compose))
{
    if (m_compose)
        return;
    m_compose = [this](const QJsonObject& document, const QString& pageID, double scale) -> Picture {
        // Made on the first render, so on the worker when the store is used through the queue.
        if (!m_renderer)
            m_renderer = std::make_unique<PageRenderer>(false);
        // The renderer decorates the page's text itself, from the document as it is.
        const std::optional<RenderImage> composed = m_renderer->composition(document, pageID, scale, false);
        if (!composed || composed->isEmpty())
            return {};
        QImage image = composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
        // 192 pixels make 96 points: lists stretch the picture over their sheet.
        image.setDevicePixelRatio(2);
        bool keep = true;
        const std::shared_ptr<const DocumentIndex> index = DocumentIndex::of(document);
        // One node still waiting makes the whole picture one not to keep; it is returned all the
        // same, but the next call composes the page again.
        if (const std::vector<int>* members = index->page(pageID))
            for (int i : *members)
                keep = keep && !m_renderer->waitsForSource(index->nodes()[size_t(i)].node);
        return {std::move(image), keep};
    };
}

PageThumbnailStore::~PageThumbnailStore() = default;

PageThumbnailStore::Slice PageThumbnailStore::slice(const QJsonObject& document, const QString& pageID)
{
    const auto found = document.constFind(pageID);
    if (found == document.constEnd())
        return {};
    Slice result{{pageID, found->toObject()}};
    // The index is the one the page renderers made of this very table, or made from it;
    // only this page's stories are decorated, as decorating the whole table would.
    const std::shared_ptr<const DocumentIndex> index = DocumentIndex::of(document);
    const std::vector<int>* members = index->page(pageID);
    if (!members)
        return result;
    const DocumentIndex::Nodes nodes = index->nodes();
    QStringList texts;
    for (int i : *members)
        if (nodes[size_t(i)].facts.isText)
            texts.append(nodes[size_t(i)].id);
    QHash<QString, QJsonObject> decorated;
    if (!texts.isEmpty())
        decorated = TextFlow::decorations(
            document, texts,
            [&](const QString& page, const auto& visit) {
                if (const std::vector<int>* on = index->page(page))
                    for (int i : *on)
                        visit(nodes[size_t(i)].id, nodes[size_t(i)].node);
            },
            false);
    result.reserve(members->size() + 1);
    for (int i : *members) {
        const DocumentIndex::Node& entry = nodes[size_t(i)];
        // The page already stands first in the slice and must not appear twice.
        if (entry.id == pageID)
            continue;
        const auto decoration = decorated.constFind(entry.id);
        // The decorated node goes into the slice, so a changed decoration makes the cached picture
        // stale even if the stored node is the same.
        result.emplace_back(entry.id, decoration == decorated.constEnd() ? entry.node : *decoration);
    }
    return result;
}

QImage PageThumbnailStore::image(const QJsonObject& document, const QString& pageID, const std::atomic<bool>* cancelled)
{
    // A null flag means the call cannot be cancelled.
    const auto isCancelled = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    if (isCancelled())
        return {};
    const auto found = document.constFind(pageID);
    if (found == document.constEnd())
        return {};
    const QJsonObject page = found->toObject();
    if (flag(page, QLatin1StringView("deleted")))
        return {};
    Slice input = slice(document, pageID);
    if (const Entry* hit = m_cache.find(pageID); hit && sameSlice(hit->input, input))
        return hit->image;
    // Not finite (NaN as well as infinite): no scale to draw at.
    const double width = std::max(number(page, QLatin1StringView("width"), 0), 1.0);
    const double height = std::max(number(page, QLatin1StringView("height"), 0), 1.0);
    // NaN gets this far because std::max returns its first argument when the comparison is false;
    // with the arguments swapped it would become 1 and pass.
    if (!std::isfinite(width) || !std::isfinite(height))
        return {};
    if (isCancelled())
        return {};
    // Pixels are the page's size times the scale rounded up: 297 × (192 / 297) is a hair
    // over 192, which would make a 193rd line.
    const double longer = std::max(width, height);
    double scale = kLongerSide / longer;
    // Steps down by the smallest possible amount until the longer side fits; a 594 × 840 page ends
    // up at 136 × 192 pixels.
    while (std::ceil(longer * scale) > kLongerSide)
        scale = std::nextafter(scale, 0.0);
    Picture picture = m_compose(document, pageID, scale);
    if (picture.image.isNull())
        return {};
    // The cost is in bytes: 136 × 192 pixels of 4 bytes count 104448. The slice is moved only
    // here, after its last use.
    if (picture.keep)
        m_cache.insert(pageID, Entry{std::move(input), picture.image},
                       qint64(picture.image.bytesPerLine()) * picture.image.height());
    return picture.image;
}

namespace {

std::unique_ptr<PageThumbnailRenderer>& sharedRenderer()
{
    static std::unique_ptr<PageThumbnailRenderer> renderer;
    return renderer;
}

} // namespace

PageThumbnailRenderer& PageThumbnailRenderer::shared()
{
    std::unique_ptr<PageThumbnailRenderer>& renderer = sharedRenderer();
    if (!renderer) {
        renderer = std::make_unique<PageThumbnailRenderer>();
        // Gone with the application, waiting for the picture being drawn: a render must
        // not outlive the fonts and the painting it uses.
        qAddPostRoutine([] { sharedRenderer().reset(); });
    }
    return *renderer;
}

PageThumbnailRenderer::PageThumbnailRenderer(PageThumbnailStore::Compose compose)
    : m_store(std::move(compose)), m_queue(QStringLiteral("com.brevant.page-thumbnails"))
{
}

PageThumbnailRenderer::~PageThumbnailRenderer() = default;

void PageThumbnailRenderer::request(const QJsonObject& document, const QString& pageID, PageThumbnailCancel cancelled,
                                    QObject* receiver, std::function<void(const QImage&)> done)
{
    // The job holds its own copies and a share of the token, so the requester may change its
    // document or go away. The token must not be null, as the answer reads it unchecked.
    m_queue.async([this, document, pageID, cancelled] { return m_store.image(document, pageID, cancelled.get()); },
                  receiver,
                  [cancelled, done = std::move(done)](const QImage& image) {
                      if (!cancelled->load(std::memory_order_relaxed))
                          done(image);
                  });
}

PageThumbnailRequest::PageThumbnailRequest(PageThumbnailRenderer& renderer, QObject* parent)
    : QObject(parent), m_renderer(renderer)
{
}

PageThumbnailRequest::~PageThumbnailRequest()
{
    if (m_running)
        m_running->store(true);
}

void PageThumbnailRequest::refresh(const QJsonObject& document, const QString& pageID, qint64 revision)
{
    // The revision is empty at first, so even revision 0 gets through. The same pair is not asked
    // for twice, whatever the answer was.
    if (m_revision == revision && m_pageID == pageID)
        return;
    if (m_running)
        m_running->store(true);
    m_revision = revision;
    m_pageID = pageID;
    // Each request needs a new token: clearing the old one would bring the cancelled job back to
    // life.
    auto token = std::make_shared<std::atomic<bool>>(false);
    m_running = token;
    m_renderer.request(document, pageID, token, this, [this, token](const QImage& image) {
        // Compares the tokens themselves, so an answer to an older request cannot replace the
        // picture or end the newer wait.
        if (m_running != token)
            return;
        // Cleared before the signal, so slots see busy() as false; a null image replaces the old
        // picture and is announced too.
        m_running.reset();
        m_image = image;
        Q_EMIT imageChanged();
    });
}

namespace PageThumbnailSheet {

QSizeF pageSize(const QJsonObject& page)
{
    // Sides of at least 1 keep frame() from dividing by zero.
    const auto side = [](double value) { return std::isfinite(value) ? std::max(value, 1.0) : 1.0; };
    return {side(number(page, QLatin1StringView("width"), 1)), side(number(page, QLatin1StringView("height"), 1))};
}

QRectF frame(const QSizeF& size, const QRectF& box)
{
    // The tighter direction decides: 210 × 297 in a 100 × 100 box becomes about 70.7 × 100, with
    // some 14.6 left free on either side.
    const double fit = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF shown = size * fit;
    return {box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

void paint(QPainter& painter, const QRectF& box, const QJsonObject& page, const QImage& image, const QColor& textColour)
{
    const QRectF sheet = frame(pageSize(page), box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The shadow: black at 15 % under the sheet, 1 down, fading out over 2 in rings
    // whose overlap adds up to the full opacity.
    constexpr int rings = 4;
    constexpr double radius = 2;
    QColor ring(0, 0, 0);
    // Each ring has about 4 % opacity, as 0.85 to the power of 1/4 is about 0.96; four layers let
    // 0.85 through, which makes 15 %.
    ring.setAlphaF(float(1 - std::pow(1 - 0.15, 1.0 / rings)));
    for (int i = rings; i >= 1; --i) {
        const double grow = radius * i / rings;
        painter.fillRect(sheet.translated(0, 1).adjusted(-grow, -grow, grow, grow), ring);
    }
    painter.fillRect(sheet, Qt::white);
    // Stretched over the sheet, whatever the picture's own size in points.
    if (!image.isNull())
        painter.drawImage(sheet, image);
    QColor border = textColour;
    border.setAlphaF(0.12f);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so that the whole stroke lies inside the sheet.
    painter.drawRect(sheet.adjusted(0.25, 0.25, -0.25, -0.25));
    painter.restore();
}

} // namespace PageThumbnailSheet

} // namespace brevant
