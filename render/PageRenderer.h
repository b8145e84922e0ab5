#pragma once

#include "render/DocumentIndex.h"

#include "render/Compositor.h"
#include "render/Drawing.h"
#include "render/ImageSources.h"
#include "render/LruCache.h"

#include <QHash>
#include <QJsonObject>
#include <QMargins>
#include <QRectF>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevant {

// The one page renderer: composes a page, or a region of it, of an engine node table at
// any scale into a premultiplied image. Every user (canvas, printing, export,
// thumbnails, previews, mockup) creates its own instance and keeps it on one thread or
// serial queue; the instance's caches make renders of a slowly changing document cheap.
// It takes no lock; only value snapshots of documents are passed in.
class PageRenderer {
public:
    // What the renderer uses of features built on top of it (text, vector shapes, node
    // painting, the asset cache). The application installs them once at start-up with
    // setDefaultServices(); a missing service takes its "absent" path.
    struct Services {
        // Draws one node into the drawing interface; user space is document units from
        // the node's top-left corner, y down. False when the node cannot be drawn.
        // Absent: nodes have no painting.
        std::function<bool(PageRenderer& renderer, const QJsonObject& node, Drawing& drawing)> drawArtwork;
        // The text nodes `ids` (one page's) as their stories decorate them, by node id;
        // `pageNodes` visits the nodes of any page the stories cross. Absent: no
        // decorations.
        using PageNodes = std::function<void(
            const QString& page, const std::function<void(const QString& id, const QJsonObject& node)>& visit)>;
        std::function<QHash<QString, QJsonObject>(const QJsonObject& document, const QStringList& ids,
                                                  const PageNodes& pageNodes)>
            decorateText;
        // Room (pixels) a node's painting needs around its box. Absent: the extrusion and
        // stroke padding of the vector shapes.
        std::function<QMargins(const QJsonObject& node, double scale)> extrusionPadding;
        // A node's layer image (render input with its effects, mask and opacity), and an
        // adjustment layer's filters and mask, from the effect chain. Absent: the layer
        // image is the node's painting faded by its opacity, adjustments change nothing
        // and adjustment layers have no mask.
        std::function<std::optional<RenderImage>(PageRenderer& renderer, const QString& id, const QJsonObject& node,
                                                 double scale, bool original)>
            layerImage;
        std::function<RenderImage(PageRenderer& renderer, const RenderImage& image, const QJsonObject& values,
                                  double scale)>
            adjust;
        std::function<std::optional<RenderImage>(PageRenderer& renderer, const QJsonObject& node, int width, int height,
                                                 double scale)>
            mask;
        // Paint keys of the features above the renderer that draw (typography, text
        // frames, vector brushes), added to the renderer's own, the extrusion's and the
        // corners'.
        QSet<QString> paintKeys;
        // What a node shows where its paint keys hold far more (a frame of a linked story
        // holds the whole story and shows its share): a digest of it, which stands in the
        // node's paint key for the keys `shownKeys`, so that the key costs and covers what
        // the node shows. Empty for a node whose keys stand as they are. Absent: they
        // always do.
        std::function<QByteArray(const QJsonObject& node)> shownDigest;
        QSet<QString> shownKeys;
        ImageSources::AssetLookup assets;
    };
    static void setDefaultServices(Services services);
    static Services defaultServices();

    explicit PageRenderer(bool interactive = false);
    PageRenderer(bool interactive, Services services);

    // The page (or the region, in page units from the page's top-left corner, y down) at
    // `scale` pixels per unit: an image with extent (0, 0, pixel width, pixel height).
    // Nothing when the page does not exist or the pixel size is over the limits
    // (16,000 a side, 100,000,000 pixels in all).
    std::optional<RenderImage> composition(const QJsonObject& document, const QString& pageID, double scale,
                                           bool original, const QJsonObject& geometryBase = {},
                                           const std::optional<QRectF>& region = std::nullopt);

