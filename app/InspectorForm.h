#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <array>

class QButtonGroup;
class QFormLayout;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
enum class DesignAlignment;

// A section's rows: each a form row with its label trailing-aligned in the first column
// and its control beside it, 10 points apart, each keeping its own height.
class InspectorFormRows : public QWidget {
    Q_OBJECT

public:
    explicit InspectorFormRows(QWidget* parent = nullptr);
    // A row with a label (none: the control takes both columns).
    void addRow(const QString& label, QWidget* control);
    QFormLayout* form() const { return m_form; }

private:
    QFormLayout* m_form = nullptr;
};

// The scrolling column of the whole inspector: sections stacked with no spacing, each a
// block of header (when there is one), rows and footer (when there is one), padded 14
// points left and right and 10 above and below, followed by a divider. Everything inside
// takes the compact form (InspectorEnvironment::compact): small controls and a 12-point
// font.
class InspectorForm : public QScrollArea {
    Q_OBJECT

public:
    explicit InspectorForm(QWidget* parent = nullptr);

    // Adds a section; empty header and footer texts add nothing.
    InspectorFormRows* addSection(const QString& header, const QString& footer = {});
    int sectionCount() const { return m_sections; }

private:
    QVBoxLayout* m_column = nullptr;
    int m_sections = 0;
};

// The six momentary buttons that align the selected layers: left, horizontal centres,
// right, top, vertical centres, bottom; to the page instead of to each other when
// `toPage` is set. Enabled while the document is writable and the selection holds an
// editable layer.
class AlignmentControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSegmentWidth = 35;

    AlignmentControl(EditorModel* model, bool toPage, QWidget* parent = nullptr);
    void setToPage(bool toPage) { m_toPage = toPage; }
    QToolButton* segment(int index) const { return m_segments[size_t(index)]; }
    // Runs the alignment of a segment; other indices do nothing.
    void align(int index);
    // Takes the model's state (enabled or not).
    void refresh();

    static QString description(DesignAlignment alignment);

private:
    QPointer<EditorModel> m_model;
    bool m_toPage = false;
    std::array<QToolButton*, 6> m_segments{};
};

} // namespace brevant
