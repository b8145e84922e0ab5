#include "app/EditorToolbar.h"

#include "app/DocumentViewMenu.h"
#include "app/EditorSheets.h"
#include "app/PreflightMonitor.h"
#include "canvas/CanvasZoomMenu.h"
#include "core/Icons.h"
#include "core/Settings.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "output/PrintJob.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace brevant {

namespace {

const QString kHome = QStringLiteral("home");
const QString kLayers = QStringLiteral("layers");
const QString kSpace = QStringLiteral("document-actions-space");
const QString kShare = QStringLiteral("share");
const QString kView = QStringLiteral("view");
const QString kInspector = QStringLiteral("inspector");

QString itemTitle(const QString& id)
{
    if (id == kHome)
        return QStringLiteral("Home");
    if (id == kLayers)
        return QStringLiteral("Layers");
    if (id == kSpace)
        return QStringLiteral("Flexible Space");
    if (id == kShare)
        return QStringLiteral("Share");
    if (id == kView)
        return QStringLiteral("Zoom and View");
    if (id == kInspector)
        return QStringLiteral("Inspector");
    return id;
}

} // namespace

EditorToolbar::EditorToolbar(EditorModel* model, QWidget* parent) : QToolBar(parent), model_(model)
{
    setObjectName(kIdentifier);
    setWindowTitle(QStringLiteral("Editor"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    QPointer<EditorModel> guarded = model;

    auto* home = new QAction(Icons::icon(QStringLiteral("house")), QStringLiteral("Home"), this);
    home->setToolTip(QStringLiteral("Workspace Home"));
    home->setEnabled(false);
    connect(home, &QAction::triggered, this, [this] {
        if (home_)
            home_();
    });
    addItem(kHome, home);

    auto* layers = new QAction(Icons::icon(QStringLiteral("sidebar.left")), QStringLiteral("Layers"), this);
    layers->setToolTip(QStringLiteral("Layers · Alt+Ctrl+L"));
    connect(layers, &QAction::triggered, this, [guarded] {
        if (guarded)
            guarded->setShowSidebar(!guarded->showSidebar());
    });
    addItem(kLayers, layers);

    auto* space = new QWidgetAction(this);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    space->setDefaultWidget(spacer);
    addItem(kSpace, space);

    // The share menu offers what is built: the share sheet and the copy export.
    shareMenu_ = new QMenu(this);
    if (EditorSheets::has(SheetKind::share))
        shareMenu_->addAction(QStringLiteral("Invite and Manage Access…"), this, [guarded] {
            if (guarded)
                featureState<SheetRequests>(*guarded).setShowShare(true);
        });
    if (model) {
        // Preflight with the number of current issues; image documents have none.
        if (!shareMenu_->isEmpty())
            shareMenu_->addSeparator();
        PreflightState* checked = &featureState<PreflightState>(*model);
        QAction* preflight =
            shareMenu_->addAction(Icons::icon(QStringLiteral("checklist")), QString(), this, [guarded, checked] {
                if (guarded)
                    checked->setShowPreflight(!checked->showPreflight());
            });
        auto update = [preflight, guarded, checked] {
            if (!guarded)
                return;
            preflight->setText(QStringLiteral("Preflight (%1)").arg(checked->preflight().size()));
            preflight->setVisible(!guarded->isImageDocument());
        };
        connect(checked, &PreflightState::preflightChanged, preflight, update);
        connect(model, &EditorModel::documentChanged, preflight, update);
        update();
    }
    if (EditorSheets::has(SheetKind::exportCopy))
        shareMenu_->addAction(QStringLiteral("Export a Copy…"), this, [guarded] {
            if (guarded)
                featureState<SheetRequests>(*guarded).setShowExport(true);
        });
    QAction* print =
        shareMenu_->addAction(Icons::icon(QStringLiteral("printer")), QStringLiteral("Print…"), this, [guarded] {
            if (guarded)
                printArtwork(*guarded);
        });
    connect(shareMenu_, &QMenu::aboutToShow, print,
            [guarded, print] { print->setEnabled(guarded && canPrintArtwork(*guarded)); });
    if (!shareMenu_->isEmpty()) {
        auto* share = new QAction(Icons::icon(QStringLiteral("square.and.arrow.up")), QStringLiteral("Share"), this);
        share->setToolTip(QStringLiteral("Share: invite people, open on the web, or export a copy"));
        share->setMenu(shareMenu_);
        addItem(kShare, share);
    }

    auto* view = new QWidgetAction(this);
    zoomMenu_ = new CanvasZoomMenu(model);
    zoomMenu_->setDocumentViewItems(addDocumentViewItems);
    view->setDefaultWidget(zoomMenu_);
    addItem(kView, view);

    auto* inspector = new QAction(Icons::icon(QStringLiteral("sidebar.right")), QStringLiteral("Inspector"), this);
    inspector->setToolTip(QStringLiteral("Inspector · Alt+Ctrl+I"));
    connect(inspector, &QAction::triggered, this, [guarded] {
        if (guarded)
            guarded->setShowInspector(!guarded->showInspector());
    });
    addItem(kInspector, inspector);

    QStringList stored;
    for (const QJsonValue& value : Settings::value(kIdentifier).toArray())
        stored.append(value.toString());
    shown_ = Settings::value(kIdentifier).isArray() ? normalised(stored) : defaultItems();
    rebuild();
    if (model_) {
        connect(model_, &EditorModel::showSidebarChanged, this, &EditorToolbar::refreshLabels);
        connect(model_, &EditorModel::showInspectorChanged, this, &EditorToolbar::refreshLabels);
    }
}

void EditorToolbar::addItem(const QString& id, QAction* action)
{
    action->setObjectName(id);
    action->setData(id);
    available_.append(id);
    actions_.insert(id, action);
}

QStringList EditorToolbar::defaultItems() const { return available_; }

QStringList EditorToolbar::normalised(const QStringList& items) const
{
    QStringList out{kHome};
    for (const QString& id : items)
        if (available_.contains(id) && !out.contains(id))
            out.append(id);
    return out;
}

void EditorToolbar::setShownItems(const QStringList& items)
{
    shown_ = normalised(items);
    QJsonArray stored;
    for (const QString& id : shown_)
        stored.append(id);
    Settings::setValue(kIdentifier, stored);
    rebuild();
}

void EditorToolbar::showItem(const QString& id)
{
    if (shown_.contains(id) || !available_.contains(id))
        return;
    // Back at its default place among the items shown.
    QStringList items = shown_;
    const qsizetype rank = available_.indexOf(id);
    qsizetype at = items.size();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (available_.indexOf(items[i]) > rank) {
            at = i;
            break;
        }
    items.insert(at, id);
    setShownItems(items);
}

void EditorToolbar::hideItem(const QString& id)
{
    if (id == kHome)
        return;
    QStringList items = shown_;
    items.removeAll(id);
    setShownItems(items);
}

void EditorToolbar::moveItem(const QString& id, int index)
{
    if (id == kHome || !shown_.contains(id))
        return;
    QStringList items = shown_;
    items.removeAll(id);
    items.insert(std::clamp<qsizetype>(index, 1, items.size()), id);
    setShownItems(items);
}

void EditorToolbar::restoreDefaults()
{
    Settings::remove(kIdentifier);
    shown_ = defaultItems();
    rebuild();
}

void EditorToolbar::setHomeAction(std::function<void()> action)
{
    home_ = std::move(action);
    actions_.value(kHome)->setEnabled(bool(home_));
}

void EditorToolbar::rebuild()
{
    clear();
    for (const QString& id : shown_)
        addAction(actions_.value(id));
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(actions_.value(kShare)))) {
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    refreshLabels();
}

void EditorToolbar::refreshLabels()
{
    if (!model_)
        return;
    const std::pair<QString, QString> labels[] = {
        {kLayers, model_->showSidebar() ? QStringLiteral("Hide Layers") : QStringLiteral("Show Layers")},
        {kInspector, model_->showInspector() ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector")}};
    for (const auto& [id, label] : labels)
        if (QWidget* button = widgetForAction(actions_.value(id)))
            button->setAccessibleName(label);
}

QMenu* EditorToolbar::customisationMenu(const QString& id, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (shown_.contains(id) && id != kHome) {
        const qsizetype at = shown_.indexOf(id);
        menu->addAction(QStringLiteral("Move Left"), this, [this, id, at] { moveItem(id, int(at - 1)); })
            ->setEnabled(at > 1);
        menu->addAction(QStringLiteral("Move Right"), this, [this, id, at] { moveItem(id, int(at + 1)); })
            ->setEnabled(at < shown_.size() - 1);
        menu->addSeparator();
    }
    for (const QString& item : available_) {
        if (item == kHome)
            continue;
        QAction* toggle = menu->addAction(itemTitle(item));
        toggle->setCheckable(true);
        toggle->setChecked(shown_.contains(item));
        connect(toggle, &QAction::toggled, this, [this, item](bool on) { on ? showItem(item) : hideItem(item); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Restore Default Items"), this, &EditorToolbar::restoreDefaults);
    return menu;
}

void EditorToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    QAction* under = actionAt(event->pos());
    QMenu* menu = customisationMenu(under ? under->data().toString() : QString(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace brevant
