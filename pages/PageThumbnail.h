#pragma once

#include "core/SerialQueue.h"
#include "render/LruCache.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace brevant {

class PageRenderer;

// Set by the requester once it asked again or went away; its request looks before it
// starts, again before it renders, and its answer is dropped when it is set.
using PageThumbnailCancel = std::shared_ptr<std::atomic<bool>>;

// The pages' pictures of one worker: the cache of recent pictures and the page renderer
// they are drawn with. Used from one thread at a time (the worker's).
class PageThumbnailStore {
public:
    // Pictures are this many pixels on the page's longer side.
    static constexpr double kLongerSide = 192;
    // The cache's bounds: entries and bytes of pixels (bytes per line × height).
    static constexpr qsizetype kCountLimit = 128;
    static constexpr qint64 kCostLimit = 12582912;

    // A page composed at a scale; `keep` is false while an image on the page still waits
    // for its bytes, so that the page is drawn again once they are there.
    struct Picture {
        QImage image;
        bool keep = true;
    };
    // Composes `pageID` of `document` at `scale` pixels per unit.
    using Compose = std::function<Picture(const QJsonObject& document, const QString& pageID, double scale)>;

    // With `compose` empty, pages are drawn by a page renderer of the store's own (with
    // caches for intermediate images), made with the first picture and then reused.
    explicit PageThumbnailStore(Compose compose = {});
    ~PageThumbnailStore();
    PageThumbnailStore(const PageThumbnailStore&) = delete;
    PageThumbnailStore& operator=(const PageThumbnailStore&) = delete;

    // The page's picture: the cached one while the page and its nodes (with their
    // linked-text decoration) equal those it was drawn from, else a new one, kept under
    // the page id. A null image when cancelled, when the page is missing or deleted, when
    // its size is not finite or when nothing can be composed.
    QImage image(const QJsonObject& document, const QString& pageID, const std::atomic<bool>* cancelled = nullptr);

    // One page's part of a document as its picture is drawn from: the page, then every
    // node whose "page" it is (in id order, text nodes decorated for their stories).
    using Slice = std::vector<std::pair<QString, QJsonObject>>;
    static Slice slice(const QJsonObject& document, const QString& pageID);

    qsizetype count() const { return m_cache.count(); }
    qint64 cost() const { return m_cache.totalCost(); }

private:
    struct Entry {
        Slice input;
        QImage image;
    };
    Compose m_compose;
    std::unique_ptr<PageRenderer> m_renderer;
    LruCache<Entry> m_cache{kCostLimit, kCountLimit};
};

// The process's thumbnail worker: one serial queue that renders page pictures through
// one store. Requests carry a snapshot of the node table, never a reference into a model.
class PageThumbnailRenderer {
public:
    // The renderer of the process, made on first use (on the main thread) and kept until
    // the application object goes.
    static PageThumbnailRenderer& shared();

    explicit PageThumbnailRenderer(PageThumbnailStore::Compose compose = {});
    ~PageThumbnailRenderer();
    PageThumbnailRenderer(const PageThumbnailRenderer&) = delete;
    PageThumbnailRenderer& operator=(const PageThumbnailRenderer&) = delete;

    // Renders on the worker, then calls `done(image)` on the calling thread, where
    // `receiver` lives, unless `cancelled` was set meanwhile or the receiver is gone.
    void request(const QJsonObject& document, const QString& pageID, PageThumbnailCancel cancelled, QObject* receiver,
                 std::function<void(const QImage&)> done);

    // Runs `work` with the store on the worker after the requests queued before it.
    template <typename Work> auto withStore(Work work)
    {
        return m_queue.sync([this, &work] { return work(m_store); });
    }
    int pending() const { return m_queue.pending(); }

private:
    // Declared before the queue, which goes first and waits for the running job.
    PageThumbnailStore m_store;
    SerialQueue m_queue;
};

// One shown thumbnail's picture: asks for a new one whenever its page or revision
// changes, and keeps the picture it has until the new one replaces it.
class PageThumbnailRequest : public QObject {
    Q_OBJECT

public:
    explicit PageThumbnailRequest(PageThumbnailRenderer& renderer = PageThumbnailRenderer::shared(),
                                  QObject* parent = nullptr);
    // Cancels the running request.
    ~PageThumbnailRequest() override;

    // The latest answer (null at first, and for a page that cannot be drawn).
    const QImage& image() const { return m_image; }
    // Asks for the page of `document` unless this page at this revision was asked for
    // last; the request running for the older one is cancelled and its answer dropped.
    void refresh(const QJsonObject& document, const QString& pageID, qint64 revision);
    // Whether an answer is awaited.
    bool busy() const { return m_running != nullptr; }

Q_SIGNALS:
    void imageChanged();

private:
    PageThumbnailRenderer& m_renderer;
    PageThumbnailCancel m_running;
    QString m_pageID;
    std::optional<qint64> m_revision;
    QImage m_image;
};

// A thumbnail as lists draw it: a white sheet with the picture stretched over it, a thin
// border and a soft shadow, fitted into a box and centred.
namespace PageThumbnailSheet {

// The page's size for the sheet: "width" and "height", at least 1 (1 when absent or not
// a number that can be drawn).
QSizeF pageSize(const QJsonObject& page);
// The sheet of a page of `size` units fitted into `box`, centred.
QRectF frame(const QSizeF& size, const QRectF& box);
// Draws the sheet of `page` (its node; empty when missing) into `box` with its picture
// (none: an empty sheet); the border is `textColour` at 12 %.
void paint(QPainter& painter, const QRectF& box, const QJsonObject& page, const QImage& image,
           const QColor& textColour);

} // namespace PageThumbnailSheet

} // namespace brevant
