#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace brevant {

class EditorModel;

// A round dial: its knob position runs 0 to 360 clockwise from the top, and angle 0
// points right (position 90). Turning it keeps the angle unwrapped (370, not 10); Shift
// snaps to 15 degrees. A press-drag-release is bracketed by begin and end; so is each
// keyboard step.
class AngleDial : public QWidget {
    Q_OBJECT
public:
    AngleDial(std::function<double()> read, std::function<void(double)> write, std::function<void(bool)> editingChanged,
              QWidget* parent = nullptr);

    // The knob position of an angle, 0 up to (not including) 360.
    static double position(double angle);
    // The angle nearest `current` shown at knob position `position`, snapped to 15 with `snap`.
    static double unwrap(double current, double position, bool snap);

    double knob() const { return m_position; }
    bool tracking() const { return m_tracking; }
    void refresh();
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void changed(double position, Qt::KeyboardModifiers modifiers);
    double positionAt(QPointF point) const;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    std::function<void(bool)> m_editingChanged;
    double m_position = 90;
    bool m_tracking = false;
};

// The rotation row: title, dial and a number in degrees. A dial drag is one scrub of the
// model in its environment, ending as "Change " and the title in lower case; typed
// entries are plain writes.
class AngleField : public QWidget {
    Q_OBJECT
public:
    AngleField(const QString& title, std::function<double()> read, std::function<void(double)> write,
               QWidget* parent = nullptr);
    ~AngleField() override;
    // The shown angle: the live one while the dial is dragged, else the bound one.
    double angle() const;
    void setAngle(double degrees);
    void refresh();
    AngleDial* dial() const { return m_dial; }
    QLineEdit* editor() const { return m_editor; }
    bool tracking() const { return m_tracking; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void editing(bool begin);
    QString m_title;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    bool m_tracking = false;
    double m_liveValue = 0;
    QPointer<EditorModel> m_model;
    AngleDial* m_dial = nullptr;
    QLineEdit* m_editor = nullptr;
};

// Rotation typed or dialled in the inspector: a layer turns about its centre ("Rotate
// element"), a frame with its contents ("Rotate frame"), a group through the engine's
// group transform ("Rotate group"). Locked layers, read-only documents, unknown ids and
// non-finite angles change nothing.
void setInspectorRotation(EditorModel& model, double degrees, const QString& id);

} // namespace brevant
