/*
 * Builds the editor window's toolbar from its own items and from widgets that features register,
 * and keeps the user's choice and order of items in Settings. The constructor makes one action per
 * item and files it with addItem; the order of those calls is the default order. Later changes
 * rearrange these same actions: showItem, hideItem and moveItem each work out a new list and hand
 * it to setShownItems, which normalises it, stores it and calls rebuild. The registered features
 * are one list shared by every toolbar and read only during construction, so a feature must be
 * registered before the toolbar is made.
 */
#include "app/EditorToolbar.h"

#include "app/ArtLibraryPanel.h"
#include "app/DocumentViewMenu.h"
#include "app/EditorSheets.h"
#include "app/PreflightMonitor.h"
#include "canvas/CanvasZoomMenu.h"
#include "collaboration/HostedSaveStatus.h"
#include "core/Icons.h"
#include "core/Settings.h"
#include "hosted/DocumentLinks.h"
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

// These strings are what the stored layout holds, so changing one makes normalised() drop that
// item from layouts users have already saved.
const QString kHome = QStringLiteral("home");
const QString kLayers = QStringLiteral("layers");
const QString kSpace = QStringLiteral("document-actions-space");
const QString kArtLibrary = QStringLiteral("art-library");
const QString kShare = QStringLiteral("share");
const QString kView = QStringLiteral("view");
const QString kInspector = QStringLiteral("inspector");

struct FeatureItem {
    QString id;
    QString title;
    EditorToolbar::ItemFactory factory;
};

// A local static is built on first use, so registerItem may run during static initialisation of
// another source file without depending on the order of initialisation.
QList<FeatureItem>& featureItems()
{
    static QList<FeatureItem> items;
    return items;
}

// Registered titles are searched first, then the built-in ones; an id found in neither is returned
// as its own title, so a menu entry is not blank.
QString itemTitle(const QString& id)
{
    for (const FeatureItem& item : featureItems())
        if (item.id == id)
            return item.title;
    if (id == kHome)
        return QStringLiteral("Home");
    if (id == kLayers)
        return QStringLiteral("Layers");
    if (id == kSpace)
        return QStringLiteral("Flexible Space");
    if (id == kArtLibrary)
        return QStringLiteral("Library");
    if (id == kShare)
        return QStringLiteral("Share");
    if (id == kView)
        return QStringLiteral("Zoom and View");
    if (id == kInspector)
        return QStringLiteral("Inspector");
    return id;
}

} // namespace

void EditorToolbar::registerItem(const QString& id, const QString& title, ItemFactory factory)
{
    // Replacing in place keeps the id's position in the list, and with it the feature's default
    // place in toolbars built later.
    for (FeatureItem& item : featureItems())
        if (item.id == id) {
            item.title = title;
            item.factory = std::move(factory);
            return;
        }
    featureItems().append({id, title, std::move(factory)});
}

void EditorToolbar::unregisterItem(const QString& id)
{
    // Toolbars that are already built keep their item, because they hold their own action and
    // widget and do not look at this list again.
    featureItems().removeIf([&](const FeatureItem& item) { return item.id == id; });
}

QStringList EditorToolbar::registeredItems()
{
    QStringList ids;
    for (const FeatureItem& item : featureItems())
        ids.append(item.id);
    return ids;
}

