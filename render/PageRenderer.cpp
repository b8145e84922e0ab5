#include "render/PageRenderer.h"

#include "vector/DesignGeometry.h"
#include "core/NodeAccess.h"
#include "render/ClipChains.h"
#include "render/Colour.h"
#include "render/NodeInputs.h"
#include "render/NodePainting.h"
#include "render/PainterDrawing.h"
#include "render/PixelOps.h"
#include "render/WorkerPool.h"
#include "vector/CornerGeometry.h"
#include "vector/ShapeExtrusion.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace brevant {

// One step of a page composition: a placed layer (with its masks) blended onto the
// composite, or an adjustment layer applied to the composite so far.
struct PageRenderer::Step {
    std::optional<Sampler> layer;
    std::vector<Sampler> masks;
    BlendMode mode = BlendMode::normal;
    QRect bounds;
    QJsonObject adjustment;
    // When set, the resampled rows are kept here too (bounds-sized), for the next render.
    QImage keep;
    uchar* keepBits = nullptr;
    qsizetype keepStride = 0;
    QString id;
    QTransform transform;
    qint64 sourceKey = 0;
    std::vector<std::pair<qint64, QTransform>> maskKeys;
};

namespace {

std::mutex& servicesMutex()
{
    static std::mutex m;
    return m;
}

// Until the application installs its own, renderers paint nodes and apply their
// effects; text and asset lookups come from the features above the renderer.
PageRenderer::Services& sharedServices()
{
    static PageRenderer::Services s = withPainting(withEffects({}));
    return s;
}

constexpr qint64 kMaxSide = 16000;
constexpr qint64 kMaxArea = 100000000;

bool withinLimits(double w, double h)
{
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h < kMaxArea;
}

QString scaleText(double scale)
{
    QString s = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(scale) && !s.contains(u'.') && !s.contains(u'e'))
        s += QLatin1StringView(".0");
    return s;
}

// The placement keys, tested without hashing (this runs for every key of every layer).
bool isPlacementKey(QStringView k)
{
    switch (k.size()) {
    case 1: return k == u"x" || k == u"y";
    case 4: return k == u"name" || k == u"page";
    case 5: return k == u"order";
    case 6: return k == u"locked" || k == u"hidden";
    case 8: return k == u"rotation";
    default: return false;
    }
}

// Equal apart from the placement keys; walks both sorted key lists without copying.
bool equalIgnoringPlacement(const QJsonObject& a, const QJsonObject& b)
{
    auto i = a.constBegin(), j = b.constBegin();
    for (;;) {
        while (i != a.constEnd() && isPlacementKey(i.key()))
            ++i;
        while (j != b.constEnd() && isPlacementKey(j.key()))
            ++j;
        if (i == a.constEnd() || j == b.constEnd())
            return i == a.constEnd() && j == b.constEnd();
        if (i.key() != j.key() || QJsonValue(i.value()) != QJsonValue(j.value()))
            return false;
        ++i;
        ++j;
    }
}

// Local pixel space of a node (box from (0, 0) to (width × scale, height × scale), y
// down) to the working plane, whose origin is the target rectangle's corner.
QTransform placement(const QJsonObject& node, double scale, QPointF offset)
{
    const double x = number(node, QLatin1StringView("x"), 0), y = number(node, QLatin1StringView("y"), 0);
    const double w = number(node, QLatin1StringView("width"), 0), h = number(node, QLatin1StringView("height"), 0);
    const double rotation = number(node, QLatin1StringView("rotation"), 0);
    if (rotation == 0)
        return QTransform::fromTranslate(x * scale - offset.x(), y * scale - offset.y());
    QTransform turn;
    turn.rotate(rotation);
    return QTransform::fromTranslate(-w * scale / 2, -h * scale / 2) * turn
           * QTransform::fromTranslate((x + w / 2) * scale - offset.x(), (y + h / 2) * scale - offset.y());
}

QTransform placement(const PageRenderer::LayerFacts& f, double scale, QPointF offset)
{
    if (f.rotation == 0)
        return QTransform::fromTranslate(f.x * scale - offset.x(), f.y * scale - offset.y());
    QTransform turn;
    turn.rotate(f.rotation);
    return QTransform::fromTranslate(-f.width * scale / 2, -f.height * scale / 2) * turn
           * QTransform::fromTranslate((f.x + f.width / 2) * scale - offset.x(),
                                       (f.y + f.height / 2) * scale - offset.y());
}

using Step = PageRenderer::Step;

// What the frames around a layer let through: the part of the plane and the masks, as
// placed onto it, that multiply the layer in turn.
struct Clip {
    QRect bounds;
    std::vector<Sampler> masks;
    std::vector<std::pair<qint64, QTransform>> keys;

    void add(const RenderImage& image, const QTransform& transform)
    {
        Sampler sampler(image, transform);
        bounds &= sampler.bounds();
        masks.push_back(std::move(sampler));
        keys.emplace_back(image.pixels().cacheKey(), transform);
    }
    void append(const Clip& outer)
    {
        bounds &= outer.bounds;
        masks.insert(masks.end(), outer.masks.begin(), outer.masks.end());
        keys.insert(keys.end(), outer.keys.begin(), outer.keys.end());
    }
};

// Masks a layer multiplies by one at a time; a longer chain of frames is joined into one
// mask on the way, so a layer's work does not grow with the depth of its frames.
constexpr size_t kClipMasks = 8;

// Runs placed layers band by band over the composite: every pixel's layers compose in
// order, and bands are independent, so they spread over the cores.
struct Background {
    bool pending = false; // rows still to be filled
    uint32_t color = 0;
    QRect cover; // the page's pixels; outside them rows are cleared
};

