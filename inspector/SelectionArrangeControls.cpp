/*
 * Builds the inspector's buttons for ordering, grouping, framing, turning into a component and
 * duplicating the selection, and keeps them enabled or disabled to match it. Each click passes
 * through one shared helper that calls a single EditorModel operation. In the other direction, the
 * model's revision and selection signals trigger refresh(), which recomputes the flags from the
 * model and applies them to the widget and to three buttons found by their titles.
 */
#include "inspector/SelectionArrangeControls.h"

#include "core/NodeAccess.h"
#include "model/DesignOperations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {
namespace SelectionArrange {

// One matching target is enough. A group counts only while its componentRole is empty, but any
// node with a non-empty groupID counts whatever its role, so selecting a single member of a group
// already allows ungrouping. An empty table gives false.
bool canUngroup(const NodeTable& designTargets)
{
    for (const QJsonValue& value : designTargets) {
        const QJsonObject node = value.toObject();
        if (flag(node, QLatin1StringView("isGroup")) && text(node, QLatin1StringView("componentRole")).isEmpty())
            return true;
        if (!text(node, QLatin1StringView("groupID")).isEmpty())
            return true;
    }
    return false;
}

Enabled enabled(EditorModel& model)
{
    Enabled out;
    // A read-only document or a selection with nothing editable turns off the whole section, and
    // the remaining flags then keep their defaults without being worked out.
    out.section = !model.readOnly() && !model.editableSelection().isEmpty();
    if (!out.section)
        return out;
    // Grouping needs at least two selected ids; a single layer leaves the button off.
    out.group = model.designSelectionIDs().size() >= 2;
    out.ungroup = canUngroup(model.designTargets());
    out.component = model.canMakeComponent();
    return out;
}

} // namespace SelectionArrange

SelectionArrangeControls::SelectionArrangeControls(EditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    // Creates a button and files it under its title, which is also the key that refresh() and
    // button() look up. Titles must therefore stay unique, and a changed title has to be changed
    // in refresh() too.
    const auto button = [this](const QString& title, const QString& help, std::function<void(EditorModel&)> perform) {
        auto* b = new QPushButton(title, this);
        b->setToolTip(help);
        b->setAccessibleName(title);
        // The model is tested at the time of the click, so a widget built without one ignores it.
        // The action is captured by value because it has to outlive the constructor.
        connect(b, &QPushButton::clicked, this, [this, perform] {
            if (m_model)
                perform(*m_model);
        });
        m_buttons.insert(title, b);
        return b;
    };
    const auto heading = [this](const QString& title) {
        auto* label = new QLabel(title, this);
        QFont font = label->font();
        font.setWeight(QFont::Medium);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        return label;
    };
    // The row is created without a parent; addLayout() gives it one when it is placed in its
    // column.
    const auto line = [](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(a);
        row->addWidget(b);
        return row;
    };
    const auto divider = [this] {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::HLine);
        return frame;
    };
    // Turns an arrangement into an action for button(). The inner lambda copies the value, since
    // it runs long after this call has returned.
    const auto arrange = [](LayerArrangement arrangement) {
        return [arrangement](EditorModel& m) { m.arrangeSelection(arrangement); };
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* order = new QVBoxLayout;
    order->setSpacing(8);
    order->addWidget(heading(QStringLiteral("Layer order")));
    order->addLayout(
        line(button(QStringLiteral("To Back"), QStringLiteral("Send the selection behind all other layers"),
                    arrange(LayerArrangement::toBack)),
             button(QStringLiteral("To Front"), QStringLiteral("Bring the selection in front of all other layers"),
                    arrange(LayerArrangement::toFront))));
    order->addLayout(line(button(QStringLiteral("Backward"), QStringLiteral("Move the selection back one layer"),
                                 arrange(LayerArrangement::backward)),
                          button(QStringLiteral("Forward"), QStringLiteral("Move the selection forward one layer"),
                                 arrange(LayerArrangement::forward))));
    layout->addLayout(order);
    layout->addWidget(divider());
    auto* organise = new QVBoxLayout;
    organise->setSpacing(8);
    organise->addWidget(heading(QStringLiteral("Organise")));
    organise->addLayout(line(button(QStringLiteral("Group"), QStringLiteral("Keep the selected layers together"),
                                    [](EditorModel& m) { m.groupSelection(); }),
                             button(QStringLiteral("Ungroup"), QStringLiteral("Release the selected group’s layers"),
                                    [](EditorModel& m) { m.ungroupSelection(); })));
    organise->addWidget(button(QStringLiteral("Frame Selection"),
                               QStringLiteral("Put the selected layers inside a frame"),
                               [](EditorModel& m) { m.frameSelection(); }));
    organise->addWidget(button(QStringLiteral("Create Component"),
                               QStringLiteral("Create a reusable component from the selection"),
                               [](EditorModel& m) { m.makeComponent(); }));
    layout->addLayout(organise);
    layout->addWidget(divider());
    layout->addWidget(button(QStringLiteral("Duplicate Selection"),
                             QStringLiteral("Make a copy of the selected layers"), [](EditorModel& m) {
                                 // The same offset is used on both axes, so the copy lands
                                 // diagonally from its source.
                                 m.duplicateSelection(SelectionArrange::duplicateOffset,
                                                      SelectionArrange::duplicateOffset);
                             }));
    if (model) {
        // After the whole selection changed, so that its derived sets are current.
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::selectionChanged})
            connect(model, signal, this, &SelectionArrangeControls::refresh);
    }
    // Must follow the creation of the buttons, because refresh() dereferences three of them. It
    // also sets the right state before the first signal, and disables everything when there is no
    // model.
    refresh();
}

// Gives nullptr for a title that was not registered.
QPushButton* SelectionArrangeControls::button(const QString& title) const { return m_buttons.value(title); }

void SelectionArrangeControls::refresh()
{
    const SelectionArrange::Enabled enabled = m_model ? SelectionArrange::enabled(*m_model)
                                                      : SelectionArrange::Enabled{};
    // Disabling the widget disables its children as well, whatever their own flags say. The order,
    // frame and duplicate buttons have no condition of their own and simply follow this one.
    setEnabled(enabled.section);
    // These lookups are not tested for null, so the three titles must match those given in the
    // constructor exactly.
    m_buttons.value(QStringLiteral("Group"))->setEnabled(enabled.group);
    m_buttons.value(QStringLiteral("Ungroup"))->setEnabled(enabled.ungroup);
    m_buttons.value(QStringLiteral("Create Component"))->setEnabled(enabled.component);
}

} // namespace brevant
