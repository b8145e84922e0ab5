/*
 * Keeps a tile per page near the viewport, plus one for the copy being dragged, and paints their
 * shadows, pictures, borders, guides and titles. update() runs for each frame: it carries
 * unchanged pictures over to the new document revision, places the tiles, submits stale ones to
 * their renderers and drops surplus hidden ones. The paint methods only read what update() left in
 * the tiles. A tile's revision tells whether its picture is current, and its generation tells
 * whether a render still under way is wanted.
 */
#include "canvas/PasteboardLayers.h"

#include "canvas/WorkspaceProjection.h"
#include "core/NodeAccess.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevant {

namespace {

const QColor kTitleColour(0x68, 0x73, 0x6D);
const QColor kSelectionBlue(0x0A, 0x84, 0xFF);

// A resize counts once its rectangle differs from the one at the start, a move once it exceeds
// 0.001 canvas units; this keeps a copy preview from appearing on top of its source.
bool movedSomething(const CanvasPageDrag& drag)
{
    if (drag.resized)
        return *drag.resized != drag.frame;
    return std::hypot(drag.delta.x(), drag.delta.y()) > 0.001;
}

// A soft drop shadow of opacity 0.14, offset 5 points down and blurred over 12: rings
// of equal strength growing outwards, so that it has half its strength at the page's
// edge and fades out 12 points beyond.
constexpr int kRings = 12;

QRectF ringRect(const QRectF& rect, int i)
{
    // The radius runs from −10 for the first ring through 0 for the sixth to 12 for the last, so
    // each ring encloses the one before it.
    const double r = 12.0 * (i + 1 - kRings / 2) / (kRings / 2);
    return rect.translated(0, 5).adjusted(-r, -r, r, r);
}

// Each ring has alpha 3, as 0.14 × 255 / 12 is 2.975; where all twelve overlap they build up to
// about the full opacity.
QColor ringColour() { return QColor(0, 0, 0, int(std::lround(0.14 * 255 / kRings))); }

void paintRings(QPainter& painter, const QRectF& rect)
{
    for (int i = 0; i < kRings; ++i)
        painter.fillRect(ringRect(rect, i), ringColour());
}

// The device pixels an aliased fill of r covers (its corners rounded, as the raster
// engine does).
QRect fillPixels(const QRectF& r)
{
    // QRect's second corner is the last pixel inside, hence the −1.
    return QRect(QPoint(qRound(r.left()), qRound(r.top())), QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1));
}

} // namespace

// The rings drawn once into a small image in which the columns (and rows) that every
// ring spans appear three times; drawn, those are stretched over the inside, which is
// uniform. Pages of any size share a stamp when their rings meet the pixel grid alike.
struct PasteboardLayers::ShadowStamp {
    QImage image;
    QPoint inner; // first of the three uniform columns and rows
};

