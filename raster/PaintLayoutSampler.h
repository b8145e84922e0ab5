#pragma once
// Reads eyedropper picks from the page as the page renderer draws it, optionally without the
// edited image and what is stacked above it. Renders one area of 201 × 201 points around a
// pick on its own thread and keeps it, so that a pointer moving inside it renders nothing. One
// per raster session; called on the main thread.
#include "raster/PaintLoupe.h"
#include "raster/PaintPick.h"

#include <QImage>
#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevant {

class PageRenderer;
class SerialQueue;

class PaintLayoutSampler {
public:
    // Points rendered around the pick's block on every side.
    static constexpr int margin = 96;

    PaintLayoutSampler();
    ~PaintLayoutSampler();
    PaintLayoutSampler(const PaintLayoutSampler&) = delete;
    PaintLayoutSampler& operator=(const PaintLayoutSampler&) = delete;

    // The block at the pick's point of the page of `document` (a value copy of the render
    // table), none when the page cannot be rendered. Renders on the sampler's thread and
    // resumes on the main thread; a sampler destroyed meanwhile gives none.
    QCoro::Task<std::optional<PaintLoupePixels>> read(const PaintPick& pick, const QString& page,
                                                      const QJsonObject& document);

    // The table with `below` and every node of `page` stacked above it hidden: a greater
    // "order", or the same with an id not less than `below`'s (0 when missing).
    static QJsonObject hideAbove(QJsonObject document, const QString& page, const QString& below);

    // What runs on the sampler's thread: the renderer, made on first use, and the last area.
    struct Worker {
        Worker();
        ~Worker();
        std::optional<PaintLoupePixels> read(const PaintPick& pick, const QString& page, const QJsonObject& document);

        std::unique_ptr<PageRenderer> renderer;
        struct Cached {
            PaintPick key;
            QRectF area;
            QImage bitmap; // RGBA8888 premultiplied, the area's top row first
        };
        std::optional<Cached> cached;
        int renders = 0;
    };

private:
    std::shared_ptr<Worker> m_worker;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace brevant
