/*
 * A tool button whose menu is rebuilt each time it opens, from the model's state and from settings
 * shared by all such buttons. The static setters store those settings and fill reads them, so a
 * change made after a button exists shows at the next opening. Conditions are checked when an
 * entry is built and, for most entries, again when it is triggered, since the state may have
 * changed in between.
 */
#include "canvas/CanvasInsertMenu.h"

#include "canvas/ConstructionEditing.h"
#include "canvas/SymbolIcon.h"
#include "core/NodeAccess.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QMenu>

namespace brevant {

namespace {
bool g_offersConstruction = false;

CanvasInsertMenu::PublicationPanels& publicationPanels()
{
    // A function-local static is built on first use, so a setter may run at any point of startup
    // without depending on initialisation order between source files.
    static CanvasInsertMenu::PublicationPanels panels;
    return panels;
}

std::function<void(EditorModel&)>& linkedImagesOpener()
{
    // An empty function tests false, so the link entry is left out until an opener is set.
    static std::function<void(EditorModel&)> open;
    return open;
}
} // namespace

void CanvasInsertMenu::setOffersConstruction(bool offers) { g_offersConstruction = offers; }

void CanvasInsertMenu::setOffersPublicationPanels(PublicationPanels panels) { publicationPanels() = std::move(panels); }

void CanvasInsertMenu::setOffersLinkedImages(std::function<void(EditorModel&)> open)
{
    linkedImagesOpener() = std::move(open);
}

CanvasInsertMenu::CanvasInsertMenu(EditorModel* model, QWidget* parent)
    : QToolButton(parent), m_model(model), m_menu(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFixedSize(36, 34);
    setIconSize(QSize(16, 16));
    setIcon(symbolIcon(QStringLiteral("plus"), palette().color(QPalette::WindowText), 16, QStringLiteral("+")));
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                 " QToolButton::menu-indicator { image: none; width: 0; }"));
    setAccessibleName(QStringLiteral("Insert"));
    setToolTip(QStringLiteral("Insert an image, layer, or page"));
    setMenu(m_menu);
    // Clearing first keeps entries from piling up with each opening. Passing this as context ends
    // the connection when the button is destroyed.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        fill(m_menu, m_model.data());
    });
    if (model)
        connect(model, &EditorModel::willChange, this, [this] { m_refreshSoon.request(); });
    // Sets the first enabled state, as the connection above acts only on later changes. Without a
    // model the button is disabled.
    refresh();
}

void CanvasInsertMenu::refresh() { setEnabled(m_model && !m_model->readOnly()); }

void CanvasInsertMenu::fill(QMenu* menu, EditorModel* model)
{
    if (!model)
        return;
    const QColor ink = menu->palette().color(QPalette::WindowText);
    // The actions outlive this call, so they hold a QPointer, which turns null if the model is
    // destroyed before one is triggered.
    QPointer<EditorModel> guarded(model);
    // Builds one entry. A read-only model disables it whatever the caller passed, and the trigger
    // checks for that again. Titles are decoded as UTF-8 because some contain an ellipsis; the
    // symbol names are plain ASCII.
    const auto add = [&](const char* title, const char* symbol, bool enabled, auto action) {
        QAction* item = menu->addAction(symbolIcon(QString::fromLatin1(symbol), ink, 14), QString::fromUtf8(title));
        item->setEnabled(enabled && !model->readOnly());
        QObject::connect(item, &QAction::triggered, menu, [guarded, action] {
            if (guarded && !guarded->readOnly())
                action(*guarded);
        });
        return item;
    };
    const PublicationPanels& publication = publicationPanels();
    // Both callbacks are required: offered decides which panels are listed, and open shows the
    // chosen one.
    if (publication.offered && publication.open) {
        const struct {
            const char* title;
            const char* symbol;
            PublicationPanel panel;
        } panels[] = {{"Pages and Sections\u2026", "book.pages", PublicationPanel::pagination},
                      {"Styles and Swatches\u2026", "swatchpalette", PublicationPanel::styles},
                      {"Production Tools\u2026", "doc.text.magnifyingglass", PublicationPanel::production}};
        for (const auto& item : panels) {
            if (!publication.offered(item.panel))
                continue;
            add(item.title, item.symbol, true, [panel = item.panel](EditorModel& m) {
                // The production tools open on their first section from here, whatever
                // another opener asked for before.
                if (panel == PublicationPanel::production)
                    m.setProductionStart(0);
                // The callbacks are fetched again at the trigger, as they may have been replaced
                // or emptied since the menu was filled.
                if (const PublicationPanels& current = publicationPanels(); current.open)
                    current.open(m, panel);
            });
        }
    }
    if (const ContextMenuFeatures* offers = EditingServices::contextMenuFeatures(); offers && offers->importsImages())
        add("Place Image\u2026", "photo", true, [](EditorModel& m) {
            if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures())
                features->importImage(m, false, false, false);
        });
    if (g_offersConstruction) {
        // The title starts empty because it depends on the model and is set below. The entry needs
        // a selection, both to be enabled and to act.
        QAction* item = add("", "square.on.circle", !model->selectionIDs().isEmpty(), [](EditorModel& m) {
            if (m.selectionIDs().isEmpty())
                return;
            // The start flag is cleared before the panel is shown, so a value left by an earlier
            // opening does not carry over.
            featureState<ConstructionPanelState>(m).setStartShapeBuilder(false);
            featureState<ConstructionPanelState>(m).setShowConstruction(true);
        });
        item->setText(constructionTitle(*model) + QStringLiteral("\u2026"));
    }
    if (linkedImagesOpener())
        add("Link Image\u2026", "link", model->canCreateImageCanvas(), [](EditorModel& m) {
            // Both the model's condition and the opener are tested again before the call.
            if (m.canCreateImageCanvas() && linkedImagesOpener())
                linkedImagesOpener()(m);
        });
    const std::optional<QJsonObject> primary = model->selected();
    // Enabled only when the primary selected node is an image; with nothing selected, primary is
    // empty and the entry is greyed out.
    add("Mask Background", "person.crop.rectangle",
        primary && brevant::text(*primary, QLatin1StringView("kind")) == u"image",
        [](EditorModel& m) { m.isolateSubject(); });
    menu->addSeparator();
    add("Adjustment Layer", "slider.horizontal.3", true, [](EditorModel& m) { m.add(QStringLiteral("adjustment")); });
}

} // namespace brevant
