#pragma once

#include "raster/ToneCurveEdits.h"

#include <QString>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QToolButton;
class QPushButton;

namespace brevant {

// The tone curves of a levels-and-curve layer: the channel picker, the curve area in which
// points are added and dragged, "Reset Channel" and "Delete Point". It keeps only its view
// state; the curves live behind the binding, which may refuse a write.
class ToneCurveEditor : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<ToneCurveEdits::Curves()> get;
        std::function<void(const ToneCurveEdits::Curves&)> set;
    };

    static constexpr int areaHeight = 128;

    ToneCurveEditor(Binding curves, std::function<void()> checkpoint, QWidget* parent = nullptr);

    // The view's identity: another one resets the channel, the selection and the drag.
    void setIdentity(const QString& identity);
    // Shows the stored curves again.
    void refresh();

    const ToneCurveEdits& edits() const { return m_edits; }
    pixelcurve::Curve points() const { return m_edits.points(m_curves.get()); }
    void setChannel(int channel);
    // One location of a drag in the curve area, and its end.
    void move(QPointF location, QSizeF size);
    void endDrag() { m_edits.endDrag(); }
    void resetChannel();
    void deletePoint();

    QWidget* curveArea() const { return m_area; }
    QPushButton* resetButton() const { return m_reset; }
    QToolButton* deleteButton() const { return m_delete; }
    QButtonGroup* channels() const { return m_channels; }

private:
    void write(const ToneCurveEdits::Curves& value);

    Binding m_curves;
    std::function<void()> m_checkpoint;
    ToneCurveEdits m_edits;
    QString m_identity;
    QButtonGroup* m_channels = nullptr;
    QWidget* m_area = nullptr;
    QPushButton* m_reset = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace brevant