void PasteboardLayers::paintShadow(QPainter& painter, const QRectF& rect) const
{
    const QTransform device = painter.deviceTransform();
    // The stamp reproduces fills on whole pixels of an upright grid. Rotated, sheared or
    // antialiased painting has no such pixels, so the rings are drawn directly.
    if (device.type() > QTransform::TxScale || painter.testRenderHint(QPainter::Antialiasing)) {
        paintRings(painter, rect);
        return;
    }
    QRect rings[kRings];
    for (int i = 0; i < kRings; ++i)
        rings[i] = fillPixels(device.mapRect(ringRect(rect, i)));
    const QRect outer = rings[kRings - 1], inner = rings[0];
    // Small pages (or odd zooms) are cheap to draw as they are.
    if (inner.width() < 4 || inner.height() < 4 || !outer.contains(inner)) {
        paintRings(painter, rect);
        return;
    }
    // Each ring as its distances from the outer one's sides, which decide the stamp.
    QByteArray key;
    // Four ints for each ring. The absolute position and the page's size are left out, which is
    // what lets pages share a stamp.
    key.reserve(kRings * 16);
    for (const QRect& ring : rings)
        for (int v : {ring.left() - outer.left(), ring.top() - outer.top(), outer.right() - ring.right(),
                      outer.bottom() - ring.bottom()})
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
    auto found = m_shadowStamps.find(key);
    if (found == m_shadowStamps.end()) {
        // The cache is emptied as a whole when it holds 32 stamps, since continuous zooming can
        // yield new keys all the time. `found` is set again by the insertion below, so it does not
        // dangle.
        if (m_shadowStamps.size() >= 32)
            m_shadowStamps.clear();
        // Inner columns and rows beyond the three kept are cut out.
        const QPoint cut(inner.width() - 3, inner.height() - 3);
        ShadowStamp stamp;
        stamp.inner = inner.topLeft() - outer.topLeft();
        // The size follows from the key alone: the inner ring's distances plus three. A page 120
        // pixels wide has an inner ring of 100 and an outer one of 144; cutting 97 columns leaves
        // 22 + 3 + 22 = 47.
        stamp.image = QImage(outer.size() - QSize(cut.x(), cut.y()), QImage::Format_ARGB32_Premultiplied);
        stamp.image.fill(0);
        QPainter on(&stamp.image);
        // Taking the same cut off every ring keeps its distances from all four sides, so the
        // borders match the full-size drawing.
        for (const QRect& ring : rings)
            on.fillRect(QRect(ring.topLeft() - outer.topLeft(), ring.size() - QSize(cut.x(), cut.y())), ringColour());
        on.end();
        found = m_shadowStamps.insert(key, std::make_shared<ShadowStamp>(std::move(stamp)));
    }
    const ShadowStamp& stamp = **found;
    // Three spans a side: before the inside, the inside (the middle copy stretched), after.
    const int sw = stamp.image.width(), sh = stamp.image.height();
    const int columns[4] = {0, stamp.inner.x(), stamp.inner.x() + 3, sw};
    const int rows[4] = {0, stamp.inner.y(), stamp.inner.y() + 3, sh};
    // right() and bottom() name the last pixel inside, so the + 1 gives the start of the next
    // span.
    const int targetColumns[4] = {outer.left(), inner.left(), inner.right() + 1, outer.right() + 1};
    const int targetRows[4] = {outer.top(), inner.top(), inner.bottom() + 1, outer.bottom() + 1};
    painter.save();
    // Smoothing would blend neighbouring columns into the borders, which have to be copied pixel
    // for pixel.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Device pixels from here on.
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            QRect source(QPoint(columns[c], rows[r]), QPoint(columns[c + 1] - 1, rows[r + 1] - 1));
            // Of the three equal columns only the middle one is stretched, so its neighbours on
            // both sides have the same colour.
            if (c == 1)
                source = QRect(source.left() + 1, source.top(), 1, source.height());
            if (r == 1)
                source = QRect(source.left(), source.top() + 1, source.width(), 1);
            const QRect target(QPoint(targetColumns[c], targetRows[r]),
                               QPoint(targetColumns[c + 1] - 1, targetRows[r + 1] - 1));
            // A span is empty where the inner and outer rings share a side, which can happen at
            // small zooms.
            if (!target.isEmpty() && !source.isEmpty())
                painter.drawImage(target, stamp.image, source);
        }
    painter.restore();
}

PasteboardLayers::PasteboardLayers(RendererFactory factory) : m_factory(std::move(factory)) { }

// Picks the pixels per canvas unit for a page's picture as the smallest of four limits: 2, the
// zoom rounded up to the next half, a pixel budget and a longest side of 8000 pixels. The rounding
// makes small zoom changes reuse a picture: zooms of 0.6 and 0.9 both ask for 1.
double PasteboardLayers::tileScale(const QRectF& region, double zoom, int pageCount)
{
    const double w = region.width(), h = region.height();
    const double n = std::max(pageCount, 1);
    const double display = std::max(0.05, std::ceil(2 * zoom) / 2);
    // All pages share 8 million pixels, with at most 1 million for each. With 20 pages a page gets
    // 400,000, so one of 1000 × 1000 units is held to a scale of about 0.63.
    const double budget = std::sqrt(std::min(8000000.0 / n, 1000000.0) / std::max(w * h, 1.0));
    const double side = 8000 / std::max({w, h, 1e-9});
    return std::min({2.0, display, budget, side});
}