// Composes the steps inside area only (the whole composite, or the part a change
// touched). Kept rows are written only for whole renders.
void composeLayers(QImage& composite, const std::vector<const Step*>& steps, const Background& background,
                   const QRect& area)
{
    if ((steps.empty() && !background.pending) || area.isEmpty())
        return;
    QImage& dst = composite;
    uchar* const bits = dst.bits();
    const qsizetype bytesPerLine = dst.bytesPerLine();
    const bool whole = area == dst.rect();
    // The steps that reach into the area, listed by the bands of rows they cross, so
    // that a band walks only its own layers and a small area few of them.
    constexpr int kBand = 8;
    const int bands = (area.height() + kBand - 1) / kBand;
    std::vector<std::vector<const Step*>> byBand(size_t(std::max(bands, 0)));
    for (const Step* step : steps) {
        const QRect b = step->bounds & area;
        if (b.isEmpty())
            continue;
        const int first = (b.top() - area.top()) / kBand, last = (b.bottom() - area.top()) / kBand;
        for (int band = first; band <= last; ++band)
            byBand[size_t(band)].push_back(step);
    }
    // Background pixels as linear values: four 16-bit channels in one word.
    uint64_t fill = 0;
    {
        uint16_t lin[4];
        toLinearRow(&background.color, lin, 1);
        std::memcpy(&fill, lin, sizeof fill);
    }
    parallelFor(area.height(), kBand, [&](int r0, int r1) {
        const int y0 = area.top() + r0, y1 = area.top() + r1;
        std::vector<uint32_t> buffer(size_t(area.width())), maskRow(size_t(area.width()));
        if (background.pending) {
            // Filled band by band, so that the rows are still in cache for the layers.
            const QRect& c = background.cover;
            for (int y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<uint64_t*>(bits + y * bytesPerLine);
                const QRect inside = (c.isEmpty() || y < c.top() || y > c.bottom()) ? QRect() : (c & area);
                if (inside.isEmpty()) {
                    std::fill(row + area.left(), row + area.right() + 1, uint64_t(0));
                    continue;
                }
                std::fill(row + area.left(), row + inside.left(), uint64_t(0));
                std::fill(row + inside.left(), row + inside.right() + 1, fill);
                std::fill(row + inside.right() + 1, row + area.right() + 1, uint64_t(0));
            }
        }
        for (const Step* step : byBand[size_t(r0 / kBand)]) {
            const QRect b = step->bounds & area;
            const int top = std::max(y0, b.top()), bottom = std::min(y1 - 1, b.bottom());
            for (int y = top; y <= bottom; ++y) {
                uint32_t* kept = whole && step->keepBits
                                     ? reinterpret_cast<uint32_t*>(step->keepBits + (y - b.top()) * step->keepStride)
                                     : nullptr;
                const uint32_t* s = step->layer->row(y, b.x(), b.width(), kept ? kept : buffer.data());
                if (kept) {
                    if (s != kept)
                        std::memcpy(kept, s, size_t(b.width()) * 4);
                    s = kept;
                }
                if (!step->masks.empty()) {
                    if (s != buffer.data()) {
                        std::memcpy(buffer.data(), s, size_t(b.width()) * 4);
                        s = buffer.data();
                    }
                    for (const Sampler& mask : step->masks) {
                        const uint32_t* m = mask.row(y, b.x(), b.width(), maskRow.data());
                        for (int x = 0; x < b.width(); ++x)
                            buffer[size_t(x)] = pixel::byteMul(buffer[size_t(x)], m[x] >> 24);
                    }
                }
                linearBlendRow(step->mode, s, reinterpret_cast<uint16_t*>(bits + y * bytesPerLine) + 4 * b.x(),
                               b.width());
            }
        }
    });
}

// Whether the object holds data at all: two objects that both hold none share it too.
bool hasData(const QJsonObject& object)
{
    const void* data = nullptr;
    std::memcpy(&data, static_cast<const void*>(&object), sizeof data);
    return data != nullptr;
}

// Whether two steps draw the same pixels: the same step, or equal in what they draw from.
bool sameStep(const Step& a, const Step& b)
{
    return &a == &b
           || (a.id == b.id && a.sourceKey == b.sourceKey && a.transform == b.transform && a.bounds == b.bounds
               && a.mode == b.mode && a.maskKeys == b.maskKeys && a.adjustment.isEmpty() && b.adjustment.isEmpty());
}

} // namespace

void PageRenderer::setDefaultServices(Services services)
{
    std::lock_guard lock(servicesMutex());
    sharedServices() = std::move(services);
}

PageRenderer::Services PageRenderer::defaultServices()
{
    std::lock_guard lock(servicesMutex());
    return sharedServices();
}

PageRenderer::PageRenderer(bool interactive) : PageRenderer(interactive, defaultServices()) { }

PageRenderer::PageRenderer(bool interactive, Services services)
    : m_interactive(interactive), m_services(std::move(services))
{
    static const QSet<QString> own = [] {
        QSet<QString> keys;
        for (const char* k : {"kind",
                              "width",
                              "height",
                              "font",
                              "weight",
                              "size",
                              "text",
                              "align",
                              "spacing",
                              "leading",
                              "italic",
                              "underline",
                              "strikethrough",
                              "fill",
                              "fillEnabled",
                              "stroke",
                              "strokeWidth",
                              "gradientType",
                              "gradientStops",
                              "gradientStart",
                              "gradientEnd",
                              "gradientAngle",
                              "gradientCenterX",
                              "gradientCenterY",
                              "gradientScale",
                              "src",
                              "fit",
                              "cropX",
                              "cropY",
                              "cropOffsetX",
                              "cropOffsetY",
                              "cropScale",
                              "radius",
                              "path",
                              "pathWidth",
                              "pathHeight",
                              "strokeAlignment",
                              "strokeCap",
                              "strokeJoin",
                              "strokeDash",
                              "strokeGap",
                              "strokeStyle",
                              "strokeDashPattern",
                              "strokeDashOffset",
                              "strokeMiterLimit",
                              "strokeStart",
                              "strokeEnd",
                              "fillRule",
                              "_textFrames",
                              "_textFrameIndex",
                              "_textWrap"})
            keys.insert(QString::fromLatin1(k));
        return keys;
    }();
    static const QSet<QString> shapes = [] {
        QSet<QString> keys;
        for (const QString& k : ShapeExtrusion::keys())
            keys.insert(k);
        for (const QString& k : CornerGeometry::properties())
            keys.insert(k);
        return keys;
    }();
    m_paintKeys = own | shapes | m_services.paintKeys;
    if (!m_services.extrusionPadding) {
        // Room for what reaches beyond the box (extrusion, stroke), in whole pixels so
        // that the box starts on the pixel grid.
        m_services.extrusionPadding = [](const QJsonObject& node, double s) {
            const ShapeExtrusion::Padding p = ShapeExtrusion::padding(node, s);
            const auto whole = [](double v) {
                return std::isfinite(v) ? int(std::clamp(std::ceil(v), 0.0, 16000.0)) : 0;
            };
            return QMargins(whole(p.left), whole(p.top), whole(p.right), whole(p.bottom));
        };
    }
    m_sources.setAssetLookup(m_services.assets);
}

