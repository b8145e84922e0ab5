#pragma once

#include "app/WidgetSupport.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QMenu;
class QStackedLayout;
class QToolButton;

namespace brevant {

class EditorModel;
class LayerOutline;
class PageList;
class PagesLayersSplit;

// The "Pages" header with its add menu over the page list.
class SidebarPages : public QWidget {
    Q_OBJECT

public:
    explicit SidebarPages(EditorModel* model, QWidget* parent = nullptr);
    QMenu* addMenu() const;
    PageList* list() const { return m_list; }

private:
    QToolButton* m_add = nullptr;
    PageList* m_list = nullptr;
};

// The "Layers" header with its add menu over the layers outline.
// The "Components" menu of the layers header: the way to the component library, and one
// item per main component of the document inserting an instance of it.
class ComponentLibraryMenu : public QToolButton {
    Q_OBJECT

public:
    explicit ComponentLibraryMenu(EditorModel* model, QWidget* parent = nullptr);
    // Fills the menu from the document as it is now (also done whenever it opens).
    void rebuild();

private:
    QPointer<EditorModel> m_model;
};

class SidebarLayers : public QWidget {
    Q_OBJECT

public:
    explicit SidebarLayers(EditorModel* model, QWidget* parent = nullptr);
    QMenu* addMenu() const;
    LayerOutline* outline() const { return m_outline; }

private:
    QToolButton* m_add = nullptr;
    ComponentLibraryMenu* m_components = nullptr;
    LayerOutline* m_outline = nullptr;
};

// The editor's left column in one of three modes: the raster layer panel while an image
// layer is painted, the component library while the user browses components, else the
// pages over the layers. The panels of the first two come from their features; until
// they are registered those modes show an empty column.
class LayerSidebar : public QWidget {
    Q_OBJECT

public:
    enum class Mode { raster, components, pagesAndLayers };
    using Panel = std::function<QWidget*(EditorModel* model, QWidget* parent)>;
    static void setRasterLayersPanel(Panel panel);
    static void setComponentBrowser(Panel panel);

    explicit LayerSidebar(EditorModel* model, QWidget* parent = nullptr);

    static Mode mode(EditorModel& model);
    Mode shownMode() const { return m_shown; }
    QWidget* shownWidget() const;
    SidebarPages* pages() const { return m_pages; }
    SidebarLayers* layers() const { return m_layers; }
    PagesLayersSplit* split() const { return m_split; }
    // The component library's back button.
    QToolButton* backButton() const { return m_back; }

private:
    void follow();

    QPointer<EditorModel> m_model;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_raster = nullptr;
    QWidget* m_rasterPanel = nullptr;
    QWidget* m_components = nullptr;
    QToolButton* m_back = nullptr;
    SidebarPages* m_pages = nullptr;
    SidebarLayers* m_layers = nullptr;
    PagesLayersSplit* m_split = nullptr;
    Mode m_shown = Mode::pagesAndLayers;
};

} // namespace brevant