// Returns the tile of a key, making it with its own renderer if there is none. Without a factory,
// or when it yields nothing, the tile has no renderer and is only placed, titled and bordered.
PasteboardLayers::Tile& PasteboardLayers::tile(const QString& key)
{
    auto found = m_tiles.find(key);
    if (found == m_tiles.end()) {
        auto made = std::make_shared<Tile>();
        made->made = ++m_made;
        if (m_factory)
            made->gpu = m_factory();
        if (made->gpu)
            QObject::connect(made->gpu.get(), &InteractionRenderer::changed, [this] {
                // `changed` is looked up when the signal arrives, so a handler set after the tile
                // was made is still called.
                if (changed)
                    changed();
            });
        found = m_tiles.emplace(key, std::move(made)).first;
    }
    return *found->second;
}

const PasteboardLayers::Tile* PasteboardLayers::find(const QString& key) const
{
    const auto found = m_tiles.find(key);
    return found == m_tiles.end() ? nullptr : found->second.get();
}

QStringList PasteboardLayers::keys() const
{
    QStringList out;
    for (const auto& [key, tile] : m_tiles)
        out.append(key);
    return out;
}

qint64 PasteboardLayers::pictureBytes() const
{
    qint64 bytes = 0;
    for (const auto& [key, tile] : m_tiles)
        if (tile->gpu)
            bytes += tile->gpu->image().sizeInBytes();
    return bytes;
}

void PasteboardLayers::release(const QString& key) { m_tiles.erase(key); }

// The document with the responsive changes applied, recomputed only for a new revision or serial.
// Without changes it returns the argument itself, so the reference lasts no longer than the
// caller's document.
const QJsonObject& PasteboardLayers::drawn(const QJsonObject& document, int revision)
{
    if (m_responsive.changes().isEmpty())
        return document;
    if (m_drawnRevision != revision || m_drawnSerial != m_responsive.serial()) {
        m_drawn = m_responsive.applying(document);
        m_drawnRevision = revision;
        m_drawnSerial = m_responsive.serial();
    }
    return m_drawn;
}

void PasteboardLayers::switchWorkspace(int revision, const QSet<QString>& changedPages)
{
    // The other document's re-layout starts afresh; pictures that showed this one's are stale.
    m_responsive = ResponsivePreview();
    m_drawn = QJsonObject();
    m_drawnRevision = -1;
    for (auto& [key, tile] : m_tiles) {
        // Tiles showing a responsive layout or a changed page are marked stale, and the raised
        // generation rejects renders already under way. The others adopt the new revision and keep
        // their pictures.
        if (tile->responsive >= 0 || (!changedPages.isEmpty() && changedPages.contains(key))) {
            tile->responsive = -1;
            ++tile->generation;
            tile->revision = -1;
        } else {
            tile->revision = revision;
        }
    }
    m_seenRevision = revision;
}

// Only marks tiles; the next update() submits them again. Matching by page rather than key also
// reaches the preview of a dragged copy.
void PasteboardLayers::assetArrived(const QStringList& nodeIDs, const QJsonObject& document)
{
    const QSet<QString> pages = WorkspaceProjection::pages(QSet<QString>(nodeIDs.begin(), nodeIDs.end()), document, {});
    for (auto& [key, tile] : m_tiles)
        if (pages.contains(tile->pageID))
            tile->revision = -1;
}

