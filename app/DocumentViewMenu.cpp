/*
 * Adds one checkable action per view mode to a menu and links them to the model both ways:
 * triggering an action sets the model's view, and opening the menu reads it back. The mode's name,
 * stored as the action's data, is what the two are matched by. The model is held weakly, so the
 * items do nothing once it has gone.
 */
#include "app/DocumentViewMenu.h"

#include "model/EditorModel.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace brevant {

void addDocumentViewItems(QMenu* menu, EditorModel* model)
{
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const std::pair<DocumentViewMode, const char*> modes[] = {{DocumentViewMode::canvas, "Canvas"},
                                                              {DocumentViewMode::single, "Single Page"},
                                                              {DocumentViewMode::facing, "Facing Pages"}};
    QPointer<EditorModel> guarded = model;
    for (const auto& [mode, title] : modes) {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        item->setCheckable(true);
        item->setActionGroup(group);
        item->setData(EditorModel::documentViewName(mode));
        QObject::connect(item, &QAction::triggered, menu, [guarded, mode] {
            if (guarded)
                guarded->setDocumentView(mode);
        });
    }
    // The mark follows the model each time the menu opens.
    auto mark = [guarded, group] {
        if (!guarded)
            return;
        const QString current = EditorModel::documentViewName(guarded->documentViewMode());
        // Setting the mark emits toggled, not triggered, so this never calls back into
        // setDocumentView.
        for (QAction* item : group->actions())
            item->setChecked(item->data().toString() == current);
    };
    QObject::connect(menu, &QMenu::aboutToShow, group, mark);
    mark();
}

} // namespace brevant
