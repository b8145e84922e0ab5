/*
 * Builds the point mode control for one toolbar edge and keeps it in step with the editor model. A
 * user's choice is passed to the model, and refresh, connected to the model's change signals,
 * copies the model's mode back into whichever widget was built. The actions menu keeps no lasting
 * entries: it is emptied and filled from the current selection each time it is about to open. The
 * model is held through weak pointers, so once it is gone the controls stay on screen but do
 * nothing.
 */
#include "canvas/PathPointControls.h"

#include "canvas/SymbolIcon.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

namespace brevant {

// The order here is the order of the rows in both the picker and the menu. The tag is what is
// exchanged with the model and matched in refresh, so a tag must stay equal to the model's text
// for that mode, while label and symbol only affect how a row looks.
const PathPointControls::Mode PathPointControls::kModes[5] = {
    {"move", "Move Points", "cursorarrow"},
    {"multi", "Select Multiple", "rectangle.dashed"},
    {"add", "Add Point", "plus"},
    {"delete", "Delete Point", "minus"},
    {"extend", "Continue Path", "point.topleft.down.to.point.bottomright.curvepath"},
};

QString PathPointControls::pointSymbol(const QString& mode)
{
    for (const Mode& row : kModes)
        if (mode == QLatin1StringView(row.tag))
            return QString::fromLatin1(row.symbol);
    return QStringLiteral("cursorarrow");
}

PathPointControls::PathPointControls(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_model(model), m_edge(edge)
{
    const bool vertical = ToolbarEdges::vertical(edge);
    auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor ink = palette().color(QPalette::WindowText);
    const QString help =
        QStringLiteral("Drag a box to select points. Shift-click or use Select Multiple to toggle individual points.");
    // The handlers below copy this weak pointer rather than the raw one, because a click can come
    // after the model has been destroyed; it then reads as null and the choice is dropped.
    QPointer<EditorModel> guarded(model);
    const auto choose = [guarded](const QString& tag) {
        if (guarded)
            guarded->setVectorPointMode(tag);
    };

    if (vertical) {
        m_modeButton = new QToolButton(this);
        m_modeButton->setPopupMode(QToolButton::InstantPopup);
        m_modeButton->setAutoRaise(true);
        m_modeButton->setFixedSize(36, 32);
        m_modeButton->setAccessibleName(QStringLiteral("Point tool"));
        m_modeButton->setToolTip(help);
        m_modeButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto* menu = new QMenu(m_modeButton);
        auto* group = new QActionGroup(menu);
        for (const Mode& row : kModes) {
            QAction* item =
                menu->addAction(symbolIcon(QString::fromLatin1(row.symbol), ink, 14), QString::fromLatin1(row.label));
            item->setData(QString::fromLatin1(row.tag));
            item->setCheckable(true);
            item->setActionGroup(group);
            // Copied into the handler by value, since the handler runs long after this loop has
            // ended.
            const QString tag = QString::fromLatin1(row.tag);
            connect(item, &QAction::triggered, this, [choose, tag] { choose(tag); });
        }
        m_modeButton->setMenu(menu);
        layout->addWidget(m_modeButton, 0, Qt::AlignHCenter);
    } else {
        m_picker = new QComboBox(this);
        m_picker->setAccessibleName(QStringLiteral("Point tool"));
        m_picker->setToolTip(help);
        for (const Mode& row : kModes)
            m_picker->addItem(symbolIcon(QString::fromLatin1(row.symbol), ink, 14), QString::fromLatin1(row.label),
                              QString::fromLatin1(row.tag));
        m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The activated signal is sent for user choices only, so the setCurrentIndex call in
        // refresh does not come back here as a new choice. The same holds for triggered on the
        // menu items and setChecked.
        connect(m_picker, &QComboBox::activated, this,
                [this, choose](int index) { choose(m_picker->itemData(index).toString()); });
        layout->addWidget(m_picker, 0, Qt::AlignVCenter);
    }

    // Tested once, at construction. Without registered features m_actions stays null, which is why
    // refresh checks it before use.
    if (EditingServices::contextMenuFeatures()) {
        m_actions = new QToolButton(this);
        m_actions->setPopupMode(QToolButton::InstantPopup);
        m_actions->setAccessibleName(QStringLiteral("Point Actions"));
        if (vertical) {
            m_actions->setAutoRaise(true);
            m_actions->setFixedSize(36, 32);
            m_actions->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), ink, 16, QStringLiteral("\u2026")));
            m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        } else {
            m_actions->setText(QStringLiteral("Point Actions"));
        }
        auto* menu = new QMenu(m_actions);
        // Filling on opening makes titles and enabled states match the selection of that moment.
        // The clear call deletes the previous actions, which the menu owns, so entries and their
        // connections do not pile up.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            fillActions(menu, m_model.data());
        });
        m_actions->setMenu(menu);
        layout->addWidget(m_actions, 0, vertical ? Qt::AlignHCenter : Qt::AlignVCenter);
    }
    if (model) {
        connect(model, &EditorModel::vectorPointModeChanged, this, &PathPointControls::refresh);
        connect(model, &EditorModel::vectorAnchorsChanged, this, &PathPointControls::refresh);
    }
    // Runs last because it reads the widgets made above, including the menu already attached to
    // the mode button.
    refresh();
}