    // One node drawn at the scale, from or into the painted cache. The node's box runs
    // from (padding left, padding top) of the image.
    QImage paint(const QJsonObject& node, double scale);
    QImage paintUncached(const QJsonObject& node, double scale);
    // A cleared premultiplied bitmap, or a null image beyond 16,000 a side or at
    // 100,000,000 pixels or more.
    static QImage bitmap(qint64 width, qint64 height);

    QString cacheKey(const QString& prefix, const QJsonObject& node, double scale, bool flag);
    // The next table composed differs from `from` (one composed before) at most in the
    // nodes `ids`: its index reads those nodes only.
    void expectChanges(const QJsonObject& from, const QSet<QString>& ids) { m_expected = Expected{from, ids}; }
    // Decoded pixels of an image source text ("src", "maskSrc"), or a null image.
    QImage source(const QString& text) { return m_sources.source(text); }
    // Decoded images go to a cache shared with other renderers (see DecodedImageCache).
    void shareDecodedImages(std::shared_ptr<DecodedImageCache> cache) { m_sources.share(std::move(cache)); }

    // The node's layer image in its local pixel space (box at (0, 0) to (width × scale,
    // height × scale), y down), or nothing when it cannot be painted.
    std::optional<RenderImage> localImage(const QString& id, const QJsonObject& node, double scale, bool original);
    // An adjustment layer's filters applied to an image.
    RenderImage adjust(const RenderImage& image, const QJsonObject& values, double scale);
    // An adjustment layer's mask over the target rectangle, or nothing.
    std::optional<RenderImage> mask(const QJsonObject& node, int width, int height, double scale);

    static const QSet<QString>& placementKeys();
    const QSet<QString>& paintKeys() const { return m_paintKeys; }
    bool isInteractive() const { return m_interactive; }
    const Services& services() const { return m_services; }

    // A cached image with the properties and settings it was made from.
    struct RetainedImage {
        QJsonObject properties;
        double scale = 0;
        bool original = false;
        RenderImage image;
    };

    // Caches, bounded by cost (bytes of RGBA) and count. Layer images may take up to
    // 512 MiB while a page's layers need it, so that a page of large effect layers
    // makes only its changed layers again; so may render inputs, which are the layer
    // images of layers without effects (those have no entry of their own).
    LruCache<RetainedImage> layers{167772160, 2048, 512ll << 20};
    LruCache<RetainedImage> inputs{67108864, 2048, 512ll << 20};
    LruCache<QImage> painted{67108864};
    LruCache<RenderImage> masks{33554432};

    const ImageSources& sources() const { return m_sources; }
    const LruCache<QString>& sourceDigests() const { return m_sourceIDs; }
    qsizetype paintCount() const { return m_paints; }
    // Layer images made (not taken from the layer cache) since the renderer was made.
    qsizetype layerImagesMade() const { return m_layerImagesMade; }
    void countLayerImageMade() { ++m_layerImagesMade; }
    // The part of the target the last composition composed (the rest was kept from the
    // render before).
    QRect lastComposedArea() const { return m_composedArea; }

    // Image nodes and image masks whose source is not decodable yet (an asset still on
    // its way) are drawn but not cached, so that they appear once the bytes arrive;
    // every cache of node images asks this before storing.
    bool waitsForSource(const QJsonObject& node);

private:
    // cacheKey of the node's keys in `only` (all when null); with a `shown` digest, that
    // digest in place of the keys of services().shownKeys.
    QString keyOf(const QString& prefix, const QJsonObject& node, double scale, bool flag, const QSet<QString>* only,
                  const QByteArray& shown = {});
    QString digest(const QString& text);
    // keyOf for paint(): the node's paint keys, with the shown digest where there is one.
    QString paintKey(const QJsonObject& node, double scale);
    // The last paint keys made, with the node and settings each was made of.
    struct RecentPaintKey {
        QJsonObject node;
        double scale = 0;
        QByteArray shown;
        QString key;
    };
    std::array<RecentPaintKey, 4> m_recentPaintKeys;
    size_t m_nextRecentPaintKey = 0;

