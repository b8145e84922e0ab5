/*
 * Builds the editor's sidebar as a stack of three pages and picks the one shown from the state of
 * the model. Controls do not switch pages themselves: they change the model, whose signals bring
 * control back to LayerSidebar::follow(), which works out the mode and raises the matching page.
 * The raster and component panels come from factories held in function-level statics, shared by
 * every sidebar and empty until set. Menu actions hold the model through a QPointer and test it
 * when chosen, so they do nothing once the model is gone.
 */
#include "app/LayerSidebar.h"

#include "app/EditorSheets.h"
#include "app/EditorSplit.h"
#include "app/LayerOutline.h"
#include "app/PageList.h"
#include "app/PageSetupSheet.h"
#include "app/WidgetSupport.h"
#include "inspector/InspectorRows.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// A static inside the function is built on first use, so the setter works even when called during
// static initialization. The reference lets the setter and the readers share one slot; an empty
// slot tests false.
LayerSidebar::Panel& rasterLayersPanel()
{
    static LayerSidebar::Panel panel;
    return panel;
}

LayerSidebar::Panel& componentBrowser()
{
    static LayerSidebar::Panel panel;
    return panel;
}

// A section header: the title (11 px semibold, secondary) and a 22-wide "+" menu
// without an indicator arrow.
QWidget* sectionHeader(const QString& title, const QString& help, const QString& accessible, QMenu* menu,
                       QToolButton** button, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 12, 14, 4);
    row->addWidget(secondaryLabel(title, 11, QFont::DemiBold, header));
    row->addStretch(1);
    auto* add = new QToolButton(header);
    add->setText(QStringLiteral("+"));
    add->setAutoRaise(true);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    add->setFixedWidth(22);
    add->setToolTip(help);
    add->setAccessibleName(accessible);
    // The flags are passed on because setParent without them clears the window type, and the menu
    // would become an embedded child instead of a popup. The new parent also owns the menu, which
    // setMenu does not arrange.
    menu->setParent(add, menu->windowFlags());
    add->setMenu(menu);
    // The button becomes item 2 of the row, after the title (0) and the stretch (1). SidebarLayers
    // inserts at that index, so a new item ahead of the button means changing the number there
    // too.
    row->addWidget(add);
    *button = add;
    return header;
}

} // namespace

SidebarPages::SidebarPages(EditorModel* model, QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = flatColumn(this);
    auto* menu = new QMenu(this);
    QPointer<EditorModel> guarded = model;
    addPageMenuItems(*menu, model);
    menu->addSeparator();
    // Acts on the page that is current when the item is chosen.
    menu->addAction(QStringLiteral("Add reverse side (duplex)"), menu, [guarded] {
        if (guarded)
            guarded->duplicatePage(guarded->pageID(), true);
    });
    column->addWidget(sectionHeader(QStringLiteral("Pages"), QStringLiteral("Add a page"), QStringLiteral("Add Page"),
                                    menu, &m_add, this));
    m_list = new PageList(model, PageThumbnailRenderer::shared(), this);
    column->addWidget(m_list, 1);
}

QMenu* SidebarPages::addMenu() const { return m_add->menu(); }

SidebarLayers::SidebarLayers(EditorModel* model, QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = flatColumn(this);
    auto* menu = new QMenu(this);
    QPointer<EditorModel> guarded = model;
    const std::pair<const char*, EditorTool> tools[] = {{"Draw Frame", EditorTool::frame},
                                                        {"Draw Text Frame", EditorTool::text},
                                                        {"Draw Rectangle", EditorTool::rect},
                                                        {"Draw Oval", EditorTool::ellipse}};
    // Each action captures its own copy of the tool, since the table ends with the constructor.
    for (const auto& [title, tool] : tools)
        menu->addAction(QString::fromUtf8(title), menu, [guarded, tool] {
            if (guarded)
                guarded->setTool(tool);
        });
    menu->addAction(QStringLiteral("Adjustment layer"), menu, [guarded] {
        if (guarded)
            guarded->add(QStringLiteral("adjustment"));
    });
    // Whether the item exists is settled once, when the sidebar is built; whether it is enabled is
    // asked again at each opening of the menu.
    if (EditorSheets::has(SheetKind::newImage)) {
        QAction* newImage = menu->addAction(QStringLiteral("New Image…"), menu, [guarded] {
            // Tested again here because the state may have changed since the menu opened.
            if (guarded && guarded->canCreateImageCanvas())
                featureState<SheetRequests>(*guarded).setShowNewImage(true);
        });
        // The action is the connection's context, so the connection ends with it and the captured
        // pointer is not used after its deletion.
        connect(menu, &QMenu::aboutToShow, newImage,
                [guarded, newImage] { newImage->setEnabled(guarded && guarded->canCreateImageCanvas()); });
    }
    if (const ContextMenuFeatures* offers = EditingServices::contextMenuFeatures(); offers && offers->importsImages())
        menu->addAction(QStringLiteral("Place Image…"), menu, [guarded] {
            // The services are fetched again rather than captured, so the action uses what is
            // registered when it is chosen, or does nothing.
            if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures(); guarded && features)
                features->importImage(*guarded, false, false, false);
        });
    QWidget* header = sectionHeader(QStringLiteral("Layers"), QStringLiteral("Add a layer"),
                                    QStringLiteral("Add Layer"), menu, &m_add, this);
    m_components = new ComponentLibraryMenu(model, header);
    // Before the "+" menu, after the title and its stretch.
    static_cast<QHBoxLayout*>(header->layout())->insertWidget(2, m_components);
    column->addWidget(header);
    m_outline = new LayerOutline(model, this);
    column->addWidget(m_outline, 1);
}