void PasteboardLayers::update(const Frame& frame)
{
    // A new revision: pictures of pages none of whose nodes changed stay current. This
    // runs on every frame, so that no batch of changes goes by unseen.
    if (frame.revision != m_seenRevision) {
        // Without an earlier revision, or when the changed pages cannot be told, there is no set
        // and no tile is carried over, so every picture counts as stale.
        const std::optional<QSet<QString>> touched =
            m_seenRevision >= 0 ? WorkspaceProjection::picturePages(frame.changes, m_seenDocument, frame.document)
                                : std::nullopt;
        if (touched)
            for (auto& [key, tile] : m_tiles)
                if (tile->revision == m_seenRevision && !touched->contains(tile->pageID))
                    tile->revision = frame.revision;
        m_seenRevision = frame.revision;
    }
    // Replaced only after the comparison above, which needs the previous document.
    m_seenDocument = frame.document;
    const QJsonObject& document = drawn(frame.document, frame.revision);
    const QSet<QString>& relaid = m_responsive.pages();

    // All positions are relative to the current page, so without its place the tiles stay as they
    // were.
    const auto active = frame.positions.constFind(frame.active);
    if (active == frame.positions.constEnd())
        return;
    const double zoom = frame.zoom;
    ++m_placementSerial;
    QSet<QString> shownKeys;

    struct Entry {
        QString key;
        QString page;
        QRectF rect;
    };
    std::vector<Entry> entries;
    for (auto it = frame.positions.constBegin(); it != frame.positions.constEnd(); ++it)
        entries.push_back({it.key(), it.key(), it.value()});
    const std::optional<CanvasPageDrag>& drag = frame.preview;
    // The preview of a copy shows the source page under a key of its own, so the source keeps its
    // tile in place.
    if (drag && drag->duplicate && movedSomething(*drag))
        entries.push_back({QString::fromLatin1(kCopyPreview), drag->id, drag->frame.translated(drag->delta)});
    // New tiles are made in this order, and their creation number later decides which is painted
    // on top, so sorting makes the stacking repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    const int pageCount = std::max<int>(int(frame.positions.size()), 1);
    for (const Entry& entry : entries) {
        const bool copy = entry.key == QLatin1StringView(kCopyPreview);
        QRectF rect = entry.rect;
        if (drag && !drag->duplicate && drag->id == entry.page && !copy)
            rect = drag->resized ? *drag->resized : QRectF(drag->frame.topLeft() + drag->delta, rect.size());
        // With the current page at x 100 and the view origin at 20, a page at x 300 and zoom 0.5
        // starts at 20 + 200 × 0.5 = 120.
        const QPointF screenOrigin = frame.origin + (rect.topLeft() - active->topLeft()) * zoom;
        const QRectF screen(screenOrigin, rect.size() * zoom);
        const QJsonObject page = document.value(entry.page).toObject();
        const int responsive = relaid.contains(entry.page) ? m_responsive.serial() : -1;

        const auto existing = m_tiles.find(entry.key);
        QRectF region(0, 0, number(page, QLatin1StringView("width"), 0), number(page, QLatin1StringView("height"), 0));
        const QRectF computed = region;
        if (existing != m_tiles.end() && existing->second->revision == frame.revision
            && existing->second->responsive == responsive)
            region = existing->second->region;

        const bool isActive = entry.page == frame.active && !copy;
        bool visible = frame.activeInTiles && entry.page == frame.active;
        if (!visible) {
            const QRectF shown(screenOrigin + region.topLeft() * zoom, region.size() * zoom);
            visible = shown.adjusted(-kVisibilityMargin, -kVisibilityMargin, kVisibilityMargin, kVisibilityMargin)
                          .intersects(frame.viewport);
        }
        // A page out of view gets no tile and no render; an existing tile keeps its old revision
        // and is checked again when it returns.
        if (!visible)
            continue;
        shownKeys.insert(entry.key);
        Tile& t = tile(entry.key);
        t.pageID = entry.page;
        t.lastUsed = m_placementSerial;
        // The current page is not rendered here, so a tile entering or leaving that role starts
        // afresh, and a render from its earlier role is refused.
        if (isActive != t.active) {
            t.active = isActive;
            ++t.generation;
            t.revision = -1;
        }
        t.shown = true;
        t.screen = screen;
        t.shadow = frame.activeInTiles;
        t.titleShown = entry.page != frame.active || frame.showActiveTitle || copy;
        t.title = page.isEmpty() ? QString()
                                 : text(page, QLatin1StringView("name"), QStringLiteral("Page"))
                                       + (copy ? QStringLiteral(" copy") : QString());
        // The title box ends 4 points above the page and is at least 50 wide, so that tiny pages
        // still show part of their name.
        t.titleFrame = QRectF(screenOrigin.x(), screenOrigin.y() - 24, std::max(screen.width(), 50.0), 20);
        t.border = copy || (frame.selected && *frame.selected == entry.page);
        t.pictureShown = frame.activeInTiles || !isActive;
        if (t.gpu)
            t.gpu->place(screenOrigin, zoom);
        t.guides.update(frame.guideSession, text(page, QLatin1StringView("layoutGuides")),
                        QRectF(rect.topLeft(), computed.size()), screenOrigin, zoom);
        // The current page's picture comes from the canvas's render pump.
        if (isActive)
            continue;

        if (t.revision == frame.revision && t.responsive == responsive)
            region = t.region;
        else
            t.region = region = computed;
        const double scale = tileScale(region, zoom, pageCount);
        // While navigating, a differing scale alone does not count: the old picture is stretched
        // by place() and drawn sharply once the movement ends.
        const bool stale = t.revision != frame.revision || t.responsive != responsive || t.original != frame.original
                           || (!frame.navigating && std::abs(scale - t.scale) > 0.01);
        if (!stale)
            continue;
        // Recorded before submitting, so that the next frame does not ask for the same picture
        // again.
        t.revision = frame.revision;
        t.responsive = responsive;
        t.original = frame.original;
        t.scale = scale;
        const int generation = ++t.generation;
        if (!t.gpu)
            continue;
        ++t.submissions;
        ++m_submissions;
        // Weak, so a render under way does not keep a released tile alive. Its check holds only
        // while the tile exists and no newer generation has replaced it.
        std::weak_ptr<Tile> weak = m_tiles.at(entry.key);
        t.gpu->submit(InteractionFrame{document, entry.page, scale, frame.original, {}, region, {}, {}},
                      [weak, generation] {
                          const std::shared_ptr<Tile> alive = weak.lock();
                          return alive && alive->generation == generation;
                      },
                      {});
    }

    // Keys are copied and released after the loop, as erasing would invalidate the iteration over
    // m_tiles.
    std::vector<std::pair<int, QString>> hidden;
    for (auto& [key, tile] : m_tiles) {
        if (shownKeys.contains(key))
            continue;
        tile->shown = false;
        hidden.emplace_back(tile->lastUsed, key);
    }
    std::stable_sort(hidden.begin(), hidden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Least recently shown tiles go first, until the count fits the larger of the minimum and the
    // number on show. Keys without a position go regardless, which covers deleted pages and the
    // copy preview once its drag is over.
    const qsizetype keep = std::max<qsizetype>(kMinimumTiles, shownKeys.size());
    for (const auto& [used, key] : hidden) {
        if (qsizetype(m_tiles.size()) > keep || !frame.positions.contains(key))
            release(key);
    }
}

// Oldest tile first, so newer ones are painted on top. The pointers are borrowed and hold only
// until m_tiles changes.
std::vector<const PasteboardLayers::Tile*> PasteboardLayers::shownTiles() const
{
    std::vector<const Tile*> order;
    for (const auto& [key, tile] : m_tiles)
        if (tile->shown)
            order.push_back(tile.get());
    std::sort(order.begin(), order.end(), [](const Tile* a, const Tile* b) { return a->made < b->made; });
    return order;
}

void PasteboardLayers::paintShadows(QPainter& painter) const
{
    for (const Tile* t : shownTiles())
        if (t->shadow)
            paintShadow(painter, t->screen);
}

// Borders come in a second pass, so that no neighbouring picture covers them. Without
// `activePicture` the current page's picture is left out, but its border is still drawn.
void PasteboardLayers::paintTiles(QPainter& painter, bool activePicture, const std::optional<QRectF>& activeClip) const
{
    const std::vector<const Tile*> order = shownTiles();
    painter.save();
    for (const Tile* t : order) {
        if (t->gpu && t->pictureShown && (!t->active || activePicture) && t->gpu->isVisible()) {
            // Confines the clip to the current page's picture; the tiles after it are painted
            // unclipped.
            painter.save();
            if (t->active && activeClip)
                painter.setClipRect(*activeClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(t->gpu->frame(), t->gpu->image());
            painter.restore();
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Tile* t : order) {
        if (!t->border)
            continue;
        painter.setPen(QPen(kSelectionBlue, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(t->screen);
    }
    painter.restore();
}

void PasteboardLayers::paintGuides(QPainter& painter) const
{
    for (const auto& [key, t] : m_tiles)
        if (t->shown)
            t->guides.root().paint(painter);
}

void PasteboardLayers::paintTitles(QPainter& painter) const
{
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(kTitleColour);
    const QFontMetricsF metrics(font);
    for (const auto& [key, t] : m_tiles) {
        if (!t->shown || !t->titleShown || t->title.isEmpty())
            continue;
        // The title sits on the bottom of its box, next to the page, and is shortened with an
        // ellipsis to the box's width.
        painter.drawText(t->titleFrame, Qt::AlignLeft | Qt::AlignBottom,
                         metrics.elidedText(t->title, Qt::ElideRight, t->titleFrame.width()));
    }
    painter.restore();
}

} // namespace brevant
