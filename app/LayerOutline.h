#pragma once

#include "app/WidgetSupport.h"
#include "canvas/CanvasView.h"
#include "model/LayerHierarchy.h"

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeView>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QMenu;

namespace brevant {

class EditorModel;

// The current page's layer tree of one document: rows that keep their identity,
// expansion and scroll while the document changes, a row selection kept in step with
// the model's both ways, rename in place, the eye and the lock of each layer, the
// operands of constructed shapes, and the artwork clipboard while it has the focus.
class LayerOutline : public QTreeView {
    Q_OBJECT

public:
    // Rows nested deeper than this are listed at this depth: the view lays out expanded
    // rows through its call stack.
    static constexpr int kDeepestShown = 256;

    // One row. Rows are reused by tree id across rebuilds, so the view keeps them.
    struct Item {
        LayerTreeItem tree; // without its children: those are `children`
        std::vector<Item*> children;
        Item* parent = nullptr;
        int row = 0; // the position under `parent` (or among the roots)
        // How many layers the row stands for: its own (unless it is an operand) and those
        // of every row under it. A page lists each layer at most once.
        qsizetype memberCount = 0;
        qsizetype selectedCount = 0; // scratch of the selection pull

        // A layer row that is not an operand: it is one of its own members.
        bool hasLayer() const { return tree.layer && !tree.isOperand(); }
        bool isOperand() const { return tree.isOperand(); }
    };

    // The layer ids a row stands for.
    static IdSet members(const Item& item);
    // The symbol that a row shows.
    static QString symbol(const Item& item);

    // The rows of the outline and the model's side of it: the view's item model, the
    // update from the model and the selection pushed back to it.
    class Coordinator : public QAbstractItemModel {
    public:
        Coordinator(EditorModel* model, LayerOutline* outline);
        ~Coordinator() override;

        // Brings the rows in line with the model (another model object rebuilds).
        void update(EditorModel* model);
        // Tells the model the rows the user selected.
        void publishSelection();
        // The rule of a row collapsed while an operand is edited.
        void collapsed(const QModelIndex& index);

        EditorModel* model() const { return m_model; }
        const std::vector<Item*>& roots() const { return m_roots; }
        Item* item(const QString& id) const;
        static Item* item(const QModelIndex& index) { return static_cast<Item*>(index.internalPointer()); }
        QModelIndex indexOf(const Item* item) const;
        // The layer signature of the rows shown now (spelled when asked).
        QString signature() const;
        bool updating() const { return m_updating; }
        // The layer signature of a page: what the rows show and the tree's shape.
        static QString layerSignature(const QString& page, bool readOnly, const QList<LayerItem>& layers);
        // The signature's text of one layer.
        static QString layerPart(const LayerItem& layer);

        // Row drags: the model and page a drag started on and the layers it carries.
        QPointer<EditorModel> dragModel;
        QString dragPage;
        IdSet dragIDs;
        void clearDrag();
        // The private format of a dragged row: its tree id.
        static QString dragType() { return QStringLiteral("application/x-com.brevant.layer-order"); }
        // Whether a row may be dragged: a writable document, not an operand, and no member
        // locked or owned by a component.
        bool canDrag(const Item& item) const;
        // Records the drag of these rows.
        void beginDrag(const std::vector<const Item*>& rows);
        // Where dragged layers land: next to `target`, after it or before it.
        struct Destination {
            const Item* target = nullptr;
            bool after = false;
            QString targetID; // the layer the model moves them next to
        };
        // The landing place of a drop at `index` of `parent`'s rows (none: the top level).
        std::optional<Destination> destination(const Item* parent, int index) const;
        // The layer a row stands for as a drop target: its own, or a group's first member
        // in page order.
        std::optional<QString> targetID(const Item& item) const;

        QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
        QModelIndex parent(const QModelIndex& child) const override;
        int rowCount(const QModelIndex& parent = {}) const override;
        int columnCount(const QModelIndex& parent = {}) const override;
        bool hasChildren(const QModelIndex& parent = {}) const override;
        QVariant data(const QModelIndex& index, int role) const override;
        Qt::ItemFlags flags(const QModelIndex& index) const override;
        QStringList mimeTypes() const override;
        QMimeData* mimeData(const QModelIndexList& indexes) const override;
        Qt::DropActions supportedDragActions() const override;
        Qt::DropActions supportedDropActions() const override;