QMenu* SidebarLayers::addMenu() const { return m_add->menu(); }

ComponentLibraryMenu::ComponentLibraryMenu(EditorModel* model, QWidget* parent) : QToolButton(parent), m_model(model)
{
    setText(QStringLiteral("Components"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, &ComponentLibraryMenu::rebuild);
    if (model) {
        const auto follow = [this] { setEnabled(m_model && !m_model->readOnly()); };
        // The access role arrives with the connection's other news: look again after any
        // published change, once it has been made.
        connect(model, &EditorModel::willChange, this, follow, Qt::QueuedConnection);
        // Sets the starting state directly, as no change has been announced yet. With a null model
        // this block is skipped and the button keeps its default state.
        follow();
    }
    rebuild();
}

// Runs at construction and before each opening, so the entries match the model's components at
// that moment. Clearing deletes the actions the menu owns, and their connections with them;
// without a model the menu stays empty.
void ComponentLibraryMenu::rebuild()
{
    QMenu* items = menu();
    items->clear();
    if (!m_model)
        return;
    QPointer<EditorModel> model = m_model;
    // The library opens in the sidebar only once its panel is there.
    if (componentBrowser()) {
        items->addAction(QStringLiteral("Browse Components\u2026"), items, [model] {
            if (!model)
                return;
            model->setShowSidebar(true);
            model->setShowComponentLibrary(true);
        });
        items->addSeparator();
    }
    const QList<LayerItem> mains = m_model->mainComponents();
    // A disabled entry serves as a hint when there are no components; the loop below then adds
    // nothing.
    if (mains.isEmpty())
        items->addAction(QStringLiteral("Create a component from a selection"))->setEnabled(false);
    for (const LayerItem& main : mains) {
        // The namespace is spelled out because the button's own text() would hide the free
        // function here.
        const QString name = brevant::text(main.values, QLatin1StringView("name"), QStringLiteral("Untitled"));
        // The action keeps the id, not the layer, and the model looks it up when the entry is
        // chosen.
        const QString id = main.id;
        items->addAction(menuText(name), items, [model, id] {
            if (model)
                model->insertComponent(id);
        });
    }
}

// The slot is read each time follow() runs in raster mode, so a factory set later takes effect
// from the next such run.
void LayerSidebar::setRasterLayersPanel(Panel panel) { rasterLayersPanel() = std::move(panel); }

// A sidebar calls this factory once, in its constructor, so it must be set before the sidebar is
// built for the panel to appear there.
void LayerSidebar::setComponentBrowser(Panel panel) { componentBrowser() = std::move(panel); }

// An open pixel editor wins over the component library: with both on, the mode is raster, and
// closing the editor leads back to the library.
LayerSidebar::Mode LayerSidebar::mode(EditorModel& model)
{
    if (model.pixelEditor())
        return Mode::raster;
    return model.showComponentLibrary() ? Mode::components : Mode::pagesAndLayers;
}

LayerSidebar::LayerSidebar(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAutoFillBackground(true);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // This page starts with an empty layout; follow() puts the panel in.
    m_raster = new QWidget(this);
    auto* rasterColumn = new QVBoxLayout(m_raster);
    rasterColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_raster);

    m_components = new QWidget(this);
    QVBoxLayout* componentColumn = flatColumn(m_components);
    auto* header = new QWidget(m_components);
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(8);
    m_back = new QToolButton(header);
    m_back->setText(QStringLiteral("‹"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(24, 24);
    m_back->setToolTip(QStringLiteral("Back to Pages and Layers"));
    m_back->setAccessibleName(QStringLiteral("Back to Pages and Layers"));
    // Only the model's flag changes here; its change signal then makes follow() switch the page.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->setShowComponentLibrary(false);
    });
    headerRow->addWidget(m_back);
    auto* title = new QLabel(QStringLiteral("Components"), header);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    componentColumn->addWidget(header);
    auto* divider = new QFrame(m_components);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    componentColumn->addWidget(divider);
    // Without a factory a stretch takes the panel's place and keeps the header at the top.
    if (componentBrowser())
        componentColumn->addWidget(componentBrowser()(model, m_components), 1);
    else
        componentColumn->addStretch(1);
    m_stack->addWidget(m_components);

    m_pages = new SidebarPages(model, this);
    m_layers = new SidebarLayers(model, this);
    m_split = new PagesLayersSplit(m_pages, m_layers, this);
    m_stack->addWidget(m_split);

    if (m_model) {
        connect(m_model, &EditorModel::pixelEditorChanged, this, &LayerSidebar::follow);
        connect(m_model, &EditorModel::showComponentLibraryChanged, this, &LayerSidebar::follow);
    }
    follow();
}

QWidget* LayerSidebar::shownWidget() const { return m_stack->currentWidget(); }

// Recomputes the mode from the model instead of relying on which signal arrived, so one slot
// serves both signals and the first call from the constructor. Without a model the page and the
// recorded mode stay as they are.
void LayerSidebar::follow()
{
    if (!m_model)
        return;
    m_shown = mode(*m_model);
    switch (m_shown) {
    case Mode::raster:
        // The panel belongs to the session: a new session gets a new panel.
        delete m_rasterPanel;
        // With no factory set the pointer becomes null and the raster page is shown empty.
        m_rasterPanel = rasterLayersPanel() ? rasterLayersPanel()(m_model, m_raster) : nullptr;
        if (m_rasterPanel)
            m_raster->layout()->addWidget(m_rasterPanel);
        m_stack->setCurrentWidget(m_raster);
        break;
    case Mode::components: m_stack->setCurrentWidget(m_components); break;
    case Mode::pagesAndLayers: m_stack->setCurrentWidget(m_split); break;
    }
}

} // namespace brevant
