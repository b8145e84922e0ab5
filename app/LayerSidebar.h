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
    PageList* list() const { return list_; }

private:
    QToolButton* add_ = nullptr;
    PageList* list_ = nullptr;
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
    LayerOutline* outline() const { return outline_; }

private:
    QToolButton* add_ = nullptr;
    ComponentLibraryMenu* components_ = nullptr;
    LayerOutline* outline_ = nullptr;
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
    Mode shownMode() const { return shown_; }
    QWidget* shownWidget() const;
    SidebarPages* pages() const { return pages_; }
    SidebarLayers* layers() const { return layers_; }
    PagesLayersSplit* split() const { return split_; }
    // The component library's back button.
    QToolButton* backButton() const { return back_; }

private:
    void follow();

    QPointer<EditorModel> model_;
    QStackedLayout* stack_ = nullptr;
    QWidget* raster_ = nullptr;
    QWidget* rasterPanel_ = nullptr;
    QWidget* components_ = nullptr;
    QToolButton* back_ = nullptr;
    SidebarPages* pages_ = nullptr;
    SidebarLayers* layers_ = nullptr;
    PagesLayersSplit* split_ = nullptr;
    Mode shown_ = Mode::pagesAndLayers;
};

} // namespace brevant