    bool m_interactive;
    Services m_services;
    QSet<QString> m_paintKeys;
    ImageSources m_sources;
    // Source text to its SHA-256; the cost of an entry is the text's size.
    LruCache<QString> m_sourceIDs{64ll * 1024 * 1024, 4096};
    qsizetype m_paints = 0;
    qsizetype m_layerImagesMade = 0;
    // Layers of the pages this renderer draws, by page: the node caches hold at least
    // that many entries, so drawing them again finds every unchanged layer.
    QHash<QString, qsizetype> m_drawnPages;
    // Their sum, and the table whose pages they were last checked against.
    qsizetype m_drawnLayers = 0;
    QJsonObject m_drawnIn;
    void beginPass(const QJsonObject& document, const QString& pageID, qsizetype layerCount);
    // Layers as resampled onto the target by the last renders, by layer id: reused while
    // the layer image, its transform and the target stay the same.
    struct PlacedLayer {
        qint64 sourceKey = 0;
        QTransform transform;
        QRect bounds;
        QImage pixels;
    };
    LruCache<PlacedLayer> m_placed{64ll * 1024 * 1024, 4096};
    // The joined masks of deep chains of clipping frames, by what they were joined from.
    LruCache<RenderImage> m_joinedClips{32ll * 1024 * 1024};

public:
    // One step of a page composition (internal to composition).
    struct Step;

private:
    // The last composition: its target, its layers and its pixels (shared with the
    // image handed out, which is never written while someone else holds it).
    struct LastRender {
        bool valid = false;
        QString pageID;
        double scale = 0;
        QRect work;
        QPointF offset;
        uint32_t background = 0;
        QRect cover;
        bool adjusting = false;
        bool gradientBackground = false;
        // The steps it composed, compared with the next render's: the same step object,
        // or one equal to it, draws the same pixels.
        std::vector<std::shared_ptr<const Step>> steps;
        QImage pixels; // the working image, linear light
        QImage output; // what was returned
    };
    LastRender m_last;
    QRect m_composedArea;

    // The table a page composes from (text prepared) and the page's visible layers in
    // stacking order, kept while the same document is rendered again: a page's
    // composition then costs what the page holds, not what the document holds.
public:
    using LayerFacts = brevant::LayerFacts;

private:
    struct PageLayer {
        double order;
        QString id;
        QJsonObject node;
        LayerFacts facts;
        // The layer image this layer was last composed with, and what it was made from:
        // an unchanged layer takes it again without a cache look-up. Written only by the
        // renderer's own thread while it composes from the table.
        struct Made {
            QJsonObject source;
            double scale = 0;
            bool original = false;
            RenderImage image;
            // The layer's composition step as it was last planned with this image for
            // the target `work`, the page's pixels `cover`, the placement and the blend
            // mode: taken again while they stay the same, so an unchanged layer costs a
            // comparison per frame.
            std::shared_ptr<const Step> step;
            QRect work, cover;
            QTransform transform;
            BlendMode mode = BlendMode::normal;
        };
        mutable std::optional<Made> made;
    };
    struct PageTable {
        QJsonObject document;
        QString pageID;
        // Text nodes as their stories decorate them, in place of the document's.
        QHash<QString, QJsonObject> decorated;
        std::vector<PageLayer> layers;
        // The layer of each entry of the node index (−1 for none), and the index's
        // generation the table was made or last brought up to date from.
        std::vector<int> layerOfEntry;
        quint64 indexGeneration = 0;
    };
    std::shared_ptr<const PageTable> pageTable(const QJsonObject& document, const QString& pageID);
    // Brings the last table up to date in place when only some of its layers' nodes
    // changed, and neither their order nor whether they show; false when it must be
    // made again.
    bool updatePageTable(PageTable& table, const QJsonObject& document);
    std::shared_ptr<PageTable> m_pageTable;
    // The document's index of nodes, pages and facts, shared with the other renderers of it.
    std::shared_ptr<const DocumentIndex> m_index;
    // Indexes this renderer used before, held until nobody else does (see pageTable).
    std::vector<std::shared_ptr<const DocumentIndex>> m_retired;
    struct Expected {
        QJsonObject from;
        QSet<QString> ids;
    };
    std::optional<Expected> m_expected;
};

} // namespace brevant
