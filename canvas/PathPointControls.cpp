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
    : QWidget(parent), model_(model), edge_(edge)
{
    const bool vertical = ToolbarEdges::vertical(edge);
    auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor ink = palette().color(QPalette::WindowText);
    const QString help =
        QStringLiteral("Drag a box to select points. Shift-click or use Select Multiple to toggle individual points.");
    QPointer<EditorModel> guarded(model);
    const auto choose = [guarded](const QString& tag) {
        if (guarded)
            guarded->setVectorPointMode(tag);
    };

    if (vertical) {
        modeButton_ = new QToolButton(this);
        modeButton_->setPopupMode(QToolButton::InstantPopup);
        modeButton_->setAutoRaise(true);
        modeButton_->setFixedSize(36, 32);
        modeButton_->setAccessibleName(QStringLiteral("Point tool"));
        modeButton_->setToolTip(help);
        modeButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto* menu = new QMenu(modeButton_);
        auto* group = new QActionGroup(menu);
        for (const Mode& row : kModes) {
            QAction* item =
                menu->addAction(symbolIcon(QString::fromLatin1(row.symbol), ink, 14), QString::fromLatin1(row.label));
            item->setData(QString::fromLatin1(row.tag));
            item->setCheckable(true);
            item->setActionGroup(group);
            const QString tag = QString::fromLatin1(row.tag);
            connect(item, &QAction::triggered, this, [choose, tag] { choose(tag); });
        }
        modeButton_->setMenu(menu);
        layout->addWidget(modeButton_, 0, Qt::AlignHCenter);
    } else {
        picker_ = new QComboBox(this);
        picker_->setAccessibleName(QStringLiteral("Point tool"));
        picker_->setToolTip(help);
        for (const Mode& row : kModes)
            picker_->addItem(symbolIcon(QString::fromLatin1(row.symbol), ink, 14), QString::fromLatin1(row.label),
                             QString::fromLatin1(row.tag));
        picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(picker_, &QComboBox::activated, this,
                [this, choose](int index) { choose(picker_->itemData(index).toString()); });
        layout->addWidget(picker_, 0, Qt::AlignVCenter);
    }

    if (EditingServices::contextMenuFeatures()) {
        actions_ = new QToolButton(this);
        actions_->setPopupMode(QToolButton::InstantPopup);
        actions_->setAccessibleName(QStringLiteral("Point Actions"));
        if (vertical) {
            actions_->setAutoRaise(true);
            actions_->setFixedSize(36, 32);
            actions_->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), ink, 16, QStringLiteral("\u2026")));
            actions_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        } else {
            actions_->setText(QStringLiteral("Point Actions"));
        }
        auto* menu = new QMenu(actions_);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            fillActions(menu, model_.data());
        });
        actions_->setMenu(menu);
        layout->addWidget(actions_, 0, vertical ? Qt::AlignHCenter : Qt::AlignVCenter);
    }
    if (model) {
        connect(model, &EditorModel::vectorPointModeChanged, this, &PathPointControls::refresh);
        connect(model, &EditorModel::vectorAnchorsChanged, this, &PathPointControls::refresh);
    }
    refresh();
}

void PathPointControls::refresh()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const QString mode = model->vectorPointMode();
    if (picker_) {
        const int index = picker_->findData(mode);
        picker_->setCurrentIndex(index);
    }
    if (modeButton_) {
        modeButton_->setIcon(symbolIcon(pointSymbol(mode), palette().color(QPalette::WindowText), 16, mode));
        for (QAction* item : modeButton_->menu()->actions())
            item->setChecked(item->data().toString() == mode);
    }
    if (actions_)
        actions_->setAccessibleDescription(QStringLiteral("%1 points selected").arg(model->vectorAnchors().size()));
}

void PathPointControls::fillActions(QMenu* menu, EditorModel* model)
{
    if (!model)
        return;
    const qsizetype n = model->vectorAnchors().size();
    const bool plural = n > 1;
    QPointer<EditorModel> guarded(model);
    const auto edit = [guarded](const QString& operation) {
        ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
        if (guarded && features)
            features->vectorEdit(*guarded, operation);
    };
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
