/*
 * Follows the model's AI job and paints its outlines from cached shapes. Each frame, update first
 * decides whether a halo belongs on this canvas, then sets its position, and rebuilds the outlines
 * only if their inputs changed. Paint works out opacity and the travelling segment from the time
 * passed since a target's start, so nothing is stepped between frames. That start is taken from
 * the milliseconds since the epoch, and the time given to paint must come from the same clock.
 */
#include "canvas/PromptHalo.h"

#include "core/NodeAccess.h"
#include "core/Settings.h"
#include "model/CanvasPromptTarget.h"
#include "vector/DesignGeometry.h"
#include "vector/StrokeGeometry.h"

#include <QDateTime>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

const QColor kViolet = QColor::fromRgbF(0.46f, 0.32f, 1, 1);
const QColor kCyan = QColor::fromRgbF(0.22f, 0.92f, 1, 1);
// One way only, so a full breath lasts 1.88 s.
constexpr double kBreathSeconds = 0.94;
constexpr double kRevealSeconds = 2.6;

// Listed in painting order: wide faint strokes first, narrower and stronger ones over them, which
// builds the glow, and the cyan segment on top. With reduced motion the three violet strokes
// remain at fixed opacity and the segment is left out.
std::vector<PromptHalo::Stroke> strokes(bool reduced)
{
    std::vector<PromptHalo::Stroke> out{
        {12, kViolet, 0.09, !reduced, false},
        {6, kViolet, 0.22, !reduced, false},
        {2, kViolet, 0.95, false, false},
    };
    if (!reduced)
        out.push_back({2.5, kCyan, 1, false, true});
    return out;
}

// Linear between keyframes at key times 0, 0.15, 0.85, 1.
double keyframes(double t, const double (&values)[4])
{
    static constexpr double times[4] = {0, 0.15, 0.85, 1};
    for (int i = 0; i < 3; ++i)
        if (t <= times[i + 1])
            return values[i] + (values[i + 1] - values[i]) * (t - times[i]) / (times[i + 1] - times[i]);
    return values[3];
}

} // namespace

bool PromptHalo::reduceMotion() { return Settings::boolean(QString::fromLatin1(kReduceMotionKey)).value_or(false); }

double PromptHalo::breathing(double opacity, double seconds)
{
    // The cycle runs from 0 up to 2 and is folded into a rise and a fall, then smoothed so that it
    // slows at both ends. At 0.47 s u is 0.5, the factor is 0.99 and an opacity of 0.22 becomes
    // about 0.218; at 0.94 s the factor peaks at 1.7 and gives 0.374. Negative times count as 0.
    const double cycle = std::fmod(std::max(seconds, 0.0), 2 * kBreathSeconds) / kBreathSeconds;
    const double u = cycle <= 1 ? cycle : 2 - cycle;
    const double eased = u * u * (3 - 2 * u);
    return std::min(1.0, opacity * (0.28 + (1.7 - 0.28) * eased));
}

std::pair<double, double> PromptHalo::revealed(double seconds)
{
    // Both ends start at 0, so the segment first grows out of the path's start, then travels at
    // full length and finally shrinks into the end. Halfway, at 1.3 s, t is 0.5 and the result is
    // 0.41 to 0.59.
    const double t = std::fmod(std::max(seconds, 0.0), kRevealSeconds) / kRevealSeconds;
    static constexpr double start[4] = {0, 0, 0.82, 1};
    static constexpr double end[4] = {0, 0.18, 1, 1};
    return {keyframes(t, start), keyframes(t, end)};
}

QPainterPath PromptHalo::outline(const QJsonObject& node, double zoom)
{
    const double w = number(node, QLatin1StringView("width"), 0) * zoom;
    const double h = number(node, QLatin1StringView("height"), 0) * zoom;
    const QString kind = text(node, QLatin1StringView("kind"));
    QPainterPath path;
    if (kind == u"path") {
        path = QTransform::fromScale(zoom, zoom).map(StrokeGeometry::path(node));
    } else {
        // Width and height are already scaled, so the 5 point margin looks the same at any zoom. A
        // 100 by 40 node at zoom 2 gets a box of 210 by 90.
        const QRectF box(-5, -5, w + 10, h + 10);
        if (kind == u"ellipse") {
            path.addEllipse(box);
        } else {
            // Limited to half the shorter side of the box. In a box of 210 by 90, a node radius of
            // 10 at zoom 2 gives 26, while a radius of 50 would give 106 and is cut to 45.
            const double radius = std::min(number(node, QLatin1StringView("radius"), 0) * zoom + 6,
                                           std::min(box.width(), box.height()) / 2);
            path.addRoundedRect(box, radius, radius);
        }
    }
    // Applied from left to right: the node's centre moves to the origin, the shape turns there,
    // then it goes back by half its size plus the node's scaled position. Another order would
    // swing the node around its page's corner.
    const QTransform placed = QTransform::fromTranslate(-w / 2, -h / 2)
                              * QTransform().rotate(number(node, QLatin1StringView("rotation"), 0))
                              * QTransform::fromTranslate(w / 2 + number(node, QLatin1StringView("x"), 0) * zoom,
                                                          h / 2 + number(node, QLatin1StringView("y"), 0) * zoom);
    return placed.map(path);
}