const QSet<QString>& PageRenderer::placementKeys()
{
    static const QSet<QString> keys = {QStringLiteral("x"),      QStringLiteral("y"),    QStringLiteral("rotation"),
                                       QStringLiteral("order"),  QStringLiteral("name"), QStringLiteral("locked"),
                                       QStringLiteral("hidden"), QStringLiteral("page")};
    return keys;
}

QString PageRenderer::digest(const QString& text)
{
    if (const QString* hit = m_sourceIDs.find(text))
        return *hit;
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    m_sourceIDs.insert(text, hex, qint64(text.size()) * 2 + 128);
    return hex;
}

namespace {

// Compact JSON as QJsonDocument writes it, straight from the values: cache keys are made
// for every node painting, and going through a document costs several times more.
void appendJson(QByteArray& out, const QJsonValue& value);

void appendString(QByteArray& out, QStringView text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += "0123456789abcdef"[c >> 4];
                out += "0123456789abcdef"[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void appendNumber(QByteArray& out, double v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0) {
        out += QByteArray::number(qint64(v));
        return;
    }
    out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

void appendJson(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: appendNumber(out, value.toDouble()); break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue& v : value.toArray()) {
            if (!std::exchange(first, false))
                out += ',';
            appendJson(out, v);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        out += '{';
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (it != o.constBegin())
                out += ',';
            appendString(out, it.key());
            out += ':';
            appendJson(out, it.value());
        }
        out += '}';
        break;
    }
    default: out += "null"; break;
    }
}

} // namespace

QString PageRenderer::cacheKey(const QString& prefix, const QJsonObject& node, double scale, bool flagValue)
{
    return keyOf(prefix, node, scale, flagValue, nullptr);
}

QString PageRenderer::keyOf(const QString& prefix, const QJsonObject& node, double scale, bool flagValue,
                            const QSet<QString>* only, const QByteArray& shown)
{
    // The node without its placement keys and with "src" and "maskSrc" (present or not)
    // as the digests of their texts, keys in order, as compact JSON.
    const QString sourceKey = QStringLiteral("src"), maskKey = QStringLiteral("maskSrc");
    QByteArray json;
    json.reserve(256);
    json += '{';
    bool first = true;
    const auto member = [&](const QString& key) {
        if (!std::exchange(first, false))
            json += ',';
        appendString(json, key);
        json += ':';
    };
    bool maskDone = false, sourceDone = false;
    const auto emitMask = [&] {
        if (!std::exchange(maskDone, true)) {
            member(maskKey);
            appendString(json, digest(text(node, maskKey)));
        }
    };
    const auto emitSource = [&] {
        if (!std::exchange(sourceDone, true)) {
            member(sourceKey);
            appendString(json, digest(text(node, sourceKey)));
        }
    };
    // "maskSrc" sorts before "src"; each goes in before the first key above it.
    const auto digests = [&](const QString& next) {
        if (next.isNull() || maskKey < next)
            emitMask();
        if (next.isNull() || sourceKey < next)
            emitSource();
    };
    for (auto it = node.constBegin(); it != node.constEnd(); ++it) {
        const QString key = it.key();
        if (isPlacementKey(key) || (only && !only->contains(key))
            || (!shown.isEmpty() && m_services.shownKeys.contains(key)))
            continue;
        digests(key);
        if (key == maskKey) {
            emitMask();
            continue;
        }
        if (key == sourceKey) {
            emitSource();
            continue;
        }
        member(key);
        appendJson(json, it.value());
    }
    digests(QString());
    json += '}';
    // After the closing brace, which no digest holds: no key reads as another.
    json += shown.toHex();
    const QByteArray hash = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    return prefix + u'/' + QString::fromLatin1(hash) + u'/' + scaleText(scale) + u'/'
           + (flagValue ? QLatin1StringView("true") : QLatin1StringView("false"));
}

QImage PageRenderer::bitmap(qint64 width, qint64 height)
{
    if (!withinLimits(double(width), double(height)))
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(0);
    return image;
}

bool PageRenderer::waitsForSource(const QJsonObject& node)
{
    if (text(node, QLatin1StringView("kind")) == QLatin1StringView("image")
        && source(text(node, QLatin1StringView("src"))).isNull())
        return true;
    const QString maskSource = text(node, QLatin1StringView("maskSrc"));
    return !maskSource.isEmpty() && source(maskSource).isNull();
}

