#pragma once

#include <QPointer>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSlider;

namespace brevant {

class EditorModel;

// A closed range of values.
struct ValueRange {
    double lower = 0;
    double upper = 0;
    double clamp(double value) const { return std::min(std::max(value, lower), upper); }
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// One scrub of a numeric field's label: the value follows the horizontal drag.
struct PropertyDrag {
    double value = 0;
    double lastX = 0;
    ValueRange range;
    double step = 1;
    // Takes the drag's horizontal translation x (points), a vertical offset y that scales
    // the rate (y = -80 doubles it) and a speed factor; returns the clamped value.
    double move(double x, double y, double speed);
};

// Numbers as the inspector shows and reads them: the user's locale, 0 to 2 fraction
// digits. Reading drops a trailing unit and accepts the locale's group separators.
namespace InspectorNumbers {
QString format(double value);
std::optional<double> parse(const QString& text, const QString& unit = {});
// 0.01 for a range that spans 10 or less, else 1.
double step(const ValueRange& range);
// Shift 10, Option (Alt) 0.1, Shift winning over Option, else 1.
double speed(Qt::KeyboardModifiers modifiers);
} // namespace InspectorNumbers

// The inspector's number control: a label that scrubs the value when dragged sideways,
// a text field, a stepper, an optional unit and an optional slider. It edits one number
// through its caller's binding; with a scrub model in its environment one drag of the
// label is one undo step ("Adjust " and the title).
class NumericField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        ValueRange range;
        QString suffix;
        std::optional<double> labelWidth;
        std::optional<double> suffixWidth;
    };
    struct Slider {
        std::function<double()> read;
        std::function<void(double)> write;
        std::optional<ValueRange> range; // the field's range when none
        double multiplier = 1; // slider = value / multiplier
        std::function<void(bool)> editingChanged;
    };

    NumericField(Options options, std::function<double()> read, std::function<void(double)> write,
                 QWidget* parent = nullptr, std::optional<Slider> slider = std::nullopt);
    ~NumericField() override;

    // The selection holds different values.
    void setMixed(std::function<bool()> mixed);
    // Shows the bound value; a focused field keeps the text being typed and a running
    // scrub keeps its own value.
    void refresh();

    const Options& options() const { return m_options; }
    bool scrubbing() const { return m_scrub.has_value(); }
    // The value shown: the scrub's while it runs, else the bound one.
    double shownValue() const;
    // The slider's range as shown now (held during a slider drag, else widened to the value).
    std::optional<ValueRange> sliderRange() const;

    QLabel* label() const { return m_label; }
    QLineEdit* editor() const { return m_editor; }
    QWidget* stepper() const { return m_stepper; }
    QSlider* slider() const { return m_sliderWidget; }

    // Stepper actions (one step up or down, clamped).
    void stepBy(int steps);
    // Ends a running scrub or slider drag as if the pointer went up: the field is going
    // away (folded, deselected, closed). Owners whose bindings die first call it early.
    void endGestures();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void commitText();
    void dragChanged(QPointF translation, Qt::KeyboardModifiers modifiers);
    void dragEnded();
    void showSlider();
    double sliderShown() const;

    Options m_options;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    std::function<bool()> m_mixed;
    std::optional<Slider> m_slider;
    std::optional<ValueRange> m_heldRange;
    std::optional<PropertyDrag> m_scrub;
    QPointer<EditorModel> m_scrubModel;

    // The label's drag: press point and whether the 3-point start was passed.
    std::optional<QPointF> m_press;
    bool m_dragStarted = false;

    QLabel* m_label = nullptr;
    QLineEdit* m_editor = nullptr;
    QWidget* m_stepper = nullptr;
    QLabel* m_suffix = nullptr;
    QSlider* m_sliderWidget = nullptr;
    bool m_syncing = false;
    bool m_destroying = false;
};

// Two numeric fields side by side in their paired layout.
class NumericFieldPair : public QWidget {
    Q_OBJECT
public:
    explicit NumericFieldPair(QWidget* parent = nullptr);
    // Build the fields with the pair as their parent, then add them.
    void add(NumericField* field);
};

} // namespace brevant