QPainterPath PromptHalo::partial(const QPainterPath& path, double from, double to)
{
    // Curves are flattened to line segments here, so lengths are sums of straight pieces. The walk
    // below continues across subpaths, which makes the fractions shares of their combined length.
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF& polygon : polygons)
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    QPainterPath out;
    if (total <= 0 || to <= from)
        return out;
    const double a = from * total, b = to * total;
    double walked = 0;
    for (const QPolygonF& polygon : polygons) {
        bool drawing = false;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            const double s = walked, e = walked + length;
            walked = e;
            // Segments outside the range are skipped, as are those of zero length, which would
            // otherwise cause a division by zero below.
            if (e < a || s > b || length <= 0) {
                drawing = false;
                continue;
            }
            // With two joined segments of 100 and a range of 0.41 to 0.59, a is 82 and b is 118:
            // the first is drawn from 0.82 to its end, the second from its start to 0.18, as one
            // line.
            const QPointF p0 = segment.pointAt(std::clamp((a - s) / length, 0.0, 1.0));
            const QPointF p1 = segment.pointAt(std::clamp((b - s) / length, 0.0, 1.0));
            if (!drawing)
                out.moveTo(p0);
            out.lineTo(p1);
            drawing = true;
        }
    }
    return out;
}

void PromptHalo::clear()
{
    if (!m_current)
        return;
    // Dropping the targets also drops their start times, so the next halo begins its animation
    // afresh.
    m_targets.clear();
    m_current.reset();
}

bool PromptHalo::update(EditorModel& model, QPointF origin, double zoom, const std::optional<CanvasPageDrag>& drag)
{
    const std::optional<EditorModel::PromptJob>& job = model.aiJob();
    const CanvasPromptTarget* target = job ? job->target.get() : nullptr;
    const std::optional<QString> workspace = model.live() ? model.live()->documentID() : std::nullopt;
    const QHash<QString, QRectF> pages = model.canvasPages();
    const auto currentPage = pages.constFind(model.pageID());
    const auto targetPage = target ? pages.constFind(target->page) : pages.constEnd();
    // The job must belong to this session and workspace, and both its page and the current one
    // must be on the canvas, since the position is measured between the two.
    if (!target || model.interfaceHidden() || model.previewOriginal() || model.pixelEditor()
        || target->session != &model.session() || target->workspace != workspace || currentPage == pages.constEnd()
        || targetPage == pages.constEnd()) {
        clear();
        return false;
    }
    QRectF page = *targetPage;
    // A duplicating drag leaves the original page where it is, so the halo follows only a plain
    // move.
    if (drag && !drag->duplicate && drag->id == target->page)
        page = drag->frame.translated(drag->delta);
    // Set before the early return below, so scrolling and dragging move the halo without a
    // rebuild.
    m_position = origin + (page.topLeft() - currentPage->topLeft()) * zoom;

    const bool reduced = reduceMotion();
    if (m_current == job->id && m_lastScale == zoom && m_lastRevision == model.revision() && m_reduced == reduced)
        return animating();
    const bool restyle = m_reduced != reduced;
    m_current = job->id;
    m_lastScale = zoom;
    m_lastRevision = model.revision();
    m_reduced = reduced;

    const QJsonObject& document = model.renderDocument();
    QList<QJsonObject> nodes;
    for (const QString& id : target->ids) {
        const QJsonValue value = document.value(id);
        if (!value.isObject())
            continue;
        const QJsonObject node = value.toObject();
        if (text(node, QLatin1StringView("page")) == target->page && DesignGeometry::isVisible(node, document))
            nodes.append(node);
    }
    // Tests the job's own list, not the nodes found: if layers were named but none is visible on
    // the page, no outline is made, instead of one around the whole page.
    if (target->ids.isEmpty())
        nodes.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                 {QStringLiteral("width"), page.width()},
                                 {QStringLiteral("height"), page.height()}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_targets.resize(size_t(nodes.size()));
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        Target& t = m_targets[size_t(i)];
        t.path = outline(nodes[i], zoom);
        // Slots are reused by index and keep their start time, so a zoom or an edit reshapes the
        // outline without making the animation jump. Only new slots and a changed motion setting
        // start the clock again.
        if (t.strokes.empty() || restyle) {
            t.strokes = strokes(reduced);
            t.started = now;
        }
    }
    return animating();
}

bool PromptHalo::animating() const { return m_current && !m_reduced && !m_targets.empty(); }

void PromptHalo::paint(QPainter& painter, qint64 milliseconds) const
{
    if (!m_current)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(m_position);
    painter.setBrush(Qt::NoBrush);
    for (const Target& target : m_targets) {
        const double seconds = double(milliseconds - target.started) / 1000;
        for (const Stroke& stroke : target.strokes) {
            // The zoom is already in the path and the painter is only translated, so stroke widths
            // stay constant on screen.
            QPen pen(stroke.colour, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setOpacity(stroke.breathe ? breathing(stroke.opacity, seconds) : stroke.opacity);
            if (stroke.reveal) {
                const auto [from, to] = revealed(seconds);
                painter.drawPath(partial(target.path, from, to));
            } else {
                painter.drawPath(target.path);
            }
        }
    }
    painter.restore();
}

} // namespace brevant