QString PageRenderer::paintKey(const QJsonObject& node, double scale)
{
    const QByteArray shown = m_services.shownDigest ? m_services.shownDigest(node) : QByteArray();
    // A page of many alike shapes asks for the same few keys over and over when first
    // drawn: a node equal but for placement to one keyed lately has its key, found
    // without hashing the node again. The test reads no key set, so that a miss costs
    // little beside the hash.
    for (const RecentPaintKey& recent : m_recentPaintKeys)
        if (!recent.key.isEmpty() && recent.scale == scale && recent.shown == shown
            && (sharesData(recent.node, node) || equalIgnoringPlacement(recent.node, node)))
            return recent.key;
    QString key = keyOf(QStringLiteral("paint"), node, scale, true, &m_paintKeys, shown);
    m_recentPaintKeys[m_nextRecentPaintKey] = RecentPaintKey{node, scale, shown, key};
    m_nextRecentPaintKey = (m_nextRecentPaintKey + 1) % m_recentPaintKeys.size();
    return key;
}

QImage PageRenderer::paint(const QJsonObject& node, double scale)
{
    // The key of the node's paint keys alone, or of what the node shows.
    const QString key = paintKey(node, scale);
    if (const QImage* hit = painted.find(key))
        return *hit;
    QImage image = paintUncached(node, scale);
    if (!image.isNull() && !waitsForSource(node))
        painted.insert(key, image, qint64(image.width()) * image.height() * 4);
    return image;
}

QImage PageRenderer::paintUncached(const QJsonObject& node, double scale)
{
    const double width = number(node, QLatin1StringView("width"), 0);
    const double height = number(node, QLatin1StringView("height"), 0);
    const QMargins pad = m_services.extrusionPadding ? m_services.extrusionPadding(node, scale) : QMargins();
    const double pw = std::trunc(std::ceil(width * scale) + pad.left() + pad.right());
    const double ph = std::trunc(std::ceil(height * scale) + pad.top() + pad.bottom());
    if (!withinLimits(pw, ph))
        return {};
    QImage image = bitmap(qint64(pw), qint64(ph));
    if (image.isNull() || !m_services.drawArtwork)
        return {};
    ++m_paints;
    bool drawn;
    {
        PainterDrawing drawing(&image);
        drawing.setTransform(QTransform::fromScale(scale, scale) * QTransform::fromTranslate(pad.left(), pad.top()));
        drawn = m_services.drawArtwork(*this, node, drawing);
    }
    return drawn ? image : QImage();
}

std::optional<RenderImage> PageRenderer::localImage(const QString& id, const QJsonObject& node, double scale,
                                                    bool original)
{
    if (m_services.layerImage)
        return m_services.layerImage(*this, id, node, scale, original);
    if (const RetainedImage* hit = layers.find(id)) {
        if (hit->scale == scale && hit->original == original
            && (sharesData(hit->properties, node) || equalIgnoringPlacement(hit->properties, node)))
            return hit->image;
    }
    ++m_layerImagesMade;
    const QImage painting = paint(node, scale);
    if (painting.isNull())
        return std::nullopt;
    const QMargins pad = m_services.extrusionPadding ? m_services.extrusionPadding(node, scale) : QMargins();
    RenderImage image(painting, QPoint(-pad.left(), -pad.top()));
    const double opacity = number(node, QLatin1StringView("opacity"), 1);
    if (opacity < 1) {
        ColorMatrix fade = identityMatrix();
        fade[3][3] = float(std::max(opacity, 0.0));
        image = colorMatrix(image, fade);
    }
    if (!waitsForSource(node))
        layers.insert(id, RetainedImage{node, scale, original, image},
                      qint64(image.extent().width()) * image.extent().height() * 4, quint64(image.pixels().cacheKey()));
    return image;
}

RenderImage PageRenderer::adjust(const RenderImage& image, const QJsonObject& values, double scale)
{
    return m_services.adjust ? m_services.adjust(*this, image, values, scale) : image;
}

std::optional<RenderImage> PageRenderer::mask(const QJsonObject& node, int width, int height, double scale)
{
    return m_services.mask ? m_services.mask(*this, node, width, height, scale) : std::nullopt;
}

std::shared_ptr<const PageRenderer::PageTable> PageRenderer::pageTable(const QJsonObject& document,
                                                                       const QString& pageID)
{
    if (m_pageTable && m_pageTable->pageID == pageID && sharesData(m_pageTable->document, document)
        && !document.isEmpty())
        return m_pageTable;
    const std::optional<Expected> expected = std::exchange(m_expected, std::nullopt);
    if (!m_index || !sharesData(m_index->document(), document) || document.isEmpty()) {
        std::shared_ptr<const DocumentIndex> before = m_index;
        if (m_index && expected && sharesData(m_index->document(), expected->from) && !expected->from.isEmpty())
            m_index = DocumentIndex::of(document, m_index, expected->ids);
        else
            m_index = DocumentIndex::of(document);
        // Indexes let go of by everyone else are dropped on another thread: the last
        // holder of a large table pays its size, and a frame should not.
        if (before && before != m_index)
            m_retired.push_back(std::move(before));
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if (it->use_count() == 1) {
                releaseLater(std::move(*it));
                it = m_retired.erase(it);
            } else {
                ++it;
            }
        }
    }
    const DocumentIndex::Nodes indexed = m_index->nodes();
    // Nobody else holds the last table (no render is running on it): it may change.
    if (m_pageTable && m_pageTable.use_count() == 1 && m_pageTable->pageID == pageID
        && updatePageTable(*m_pageTable, document))
        return m_pageTable;
    auto made = std::make_shared<PageTable>();
    PageTable& page = *made;
    page.document = document;
    page.pageID = pageID;
    const std::vector<int> none;
    const std::vector<int>* members = m_index->page(pageID);
    const std::vector<int>& onPage = members ? *members : none;

    QStringList texts;
    for (int i : onPage) {
        const DocumentIndex::Node& entry = indexed[size_t(i)];
        if (entry.facts.isText)
            texts.append(entry.id);
    }
    if (m_services.decorateText && !texts.isEmpty())
        page.decorated =
            m_services.decorateText(document, texts, [this, &indexed](const QString& other, const auto& visit) {
                const std::vector<int>* found = m_index->page(other);
                if (found)
                    for (int i : *found)
                        visit(indexed[size_t(i)].id, indexed[size_t(i)].node);
            });

    // Layers of the page, by order, equal orders by id.
    page.layers.reserve(onPage.size());
    std::vector<int> entries;
    entries.reserve(onPage.size());
    for (int i : onPage) {
        const DocumentIndex::Node& entry = indexed[size_t(i)];
        const auto decorated = page.decorated.constFind(entry.id);
        const bool plain = decorated == page.decorated.constEnd();
        const LayerFacts facts = plain ? entry.facts : LayerFacts::of(*decorated);
        if (facts.hiddenOrDeleted)
            continue;
        page.layers.push_back({facts.order, entry.id, plain ? entry.node : *decorated, facts});
        entries.push_back(i);
    }
    std::vector<int> sorted(page.layers.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = int(i);
    std::sort(sorted.begin(), sorted.end(), [&page](int a, int b) {
        const PageLayer& x = page.layers[size_t(a)];
        const PageLayer& y = page.layers[size_t(b)];
        return x.order != y.order ? x.order < y.order : x.id < y.id;
    });
    std::vector<PageLayer> ordered;
    ordered.reserve(sorted.size());
    page.layerOfEntry.assign(indexed.size(), -1);
    for (size_t i = 0; i < sorted.size(); ++i) {
        ordered.push_back(std::move(page.layers[size_t(sorted[i])]));
        page.layerOfEntry[size_t(entries[size_t(sorted[i])])] = int(i);
    }
    page.layers = std::move(ordered);
    page.indexGeneration = m_index->generation();
    m_pageTable = std::move(made);
    return m_pageTable;
}

