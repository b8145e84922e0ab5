#pragma once

#include "model/EditorModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace brevant {

// The "Alignment" section of the design inspector: which rows the number of layout
// units allows, and the gap fields in the page's display unit.
namespace AlignmentControls {

struct Rows {
    bool alignTo = false; // the "Align to" picker (a single unit always aligns to the page)
    bool gaps = false; // the horizontal and vertical gap fields
    bool spacing = false; // "Space horizontally" and "Space vertically"
    bool grid = false; // "Arrange in Grid…"
    friend bool operator==(const Rows&, const Rows&) = default;
};
Rows rows(qsizetype units);

struct GapField {
    QString title;
    double value = 0; // in the page's unit; 0 when mixed
    bool mixed = false; // fewer than two units or unequal gaps
    QString suffix; // the page's unit
    double factor = 1; // document units per shown unit
};
GapField gapField(EditorModel& model, bool horizontal);
// Sets every gap along the axis to a length shown in the page's unit.
void setGap(EditorModel& model, bool horizontal, double shown);

inline constexpr double gapRange = 1'000'000'000;

} // namespace AlignmentControls

class NumericField;

// The "Alignment" section's body: the "Align to" choice, the six alignments, the gap
// fields, the even spacing and "Arrange in Grid…", as the number of layout units allows.
class AlignmentControlsView : public QWidget {
public:
    explicit AlignmentControlsView(EditorModel* model, QWidget* parent = nullptr);
    void refresh();
    bool toPage() const { return m_toPage; }

    QComboBox* alignTo() const { return m_alignTo; }
    NumericField* gap(bool horizontal) const { return horizontal ? m_horizontal : m_vertical; }
    QPushButton* spacing(bool horizontal) const { return horizontal ? m_spaceHorizontally : m_spaceVertically; }
    QPushButton* arrangeInGrid() const { return m_arrangeInGrid; }

private:
    // The gap field of the axis, made again when the page's unit changes.
    void showGap(NumericField*& field, bool horizontal);

    QPointer<EditorModel> m_model;
    bool m_toPage = false;
    QComboBox* m_alignTo = nullptr;
    NumericField* m_horizontal = nullptr;
    NumericField* m_vertical = nullptr;
    QPushButton* m_spaceHorizontally = nullptr;
    QPushButton* m_spaceVertically = nullptr;
    QPushButton* m_arrangeInGrid = nullptr;
};

} // namespace brevant
