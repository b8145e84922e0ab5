#pragma once

#include "core/EngineState.h"
#include "canvas/GuideOverlay.h"
#include "canvas/PageDrag.h"
#include "model/EditorModel.h"
#include "model/ResponsivePreview.h"
#include "render/InteractionRenderer.h"

#include <QHash>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace brevant {

// The pages around and under the current one: each page on or near the screen is a
// tile with a drop shadow, a picture of its own, its name above it and a blue outline
// while it is selected as a whole. Every tile renders its page through a renderer of
// its own (all sharing one decoded-image cache), only when something it shows changed:
// the page's nodes, an asset it waited for, the "original" view or, outside navigation,
// its render scale. Tiles that leave the screen are hidden and the least recently shown
// released, keeping at least kMinimumTiles. The pages the live responsive re-layout
// reaches are drawn with it laid over them, and again whenever it changes. Main thread.
class PasteboardLayers {
public:
    static constexpr int kMinimumTiles = 8;
    // Points around the screen within which pages are still drawn, so none pops in.
    static constexpr double kVisibilityMargin = 300;
    static constexpr const char* kCopyPreview = "copy-preview";

    using RendererFactory = std::function<std::unique_ptr<InteractionRenderer>()>;

    struct Tile {
        QString pageID;
        std::unique_ptr<InteractionRenderer> gpu;
        int revision = -1; // revision of the last requested picture; −1 stale
        bool original = false;
        QRectF region; // page units of the last requested picture
        double scale = 0;
        int generation = 0;
        int responsive = -1; // serial of the re-layout the picture showed; −1 none
        bool active = false;
        int lastUsed = 0;
        int made = 0; // creation order: later tiles lie on top
        // As laid out by the last update.
        bool shown = false;
        QRectF screen;
        bool shadow = false;
        QString title;
        bool titleShown = false;
        QRectF titleFrame;
        bool border = false;
        bool pictureShown = false;
        int submissions = 0;
        GuideOverlay guides;
    };

    // One display frame's arguments.
    struct Frame {
        QJsonObject document; // the render document
        int revision = 0;
        // Nodes changed since the previous update (the model's changed ids, gathered).
        NodeChanges changes;
        QHash<QString, QRectF> positions;
        QString active;
        QPointF origin; // view position of the current page's canvas origin
        double zoom = 1;
        QRectF viewport;
        std::optional<QString> selected;
        std::optional<CanvasPageDrag> preview;
        bool original = false;
        bool showActiveTitle = false;
        bool activeInTiles = true;
        bool navigating = false;
        // The engine that lays out the pages' guides; none hides them.
        DocumentSession* guideSession = nullptr;
    };

    explicit PasteboardLayers(RendererFactory factory);

    void update(const Frame& frame);
    // The canvas's live responsive re-layout, brought up to date by the canvas view.
    ResponsivePreview& responsive() { return m_responsive; }
    const ResponsivePreview& responsive() const { return m_responsive; }
    // The render document of `revision` with the re-layout laid over it, what the pages
    // are drawn from: made once per revision and re-layout.
    const QJsonObject& drawn(const QJsonObject& document, int revision);
    // Another document state: the tiles of the changed pages become stale, the others'
    // pictures count as current for `revision`.
    void switchWorkspace(int revision, const QSet<QString>& changedPages);
    // An asset's bytes arrived: the tiles of the pages showing it drew without it.
    void assetArrived(const QStringList& nodeIDs, const QJsonObject& document);

    // The tile under a key, made (hidden) when missing.
    Tile& tile(const QString& key);
    const Tile* find(const QString& key) const;
    QStringList keys() const;
    // Pictures requested since the pasteboard was made.
    int submissions() const { return m_submissions; }
    // Bytes of the tiles' presented pictures.
    qint64 pictureBytes() const;

    // The render scale of a tile, pixels per canvas unit: at most 2, the zoom rounded up
    // to half steps, 8,000,000 pixels shared by the document's pages with at most
    // 1,000,000 per tile, and at most 8000 pixels a side.
    static double tileScale(const QRectF& region, double zoom, int pageCount);

    // The tiles' shadows; their pictures (the current page's own picture only when
    // `activePicture`, cut to `activeClip`) and outlines; and the titles, drawn above
    // the overlays.
    void paintShadows(QPainter& painter) const;
    void paintTiles(QPainter& painter, bool activePicture, const std::optional<QRectF>& activeClip = {}) const;
    void paintTitles(QPainter& painter) const;
    // The layout guides of the shown tiles: above every picture, below the titles.
    void paintGuides(QPainter& painter) const;
    // One page's shadow under a screen rectangle, and how many shadow images are kept.
    void paintShadow(QPainter& painter, const QRectF& rect) const;
    qsizetype shadowImages() const { return m_shadowStamps.size(); }

    // Called when a tile's picture arrives or moves.
    std::function<void()> changed;

private:
    struct ShadowStamp;
    void release(const QString& key);
    std::vector<const Tile*> shownTiles() const;

    RendererFactory m_factory;
    ResponsivePreview m_responsive;
    // The last drawn table, for the revision and re-layout serial it was made for.
    QJsonObject m_drawn;
    int m_drawnRevision = -1;
    int m_drawnSerial = -1;
    std::map<QString, std::shared_ptr<Tile>> m_tiles;
    int m_placementSerial = 0;
    int m_made = 0;
    int m_submissions = 0;
    int m_seenRevision = -1;
    QJsonObject m_seenDocument;
    // Page shadows drawn once, by how their rings meet the pixel grid.
    mutable QHash<QByteArray, std::shared_ptr<ShadowStamp>> m_shadowStamps;
};

} // namespace brevant
