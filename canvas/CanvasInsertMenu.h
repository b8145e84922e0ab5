#pragma once

#include "canvas/OncePerTurn.h"

#include <QPointer>
#include <QToolButton>

#include <functional>

class QMenu;

namespace brevant {

class EditorModel;

// The plus button that ends the palette's main strip: a menu of things to bring into
// the document. Only entries whose feature is built are offered: placing images (once
// the image placement has registered its import), the publication panels (pages and sections, styles and
// swatches, production tools) once registered, the path operations panel, masking the background of the
// selected image and adding an adjustment layer.
class CanvasInsertMenu : public QToolButton {
    Q_OBJECT

public:
    explicit CanvasInsertMenu(EditorModel* model, QWidget* parent = nullptr);

    // Fills a menu for the model as it is now (the button does so each time it opens).
    static void fill(QMenu* menu, EditorModel* model);
    // Whether the path operations panel is built, so that the menu may open it.
    static void setOffersConstruction(bool offers);

    enum class PublicationPanel { pagination, styles, production };
    // The publication panels' registration: which of them is built, and what asks the
    // model for one. Without it the menu offers none.
    struct PublicationPanels {
        std::function<bool(PublicationPanel)> offered;
        std::function<void(EditorModel&, PublicationPanel)> open;
    };
    static void setOffersPublicationPanels(PublicationPanels panels);
    // What asks the model for the linked image picker, once it is built; without it the
    // menu offers no "Link Image…".
    static void setOffersLinkedImages(std::function<void(EditorModel&)> open);

private:
    void refresh();

    QPointer<EditorModel> m_model;
    QMenu* m_menu;
    OncePerTurn m_refreshSoon{this, [this] { refresh(); }};
};

} // namespace brevant