// Items are filed first and the stored layout is read last, because normalised() drops every id
// that is not yet in m_available.
EditorToolbar::EditorToolbar(EditorModel* model, QWidget* parent) : QToolBar(parent), m_model(model)
{
    setObjectName(kIdentifier);
    setWindowTitle(QStringLiteral("Editor"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    // The handlers below capture this guarded pointer and test it, since the model can be
    // destroyed while the toolbar is still there.
    QPointer<EditorModel> guarded = model;

    auto* home = new QAction(Icons::icon(QStringLiteral("house")), QStringLiteral("Home"), this);
    home->setToolTip(QStringLiteral("Workspace Home"));
    home->setEnabled(false);
    // m_home is looked up at the click, so setHomeAction can supply or replace it after
    // construction.
    connect(home, &QAction::triggered, this, [this] {
        if (m_home)
            m_home();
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
    // The expanding policy lets this empty widget take the spare width, which pushes the items
    // after it to the far end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    space->setDefaultWidget(spacer);
    addItem(kSpace, space);

    for (const FeatureItem& feature : featureItems()) {
        // An id already filed by now is skipped, so a feature cannot displace home, layers or the
        // flexible space.
        if (feature.id == kHome || m_actions.contains(feature.id) || !feature.factory)
            continue;
        // A factory may return null to decline; the item is then left out of m_available and this
        // toolbar does not offer it.
        QWidget* widget = feature.factory(model, this);
        if (!widget)
            continue;
        auto* action = new QWidgetAction(this);
        action->setText(feature.title);
        action->setDefaultWidget(widget);
        addItem(feature.id, action);
        // Remembered apart from m_available so that refreshFeatureItems changes the visibility of
        // these items alone.
        m_featureItems.append(feature.id);
    }

    // The art library's button, after the feature items and before share.
    auto* library = new QWidgetAction(this);
    library->setText(QStringLiteral("Library"));
    library->setDefaultWidget(new ArtLibraryButton(model));
    addItem(kArtLibrary, library);

    // The share menu offers what is built: the share sheet and the copy export.
    m_shareMenu = new QMenu(this);
    if (EditorSheets::has(SheetKind::share)) {
        QAction* invite = m_shareMenu->addAction(QStringLiteral("Invite and Manage Access…"), this, [guarded] {
            if (guarded && canShareDocument(*guarded))
                featureState<SheetRequests>(*guarded).setShowShare(true);
        });
        // Only a hosted document is shared.
        const auto enable = [guarded, invite] { invite->setEnabled(guarded && canShareDocument(*guarded)); };
        // Whether the document can be shared may change while the toolbar exists, so it is asked
        // again at each opening; the direct call below sets the state before the first one.
        connect(m_shareMenu, &QMenu::aboutToShow, invite, enable);
        enable();
    }
    if (model) {
        // Preflight with the number of current issues; image documents have none.
        if (!m_shareMenu->isEmpty())
            m_shareMenu->addSeparator();
        // A plain pointer, which the handlers use only after testing that the model still exists.
        PreflightState* checked = &featureState<PreflightState>(*model);
        QAction* preflight =
            m_shareMenu->addAction(Icons::icon(QStringLiteral("checklist")), QString(), this, [guarded, checked] {
                if (guarded)
                    checked->setShowPreflight(!checked->showPreflight());
            });
        // Sets both the text, which starts empty, and the visibility. With three issues the entry
        // reads "Preflight (3)". It is called once directly, as neither signal need have fired
        // yet.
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
        m_shareMenu->addAction(QStringLiteral("Export a Copy…"), this, [guarded] {
            if (guarded)
                featureState<SheetRequests>(*guarded).setShowExport(true);
        });
    // Added whatever sheets the build has, so the menu holds at least this entry when it is tested
    // for emptiness below.
    QAction* print =
        m_shareMenu->addAction(Icons::icon(QStringLiteral("printer")), QStringLiteral("Print…"), this, [guarded] {
            if (guarded)
                printArtwork(*guarded);
        });
    connect(m_shareMenu, &QMenu::aboutToShow, print,
            [guarded, print] { print->setEnabled(guarded && canPrintArtwork(*guarded)); });
    // A hosted document's save status heads the menu.
    new collaboration::HostedSaveStatus(m_shareMenu, model, [guarded] {
        if (guarded && EditorSheets::has(SheetKind::share))
            featureState<SheetRequests>(*guarded).setShowShare(true);
    });
    if (!m_shareMenu->isEmpty()) {
        auto* share = new QAction(Icons::icon(QStringLiteral("square.and.arrow.up")), QStringLiteral("Share"), this);
        share->setToolTip(QStringLiteral("Share: invite people, open on the web, or export a copy"));
        share->setMenu(m_shareMenu);
        addItem(kShare, share);
    }

    auto* view = new QWidgetAction(this);
    m_zoomMenu = new CanvasZoomMenu(model);
    m_zoomMenu->setDocumentViewItems(addDocumentViewItems);
    view->setDefaultWidget(m_zoomMenu);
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
    // A missing layout and an empty one differ: without a stored array the defaults are shown,
    // while an empty array gives home alone.
    m_shown = Settings::value(kIdentifier).isArray() ? normalised(stored) : defaultItems();
    rebuild();
    if (m_model) {
        connect(m_model, &EditorModel::showSidebarChanged, this, &EditorToolbar::refreshLabels);
        connect(m_model, &EditorModel::showInspectorChanged, this, &EditorToolbar::refreshLabels);
        connect(m_model, &EditorModel::liveChanged, this, &EditorToolbar::refreshFeatureItems);
    }
}

// Hiding the action leaves its id in m_shown, so the item returns to the same place once the
// document can be shared. The lookup finds an action for each id, since both lists are filled
// together in the constructor.
void EditorToolbar::refreshFeatureItems()
{
    const bool shared = m_model && canShareDocument(*m_model);
    for (const QString& id : m_featureItems)
        m_actions.value(id)->setVisible(shared);
}

void EditorToolbar::addItem(const QString& id, QAction* action)
{
    action->setObjectName(id);
    // contextMenuEvent reads the id back from the action's data to learn which item was clicked.
    action->setData(id);
    m_available.append(id);
    m_actions.insert(id, action);
}

QStringList EditorToolbar::defaultItems() const { return m_available; }

// Starting from home puts it first, and the duplicate test then drops any later home. For example
// view, home, view and an unknown id become home, view. Dropping unknown ids matters because
// rebuild looks up an action for each id without testing it.
QStringList EditorToolbar::normalised(const QStringList& items) const
{
    QStringList out{kHome};
    for (const QString& id : items)
        if (m_available.contains(id) && !out.contains(id))
            out.append(id);
    return out;
}

void EditorToolbar::setShownItems(const QStringList& items)
{
    // The normalised list is what gets stored, so the setting and the toolbar agree.
    m_shown = normalised(items);
    QJsonArray stored;
    for (const QString& id : m_shown)
        stored.append(id);
    Settings::setValue(kIdentifier, stored);
    rebuild();
}

void EditorToolbar::showItem(const QString& id)
{
    if (m_shown.contains(id) || !m_available.contains(id))
        return;
    // Back at its default place among the items shown.
    QStringList items = m_shown;
    // Rank is the place in the default order; the item goes before the first shown item of higher
    // rank, or at the end if there is none. With home, view, inspector shown, layers has rank 1
    // and lands at index 1, before view.
    const qsizetype rank = m_available.indexOf(id);
    qsizetype at = items.size();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (m_available.indexOf(items[i]) > rank) {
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
    QStringList items = m_shown;
    items.removeAll(id);
    setShownItems(items);
}

void EditorToolbar::moveItem(const QString& id, int index)
{
    if (id == kHome || !m_shown.contains(id))
        return;
    QStringList items = m_shown;
    items.removeAll(id);
    // The index counts places after the item has been taken out, and the lower bound of 1 keeps it
    // behind home. Moving layers to 2 in home, layers, view, inspector gives home, view, layers,
    // inspector.
    items.insert(std::clamp<qsizetype>(index, 1, items.size()), id);
    setShownItems(items);
}

void EditorToolbar::restoreDefaults()
{
    // The setting is removed, not overwritten with today's defaults, so a toolbar built later with
    // more features shows those as well.
    Settings::remove(kIdentifier);
    m_shown = defaultItems();
    rebuild();
}

void EditorToolbar::setHomeAction(std::function<void()> action)
{
    m_home = std::move(action);
    // An empty function disables the item again.
    m_actions.value(kHome)->setEnabled(bool(m_home));
}

// clear() takes the actions off the toolbar without deleting them, as the toolbar is their parent.
// Their tool buttons are made anew, so the share button's mode, the accessible names and the
// feature visibility are applied again each time.
void EditorToolbar::rebuild()
{
    clear();
    for (const QString& id : m_shown)
        addAction(m_actions.value(id));
    // While share is not shown there is no button and the cast gives null. The action has no
    // handler of its own, so a click has to open the menu at once.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(m_actions.value(kShare)))) {
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    refreshLabels();
    refreshFeatureItems();
}

// Only the accessible name tells what a click will do; the visible text stays the same. Items not
// shown have no button and are passed over.
void EditorToolbar::refreshLabels()
{
    if (!m_model)
        return;
    const std::pair<QString, QString> labels[] = {
        {kLayers, m_model->showSidebar() ? QStringLiteral("Hide Layers") : QStringLiteral("Show Layers")},
        {kInspector, m_model->showInspector() ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector")}};
    for (const auto& [id, label] : labels)
        if (QWidget* button = widgetForAction(m_actions.value(id)))
            button->setAccessibleName(label);
}

QMenu* EditorToolbar::customisationMenu(const QString& id, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (m_shown.contains(id) && id != kHome) {
        const qsizetype at = m_shown.indexOf(id);
        // Place 0 is home's, so an item at 1 cannot move left. The position is the one held when
        // the menu was built.
        menu->addAction(QStringLiteral("Move Left"), this, [this, id, at] { moveItem(id, int(at - 1)); })
            ->setEnabled(at > 1);
        menu->addAction(QStringLiteral("Move Right"), this, [this, id, at] { moveItem(id, int(at + 1)); })
            ->setEnabled(at < m_shown.size() - 1);
        menu->addSeparator();
    }
    for (const QString& item : m_available) {
        if (item == kHome)
            continue;
        QAction* toggle = menu->addAction(itemTitle(item));
        toggle->setCheckable(true);
        toggle->setChecked(m_shown.contains(item));
        // Connected after setChecked, so that ticking the entries for the first time does not
        // itself show items and store a layout.
        connect(toggle, &QAction::toggled, this, [this, item](bool on) { on ? showItem(item) : hideItem(item); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Restore Default Items"), this, &EditorToolbar::restoreDefaults);
    return menu;
}

void EditorToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    // Over empty space there is no action; the empty id then yields a menu without the move
    // entries.
    QAction* under = actionAt(event->pos());
    QMenu* menu = customisationMenu(under ? under->data().toString() : QString(), this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace brevant