void PathPointControls::refresh()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const QString mode = model->vectorPointMode();
    if (m_picker) {
        // A mode that is not in the table gives index -1, which leaves the picker with no current
        // row; the mode button shows the arrow symbol in that case.
        const int index = m_picker->findData(mode);
        m_picker->setCurrentIndex(index);
    }
    if (m_modeButton) {
        m_modeButton->setIcon(symbolIcon(pointSymbol(mode), palette().color(QPalette::WindowText), 16, mode));
        for (QAction* item : m_modeButton->menu()->actions())
            item->setChecked(item->data().toString() == mode);
    }
    if (m_actions)
        m_actions->setAccessibleDescription(QStringLiteral("%1 points selected").arg(model->vectorAnchors().size()));
}

void PathPointControls::fillActions(QMenu* menu, EditorModel* model)
{
    if (!model)
        return;
    // Counted once per filling, and it decides every enabled state below. With no anchors only
    // Select All Points can be used; with 1 everything can; with 3 the titles turn plural and Add
    // Midpoint, Break at Point and Join Nearest Endpoint are disabled.
    const qsizetype n = model->vectorAnchors().size();
    const bool plural = n > 1;
    QPointer<EditorModel> guarded(model);
    // The features are looked up again at the click, not kept from the time of filling, so a click
    // does nothing if they or the model have gone by then.
    const auto edit = [guarded](const QString& operation) {
        ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
        if (guarded && features)
            features->vectorEdit(*guarded, operation);
    };
    // Capturing by reference is fine because add is used only during this call; the handler it
    // connects outlives the call and so copies what it needs.
    const auto add = [&](const QString& title, const char* operation, bool enabled) {
        QAction* item = menu->addAction(title);
        item->setEnabled(enabled);
        const QString name = QString::fromLatin1(operation);
        QObject::connect(item, &QAction::triggered, menu, [edit, name] { edit(name); });
        return item;
    };
    QObject::connect(menu->addAction(QStringLiteral("Select All Points")), &QAction::triggered, menu, [guarded] {
        if (ShapeEditing* shapes = EditorServices::shapeEditing(); shapes && guarded)
            shapes->selectAllVectorAnchors(*guarded);
    });
    menu->addSeparator();
    const QString point = plural ? QStringLiteral("Points") : QStringLiteral("Point");
    add(QStringLiteral("Smooth ") + point, "smooth", n > 0);
    add(QStringLiteral("Corner ") + point, "corner", n > 0);
    add(QStringLiteral("Add Midpoint"), "split", n == 1);
    menu->addSeparator();
    add(QStringLiteral("Break at Point"), "break", n == 1);
    add(QStringLiteral("Join Nearest Endpoint"), "join", n == 1);
    add(QStringLiteral("Reverse Direction"), "reverse", n > 0);
    menu->addSeparator();
    add(QStringLiteral("Delete ") + point, "delete", n > 0)->setProperty("destructive", true);
}

} // namespace brevant