    private:
        void rebuild(const QList<LayerItem>& layers);
        // False when the row of the operand being edited was selected: nothing more follows.
        bool pullSelection(bool rebuilt);
        bool revealed(const Item& item) const;
        // Whether rows made from `before` show `now` the same.
        static bool sameRows(const QList<LayerItem>& before, const QList<LayerItem>& now);

        QPointer<EditorModel> m_model;
        QPointer<LayerOutline> m_outline;
        std::vector<Item*> m_roots;
        std::vector<Item*> m_order; // every row, parents before children
        std::unordered_map<QString, std::unique_ptr<Item>> m_items;
        std::vector<std::unique_ptr<Item>> m_repeated; // rows whose id an earlier row holds
        // The layer list the rows were made from (shared with the model's) and its page;
        // no page when no model's rows are shown.
        QList<LayerItem> m_layers;
        std::optional<QString> m_rowsPage;
        bool m_updating = false;
        int m_contentRevision = -1;
        QString m_contentPage;
        bool m_readOnly = false;
        std::optional<QString> m_lastOperand;
        // The model selection the rows were last made to show; none forces the next pull.
        std::optional<IdSet> m_pulled;

        friend class LayerOutline;
    };

    explicit LayerOutline(EditorModel* model, QWidget* parent = nullptr);
    ~LayerOutline() override;

    Coordinator& coordinator() const { return *m_coordinator; }
    EditorModel* editorModel() const { return m_coordinator->model(); }
    // Shows another document's layers.
    void setEditorModel(EditorModel* model);
    // Runs the update now (changes of the model also run it once per event-loop turn).
    void updateRows() { m_coordinator->update(m_model); }

    // The artwork clipboard while the outline has the focus.
    bool canPerform(CanvasView::EditCommand command) const;
    void perform(CanvasView::EditCommand command);

    // Starts renaming a row; refused for a read-only document and rows without a layer.
    void beginRename(const Item* item);
    void renameSelected();
    // Enters the natural editing mode of the selected object; false when there is none.
    bool editSelected();
    // Shows or hides the layer of a row.
    void toggleVisibility(const Item* item);

    // Row drops at a point of the viewport, as the drag handlers ask: where the dragged
    // layers would land (none: refused), and the drop itself.
    std::optional<Coordinator::Destination> dropTarget(QPoint point, const QObject* source);
    bool dropAt(QPoint point, const QObject* source);
    // The menu of a row, built afresh.
    std::unique_ptr<QMenu> contextMenu(const QModelIndex& index);

    // The row under the pointer.
    const QPersistentModelIndex& hovered() const { return m_hovered; }
    // Whether a row shows its eye button, and where the row's parts are drawn.
    bool showsEye(const QModelIndex& index) const;
    static QRect eyeRect(const QRect& row);
    static QRect lockRect(const QRect& row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A rename in progress, kept across a rebuild of the rows.
    struct OpenRename {
        QString id;
        QString text;
        int cursor = 0;
        QPointer<EditorModel> model;
        QString page;
        QString original;
    };
    std::optional<OpenRename> openRename() const;
    void resumeRename(const OpenRename& rename);
    void refreshHover();
    void follow(EditorModel* model);
    void layOutAndScroll(int vertical, int horizontal);
    void showDropLine(const std::optional<Coordinator::Destination>& destination);

    // The last validation of a drop: its target, the document it was asked of and whether
    // the model would move anything.
    struct DropCheck {
        IdSet dragIDs;
        QString targetID;
        bool after = false;
        int revision = 0;
        QString page;
        bool moves = false;
    };
    std::optional<DropCheck> m_dropCheck;
    std::optional<QLine> m_dropLine;

    QPointer<EditorModel> m_model;
    Coordinator* m_coordinator = nullptr;
    QPersistentModelIndex m_hovered;
    QMetaObject::Connection m_changes;
    DeferredStep m_updateStep{this, [this] { updateRows(); }};
};

} // namespace brevant
