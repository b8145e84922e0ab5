#pragma once
// The eyedropper's loupe: a round magnifier of the 9 × 9 pixels under the pointer, the picked
// colour over the brush colour in its ring and the colour's hex text below it. Drawn by the
// canvas's overlay pass above everything else, in canvas points. It loads one pick at a time on
// the session's chain; the latest request is loaded next, and a hide makes every load started
// before it draw nothing. Main thread.
#include "raster/PaintLoupe.h"
#include "raster/PaintPick.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QPainter;

namespace brevant {

class PaintLayoutSampler;
class PaintSession;

class PaintLoupeView : public QObject {
    Q_OBJECT

public:
    static constexpr double side = 148; // the magnifier, in points
    static constexpr int scale = 2; // device pixels a point of its picture

    PaintLoupeView();
    ~PaintLoupeView() override;

    // Shows the loupe for a pick at a point of the host (canvas points, host bounds `host`) and
    // loads the pick's pixels unless it is the one requested already. `sampler` reads the
    // layout, none reads no layout; the session must outlive the loupe's loads.
    void show(const PaintPick& pick, QPointF at, const QRectF& host, PaintSession& session,
              std::shared_ptr<PaintLayoutSampler> sampler);
    void hide();

    // The magnifier's top-left corner for a pointer at `at` in a host of bounds `host`: right of
    // the pointer and above it where there is room, 10 points inside the host's edges.
    static QPointF placement(QPointF at, const QRectF& host);
    // The picture of a block against the current colour ("#RRGGBB"), 296 × 296 pixels at a
    // device pixel ratio of 2.
    static QImage picture(const PaintLoupePixels& block, const QString& current);
    // "#RRGGBB" of the block's centre, or "Transparent".
    static QString labelText(const PaintLoupePixels& block);

    // Draws the loupe when it has a picture and is placed.
    void paint(QPainter& painter) const;

    // State, for the owner and for tests.
    bool visible() const { return m_visible; }
    bool placed() const { return m_placed; }
    QPointF topLeft() const { return m_topLeft; }
    const std::optional<PaintPick>& requested() const { return m_requested; }
    bool loading() const { return m_loading; }
    qint64 generation() const { return m_generation; }
    const QImage& image() const { return m_image; }
    const QString& label() const { return m_label; }
    // The canvas area the loupe covers with its shadow and label.
    QRectF area() const;

Q_SIGNALS:
    // This canvas area needs drawing again.
    void changed(const QRectF& area);

private:
    void load(PaintSession& session, std::shared_ptr<PaintLayoutSampler> sampler);
    void display(const PaintLoupePixels& block, const QString& current);
    static QCoro::Task<void> run(QPointer<PaintLoupeView> self, PaintSession& session,
                                 std::shared_ptr<PaintLayoutSampler> sampler, PaintPick pick, qint64 generation);

    bool m_placed = false;
    bool m_visible = false;
    QPointF m_topLeft;
    std::optional<PaintPick> m_requested;
    bool m_loading = false;
    qint64 m_generation = 0;
    QImage m_image;
    QString m_label;
};

} // namespace brevant
