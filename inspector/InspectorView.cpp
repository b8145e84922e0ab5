/*
 * Decides which sections the inspector shows for the model's selection, tab and tool, and keeps
 * those widgets current. Model signals reach scheduleRefresh(), which queues one refresh(); that
 * asks route() for an ordered list of entries, gets a widget for each from widgetFor(), runs its
 * updater and hides the rest. Widgets and updaters are cached by entry, so a section is built on
 * first use and afterwards only updated. Edits go the other way: the binders write to the node
 * that is the target at that moment, and the model's signals bring the result back. While a pixel
 * editing session is open, the column gives way to a widget from a registered factory.
 */
#include "inspector/InspectorView.h"

#include "inspector/CombineShapeControls.h"
#include "inspector/ComponentControls.h"
#include "inspector/GroupInspector.h"
#include "inspector/LayerEffectsInspector.h"
#include "inspector/ResponsiveBreakpoints.h"
#include "inspector/ResponsiveControls.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorSection.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// The one factory shared by every InspectorView. Being a function-local static, it is constructed
// on first call, so registering from another file's static initialiser does not depend on
// initialisation order.
InspectorView::RasterInspectorFactory& rasterInspectorFactory()
{
    static InspectorView::RasterInspectorFactory factory;
    return factory;
}

// These strings are both the tab labels and the values stored as the model's inspector section,
// compared for equality in route() and refresh(). Changing or translating the label alone would
// break both comparisons.
const QString kDesign = QStringLiteral("Design");
const QString kEffects = QStringLiteral("Effects");

// Reads the displayed document, so a running preview is visible to the fields. An id that is not
// in it gives an empty object.
QJsonObject shownNode(EditorModel& model, const QString& id)
{
    const NodeTable& shown = model.visibleDocument();
    const auto it = shown.constFind(id);
    return it == shown.constEnd() ? QJsonObject{} : it->toObject();
}

bool isMultiple(EditorModel& model) { return model.designSelectionIDs().size() >= 2; }

// One design layer wins over the primary selection. With none or several, the primary selection is
// used, and with no selection the page: design layers {a, b} and primary b give b.
QString targetOf(EditorModel& model)
{
    const IdSet& design = model.designSelectionIDs();
    if (design.size() == 1)
        return *design.constBegin();
    if (model.selection())
        return *model.selection();
    return model.pageID();
}

// An empty result means the button is not routed at all: nothing is selected, no context menu
// features are registered, or those features offer no title. The same call later supplies the
// button's text.
std::optional<QString> vectoriseTitle(EditorModel& model)
{
    if (!model.selection())
        return std::nullopt;
    ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
    if (!features)
        return std::nullopt;
    return features->vectoriseTitle(model, model.selectionIDs());
}

// The design inspector of one node.
void designEntries(EditorModel& model, const QJsonObject& n, QList<InspectorEntry>& entries)
{
    using namespace NodeKeys;
    using E = InspectorEntry;
    // The page background is a layer of its own kind: the early return keeps transform, stroke,
    // arrange and the other layer sections away from it.
    if (brevant::flag(n, QLatin1StringView("isPageBackground"))) {
        entries << E::backgroundFill << E::backgroundAppearance;
        return;
    }
    // A group has a single entry here; route() has already put the responsive section in front of
    // it.
    if (brevant::flag(n, kIsGroup)) {
        entries << E::groupInspector;
        return;
    }
    const QString kind = brevant::text(n, kKind);
    // A node with a component owner gets neither transform nor responsive sections, and neither
    // does an adjustment layer.
    const bool part = !brevant::text(n, kComponentOwner).isEmpty();
    const bool adjustment = kind == u"adjustment";
    const bool direct = model.tool() == EditorTool::direct;
    entries << E::componentInstance;
    if (brevant::flag(n, kIsFrame))
        entries << E::frame;
    if (!adjustment && !part)
        entries << E::transform << E::responsive;
    // Needs both the direct tool and at least one selected anchor. For a path, the direct tool
    // also takes the corner entry away below.
    if (direct && !model.vectorAnchors().isEmpty())
        entries << E::selectedPoints;
    if (kind == u"path") {
        entries << E::pathShapes;
        if (!direct)
            entries << E::pathCorners;
    }
    entries << E::appearance;
    if (kind == u"text")
        entries << E::typography << E::textFrame;
    entries << E::textWrap;
    if (kind != u"image" && !adjustment)
        entries << E::fill;
    entries << E::stroke << E::shapeStyle << E::alignment;
    if (kind == u"image")
        entries << E::imagePlacement;
    entries << E::arrange;
}

} // namespace

