#pragma once

#include "inspector/InspectorRows.h"
#include "inspector/InspectorView.h"
#include "model/EditorModel.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class InspectorDisclosure;
class InspectorSection;
class NumericField;
class ResponsiveLayoutMode;
class ResponsiveSprings;
class StackAlignmentPad;

// What the "Responsive" section derives from the document for one node, read from the
// node and its parent only (never a walk of the table).
struct ResponsiveNode {
    QJsonObject node; // empty when the id is not in the document
    bool page = false; // "kind" is "page"
    bool container = false; // a page, a frame or a group
    bool parentFlows = false; // its parent arranges it ("rdLayout" not "free"), and it is neither hidden nor a mask
    bool column = false; // its own stack runs vertically ("column", or "adaptive" at or below "rdSwitch")
    QString layout; // "rdLayout", "free" when absent
    QStringList overrides; // the pieces of "rdOverrides", empty ones dropped
    static ResponsiveNode of(const NodeTable& document, const QString& id);
};

namespace ResponsiveKeys {
// "rdX", "rdY", "rdWidth" and "rdHeight": changed with the "constraint" action.
bool isConstraint(const QString& key);
// The overrides menu's item title of a key: "rdGap" reads "Gap", "opacity" "Opacity".
QString overrideTitle(const QString& key);
} // namespace ResponsiveKeys

// A caption above a pop-up menu: one axis of a constraint or of a stack's alignment. The
// section decides which key and which choices it shows.
class ResponsiveAxisMenu : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveAxisMenu(const QString& title, QWidget* parent = nullptr);
    void setChoices(const QString& key, const QList<InspectorMenu::Choice>& choices, const QString& value);
    const QString& key() const { return m_key; }
    QComboBox* picker() const { return m_picker; }
    std::function<void(const QString& key, const QString& value)> chosen;

private:
    QString m_key;
    QList<InspectorMenu::Choice> m_choices;
    QComboBox* m_picker = nullptr;
};

// A graphic beside its two axis menus, or above them when the width is too small for that.
class ResponsiveDiagram : public QWidget {
    Q_OBJECT
public:
    ResponsiveDiagram(QWidget* graphic, QWidget* parent = nullptr);
    QWidget* graphic() const { return m_graphic; }
    ResponsiveAxisMenu* axis(bool horizontal) const { return horizontal ? m_horizontal : m_vertical; }
    // Beside (true) or above (false) at the current width.
    bool wide() const { return wideAt(width()); }
    bool wideAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_graphic = nullptr;
    ResponsiveAxisMenu* m_horizontal = nullptr;
    ResponsiveAxisMenu* m_vertical = nullptr;
};

// The inspector section "Responsive" of one node (a page, a group or a layer): how it
// sits in its parent, how it is sized, how it arranges its children and its breakpoint
// overrides. Every edit is one responsive action of the engine through the model.
class ResponsiveControls : public QWidget {
    Q_OBJECT
public:
    // `pageSection` is the page's own section, open at first even before a page exists.
    ResponsiveControls(EditorModel* model, const QString& id, QWidget* parent = nullptr, bool pageSection = false);

    const QString& id() const { return m_id; }
    // Shows another node (a new selection or page) and brings everything up to date.
    void setID(const QString& id);
    void refresh();

    // The page's breakpoint list, shown at the top of a page's section; nothing is shown
    // there until a list is given. `update` runs on every refresh while it is shown.
    void setBreakpoints(QWidget* list, std::function<void()> update = {});
    QWidget* breakpointArea() const { return m_breakpoints; }

    // A key of the inspected node: read as its type allows (else the default); a write
    // sends "constraint" for a constraint key and "set" otherwise, keeping the value's type.
    InspectorBinding<double> binding(const QString& key, double fallback);
    InspectorBinding<QString> binding(const QString& key, const QString& fallback);
    InspectorBinding<int> binding(const QString& key, int fallback);
    InspectorBinding<bool> binding(const QString& key, bool fallback);

    InspectorSection* section() const { return m_section; }
    QWidget* placement() const { return m_placement; }
    QWidget* positionPicker() const { return m_position; }
    ResponsiveDiagram* constraintDiagram() const { return m_constraints; }
    ResponsiveDiagram* stackDiagram() const { return m_stack; }
    QFrame* divider() const { return m_divider; }
    QWidget* layoutBlock() const { return m_layout; }
    ResponsiveLayoutMode* layoutMode() const { return m_mode; }
    InspectorDisclosure* sizeLimits() const { return m_limits; }
    QPushButton* overridesMenu() const { return m_overrides; }

private:
    QJsonObject node() const;
    void send(const QString& key, const QJsonValue& value);
    NumericField* numberField(QWidget* parent, const QString& title, const QString& key, double fallback,
                              const QString& suffix);
    InspectorMenu* choiceMenu(QWidget* parent, const QString& title, const QString& key,
                              const QList<InspectorMenu::Choice>& choices);
    void updateRows();
    void showOverrides(const QStringList& overrides);

    QPointer<EditorModel> m_model;
    QString m_id;
    InspectorSection* m_section = nullptr;

    QWidget* m_breakpoints = nullptr;
    QVBoxLayout* m_breakpointLayout = nullptr;
    std::function<void()> m_breakpointUpdate;

    QWidget* m_placement = nullptr;
    QWidget* m_position = nullptr;
    QList<QToolButton*> m_positionSegments;
    ResponsiveSprings* m_springs = nullptr;
    ResponsiveDiagram* m_constraints = nullptr;
    NumericField* m_order = nullptr;
    InspectorMenu* m_width = nullptr;
    NumericField* m_percentW = nullptr;
    InspectorMenu* m_height = nullptr;
    NumericField* m_percentH = nullptr;
    InspectorDisclosure* m_limits = nullptr;
    QList<NumericField*> m_limitFields;

    QFrame* m_divider = nullptr;
    QWidget* m_layout = nullptr;
    ResponsiveLayoutMode* m_mode = nullptr;
    QWidget* m_arranged = nullptr; // everything below the mode, for a layout that is not free
    NumericField* m_switch = nullptr;
    InspectorMenu* m_columns = nullptr;
    NumericField* m_minCell = nullptr;
    InspectorMenu* m_gridAlign = nullptr;
    StackAlignmentPad* m_pad = nullptr;
    ResponsiveDiagram* m_stack = nullptr;
    QCheckBox* m_wrap = nullptr;
    NumericField* m_gap = nullptr;
    NumericField* m_padding = nullptr;
    QCheckBox* m_reverse = nullptr;

    QPushButton* m_overrides = nullptr;
    QStringList m_shownOverrides;
};

} // namespace brevant
