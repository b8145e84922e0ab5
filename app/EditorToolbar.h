#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include <functional>

class QAction;
class QMenu;

namespace brevant {

class CanvasZoomMenu;
class EditorModel;

// The editor window's toolbar. Each item has an identifier; which items show and in which
// order is the user's, kept under the toolbar's identifier. "home" always comes first and
// cannot be removed or moved. Items of features that are not built are not offered.
class EditorToolbar : public QToolBar {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("brevant-editor-native-layout-2");

    // Builds a feature's toolbar widget for a model (which may be null).
    using ItemFactory = std::function<QWidget*(EditorModel* model, QWidget* parent)>;
    // A feature's item, offered in every toolbar built afterwards (after the flexible
    // space, in the order registered) and shown only while the document can be shared.
    // Registering an id again replaces its title and factory.
    static void registerItem(const QString& id, const QString& title, ItemFactory factory);
    static void unregisterItem(const QString& id);
    // The ids registered, in order.
    static QStringList registeredItems();

    EditorToolbar(EditorModel* model, QWidget* parent = nullptr);

    // The items this build offers, in their default order, and those shown by default.
    QStringList availableItems() const { return m_available; }
    QStringList defaultItems() const;
    // The items shown, in order.
    QStringList shownItems() const { return m_shown; }
    // Shows these items in this order (home first, unknown and repeated ones left out)
    // and keeps the choice.
    void setShownItems(const QStringList& items);
    void showItem(const QString& id);
    void hideItem(const QString& id);
    // Moves a shown item to a place among the shown items (home keeps the first place).
    void moveItem(const QString& id, int index);
    void restoreDefaults();

    QAction* item(const QString& id) const { return m_actions.value(id); }
    QMenu* shareMenu() const { return m_shareMenu; }
    CanvasZoomMenu* zoomMenu() const { return m_zoomMenu; }
    // The customisation menu of the item under a toolbar point (or of none).
    QMenu* customisationMenu(const QString& id, QWidget* parent);

    // What the home item does (the workspace window sets it); without it the item is
    // disabled.
    void setHomeAction(std::function<void()> action);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void addItem(const QString& id, QAction* action);
    void rebuild();
    void refreshLabels();
    // Feature items show only for a document that can be shared.
    void refreshFeatureItems();
    QStringList normalised(const QStringList& items) const;

    QPointer<EditorModel> m_model;
    QStringList m_available;
    QStringList m_shown;
    QHash<QString, QAction*> m_actions;
    QStringList m_featureItems;
    QMenu* m_shareMenu = nullptr;
    CanvasZoomMenu* m_zoomMenu = nullptr;
    std::function<void()> m_home;
};

} // namespace brevant