// The order of the tests matters: several layers first, then no selection, then a single node. A
// plain text layer on the Design tab, with no vectorise title, gives combineShapes,
// componentInstance, transform, responsive, appearance, typography, textFrame, textWrap, fill,
// stroke, shapeStyle, alignment, arrange.
QList<InspectorEntry> InspectorView::route(EditorModel& model)
{
    using E = InspectorEntry;
    QList<InspectorEntry> entries;
    if (vectoriseTitle(model))
        entries << E::vectorise;
    const bool selected = model.selection().has_value();
    const bool design = model.inspectorSection() == kDesign;
    if (selected && design)
        entries << E::combineShapes;
    if (isMultiple(model)) {
        entries << (design ? E::multiSelectionStyles : E::layerEffects);
        return entries;
    }
    if (!selected) {
        entries << E::pageSection << E::pageResponsive << E::pageFill << E::colourNote;
        return entries;
    }
    const QJsonObject n = shownNode(model, targetOf(model));
    const bool group = brevant::flag(n, NodeKeys::kIsGroup);
    // A group gets its design entries on either tab, because showsTabs() hides the tabs for it:
    // with Effects still chosen from an earlier layer, the user would have no tab to switch back
    // with.
    if (design || group) {
        if (group)
            entries << E::responsive;
        designEntries(model, n, entries);
    } else {
        entries << E::componentInstance << E::layerEffects;
    }
    return entries;
}

