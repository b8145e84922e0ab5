#pragma once

#include "model/EditorModel.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brevant {

class InspectorDisclosure;
class InspectorFoldBody;
class InspectorMenu;
class InspectorToggleHeading;
class LinePatternPreview;
class NumericField;
class StrokePatternField;

// "#RRGGBB" in upper case: the text a colour control shows and writes. Text that is no
// colour shows as the fallback.
QString colourText(const QColor& colour);
QString colourText(const QString& text, const QString& fallback);
// Shows the bound values of the inspector fields and menus among the widgets again.
void refreshControls(const QHash<QString, QWidget*>& controls);

// A paint's section: a heading whose checkbox switches the paint, "Mixed" beside it when
// the targets disagree, and a body that opens when the paint is switched on, closes when
// it is switched off and takes input only while on or mixed.
class PaintInspectorSection : public QWidget {
public:
    PaintInspectorSection(const QString& title, std::function<void(bool)> setEnabled, QWidget* parent = nullptr);
    // The paint's state as the owner reads it; a change of `enabled` folds or unfolds.
    void setState(bool enabled, bool mixed);
    QWidget* content() const { return m_content; }
    QCheckBox* toggle() const { return m_toggle; }
    bool expanded() const { return m_expanded; }

private:
    std::function<void(bool)> m_setEnabled;
    std::optional<bool> m_enabled;
    bool m_expanded = false;
    QCheckBox* m_toggle = nullptr;
    QLabel* m_mixed = nullptr;
    InspectorToggleHeading* m_heading = nullptr;
    QWidget* m_content = nullptr;
    InspectorFoldBody* m_body = nullptr;
};

// The stroke section of the design inspector for the selected layers of `kinds`.
class StrokeStyleControlsView : public QWidget {
public:
    StrokeStyleControlsView(EditorModel* model, QSet<QString> kinds, QWidget* parent = nullptr);
    void refresh();

    PaintInspectorSection* section() const { return m_section; }
    // The controls by title ("Width", "Dash", "Gap", "Offset", "Miter limit", "Position",
    // "Line style", "Line cap", "Join", "Start", "End", "Pattern", "Preview").
    QWidget* control(const QString& title) const { return m_controls.value(title); }

private:
    void write(const QJsonObject& values, const QString& label);
    NumericField* number(const QString& title, const QString& key, double low, const QString& suffix,
                         std::function<double()> read, const QString& label);
    InspectorMenu* menu(const QString& title, const QList<std::pair<QString, QString>>& choices,
                        std::function<QString()> read, std::function<void(const QString&)> choose);

    QPointer<EditorModel> m_model;
    QSet<QString> m_kinds;
    QHash<QString, double> m_previousWidths;
    QJsonObject m_first;
    PaintInspectorSection* m_section = nullptr;
    InspectorDisclosure* m_options = nullptr;
    QPushButton* m_colour = nullptr;
    LinePatternPreview* m_preview = nullptr;
    StrokePatternField* m_pattern = nullptr;
    QHash<QString, QWidget*> m_controls;
};

} // namespace brevant