void PageRenderer::beginPass(const QJsonObject& document, const QString& pageID, qsizetype layerCount)
{
    // Pages gone from the table are forgotten when the table changes, not on every pass:
    // drawing each page of a document in turn costs its pages once.
    if (!sharesData(m_drawnIn, document) || document.isEmpty()) {
        m_drawnIn = document;
        for (auto it = m_drawnPages.begin(); it != m_drawnPages.end();) {
            if (!document.contains(it.key())) {
                m_drawnLayers -= it.value();
                it = m_drawnPages.erase(it);
                continue;
            }
            ++it;
        }
    }
    qsizetype& drawn = m_drawnPages[pageID];
    m_drawnLayers += layerCount - drawn;
    drawn = layerCount;
    const qsizetype needed = m_drawnLayers;
    for (auto* cache : {&layers, &inputs}) {
        cache->beginPass();
        cache->setCountNeeded(needed);
    }
    painted.beginPass();
    masks.beginPass();
    m_placed.beginPass();
    m_joinedClips.beginPass();
    m_placed.setCountNeeded(needed);
}

bool PageRenderer::updatePageTable(PageTable& table, const QJsonObject& document)
{
    // Decorated text depends on other nodes than its own; those tables are made again.
    const DocumentIndex::Nodes indexed = m_index->nodes();
    if (!m_index->inPlace() || table.indexGeneration != m_index->base() || !table.decorated.isEmpty()
        || table.layerOfEntry.size() != indexed.size())
        return false;
    for (int i : m_index->changed()) {
        const DocumentIndex::Node& entry = indexed[size_t(i)];
        const int at = table.layerOfEntry[size_t(i)];
        if (at < 0) {
            // Not a layer of this page before: it must not be one now.
            if (entry.page == table.pageID && !entry.facts.hiddenOrDeleted)
                return false;
            continue;
        }
        const PageLayer& layer = table.layers[size_t(at)];
        if (entry.facts.hiddenOrDeleted || entry.facts.order != layer.order || entry.facts.isText)
            return false;
    }
    for (int i : m_index->changed()) {
        const int at = table.layerOfEntry[size_t(i)];
        if (at < 0)
            continue;
        PageLayer& layer = table.layers[size_t(at)];
        layer.node = indexed[size_t(i)].node;
        layer.facts = indexed[size_t(i)].facts;
    }
    table.document = document;
    table.indexGeneration = m_index->generation();
    return true;
}