// Builds the fixed frame only: header, tabs, divider and an empty scrolling form. The sections
// come from widgetFor() as refresh() asks for them.
InspectorView::InspectorView(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    // A private fold memory, used until setSectionState() supplies another. It is a child of the
    // view, so it lives as long as the view even after being replaced.
    m_sections = new InspectorSectionState(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    m_column->setAutoFillBackground(true);
    m_column->setBackgroundRole(QPalette::Window);
    outer->addWidget(m_column);
    InspectorEnvironment::setScrubModel(m_column, model);
    InspectorEnvironment::setSectionState(m_column, m_sections);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(m_column);
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(8);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("inspectorTitle"));
    // Layer names are the user's text, never markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    headerRow->addWidget(m_title, 1);
    column->addWidget(header);

    m_tabs = new QWidget(m_column);
    auto* tabsRow = new QHBoxLayout(m_tabs);
    tabsRow->setContentsMargins(14, 0, 14, 12);
    tabsRow->setSpacing(0);
    // The button group is exclusive by default, so checking one tab unchecks the other.
    auto* group = new QButtonGroup(m_tabs);
    for (const QString& name : {kDesign, kEffects}) {
        auto* tab = new QToolButton(m_tabs);
        tab->setText(name);
        tab->setCheckable(true);
        tab->setAutoRaise(false);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(tab);
        tabsRow->addWidget(tab);
        // Connected to clicked, not toggled: setChecked() in refresh() does not emit clicked, so
        // showing the model's tab never writes it back.
        connect(tab, &QToolButton::clicked, this, [this, name] {
            if (m_model && m_model->inspectorSection() != name)
                m_model->setInspectorSection(name);
        });
        (name == kDesign ? m_designTab : m_effectsTab) = tab;
    }
    m_tabs->setAccessibleName(QStringLiteral("Inspector"));
    column->addWidget(m_tabs);

    auto* divider = new QFrame(m_column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    m_form = new QScrollArea(m_column);
    m_form->setFrameShape(QFrame::NoFrame);
    m_form->setWidgetResizable(true);
    m_form->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    m_content = new QWidget;
    InspectorEnvironment::setCompact(m_content, true);
    QFont formFont = m_content->font();
    formFont.setPointSizeF(12);
    m_content->setFont(formFont);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(14, 12, 14, 14);
    m_contentLayout->setSpacing(16);
    // The stretch must stay the last item: widgetFor() counts on it when it inserts at count() -
    // 1, and it keeps short forms at the top.
    m_contentLayout->addStretch(1);
    m_form->setWidget(m_content);
    column->addWidget(m_form, 1);

    if (m_model) {
        connect(m_model, &EditorModel::willChange, this, &InspectorView::scheduleRefresh);
        connect(m_model, &EditorModel::previewChanged, this, &InspectorView::scheduleRefresh);
    }
    // Called directly, so that the view is filled before the model's first signal.
    refresh();
}

InspectorView::~InspectorView()
{
    // Closing the window moves the focus out of a field, whose commit changes the model
    // while the widget's own teardown runs: the half-destroyed view must not hear of it.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
}

// Does not touch an inspector that is already showing. The new factory is used the next time a
// view has to make one; an empty function makes none.
void InspectorView::setRasterInspector(RasterInspectorFactory factory)
{
    rasterInspectorFactory() = std::move(factory);
}

// Keeps the raster widget in step with the open pixel session. Called from refresh() after its
// null check, since the model is dereferenced here without one.
void InspectorView::followRasterSession()
{
    const std::shared_ptr<RasterSession> session = m_model->pixelEditor();
    const bool layersVisible = m_model->showSidebar() && !m_model->interfaceHidden();
    // The existing widget stays only for the same live session and the same layers visibility. The
    // session is remembered weakly, so the view does not keep it alive, and an expired one locks
    // to null and never matches.
    if (m_raster && session && session == m_rasterSession.lock() && layersVisible == m_rasterLayersVisible)
        return;
    if (m_raster) {
        // Refreshes also run from inside the old inspector's own handlers.
        m_raster->hide();
        m_raster->deleteLater();
        m_raster = nullptr;
    }
    m_rasterSession.reset();
    if (!session || !rasterInspectorFactory())
        return;
    m_raster = rasterInspectorFactory()(*m_model, layersVisible, this);
    // The factory may decline. No widget is then remembered, so the next refresh asks again.
    if (!m_raster)
        return;
    m_rasterSession = session;
    m_rasterLayersVisible = layersVisible;
    layout()->addWidget(m_raster);
    m_raster->show();
}

InspectorSectionState* InspectorView::sectionState() const { return m_sections; }

EditorModel* InspectorView::model() const { return m_model; }

// A null state is ignored, so the view always keeps the one it has. The sections are deleted at
// once rather than later, so this must not be called from inside a section's own handler.
void InspectorView::setSectionState(InspectorSectionState* state)
{
    if (!state || state == m_sections)
        return;
    m_sections = state;
    InspectorEnvironment::setSectionState(m_column, state);
    // Sections read the state on first use; rebuild the ones made with the old one.
    qDeleteAll(m_widgets);
    // Both tables go together: the widgets' pointers are gone and the updaters capture them. A
    // leftover entry would make widgetFor() return a deleted widget instead of building a new one.
    m_widgets.clear();
    m_updaters.clear();
    refresh();
}

bool InspectorView::multiple() const { return m_model && isMultiple(*m_model); }

QString InspectorView::target() const { return m_model ? targetOf(*m_model) : QString(); }

QJsonObject InspectorView::node() const { return m_model ? shownNode(*m_model, targetOf(*m_model)) : QJsonObject{}; }

// Nothing is captured but the key and the fallback: node and target are looked up on each read and
// write, so one binding follows the selection. It holds the view's pointer and must not outlive
// it.
InspectorBinding<double> InspectorView::number(const QString& key, double fallback)
{
    return {[this, key, fallback] { return brevant::number(node(), key, fallback); },
            [this, key](const double& value) {
                if (!m_model)
                    return;
                const QString id = target();
                // A frame's position and rotation go through the model's own operations instead of
                // a plain patch. Only the edited axis is passed: writing 40 to x calls
                // position(id, 40, nullopt).
                if (brevant::flag(node(), NodeKeys::kIsFrame)) {
                    if (key == NodeKeys::kX)
                        return m_model->position(id, value, std::nullopt);
                    if (key == NodeKeys::kY)
                        return m_model->position(id, std::nullopt, value);
                    if (key == NodeKeys::kRotation) {
                        // Begin, preview and commit run in this order within one write, so that a
                        // typed angle ends as one command, labelled "Rotate frame".
                        m_model->beginInteraction(id);
                        m_model->previewRotation(value);
                        m_model->commitInteraction(QStringLiteral("Rotate frame"));
                        return;
                    }
                }
                m_model->patch(QJsonObject{{key, value}}, id, QStringLiteral("Change ") + key);
            }};
}

InspectorBinding<QString> InspectorView::text(const QString& key, const QString& fallback)
{
    return {[this, key, fallback] { return brevant::text(node(), key, fallback); },
            [this, key](const QString& value) {
                if (m_model)
                    m_model->patch(QJsonObject{{key, value}}, target(), QStringLiteral("Change ") + key);
            }};
}

InspectorBinding<bool> InspectorView::flag(const QString& key, bool fallback)
{
    return {[this, key, fallback] {
                // Only a stored boolean counts. A missing key or a value of another type gives the
                // fallback: a stored number 1 with fallback false reads as false.
                const QJsonValue value = node().value(key);
                return value.isBool() ? value.toBool() : fallback;
            },
            [this, key](const bool& value) {
                if (m_model)
                    m_model->patch(QJsonObject{{key, value}}, target(), QStringLiteral("Change ") + key);
            }};
}

QString InspectorView::headerTitle() const
{
    if (!m_model)
        return {};
    if (multiple())
        return QStringLiteral("%1 Layers").arg(m_model->selectionIDs().size());
    if (m_model->selection())
        return brevant::text(node(), QLatin1StringView("name"), QStringLiteral("Element"));
    return QStringLiteral("Page");
}

// Tests the same cases in the same order as headerTitle(); keep the two in step so that symbol and
// title describe the same thing.
QString InspectorView::headerSymbol() const
{
    if (!m_model)
        return {};
    if (multiple())
        return QStringLiteral("square.3.layers.3d");
    if (m_model->selection())
        return LayerItem{target(), node()}.symbol();
    return QStringLiteral("doc");
}

// The page has no tabs, nor has a single group. Several layers keep theirs even when the target is
// a group, because route() handles them before it looks at the node.
bool InspectorView::showsTabs() const
{
    return m_model && m_model->selection() && (multiple() || !brevant::flag(node(), NodeKeys::kIsGroup));
}

void InspectorView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued, so the refresh runs after the signalling code has returned and reads the finished
    // change. With the view as context object, a call still waiting when the view is destroyed is
    // dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Returns the cached widget for an entry or builds and places it, hidden. Null means the view has
// no widget for it. The updater is only stored here; refresh() runs it.
QWidget* InspectorView::widgetFor(InspectorEntry entry)
{
    if (QWidget* widget = m_widgets.value(entry))
        return widget;
    using E = InspectorEntry;
    // The InspectorParts builders fill this through a reference. One that leaves it empty is
    // allowed: refresh() tests before calling.
    std::function<void()> update;
    QWidget* widget = nullptr;
    switch (entry) {
    case E::vectorise: {
        auto* button = new QPushButton;
        connect(button, &QPushButton::clicked, this, [this] {
            if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures(); features && m_model)
                features->vectoriseSelection(*m_model);
        });
        update = [this, button] {
            if (m_model)
                button->setText(vectoriseTitle(*m_model).value_or(QString()));
        };
        widget = button;
        break;
    }
    case E::combineShapes: {
        auto* controls = new CombineShapeControls(m_model, m_content);
        update = [controls] { controls->refresh(); };
        widget = controls;
        break;
    }
    case E::pageSection: widget = InspectorParts::pageSection(*this, update); break;
    case E::colourNote: widget = InspectorParts::colourNote(*this, update); break;
    case E::backgroundAppearance: widget = InspectorParts::backgroundAppearance(*this, update); break;
    case E::frame: widget = InspectorParts::frameSection(*this, update); break;
    case E::transform: widget = InspectorParts::transformSection(*this, update); break;
    case E::appearance: widget = InspectorParts::appearanceSection(*this, update); break;
    case E::imagePlacement: widget = InspectorParts::imagePlacementSection(*this, update); break;
    case E::pageFill: widget = InspectorParts::fillSection(*this, true, update); break;
    // Routed only with a selection (the background layer is one), so they edit layers.
    case E::fill:
    // The two entries share a builder but not a widget, since the cache is keyed by entry: the
    // background layer and an ordinary layer each keep their own fill section.
    case E::backgroundFill: widget = InspectorParts::fillSection(*this, false, update); break;
    case E::stroke: widget = InspectorParts::strokeSection(*this, update); break;
    case E::shapeStyle: widget = InspectorParts::shapeStyleSection(*this, update); break;
    case E::alignment: widget = InspectorParts::alignmentSection(*this, update); break;
    case E::arrange: widget = InspectorParts::arrangeSection(*this, update); break;
    case E::pathShapes: widget = InspectorParts::pathShapesSection(*this, update); break;
    case E::multiSelectionStyles: widget = InspectorParts::multiSelectionStyles(*this, update); break;
    case E::groupInspector: {
        auto* group = new GroupInspector(m_model, m_content);
        update = [this, group] { group->refresh(target()); };
        widget = group;
        break;
    }
    case E::componentInstance: {
        auto* controls = new ComponentInstanceControls(m_model, m_content);
        update = [controls] { controls->refresh(); };
        widget = controls;
        break;
    }
    case E::layerEffects: {
        auto* effects = new LayerEffectsInspector(m_model, m_content);
        update = [effects] { effects->refresh(); };
        widget = effects;
        break;
    }
    case E::pageResponsive:
    case E::responsive: {
        // The page's section shows the current page; the other the inspected node.
        const bool page = entry == E::pageResponsive;
        auto* controls = new ResponsiveControls(m_model, page ? m_model->pageID() : target(), m_content, page);
        if (page) {
            auto* list = new ResponsiveBreakpoints(m_model);
            controls->setBreakpoints(list, [this, list] {
                if (m_model)
                    list->refresh(m_model->pageID());
            });
        }
        // The id given to the constructor is only the first one. The widget is kept across
        // selections, so each refresh points it at the current page or node.
        update = [this, controls, page] {
            if (m_model)
                controls->setID(page ? m_model->pageID() : target());
        };
        widget = controls;
        break;
    }
    case E::typography: widget = InspectorParts::typographySection(*this, update); break;
    case E::textFrame: widget = InspectorParts::textFrameSection(*this, update); break;
    case E::textWrap: widget = InspectorParts::textWrapSection(*this, update); break;
    // Currently selectedPoints and pathCorners end here. Nothing is cached for them, and refresh()
    // leaves them out of the shown entries.
    default: return nullptr; // built by its own feature
    }
    widget->setParent(m_content);
    widget->hide();
    // Keep the layout in routing order: insert before the first shown later entry.
    int index = m_contentLayout->count() - 1; // before the stretch
    for (int i = 0; i < m_contentLayout->count() - 1; ++i) {
        const InspectorEntry other = m_widgets.key(m_contentLayout->itemAt(i)->widget());
        if (int(other) > int(entry)) {
            index = i;
            break;
        }
    }
    m_contentLayout->insertWidget(index, widget);
    m_widgets.insert(entry, widget);
    m_updaters.insert(entry, std::move(update));
    return widget;
}

