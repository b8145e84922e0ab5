#pragma once

#include <QImage>
#include <QJsonObject>
#include <QSet>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevant {

class DecodedImageCache;
class SerialQueue;

// One request for a live picture of a page.
struct InteractionFrame {
    QJsonObject document; // drawn exactly as given (the caller applies its previews)
    QString pageID;
    double scale = 1; // pixels per page unit
    bool original = false;
    QJsonObject geometryBase; // handed to the composition unchanged
    std::optional<QRectF> region; // page units; none for the whole page
    // When not empty: a table submitted before, from which `document` differs at most in
    // the nodes `changed` names, so that only those are indexed again.
    QJsonObject changedFrom;
    QSet<QString> changed;
};

// The render scale of a page region shown at a zoom on a display of a backing scale:
// the display resolution rounded up to the next half (so small zoom steps reuse
// renders), bounded by 16,000 pixels a side and 8,000,000 pixels in all.
struct CanvasRenderQuality {
    static double scale(const QRectF& region, double zoom, double backingScale);
};

// Draws the pictures of one page while the user drags, scrolls, zooms or edits. The
// page renderer runs on the renderer's own serial queue; at most one frame is in flight
// and one waits (the newest submission replaces the waiting one), so under load
// intermediate states are skipped and latency stays bounded. A change of placement only
// moves and stretches the presented picture; the next frame brings sharp pixels.
// Everything but the composition runs on the thread that owns the object.
class InteractionRenderer : public QObject {
    Q_OBJECT

public:
    struct Timing {
        double compositionMS = 0;
        double encodingMS = 0;
    };
    // Composes a frame on the queue; nothing fails the frame.
    using Composer = std::function<std::optional<QImage>(const InteractionFrame&)>;
    // Called just before a finished frame would be shown; false drops it.
    using CurrentCheck = std::function<bool()>;
    // The frame's wall time in milliseconds when it was shown, −1 when it was not.
    using Completion = std::function<void(double)>;

    // Composes with an interactive page renderer made on the queue at first use; with a
    // decoded-image cache, the renderer keeps decoded pictures there, shared with the
    // other renderers that hold it.
    explicit InteractionRenderer(QObject* parent = nullptr);
    explicit InteractionRenderer(std::shared_ptr<DecodedImageCache> decoded, QObject* parent = nullptr);
    explicit InteractionRenderer(Composer composer, QObject* parent = nullptr);
    ~InteractionRenderer() override;

    void submit(InteractionFrame frame, CurrentCheck isCurrent, Completion completion);
    // Where page point (0, 0) of the presented picture goes and how many owner points a
    // page unit spans.
    void place(QPointF origin, double zoom);

    // The presented picture and the owner rectangle it fills; a null image before the
    // first frame. Front and spare come from the renderer's images being copy-on-write:
    // the picture on show is never written, a new one replaces it in one step.
    const QImage& image() const { return m_front; }
    QRectF frame() const { return m_frame; }
    bool isVisible() const { return m_visible && !m_front.isNull(); }
    void setVisible(bool visible);

    const std::optional<QString>& presentedPageID() const { return m_presentedPageID; }
    const std::optional<QRectF>& presentedRegion() const { return m_presentedRegion; }
    const std::optional<Timing>& lastTiming() const { return m_lastTiming; }
    bool busy() const { return m_busy; }
    bool hasPending() const { return m_pending.has_value(); }
    QPointF placementOrigin() const { return m_placementOrigin; }
    double placementZoom() const { return m_placementZoom; }

Q_SIGNALS:
    // What the owner shows changed (a new picture, its place or its visibility).
    void changed();

private:
    struct Pending {
        InteractionFrame frame;
        CurrentCheck isCurrent;
        Completion completion;
    };
    struct Result {
        std::optional<QImage> image;
        QRectF target;
        qint64 startedNS = 0;
        double compositionMS = 0;
        double encodingMS = 0;
    };
    void startNext();
    void finish(Pending job, Result result);
    void applyPlacement();

    Composer m_composer;
    QImage m_front;
    QRectF m_frame;
    bool m_visible = false;
    bool m_busy = false;
    QPointF m_placementOrigin;
    double m_placementZoom = 1;
    std::optional<QString> m_presentedPageID;
    std::optional<QRectF> m_presentedRegion;
    std::optional<Pending> m_pending;
    std::optional<Timing> m_lastTiming;
    // Last: destroyed first, so no job outlives what it uses.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace brevant
