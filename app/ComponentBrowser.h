#pragma once

#include <QHash>
#include <QSet>
#include <optional>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace brevant {

class EditorModel;
class NativeSearchField;
class ComponentTile;

// The sidebar's component library: the document's main components as tiles with a
// picture, a name and an instance count, filtered by name; a click inserts an instance.
class ComponentBrowser : public QWidget {
    Q_OBJECT
public:
    explicit ComponentBrowser(EditorModel* model, QWidget* parent = nullptr);
    // Registers the browser as the sidebar's component library.
    static void install();

    void refresh();
    void setQuery(const QString& query);
    // The tiles shown, in order.
    QList<ComponentTile*> tiles() const;
    QToolButton* createButton() const { return m_create; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* emptyHint() const { return m_emptyHint; }
    // The columns the grid uses at the current width.
    int columns() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTiles();

    QPointer<EditorModel> m_model;
    QString m_query;
    NativeSearchField* m_search = nullptr;
    QToolButton* m_create = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
    QHash<QString, ComponentTile*> m_tiles;
    QStringList m_order;
    int m_countsRevision = -1;
    struct Shown {
        int revision = -1;
        QSet<QString> selection;
        bool editable = false;
        QString query;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> m_shown; // what the tiles show now
    QHash<QString, int> m_counts;
};

// One main component in the browser: its picture, name and instance count, inserting an
// instance when clicked, and "Edit Main" below.
class ComponentTile : public QWidget {
    Q_OBJECT
public:
    ComponentTile(EditorModel* model, QString id, QWidget* parent = nullptr);
    void setContents(const QString& name, int instances, bool editable);
    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    QString countText() const;
    QPushButton* editMain() const { return m_edit; }
    // Inserts an instance, as a click on the tile does.
    void insert();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<EditorModel> m_model;
    QString m_id;
    QString m_name;
    int m_instances = 0;
    bool m_editable = true;
    QPushButton* m_edit = nullptr;
    class Picture;
    Picture* m_picture = nullptr;
};

} // namespace brevant
