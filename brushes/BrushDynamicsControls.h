#pragma once

#include "inspector/NumericField.h"
#include "model/BrushSettings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace brevant {

// The brush being edited, as its owner holds it: read on every display, written on every
// change.
struct BrushBinding {
    std::function<BrushSettings()> get;
    std::function<void(const BrushSettings&)> set;
};

// The rows that edit one section of a brush, for the brush library's edit form. Every change
// goes through the binding at once, so the owner's preview and paint tool follow each step of
// a control; the view keeps nothing of the brush itself. Dynamics rows edit a working copy of
// the brush's dynamics (`current`) and store it whole.
//
// The rows are built once, and again only when the presence of a texture changes; every
// brush change refreshes them with their signals blocked, so a control being dragged stays
// the same widget and showing a value never writes it. Nothing clamps a stored value when it
// is shown: a value outside a row's range keeps it until that row is used.
class BrushDynamicsControls : public QWidget {
    Q_OBJECT
public:
    // A control name as stored in a channel and as the picker shows it.
    struct Control {
        QString stored;
        QString shown;
    };
    static const std::array<Control, 9>& controls();

    enum class RowKind { percent, number, toggle, count, colour, channel, control };
    // One row as built, in display order. A channel block is a `channel` row (its title)
    // followed by its own rows, which name it as their `block`.
    struct Row {
        RowKind kind = RowKind::percent;
        QString label;
        QString block;
        ValueRange range; // percent, number and count rows
        QWidget* widget = nullptr; // the whole row
        QSlider* slider = nullptr; // percent
        QLabel* value = nullptr; // percent text, count label
        NumericField* field = nullptr; // number
        QCheckBox* toggle = nullptr; // toggle
        QComboBox* picker = nullptr; // control
        QAbstractButton* well = nullptr; // colour
        QAbstractButton* minus = nullptr; // count
        QAbstractButton* plus = nullptr; // count
    };

    template <class T> using Path = std::function<T&(BrushDynamics&)>;
    template <class T> struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    BrushDynamicsControls(BrushBinding brush, QString section, bool vector, QWidget* parent = nullptr);
    ~BrushDynamicsControls() override;

    const QString& section() const { return m_section; }
    bool vector() const { return m_vector; }

    // The dynamics a brush is edited as: its own, or the defaults with the size channel its
    // simple pressure model amounts to.
    static BrushDynamics workingDynamics(const BrushSettings& brush);
    BrushDynamics current() const { return workingDynamics(m_brush.get()); }

    // A value of the working dynamics: read from `current`, written by storing a copy of
    // `current` with the one value changed as the brush's dynamics.
    template <class T> Binding<T> bind(Path<T> path)
    {
        return {[this, path] {
                    BrushDynamics dynamics = current();
                    return T(path(dynamics));
                },
                [this, path](T value) {
                    BrushDynamics dynamics = current();
                    path(dynamics) = std::move(value);
                    storeDynamics(std::move(dynamics));
                }};
    }

    // Shows the brush as the binding gives it now; the owner calls it after changing the
    // brush elsewhere. The view refreshes itself after its own writes.
    void refresh();

    const std::vector<Row>& rows() const { return m_rows; }
    QLabel* title() const { return m_title; }

private:
    void build();
    void writeBrush(const std::function<void(BrushSettings&)>& edit);
    void storeDynamics(BrushDynamics dynamics);

    void addPercent(QVBoxLayout* into, const QString& block, const QString& label, ValueRange range,
                    std::function<double()> read, std::function<void(double)> write, const QString& tooltip = {});
    void addNumber(QVBoxLayout* into, const QString& block, const QString& title, ValueRange range,
                   const QString& suffix, std::function<double()> read, std::function<void(double)> write);
    void addToggle(QVBoxLayout* into, const QString& label, std::function<bool()> read,
                   std::function<void(bool)> write);
    void addCount(QVBoxLayout* into, ValueRange range, std::function<double()> read, std::function<void(double)> write);
    void addColour(QVBoxLayout* into, const QString& label, std::function<QString()> read,
                   std::function<void(QString)> write);
    void addChannel(QVBoxLayout* into, const QString& title, Path<BrushDynamicChannel> path, bool scatter, bool angle);

    void addStroke(QVBoxLayout* into);
    void addTexture(QVBoxLayout* into);
    void addDual(QVBoxLayout* into);

    BrushBinding m_brush;
    QString m_section;
    bool m_vector;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_body = nullptr;
    bool m_builtWithTexture = false;
    bool m_refreshing = false;
    std::vector<Row> m_rows;
    std::vector<std::function<void()>> m_refreshers;
    QPointer<QColorDialog> m_dialog;
};

} // namespace brevant
