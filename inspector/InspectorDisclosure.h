#pragma once

#include "inspector/InspectorSection.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace brevant {

// A collapsible group inside a section for settings usually left alone. With a section
// state its open state is remembered by title; without one it is the group's own.
class InspectorDisclosure : public QWidget {
    Q_OBJECT
public:
    InspectorDisclosure(const QString& title, bool active, bool expanded, InspectorSectionState* sections,
                        QWidget* parent = nullptr);
    InspectorRows* rows() const { return m_rows; }
    void addRow(QWidget* row) { m_rows->addRow(row); }
    bool expanded() const;
    void setExpanded(bool expanded);
    void setActive(bool active);
    // Starts over from a new initial state (a different node is shown).
    void reset(bool active, bool expanded);
    InspectorHeading* heading() const { return m_heading; }
    InspectorFoldBody* body() const { return m_body; }

private:
    void apply();
    InspectorFoldChoice m_choice;
    InspectorHeading* m_heading = nullptr;
    InspectorRows* m_rows = nullptr;
    InspectorFoldBody* m_body = nullptr;
};

// The row of top-aligned columns that wide panels lay their content out in.
class BrevantPanelColumns : public QWidget {
    Q_OBJECT
public:
    explicit BrevantPanelColumns(QWidget* parent = nullptr);
    void addColumn(QWidget* column);
};

namespace BrevantPlatform {
// The installed font families, sorted by plain (case-sensitive) string order; read afresh
// on every call.
QStringList fontFamilies();
} // namespace BrevantPlatform

} // namespace brevant
