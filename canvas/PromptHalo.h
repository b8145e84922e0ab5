#pragma once

#include "canvas/PageDrag.h"
#include "model/EditorModel.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>

#include <optional>
#include <vector>

class QPainter;

namespace brevant {

// While an AI prompt job works on the canvas, a glowing outline around what it may
// change (the targeted layers, else the whole target page), breathing softly with a
// bright segment travelling round it; a still outline under reduce motion. Shapes are
// rebuilt only when the job, the zoom, the revision or the reduce-motion setting
// changes; scrolling and page drags only move it. Main thread.
class PromptHalo {
public:
    // The typed setting that stills every canvas animation (default off).
    static constexpr const char* kReduceMotionKey = "BrevantReduceMotion";
    static bool reduceMotion();

    struct Stroke {
        double width = 0;
        QColor colour;
        double opacity = 1;
        bool breathe = false; // opacity 0.28 × … 1.7 × its own, 0.94 s each way
        bool reveal = false; // a segment of 18 % that runs round the outline in 2.6 s
    };
    struct Target {
        QPainterPath path; // view points from `position`
        std::vector<Stroke> strokes;
        qint64 started = 0; // milliseconds the strokes' animations started
    };

    // Lays the halo out for one frame; `origin` is the view position of the current
    // page's canvas origin. Answers whether the halo animates (frames must keep coming).
    bool update(EditorModel& model, QPointF origin, double zoom, const std::optional<CanvasPageDrag>& drag);
    void paint(QPainter& painter, qint64 milliseconds) const;

    // A target's outline in view points from its page's corner: 5 points outside the
    // node's box (the path itself for a path node), turned about the box's centre.
    static QPainterPath outline(const QJsonObject& node, double zoom);
    // The part of a path from one fraction of its length to another.
    static QPainterPath partial(const QPainterPath& path, double from, double to);
    // The animated values at a time into the animation.
    static double breathing(double opacity, double seconds);
    static std::pair<double, double> revealed(double seconds);

    QPointF position() const { return m_position; }
    const std::vector<Target>& targets() const { return m_targets; }
    bool animating() const;

private:
    void clear();

    QPointF m_position;
    std::optional<QString> m_current;
    double m_lastScale = 0;
    int m_lastRevision = -1;
    bool m_reduced = false;
    std::vector<Target> m_targets;
};

} // namespace brevant