std::optional<RenderImage> PageRenderer::composition(const QJsonObject& document, const QString& pageID, double scale,
                                                     bool original, const QJsonObject& geometryBase,
                                                     const std::optional<QRectF>& region)
{
    // Held for the whole render: services called below may render other tables.
    const std::shared_ptr<const PageTable> prepared = pageTable(document, pageID);
    const QJsonObject& table = document;
    const auto pageIt = table.constFind(pageID);
    if (pageIt == table.constEnd() || !std::isfinite(scale))
        return std::nullopt;
    const QJsonObject page = pageIt->toObject();
    beginPass(document, pageID, qsizetype(prepared->layers.size()));
    const double pageW = std::max(1.0, std::ceil(number(page, QLatin1StringView("width"), 0) * scale));
    const double pageH = std::max(1.0, std::ceil(number(page, QLatin1StringView("height"), 0) * scale));

    // Target rectangle on the page plane (y down).
    double rx = 0, ry = 0, rw = pageW, rh = pageH;
    if (region) {
        rw = std::ceil(scale * region->width());
        rh = std::ceil(scale * region->height());
        rx = region->left() * scale;
        ry = region->bottom() * scale - rh;
    }
    if (!withinLimits(rw, rh) || !std::isfinite(rx) || !std::isfinite(ry))
        return std::nullopt;
    const QPointF offset(rx, ry);
    const QRect work(0, 0, int(rw), int(rh));
    const QRect pageCover = pixelCover(QRectF(-rx, -ry, pageW, pageH));

    std::vector<std::shared_ptr<const Step>> steps;
    steps.reserve(prepared->layers.size() + 1);
    // Steps made for this render that keep their resampled rows for the next.
    std::vector<std::shared_ptr<Step>> keeping;

    // Background.
    Background background;
    background.pending = true;
    background.cover = pageCover & work;
    const bool fillOff = switchedOff(page, QLatin1StringView("fillEnabled"));
    if (!fillOff) {
        background.color =
            qPremultiply(colorFromHex(text(page, QLatin1StringView("fill"), QStringLiteral("#FFFFFF"))).rgba());
        if (text(page, QLatin1StringView("gradientType"), QStringLiteral("none")) != QLatin1StringView("none")) {
            const QImage painting = paint(page, scale);
            if (!painting.isNull()) {
                background.color = 0;
                const QMargins pad = m_services.extrusionPadding ? m_services.extrusionPadding(page, scale)
                                                                 : QMargins();
                auto step = std::make_shared<Step>();
                step->layer.emplace(RenderImage(painting, QPoint(-pad.left(), -pad.top())),
                                    QTransform::fromTranslate(-rx, -ry));
                step->bounds = step->layer->bounds() & work & pageCover;
                if (!step->bounds.isEmpty())
                    steps.push_back(std::move(step));
            }
        }
    }

    using Layer = PageLayer;
    const std::vector<Layer>& layerList = prepared->layers;

    const auto paintedImage = [&](const QJsonObject& node) -> std::optional<RenderImage> {
        const QImage painting = paint(node, scale);
        if (painting.isNull())
            return std::nullopt;
        const QMargins pad = m_services.extrusionPadding ? m_services.extrusionPadding(node, scale) : QMargins();
        return RenderImage(painting, QPoint(-pad.left(), -pad.top()));
    };
    // What one frame cuts its content by: its mask node, then its own outline.
    const auto addFrameMasks = [&](Clip& clip, const QJsonObject& frame) {
        const QString maskID = text(frame, QLatin1StringView("maskID"));
        const auto maskIt = maskID.isEmpty() ? table.constEnd() : table.constFind(maskID);
        if (maskIt != table.constEnd() && !flag(maskIt->toObject(), QLatin1StringView("deleted"))) {
            const QJsonObject maskNode = prepared->decorated.value(maskID, maskIt->toObject());
            std::optional<RenderImage> maskImage;
            if (flag(frame, QLatin1StringView("vectorMask"))) {
                maskImage = paintedImage(silhouette(maskNode));
            } else {
                maskImage = localImage(QStringLiteral("mask:") + maskID, maskNode, scale, original);
            }
            if (maskImage)
                clip.add(*maskImage, placement(maskNode, scale, offset));
        }
        if (flag(frame, QLatin1StringView("clipContents"))) {
            QJsonObject shape = silhouette(frame);
            shape.insert(QLatin1StringView("kind"), QStringLiteral("rect"));
            if (const auto outline = paintedImage(shape))
                clip.add(*outline, placement(frame, scale, offset));
        }
    };
    // The clip's masks multiplied into one over its bounds, as they would multiply a
    // white layer; kept for the next render, so that layers under it stay unchanged.
    const auto joinClip = [&](Clip& clip) {
        QByteArray id(reinterpret_cast<const char*>(&clip.bounds), sizeof clip.bounds);
        for (const auto& [key, transform] : clip.keys) {
            id.append(reinterpret_cast<const char*>(&key), sizeof key);
            for (double v : {transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
                             transform.m23(), transform.m31(), transform.m32(), transform.m33()})
                id.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        const QString key = QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex());
        RenderImage joined;
        if (const RenderImage* hit = m_joinedClips.find(key)) {
            joined = *hit;
        } else if (!clip.bounds.isEmpty()) {
            const QRect b = clip.bounds;
            QImage pixels(b.size(), QImage::Format_ARGB32_Premultiplied);
            if (pixels.isNull())
                return; // the masks stay as they are
            uchar* const bits = pixels.bits();
            const qsizetype stride = pixels.bytesPerLine();
            parallelFor(b.height(), 16, [&](int r0, int r1) {
                std::vector<uint32_t> scratch(size_t(b.width()));
                for (int r = r0; r < r1; ++r) {
                    auto* out = reinterpret_cast<uint32_t*>(bits + r * stride);
                    std::fill_n(out, b.width(), 0xFFFFFFFFu);
                    for (const Sampler& mask : clip.masks) {
                        const uint32_t* m = mask.row(b.top() + r, b.left(), b.width(), scratch.data());
                        for (int x = 0; x < b.width(); ++x)
                            out[x] = pixel::byteMul(out[x], m[x] >> 24);
                    }
                }
            });
            joined = RenderImage(pixels, b.topLeft());
            m_joinedClips.insert(key, joined, qint64(b.width()) * b.height() * 4);
        }
        const QRect bounds = clip.bounds;
        clip = Clip{bounds, {}, {}};
        if (!joined.isEmpty())
            clip.add(joined, QTransform());
    };
    // The clip of every link of the frames' chains, made once however many layers it
    // holds: the link's own masks and then those of the links further out, joined into
    // one mask where they would grow past kClipMasks.
    ClipChains chains(table);
    QHash<int, Clip> clips;
    const auto clipOf = [&](int link) -> const Clip* {
        if (link < 0)
            return nullptr;
        std::vector<int> open;
        for (int l = link; l >= 0 && !clips.contains(l); l = chains.link(l).outer)
            open.push_back(l);
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            const ClipChains::Link& here = chains.link(*it);
            Clip clip;
            clip.bounds = work;
            for (const LayerItem& frame : here.frames)
                addFrameMasks(clip, frame.values);
            if (here.outer >= 0)
                clip.append(clips[here.outer]);
            if (clip.masks.size() > kClipMasks)
                joinClip(clip);
            clips.insert(*it, std::move(clip));
        }
        return &clips[link];
    };

    for (const Layer& layer : layerList) {
        const QJsonObject& node = layer.node;
        const LayerFacts& facts = layer.facts;
        if (facts.isMask)
            continue;
        // The table holds no hidden or deleted layer; only enclosing frames may hide one.
        if (facts.inFrame && !DesignGeometry::isVisible(node, table))
            continue;
        if (facts.isAdjustment) {
            if (original || facts.effectsOff)
                continue;
            auto step = std::make_shared<Step>();
            step->adjustment = node;
            steps.push_back(std::move(step));
            continue;
        }

        // A live resize of an unstroked shape stretches the image of its starting geometry.
        const QJsonObject* source = &node;
        QJsonObject base;
        QTransform stretch;
        if (!facts.isText && !facts.isImage && !facts.extruded && !geometryBase.isEmpty() && !facts.stroked) {
            const auto baseIt = geometryBase.constFind(layer.id);
            if (baseIt != geometryBase.constEnd()) {
                base = baseIt->toObject();
                source = &base;
                const double sx = number(node, QLatin1StringView("width"), 0)
                                  / std::max(number(base, QLatin1StringView("width"), 0), 0.01);
                const double sy = number(node, QLatin1StringView("height"), 0)
                                  / std::max(number(base, QLatin1StringView("height"), 0), 0.01);
                stretch = QTransform::fromScale(sx, sy);
            }
        }
        // The image made before and the step planned with it, while nothing they were made
        // from changed; the test reads the layer's own entry only.
        const PageLayer::Made* before = layer.made && layer.made->scale == scale && layer.made->original == original
                                                && sharesData(layer.made->source, *source) && hasData(*source)
                                            ? &*layer.made
                                            : nullptr;
        const QTransform transform = stretch * placement(facts, scale, offset);
        if (before && before->step && !facts.inFrame && before->work == work && before->cover == pageCover
            && before->transform == transform && before->mode == facts.mode) {
            steps.push_back(before->step);
            continue;
        }
        std::optional<RenderImage> local;
        if (before) {
            local = before->image;
        } else {
            local = localImage(layer.id, *source, scale, original);
            if (local && !waitsForSource(*source))
                layer.made = PageLayer::Made{*source, scale, original, *local};
            else
                layer.made.reset();
        }
        if (!local)
            continue;
        // Without a parent frame a node has no enclosing frames.
        const Clip* clip = facts.inFrame ? clipOf(chains.linkOf(node)) : nullptr;
        auto step = std::make_shared<Step>();
        step->transform = transform;
        step->layer.emplace(*local, step->transform);
        step->bounds = step->layer->bounds() & work & pageCover;
        step->id = layer.id;
        step->sourceKey = local->pixels().cacheKey();
        if (clip) {
            step->bounds &= clip->bounds;
            step->masks = clip->masks;
            step->maskKeys = clip->keys;
        }
        step->mode = facts.mode;
        if (step->bounds.isEmpty())
            continue;
        // Resampled layers are kept for the next render: a page where one node moved
        // then only resamples that node. Interactive renderers keep no such
        // intermediates; their frames recompose only the part a change touched.
        if (!m_interactive && !step->layer->isIntegral() && step->masks.empty()) {
            const PlacedLayer* kept = m_placed.find(step->id);
            if (kept && kept->sourceKey == step->sourceKey && kept->transform == step->transform
                && kept->bounds == step->bounds) {
                step->layer.emplace(RenderImage(kept->pixels, step->bounds.topLeft()), QTransform());
            } else {
                step->keep = QImage(step->bounds.size(), QImage::Format_ARGB32_Premultiplied);
                if (!step->keep.isNull()) {
                    step->keepBits = step->keep.bits();
                    step->keepStride = step->keep.bytesPerLine();
                    keeping.push_back(step);
                }
            }
        }
        // Steps that write nothing but the composite are planned once for the layer.
        if (layer.made && !facts.inFrame && !step->keepBits) {
            layer.made->step = step;
            layer.made->work = work;
            layer.made->cover = pageCover;
            layer.made->transform = transform;
            layer.made->mode = facts.mode;
        }
        steps.push_back(std::move(step));
    }

    // Against the last render of the same target: when only some layers changed, only
    // the part they covered before and cover now is composed again.
    bool adjusting = false;
    for (const auto& step : steps)
        adjusting = adjusting || !step->layer;
    const bool gradientBackground = !steps.empty() && steps.front()->id.isEmpty() && steps.front()->layer;
    QRect area = work;
    LastRender& last = m_last;
    const bool sameTarget = last.valid && last.pageID == pageID && last.scale == scale && last.work == work
                            && last.offset == offset && last.background == background.color
                            && last.cover == background.cover && !adjusting && !last.adjusting && !gradientBackground
                            && !last.gradientBackground;
    // The same layers in the same order (a move, a recolour): only the layers whose
    // step changed count, found without hashing every id.
    bool samePlaces = sameTarget && last.steps.size() == steps.size();
    QRect changed;
    for (size_t i = 0; samePlaces && i < steps.size(); ++i) {
        const Step& now = *steps[i];
        const Step& before = *last.steps[i];
        if (&now == &before)
            continue;
        if (now.id != before.id) {
            samePlaces = false;
        } else if (!sameStep(now, before)) {
            changed |= now.bounds;
            changed |= before.bounds;
        }
    }
    if (samePlaces) {
        if (qint64(changed.width()) * changed.height() * 2 < qint64(work.width()) * work.height())
            area = changed & work;
    } else if (sameTarget) {
        QHash<QString, qsizetype> before;
        for (qsizetype i = 0; i < qsizetype(last.steps.size()); ++i)
            before.insert(last.steps[size_t(i)]->id, i);
        QRect dirty;
        QSet<QString> same;
        QStringList orderNow, orderBefore;
        for (const auto& step : steps) {
            const auto it = before.constFind(step->id);
            if (it != before.constEnd() && sameStep(*last.steps[size_t(*it)], *step)) {
                same.insert(step->id);
                orderNow.append(step->id);
                continue;
            }
            dirty |= step->bounds;
            if (it != before.constEnd())
                dirty |= last.steps[size_t(*it)]->bounds;
        }
        for (const auto& step : last.steps) {
            if (same.contains(step->id))
                orderBefore.append(step->id);
            else
                dirty |= step->bounds;
        }
        if (orderNow == orderBefore
            && qint64(dirty.width()) * dirty.height() * 2 < qint64(work.width()) * work.height())
            area = dirty & work;
    }
    // Pixels: the last result's when only a part is composed again (copied if its holder
    // still has it); otherwise a fresh buffer, or the last one once its holder let it go.
    QImage buffer = std::exchange(last.pixels, QImage());
    last.valid = false; // until this render is complete
    if (buffer.size() != work.size())
        area = work;
    if (area.isEmpty()) { // nothing changed
        last.valid = true;
        last.pixels = buffer;
        last.steps = std::move(steps);
        m_composedArea = area;
        return RenderImage(last.output, QPoint(0, 0));
    }
    const bool whole = area == work;
    m_composedArea = area;
    // The working image: linear light, 16 bits a channel. It never leaves the renderer,
    // so the next render may compose into it again.
    if (buffer.size() != work.size() || buffer.format() != QImage::Format_RGBA64_Premultiplied) {
        buffer = QImage(work.size(), QImage::Format_RGBA64_Premultiplied);
        if (buffer.isNull())
            return std::nullopt;
        area = work;
    }
    QImage composite = std::exchange(buffer, QImage());
    // Converted out once, in sRGB; saying so lets image writers tag the files.
    // `rows` of the linear image into `out`, or all of it into a new image when `out`
    // is not of the page's size.
    const auto output = [&](const QImage& linear, QRect rows, QImage out) {
        if (out.size() != work.size() || out.format() != QImage::Format_ARGB32_Premultiplied) {
            out = QImage(work.size(), QImage::Format_ARGB32_Premultiplied);
            if (out.isNull())
                return out;
            out.setColorSpace(QColorSpace(QColorSpace::SRgb));
            rows = work;
        }
        // Detached here, not by the workers: the caller may still hold the last result.
        uchar* const bits = out.bits();
        const qsizetype stride = out.bytesPerLine();
        parallelFor(rows.height(), 16, [&](int y0, int y1) {
            for (int y = rows.top() + y0; y < rows.top() + y1; ++y)
                toSrgbRow(reinterpret_cast<const uint16_t*>(linear.constScanLine(y)) + 4 * rows.left(),
                          reinterpret_cast<uint32_t*>(bits + y * stride) + rows.left(), rows.width());
        });
        return out;
    };

    // Placed layers run band-parallel up to each adjustment layer, which needs the
    // composite below it as a whole.
    std::vector<const Step*> run;
    for (const auto& planned : steps) {
        const Step& step = *planned;
        if (step.layer) {
            run.push_back(&step);
            continue;
        }
        composeLayers(composite, run, background, area);
        background.pending = false;
        run.clear();
        // The filters work on sRGB bytes; their result is mixed back in linear light.
        const RenderImage current(output(composite, work, QImage()), QPoint(0, 0));
        const RenderImage adjusted = crop(adjust(current, step.adjustment, scale), work);
        if (adjusted.extent() == current.extent() && adjusted.pixels().constBits() == current.pixels().constBits())
            continue; // nothing to adjust
        const RenderImage maskImage =
            mask(step.adjustment, work.width(), work.height(), scale).value_or(solidImage(Qt::white, work));
        const double opacity = std::clamp(number(step.adjustment, QLatin1StringView("opacity"), 1), 0.0, 1.0);
        parallelFor(work.height(), 16, [&](int y0, int y1) {
            std::vector<uint32_t> row(size_t(work.width()));
            std::vector<uint16_t> linear(size_t(work.width()) * 4);
            for (int y = y0; y < y1; ++y) {
                for (int x = 0; x < work.width(); ++x)
                    row[size_t(x)] = adjusted.pixelAt(x, y);
                toLinearRow(row.data(), linear.data(), work.width());
                auto* d = reinterpret_cast<uint16_t*>(composite.scanLine(y));
                for (int x = 0; x < work.width(); ++x) {
                    // The mask's green channel, faded by the layer's opacity.
                    const double k = ((maskImage.pixelAt(x, y) >> 8) & 255) / 255.0 * opacity;
                    for (int c = 0; c < 4; ++c) {
                        uint16_t& v = d[4 * x + c];
                        v = uint16_t(std::lround(v + (linear[size_t(4 * x + c)] - double(v)) * k));
                    }
                }
            }
        });
    }
    composeLayers(composite, run, background, area);

    // Adjustments may reach past the page; what lies outside it is transparent.
    if (adjusting && !pageCover.contains(work)) {
        const QRect inside = pageCover & work;
        for (int y = 0; y < work.height(); ++y) {
            auto* row = reinterpret_cast<uint64_t*>(composite.scanLine(y));
            if (inside.isEmpty() || y < inside.top() || y > inside.bottom()) {
                std::fill_n(row, work.width(), uint64_t(0));
                continue;
            }
            std::fill(row, row + inside.left(), uint64_t(0));
            std::fill(row + inside.right() + 1, row + work.width(), uint64_t(0));
        }
    }
    // Only what was composed again is converted; the rest is the last result's.
    const QImage result = output(composite, area, whole ? QImage() : std::exchange(last.output, QImage()));
    if (result.isNull())
        return std::nullopt;
    if (whole)
        for (const auto& step : keeping)
            m_placed.insert(step->id,
                            PlacedLayer{step->sourceKey, step->transform, step->bounds, std::move(step->keep)},
                            qint64(step->bounds.width()) * step->bounds.height() * 4);
    last = LastRender{true,
                      pageID,
                      scale,
                      work,
                      offset,
                      background.color,
                      background.cover,
                      adjusting,
                      gradientBackground,
                      std::move(steps),
                      composite,
                      result};
    return RenderImage(result, QPoint(0, 0));
}

} // namespace brevant