// Brings the whole view up to date in a fixed order: raster session, header and tabs, component
// context, then the sections. Without a model it returns early and leaves what is on screen.
void InspectorView::refresh()
{
    m_refreshPending = false;
    if (!m_model)
        return;
    // Hides the column while pixels are edited. The sections below are still updated, so they are
    // current when it returns.
    m_column->setVisible(!m_model->pixelEditor());
    followRasterSession();
    m_title->setText(headerTitle());
    const bool tabs = showsTabs();
    m_tabs->setVisible(tabs);
    if (tabs) {
        m_designTab->setChecked(m_model->inspectorSection() == kDesign);
        m_effectsTab->setChecked(m_model->inspectorSection() == kEffects);
    }

    // Every field inside reads the component context from here: one engine call per
    // change of the document or the selection, however many fields ask.
    const std::optional<ComponentInspectorContext> context = ComponentInspectorContext::selection(*m_model);
    // Set before the updaters run, since fields read it. A selection without a component context
    // passes null, which replaces the one from the previous selection.
    ComponentInspector::setContext(m_content,
                                   context ? std::make_shared<const ComponentInspectorContext>(*context) : nullptr);

    const QList<InspectorEntry> entries = route(*m_model);
    QList<InspectorEntry> shown;
    for (const InspectorEntry entry : entries)
        if (QWidget* widget = widgetFor(entry)) {
            shown.append(entry);
            // Shown first: an entry with nothing to show for this selection hides itself.
            widget->setVisible(true);
            if (const auto& update = m_updaters[entry])
                update();
        }
    // Shown entries stand in routing order, which differs by selection: a group's
    // "Responsive" comes before its group inspector, a layer's after its "Transform".
    int previous = -1;
    // Moves a widget only when it stands before its predecessor. Suppose responsive,
    // componentInstance, transform are at 0, 1, 2 and the route wants responsive last: the first
    // two seen give previous 1, then 2; responsive at 0 is less than 2, so it is removed, the
    // others shift to 0 and 1, and inserting at 2 puts it right after transform.
    for (const InspectorEntry entry : std::as_const(shown)) {
        QWidget* widget = m_widgets.value(entry);
        int at = m_contentLayout->indexOf(widget);
        if (at < previous) {
            m_contentLayout->removeWidget(widget);
            m_contentLayout->insertWidget(previous, widget);
            at = previous;
        }
        previous = at;
    }
    // Sections not routed now are hidden, not deleted, so they come back with their widget state.
    for (auto it = m_widgets.constBegin(); it != m_widgets.constEnd(); ++it)
        if (!shown.contains(it.key()))
            it.value()->setVisible(false);
    // Lists the routed entries that have a widget, including one whose updater has just hidden it,
    // so an entry listed here is not necessarily visible.
    m_shown = shown;
    ComponentProperty::refreshAll(m_content);
}

} // namespace brevant
