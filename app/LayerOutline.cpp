/*
 * Shows a model's layers as a tree and turns clicks, keys and drags on its rows into model calls.
 * The model's willChange requests an update; Coordinator::update() then rebuilds the rows if what
 * they show has changed and pulls the model's selection into the view. In the other direction
 * publishSelection() sends the picked rows to the model, and m_updating keeps the two from
 * answering each other. RowDelegate paints the rows and runs the rename field. A drag inside the
 * outline works from the ids stored by beginDrag(), not from its mime data.
 */
#include "app/LayerOutline.h"

#include "canvas/ConstructionEditing.h"

#include "core/BrevantError.h"
#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "model/EditorTool.h"
#include "vector/VectorPath.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHash>
#include <QHelpEvent>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <utility>

namespace brevant {

namespace {

using Item = LayerOutline::Item;
using Coordinator = LayerOutline::Coordinator;

constexpr int kRowHeight = 26;
// These are control characters, unlikely in a name, that keep the parts of a signature apart: this
// one stands before each layer, the next one between the values of a layer.
constexpr QChar kLayerSeparator(0x1E);
constexpr QChar kPartSeparator(0x1F);
// What the rows show of a layer besides its id, name and kind, or build their tree from.
constexpr QLatin1StringView kShownKeys[] = {QLatin1StringView("constructionOwner"),
                                            QLatin1StringView("constructionSources"),
                                            QLatin1StringView("parentFrame"),
                                            QLatin1StringView("groupID"),
                                            QLatin1StringView("groupName"),
                                            QLatin1StringView("componentRole"),
                                            QLatin1StringView("isFrame"),
                                            QLatin1StringView("isGroup"),
                                            QLatin1StringView("hidden"),
                                            QLatin1StringView("locked"),
                                            QLatin1StringView("order")};

// A row without a layer of its own, such as a group known just by its members, has no flags and
// answers false.
bool layerFlag(const Item& item, QLatin1StringView key)
{
    return item.tree.layer && flag(item.tree.layer->values, key);
}

// A value as the signature spells it; an absent key is empty.
void describe(QString& out, const QJsonValue& value)
{
    // Numbers get 17 significant digits, enough to tell any two doubles apart: 0.1 is spelled
    // 0.10000000000000001. With fewer digits two different values could share one spelling.
    switch (value.type()) {
    case QJsonValue::Undefined: break;
    case QJsonValue::Null: out += u"null"; break;
    case QJsonValue::Bool: out += value.toBool() ? u"true" : u"false"; break;
    case QJsonValue::Double: out += QString::number(value.toDouble(), 'g', 17); break;
    case QJsonValue::String: out += value.toString(); break;
    case QJsonValue::Array:
        out += QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        break;
    case QJsonValue::Object:
        out += QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        break;
    }
}

// The text of a name field when editing began, and where its result goes: the model,
// page and layer current then.
class RenameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // A QPointer, so a model destroyed while the field is open compares as null when editing ends
    // and the name is dropped.
    QPointer<EditorModel> model;
    QString page;
    QString id;
    QString original;
    // Set once the field has its first text; later calls of setEditorData() then leave alone what
    // the user has typed.
    bool filled = false;
};

// The name field open in the outline, if any.
RenameField* openField(QWidget* viewport)
{
    // RenameField has no Q_OBJECT, so Qt's search knows it as a plain QLineEdit and the
    // dynamic_cast has to pick it out. Hidden fields are passed over because a closed editor can
    // linger until its deferred deletion.
    for (QLineEdit* editor : viewport->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (auto* field = dynamic_cast<RenameField*>(editor); field && field->isVisible())
            return field;
    return nullptr;
}

// Symbol, title, lock and eye of one row.
class RowDelegate : public QStyledItemDelegate {
public:
    // The outline is both parent and source of hover state and model: the delegate asks it on each
    // paint and keeps nothing but icons itself.
    explicit RowDelegate(LayerOutline* outline) : QStyledItemDelegate(outline), m_outline(outline) { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Item* item = Coordinator::item(index);
        if (!item)
            return;
        // The style draws just the background, with selection and focus. Text and icon are emptied
        // after initStyleOption(), which would otherwise fill them in again, and are painted below
        // by hand.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = QIcon();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);

        const QRect row = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        // Opacity, font and pen change below; the matching restore() keeps them from leaking into
        // the next row.
        painter->save();
        const QRect symbol(row.left() + 2, row.top() + (row.height() - 17) / 2, 17, 17);
        painter->setOpacity(0.6); // the secondary tint of symbol and lock
        icon(LayerOutline::symbol(*item)).paint(painter, symbol);
        const QRect lock = LayerOutline::lockRect(row);
        if (layerFlag(*item, QLatin1StringView("locked")))
            icon(QStringLiteral("lock.fill")).paint(painter, lock);
        painter->setOpacity(1);
        if (m_outline->showsEye(index)) {
            const EditorModel* model = m_outline->editorModel();
            const bool enabled = model && !model->readOnly();
            const QString name = layerFlag(*item, QLatin1StringView("hidden")) ? QStringLiteral("eye.slash")
                                                                               : QStringLiteral("eye");
            const QRect eye = LayerOutline::eyeRect(row);
            // The eye's click area is 22 by 22; taking 3 off each side leaves a 16 by 16 symbol
            // inside it.
            icon(name).paint(painter, eye.adjusted(3, 3, -3, -3), Qt::AlignCenter,
                             enabled ? QIcon::Normal : QIcon::Disabled);
        }
        // Names are collaborators' text: drawn as plain text, never as markup.
        QFont font = option.font;
        font.setPixelSize(12);
        painter->setFont(font);
        QColor colour = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (item->hasLayer() && layerFlag(*item, QLatin1StringView("hidden")))
            colour.setAlphaF(0.3); // the tertiary label colour of a hidden layer
        painter->setPen(colour);
        // The title runs from 7 after the symbol to 4 before the lock. In a row from 0 to 200 the
        // symbol covers 2 to 19 and the lock starts at 160, so the title starts at 26 and is 130
        // wide. The lock's place stays free on unlocked rows too, so titles end at the same
        // distance from the right edge.
        const QRect title(symbol.right() + 1 + 7, row.top(), lock.left() - 4 - (symbol.right() + 1 + 7), row.height());
        const QFontMetrics metrics(font);
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(item->tree.name, Qt::ElideRight, title.width()));
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick) {
            // The hit test uses the same eyeRect() as paint(). A left press, release or double
            // click on a visible eye is consumed here, but just the release toggles, so one click
            // makes one change.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_outline->showsEye(index)
                && LayerOutline::eyeRect(option.rect).contains(mouse->position().toPoint())) {
                if (type == QEvent::MouseButtonRelease)
                    m_outline->toggleVisibility(Coordinator::item(index));
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        // showsEye() has already made sure that the index has a row with a layer, so the item
        // below cannot be null.
        if (event->type() == QEvent::ToolTip && m_outline->showsEye(index)
            && LayerOutline::eyeRect(option.rect).contains(event->pos())) {
            const Item* item = Coordinator::item(index);
            QToolTip::showText(event->globalPos(),
                               layerFlag(*item, QLatin1StringView("hidden")) ? QStringLiteral("Show layer")
                                                                             : QStringLiteral("Hide layer"),
                               view);
            return true;
        }
        // Away from the eye an old tip is removed, and a tooltip event still counts as handled.
        QToolTip::hideText();
        return event->type() == QEvent::ToolTip;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* field = new RenameField(parent);
        field->setFrame(true);
        // Notes where the result belongs at the moment editing begins. setModelData() compares
        // these notes with the state at the end, which may be on another page or in another
        // document.
        if (EditorModel* model = m_outline->editorModel()) {
            field->model = model;
            field->page = model->pageID();
        }
        if (const Item* item = Coordinator::item(index))
            field->id = item->tree.id;
        return field;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* field = static_cast<RenameField*>(editor);
        const Item* item = Coordinator::item(index);
        // Views call this again when data changes; filling the field just once protects the text
        // being typed and its cursor.
        if (field->filled || !item)
            return;
        field->filled = true;
        field->original = item->tree.name;
        field->setText(item->tree.name);
        field->selectAll();
    }

    // The end of editing; Escape closes the field without it.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override
    {
        const auto* field = static_cast<RenameField*>(editor);
        // The trimmed text is what counts: " Logo " typed over "Logo" equals the original and
        // changes nothing, and a field of blanks keeps the old name.
        const QString name = field->text().trimmed();
        if (name.isEmpty() || name == field->original)
            return;
        // Dropped when another document, another page or a read-only state came meanwhile,
        // or the layer is gone.
        EditorModel* model = m_outline->editorModel();
        if (!model || model != field->model || model->pageID() != field->page || model->readOnly()
            || !model->document().contains(field->id))
            return;
        // Patches by the noted id and not through the index, because the rows may have been
        // rebuilt while the field was open.
        model->patch(QJsonObject{{QStringLiteral("name"), name}}, field->id, QStringLiteral("Rename layer"));
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QRect row = option.rect;
        // The field starts 24 from the row's left edge, 2 before the title at 26, which leaves
        // room for its frame. It ends where the title ends, 4 before the lock.
        const int left = row.left() + 2 + 17 + 5;
        editor->setGeometry(
            QRect(left, row.top() + 2, LayerOutline::lockRect(row).left() - 4 - left, row.height() - 4));
    }

private:
    const QIcon& icon(const QString& symbol) const
    {
        // Each symbol is looked up once and then kept; the cache is mutable because paint() is
        // const. Use the returned reference before the next call, since an insertion can move the
        // hash's entries.
        auto it = m_icons.find(symbol);
        if (it == m_icons.end())
            it = m_icons.insert(symbol, Icons::icon(symbol));
        return *it;
    }

    LayerOutline* m_outline;
    mutable QHash<QString, QIcon> m_icons;
};

// Every row of a subtree, the row first, without the call stack.
template <typename Visit> void walk(const Item& top, Visit&& visit)
{
    // Children are pushed last to first, so the first one is popped next and rows come in the
    // order shown. For a row with children B and C, C goes in before B and B is visited first,
    // followed by its own subtree. A visit that returns false ends the whole walk, not just the
    // branch.
    std::vector<const Item*> pending{&top};
    while (!pending.empty()) {
        const Item* next = pending.back();
        pending.pop_back();
        if (!visit(*next))
            return;
        for (auto it = next->children.crbegin(); it != next->children.crend(); ++it)
            pending.push_back(*it);
    }
}

// True when the id belongs to the row itself or to a layer anywhere below it. The walk stops at
// the hit, so a later row cannot overwrite the result.
bool standsFor(const Item& row, const QString& id)
{
    bool found = false;
    walk(row, [&](const Item& item) {
        found = item.hasLayer() && item.tree.id == id;
        return !found;
    });
    return found;
}

} // namespace

// Gathers the layer ids of the row and of everything under it. A group without a layer adds no id
// for itself, just those of its members.
IdSet LayerOutline::members(const Item& item)
{
    IdSet ids;
    walk(item, [&](const Item& row) {
        if (row.hasLayer())
            ids.insert(row.tree.id);
        return true;
    });
    return ids;
}

namespace {

// Path text longer than this holds more than one straight segment: it is not read.
constexpr qsizetype kLineTextLimit = 160;

// A path a shape tool drew shows that tool's symbol: its recipe names the polygon, star
// or arrow, and one straight open segment is a line.
std::optional<QString> shapeSymbol(const QJsonObject& values)
{
    // The recipe is tried first. A shape other than the three named below does not end the search:
    // the path text still gets its chance to be a line.
    const QString recipe = text(values, QLatin1StringView("shapeRecipe"));
    if (!recipe.isEmpty()) {
        const QString shape = text(QJsonDocument::fromJson(recipe.toUtf8()).object(), QLatin1StringView("shape"));
        const std::optional<EditorTool> tool = EditorTools::fromRawValue(shape);
        if (tool == EditorTool::polygon || tool == EditorTool::star || tool == EditorTool::arrow)
            return EditorTools::symbol(*tool);
    }
    const QString path = text(values, QLatin1StringView("path"));
    if (path.isEmpty() || path.size() > kLineTextLimit)
        return std::nullopt;
    try {
        using Kind = VectorPath::Element::Kind;
        const VectorPath::Shared parsed = VectorPath::parse(path);
        const VectorPath::Elements& elements = parsed->elements();
        // "M0 0L10 10" has one move and one line and passes; one more element fails the size test.
        if (elements.size() == 2 && elements[0].kind == Kind::move && elements[1].kind == Kind::line)
            return EditorTools::symbol(EditorTool::line);
    } catch (const BrevantError&) {
        // unreadable path data keeps the path symbol
    }
    return std::nullopt;
}

} // namespace

// The order of the tests decides. A row with operands gets the overlapping squares even when it is
// also a component, a row without a layer gets the group symbol before its missing values are
// read, and a component role wins over the plain group.
QString LayerOutline::symbol(const Item& item)
{
    if (!item.children.empty() && item.children.front()->isOperand())
        return QStringLiteral("square.on.square");
    if (!item.tree.layer)
        return QStringLiteral("square.stack.3d.up");
    const QString role = text(item.tree.layer->values, QLatin1StringView("componentRole"));
    if (role == u"main")
        return QStringLiteral("diamond.fill");
    if (role == u"instance")
        return QStringLiteral("diamond");
    if (flag(item.tree.layer->values, QLatin1StringView("isGroup")))
        return QStringLiteral("square.stack.3d.up");
    if (text(item.tree.layer->values, QLatin1StringView("kind")) == u"path")
        if (const std::optional<QString> shape = shapeSymbol(item.tree.layer->values))
            return *shape;
    return item.tree.layer->symbol();
}

// Coordinator ------------------------------------------------------------------------

Coordinator::Coordinator(EditorModel* model, LayerOutline* outline)
    : QAbstractItemModel(outline), m_model(model), m_outline(outline)
{
}

Coordinator::~Coordinator() = default;

// Spells out what the rows show of one layer. It reads the same name, kind and kShownKeys as
// sameRows(); a value that rows start to show belongs in kShownKeys, or a change to it will not
// rebuild them.
QString Coordinator::layerPart(const LayerItem& layer)
{
    QString out = layer.id;
    out += kPartSeparator;
    out += text(layer.values, QLatin1StringView("name"), QStringLiteral("Untitled"));
    out += kPartSeparator;
    out += text(layer.values, QLatin1StringView("kind"));
    for (const QLatin1StringView key : kShownKeys) {
        out += kPartSeparator;
        describe(out, layer.values.value(key));
    }
    return out;
}

namespace {

// Puts the separator before each part, so page "p1" with two layers reads p1, false, first layer,
// second layer. A page without layers still gives its id and the read-only state.
template <typename Parts> QString joined(const QString& page, bool readOnly, qsizetype count, Parts&& part)
{
    QString out = page;
    out += kLayerSeparator;
    out += readOnly ? u"true" : u"false";
    for (qsizetype i = 0; i < count; ++i) {
        out += kLayerSeparator;
        out += part(i);
    }
    return out;
}

} // namespace

QString Coordinator::layerSignature(const QString& page, bool readOnly, const QList<LayerItem>& layers)
{
    return joined(page, readOnly, layers.size(), [&](qsizetype i) { return layerPart(layers[i]); });
}

// Compares by position, so the same layers in another order count as changed.
bool Coordinator::sameRows(const QList<LayerItem>& before, const QList<LayerItem>& now)
{
    if (before.size() != now.size())
        return false;
    // The model keeps an unchanged node's values shared, so most layers compare by
    // pointer; a changed one compares only what the rows show of it.
    for (qsizetype i = 0; i < now.size(); ++i) {
        const LayerItem& a = before[i];
        const LayerItem& b = now[i];
        if (a.id != b.id)
            return false;
        // Shared data means equal values, which skips the key-by-key comparison for layers that an
        // edit did not touch.
        if (sharesData(a.values, b.values))
            continue;
        // A missing name counts as "Untitled", so giving a layer that very name causes no rebuild.
        if (text(a.values, QLatin1StringView("name"), QStringLiteral("Untitled"))
                != text(b.values, QLatin1StringView("name"), QStringLiteral("Untitled"))
            || text(a.values, QLatin1StringView("kind")) != text(b.values, QLatin1StringView("kind")))
            return false;
        for (const QLatin1StringView key : kShownKeys)
            if (a.values.value(key) != b.values.value(key))
                return false;
    }
    return true;
}

// Describes the rows as they were last taken over, not the model as it is now. Without rows from a
// model the result is an empty string.
QString Coordinator::signature() const
{
    return m_rowsPage ? layerSignature(*m_rowsPage, m_readOnly, m_layers) : QString();
}

void Coordinator::clearDrag()
{
    dragModel = nullptr;
    dragPage.clear();
    dragIDs.clear();
}

// A row can be dragged only if its whole subtree can: one locked layer, or one with a
// componentOwner, holds back the group around it. The flags are read from the model's current
// document, as the row's own copy may be older.
bool Coordinator::canDrag(const Item& row) const
{
    if (!m_model || m_model->readOnly() || row.isOperand())
        return false;
    const QJsonObject& document = m_model->document();
    bool free = true;
    walk(row, [&](const Item& item) {
        if (!item.hasLayer())
            return true;
        const auto node = document.constFind(item.tree.id);
        // A member that is gone from the document does not block the drag; the walk goes on to the
        // next one.
        if (node != document.constEnd()) {
            const QJsonObject values = node->toObject();
            free = !flag(values, QLatin1StringView("locked"))
                   && text(values, QLatin1StringView("componentOwner")).isEmpty();
        }
        return free;
    });
    return free;
}

// Records model and page together with the ids, so dropTarget() can refuse when either has changed
// during the drag. Selecting a group along with one of its layers adds that layer's id once, since
// the ids form a set.
void Coordinator::beginDrag(const std::vector<const Item*>& rows)
{
    dragModel = m_model;
    dragPage = m_model ? m_model->pageID() : QString();
    dragIDs.clear();
    for (const Item* row : rows)
        dragIDs.unite(LayerOutline::members(*row));
}

QStringList Coordinator::mimeTypes() const { return {dragType()}; }

QMimeData* Coordinator::mimeData(const QModelIndexList& indexes) const
{
    QStringList ids;
    for (const QModelIndex& index : indexes)
        if (const Item* row = index.isValid() ? item(index) : nullptr; row && canDrag(*row))
            ids.append(row->tree.id);
    // With nothing to drag there is no mime data at all. Otherwise it holds one row id per line,
    // without the members of a group; those are in dragIDs.
    if (ids.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(dragType(), ids.join(u'\n').toUtf8());
    return data;
}

Qt::DropActions Coordinator::supportedDragActions() const { return Qt::MoveAction; }

Qt::DropActions Coordinator::supportedDropActions() const { return Qt::MoveAction; }

// Finds a real layer for a row to be dropped beside. A group without a layer is represented by the
// first of its members in the model's layer order.
std::optional<QString> Coordinator::targetID(const Item& row) const
{
    if (row.tree.layer)
        return row.tree.id;
    if (!m_model)
        return std::nullopt;
    const IdSet members = LayerOutline::members(row);
    for (const LayerItem& layer : m_model->layers())
        if (members.contains(layer.id))
            return layer.id;
    return std::nullopt;
}

// Turns a gap between rows into a position beside a row that stays where it is. With A, B, C, D
// and B dragged, gap 1 skips B and gives "before C". With C and D dragged, gap 3 finds nothing
// after it, goes back past C and gives "after B". If no row is left to stand beside, there is no
// destination.
std::optional<Coordinator::Destination> Coordinator::destination(const Item* parent, int index) const
{
    // Nothing lands among the operands of a constructed shape.
    if (parent && !parent->children.empty() && parent->children.front()->isOperand())
        return std::nullopt;
    const std::vector<Item*>& rows = parent ? parent->children : m_roots;
    // index counts gaps, so rows.size() is valid and means the end of the list.
    if (rows.empty() || index < 0 || size_t(index) > rows.size())
        return std::nullopt;
    // A row holding even one dragged layer is no anchor, so a group that is partly dragged is
    // passed over as well.
    const auto undragged = [this](const Item* row) {
        bool shares = false;
        walk(*row, [&](const Item& item) {
            shares = item.hasLayer() && dragIDs.contains(item.tree.id);
            return !shares;
        });
        return !shares;
    };
    const auto landing = [this](const Item* row, bool after) -> std::optional<Destination> {
        std::optional<QString> id = targetID(*row);
        if (!id)
            return std::nullopt;
        return Destination{row, after, *id};
    };
    for (size_t i = size_t(index); i < rows.size(); ++i)
        if (undragged(rows[i]))
            return landing(rows[i], false);
    // The test comes before the decrement, so the unsigned counter stops at 0 and the body does
    // not see a wrapped index.
    for (size_t i = size_t(index); i-- > 0;)
        if (undragged(rows[i]))
            return landing(rows[i], true);
    return std::nullopt;
}

// Finds the first row made for an id. Further rows with the same id are in m_repeated and are not
// reachable this way.
Item* Coordinator::item(const QString& id) const
{
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.get();
}

// The index carries the Item's address and the cached row number, so no search through the
// siblings is needed. rebuild() has to keep `row` in step with the position.
QModelIndex Coordinator::indexOf(const Item* item) const
{
    return item ? createIndex(item->row, 0, const_cast<Item*>(item)) : QModelIndex();
}

QModelIndex Coordinator::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<Item*>& rows = parent.isValid() ? item(parent)->children : m_roots;
    return size_t(row) < rows.size() ? createIndex(row, 0, rows[size_t(row)]) : QModelIndex();
}

// A top-level row has no parent Item, and indexOf(nullptr) then gives the invalid index that Qt
// expects for the root.
QModelIndex Coordinator::parent(const QModelIndex& child) const
{
    const Item* row = child.isValid() ? item(child) : nullptr;
    return row ? indexOf(row->parent) : QModelIndex();
}

int Coordinator::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention children hang on column 0 alone.
    if (parent.column() > 0)
        return 0;
    return int(parent.isValid() ? item(parent)->children.size() : m_roots.size());
}

int Coordinator::columnCount(const QModelIndex&) const { return 1; }

bool Coordinator::hasChildren(const QModelIndex& parent) const
{
    return parent.isValid() ? !item(parent)->children.empty() : !m_roots.empty();
}

// One name serves display, editing and accessibility. Symbol, lock and eye are not offered as
// roles; the delegate reads them from the Item.
QVariant Coordinator::data(const QModelIndex& index, int role) const
{
    const Item* row = index.isValid() ? item(index) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole: return row->tree.name;
    default: return {};
    }
}

Qt::ItemFlags Coordinator::flags(const QModelIndex& index) const
{
    const Item* row = index.isValid() ? item(index) : nullptr;
    if (!row)
        return Qt::NoItemFlags;
    // Whether a drag may start is asked when it starts (it reads every member).
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (row->children.empty())
        flags |= Qt::ItemNeverHasChildren;
    // Without this flag the view refuses to open an editor, so groups without a layer and
    // read-only documents cannot be renamed.
    if (row->tree.layer && !m_readOnly)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Brings the rows in step with the model in two stages. Revision, page and read-only state are
// cheap to compare and decide whether the layers are looked at; sameRows() then decides whether
// the tree is rebuilt. The selection is pulled either way, because it can change without a new
// revision.
void Coordinator::update(EditorModel* model)
{
    if (!m_outline)
        return;
    const bool same = model && model == m_model.data();
    // Ids from another model mean nothing in this one, so a drag that is under way loses its
    // layers.
    if (!same)
        clearDrag();
    m_model = model;
    // While this is set, publishSelection() and collapsed() ignore the signals that the changes
    // below raise in the view.
    m_updating = true;
    if (!model) {
        m_contentRevision = -1;
        m_contentPage.clear();
        if (!m_roots.empty())
            rebuild({});
        m_layers.clear();
        m_rowsPage.reset();
        m_updating = false;
        return;
    }
    bool rebuilt = false;
    if (!same || m_contentRevision != model->revision() || m_contentPage != model->pageID()
        || m_readOnly != model->readOnly()) {
        // Kept for the comparison below, since m_readOnly is overwritten first. Read-only rows
        // have other item flags, so a switch alone calls for a rebuild.
        const bool readOnly = m_readOnly;
        m_contentRevision = model->revision();
        m_contentPage = model->pageID();
        m_readOnly = model->readOnly();
        const QList<LayerItem>& layers = model->layers();
        if (!same || m_rowsPage != m_contentPage || readOnly != m_readOnly || !sameRows(m_layers, layers)) {
            rebuild(layers);
            rebuilt = true;
        } else {
            m_layers = layers; // shared, so that the next comparison is by pointer
        }
    }
    // False means an operand is being edited; the hover then stays as it is.
    if (pullSelection(rebuilt))
        m_outline->refreshHover();
    m_updating = false;
}

// Replaces the tree inside a model reset. A reset makes the view forget expansion, scroll position
// and open editor, so these are read first and put back afterwards, in an order that matters: rows
// are expanded, then laid out and scrolled, and the rename field opens last on a row that is in
// place.
void Coordinator::rebuild(const QList<LayerItem>& layers)
{
    const QList<LayerTreeItem> tree = LayerTreeItem::roots(layers);
    LayerOutline& outline = *m_outline;
    QStringList expanded;
    // Expansion is remembered by id, because indexes from before the reset are useless after it.
    for (const Item* row : m_order)
        if (!row->children.empty() && outline.isExpanded(indexOf(row)))
            expanded.append(row->tree.id);
    const int vertical = outline.verticalScrollBar()->value();
    const int horizontal = outline.horizontalScrollBar()->value();
    const std::optional<OpenRename> rename = outline.openRename();

    beginResetModel();
    // Rows are taken over by id; the ones left over go once the view has let go of them.
    std::unordered_map<QString, std::unique_ptr<Item>> old = std::exchange(m_items, {});
    std::vector<std::unique_ptr<Item>> oldRepeated = std::exchange(m_repeated, {});
    m_roots.clear();
    m_order.clear();
    m_order.reserve(old.size());
    struct Pending {
        const LayerTreeItem* node;
        Item* parent;
        int depth;
    };
    std::vector<Pending> pending;
    // Pushed in reverse, as in walk(), so that m_order ends up in display order with each parent
    // ahead of its children.
    for (auto it = tree.crbegin(); it != tree.crend(); ++it)
        pending.push_back({&*it, nullptr, 0});
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const LayerTreeItem& node = *next.node;
        Item* row = nullptr;
        // The id already has a row in this pass. The repeated node gets an Item of its own, since
        // sharing one would give it two parents.
        if (m_items.count(node.id)) {
            m_repeated.push_back(std::make_unique<Item>());
            row = m_repeated.back().get();
        } else if (auto found = old.find(node.id); found != old.end()) {
            // A known layer keeps its Item, so the object's address stays the same from one
            // rebuild to the next.
            row = found->second.get();
            m_items.emplace(node.id, std::move(found->second));
            old.erase(found);
        } else {
            auto made = std::make_unique<Item>();
            row = made.get();
            m_items.emplace(node.id, std::move(made));
        }
        // The node's children are left out of the copy: the hierarchy lives in the Items' own
        // parent and children pointers.
        row->tree = LayerTreeItem(node.id, node.name, node.layer, std::nullopt);
        row->children.clear();
        row->parent = next.parent;
        std::vector<Item*>& siblings = next.parent ? next.parent->children : m_roots;
        // Taken before the row is appended, so the first child gets 0, the second 1.
        row->row = int(siblings.size());
        siblings.push_back(row);
        row->memberCount = row->hasLayer() ? 1 : 0;
        m_order.push_back(row);
        if (node.children) {
            // Limits how deep rows nest. If kDeepestShown were 3, a row at depth 2 would pass its
            // children to its own parent, still at depth 2: they appear right after it as siblings
            // and none is lost. Their layers then count for that parent and not for the row.
            const bool deepest = next.depth + 1 >= kDeepestShown;
            for (auto it = node.children->crbegin(); it != node.children->crend(); ++it)
                pending.push_back({&*it, deepest ? next.parent : row, deepest ? next.depth : next.depth + 1});
        }
    }
    // Every row's descendants follow it in `m_order`: counting from the back sums them up.
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it)
        if ((*it)->parent)
            (*it)->parent->memberCount += (*it)->memberCount;
    m_layers = layers;
    m_rowsPage = m_model ? std::optional<QString>(m_contentPage) : std::nullopt;
    // The reset has cleared the view's selection, so forgetting the last pulled one makes
    // pullSelection() apply it again.
    m_pulled.reset();
    endResetModel();

    // Has to wait for endResetModel(), as the view accepts indexes of the new rows only from then
    // on. Rows that are gone or have lost their children are skipped.
    for (const QString& id : std::as_const(expanded))
        if (const Item* row = item(id); row && !row->children.empty())
            outline.expand(indexOf(row));
    outline.layOutAndScroll(vertical, horizontal);
    if (rename)
        outline.resumeRename(*rename);
}

// True when every row above is expanded, so a top-level row passes without a test. The row itself
// may be collapsed.
bool Coordinator::revealed(const Item& row) const
{
    for (const Item* up = row.parent; up; up = up->parent)
        if (!m_outline->isExpanded(indexOf(up)))
            return false;
    return true;
}

// Carries the model's selection into the view. An operand being edited takes precedence and is
// shown as the one selected row; an operand without a row falls through to the ordinary selection.
bool Coordinator::pullSelection(bool rebuilt)
{
    EditorModel& model = *m_model;
    LayerOutline& outline = *m_outline;
    QItemSelectionModel* selection = outline.selectionModel();
    if (const std::optional<QString>& operand = model.editingOperand()) {
        if (const Item* row = item(*operand)) {
            if (!revealed(*row))
                for (const Item* up = row->parent; up; up = up->parent)
                    outline.expand(indexOf(up));
            const QModelIndex index = indexOf(row);
            const QModelIndexList shown = selection->selectedRows();
            if (shown.size() != 1 || shown.first() != index)
                selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // Scrolls just when the operand changes, so the user can scroll away while editing it
            // and is not pulled back by the next update.
            if (m_lastOperand != *operand)
                outline.scrollTo(index);
            m_lastOperand = *operand;
            m_pulled.reset();
            return false;
        }
    }
    m_lastOperand.reset();
    const IdSet& selected = model.selectionIDs();
    // If neither rows nor model selection have changed since the last pull, the view already shows
    // the right state.
    if (!rebuilt && m_pulled && *m_pulled == selected)
        return true;
    m_pulled = selected;

    // A row is fully selected when every layer it stands for is; only the topmost fully
    // selected row of a branch is highlighted.
    for (Item* row : m_order)
        row->selectedCount = row->hasLayer() && selected.contains(row->tree.id) ? 1 : 0;
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it)
        if ((*it)->parent)
            (*it)->parent->selectedCount += (*it)->selectedCount;
    // In a group of three layers with two selected the count is 2 of 3, so the two rows are
    // highlighted one by one; with the third the group alone is. The test for more than 0 keeps a
    // row without layers from passing as 0 of 0.
    const auto full = [](const Item* row) { return row->memberCount > 0 && row->selectedCount == row->memberCount; };
    QSet<const Item*> wanted;
    QItemSelection rows;
    const Item* last = nullptr;
    QModelIndex first;
    for (const Item* row : m_order) {
        if (!full(row) || (row->parent && full(row->parent)))
            continue;
        wanted.insert(row);
        // Neighbours under one parent make one range.
        if (last && last->parent == row->parent && last->row + 1 == row->row) {
            last = row;
            continue;
        }
        // A gap ends the range: rows 2, 3 and 4 of one parent go in as one range, and row 6 starts
        // the next. The last range is still open when the loop ends and is added after it.
        if (last)
            rows.select(first, indexOf(last));
        first = indexOf(row);
        last = row;
    }
    if (last)
        rows.select(first, indexOf(last));
    QSet<const Item*> shown;
    for (const QModelIndex& index : selection->selectedRows())
        shown.insert(item(index));
    // Compared as sets of rows, so a selection that is already right is not set again and raises
    // no signal.
    if (shown != wanted)
        selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

// Carries the user's selection to the model. One selected operand row starts editing that operand;
// other selections end such editing and select the layers of the rows.
void Coordinator::publishSelection()
{
    if (m_updating || !m_outline || !m_model)
        return;
    // Forgets the last pulled selection, so the next update compares the rows with the model even
    // if the model did not take over what was picked.
    m_pulled.reset();
    EditorModel& model = *m_model;
    const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    if (rows.size() == 1) {
        if (const Item* only = item(rows.first()); only && only->isOperand()) {
            if (model.editingOperand() == only->tree.id)
                return;
            const QString owner = text(only->tree.layer->values, QLatin1StringView("constructionOwner"));
            // A refused operand shows the model's selection in the rows again.
            if (!selectOperand(model, owner, only->tree.id))
                update(m_model);
            return;
        }
    }
    if (model.editingOperand()) {
        // The interaction is cancelled while the operand is still set, and the operand is cleared
        // after it; the other places that leave operand editing keep this order too.
        model.cancelInteraction();
        model.setEditingOperand(std::nullopt);
    }
    IdSet ids;
    for (const QModelIndex& index : rows)
        if (const Item* row = item(index))
            ids.unite(LayerOutline::members(*row));
    // With a page selected the call is still needed although the ids are equal, as after a click
    // on a row whose layer was already selected.
    if (ids == model.selectionIDs() && !model.selectedPageID())
        return;
    model.select(ids);
}

// Collapsing a row over the edited operand would hide what is being edited. Editing therefore ends
// and the collapsed row is selected instead; other collapses change nothing.
void Coordinator::collapsed(const QModelIndex& index)
{
    if (m_updating || !m_outline || !m_model || !index.isValid())
        return;
    const Item* row = item(index);
    EditorModel& model = *m_model;
    if (!row || !model.editingOperand() || !model.selection() || !standsFor(*row, *model.selection()))
        return;
    model.cancelInteraction();
    model.setEditingOperand(std::nullopt);
    // The model already has this selection; the flag stops the highlight below from being
    // published back to it.
    m_updating = true;
    m_outline->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_updating = false;
    m_pulled.reset();
}

// The view ---------------------------------------------------------------------------

LayerOutline::LayerOutline(EditorModel* model, QWidget* parent) : QTreeView(parent)
{
    m_coordinator = new Coordinator(model, this);
    setModel(m_coordinator);
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    setUniformRowHeights(true);
    setIndentation(14);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Neither clicks nor keys open the editor by themselves; renaming goes through beginRename().
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAccessibleName(QStringLiteral("Layers"));
    setItemDelegate(new RowDelegate(this));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Qt's indicator is off because paintEvent() draws a drop line from the destination that
    // dropTarget() has worked out.
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // exec() blocks until the menu closes, so the local pointer lives long enough. An empty
        // menu, as below the last row, is not shown.
        const std::unique_ptr<QMenu> menu = contextMenu(indexAt(point));
        if (!menu->isEmpty())
            menu->exec(viewport()->mapToGlobal(point));
    });
    // Connected after setModel(), which gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_coordinator->publishSelection(); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { m_coordinator->collapsed(index); });
    follow(model);
    updateRows();
}

LayerOutline::~LayerOutline() = default;

void LayerOutline::follow(EditorModel* model)
{
    // Without this a former model would go on requesting updates. On the first call the connection
    // is empty and nothing happens.
    disconnect(m_changes);
    m_model = model;
    if (model)
        // Every published change of the model comes after its willChange(): one update per
        // event-loop turn reads the settled state.
        m_changes = connect(model, &EditorModel::willChange, this, [this] { m_updateStep.request(); });
}

void LayerOutline::setEditorModel(EditorModel* model)
{
    follow(model);
    updateRows();
}

void LayerOutline::layOutAndScroll(int vertical, int horizontal)
{
    // The scroll bars get their range from the layout; values set before it would be cut to the
    // old range.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

bool LayerOutline::canPerform(CanvasView::EditCommand command) const
{
    EditorModel* model = editorModel();
    switch (command) {
    case CanvasView::EditCommand::copy: return model && model->canCopyArtwork();
    case CanvasView::EditCommand::cut: return model && model->canCutArtwork();
    case CanvasView::EditCommand::paste: return model && model->canPasteArtwork();
    case CanvasView::EditCommand::selectAll: return true;
    }
    return false;
}

// copy and cut share one model call, told apart by its argument. Without a model they do nothing,
// while selectAll works on the rows and needs none.
void LayerOutline::perform(CanvasView::EditCommand command)
{
    EditorModel* model = editorModel();
    switch (command) {
    case CanvasView::EditCommand::copy:
    case CanvasView::EditCommand::cut:
        if (model)
            model->copyArtworkSelection(command == CanvasView::EditCommand::cut);
        break;
    case CanvasView::EditCommand::paste:
        if (model)
            model->pasteArtworkSelection(std::nullopt, false);
        break;
    case CanvasView::EditCommand::selectAll: selectAll(); break;
    }
}

void LayerOutline::beginRename(const Item* item)
{
    EditorModel* model = editorModel();
    // A row under a collapsed parent has no place on screen for an editor, so it is refused and
    // its parents are not opened.
    if (!item || !model || model->readOnly() || !item->tree.layer || !m_coordinator->revealed(*item))
        return;
    const QModelIndex index = m_coordinator->indexOf(item);
    scrollTo(index);
    // AllEditTriggers forces the editor open in spite of the NoEditTriggers setting; the row's
    // ItemIsEditable flag still has to allow it.
    edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

// Takes the typed text and the cursor along with the field's notes, so rebuild() can carry an
// unfinished rename across a reset.
std::optional<LayerOutline::OpenRename> LayerOutline::openRename() const
{
    const RenameField* field = openField(viewport());
    if (!field)
        return std::nullopt;
    return OpenRename{field->id, field->text(), field->cursorPosition(), field->model, field->page, field->original};
}

// The reset closed the field; it opens again on the same layer with what was typed.
void LayerOutline::resumeRename(const OpenRename& rename)
{
    const Item* item = m_coordinator->item(rename.id);
    // After a change of document or page, or once the layer is gone, the typed text has nowhere to
    // go and is dropped.
    if (!item || editorModel() != rename.model || (editorModel() && editorModel()->pageID() != rename.page))
        return;
    beginRename(item);
    RenameField* field = openField(viewport());
    if (!field || field->id != rename.id)
        return;
    // createEditor() has just noted the present state; the earlier notes replace it. Suppose
    // editing began at "Logo" and the layer has since become "Mark": with "Logo" kept as original,
    // an untouched field changes nothing, whereas "Mark" as original would make it write "Logo"
    // back.
    field->model = rename.model;
    field->page = rename.page;
    field->original = rename.original;
    field->setText(rename.text);
    field->setCursorPosition(rename.cursor);
}

void LayerOutline::renameSelected()
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.size() == 1)
        beginRename(Coordinator::item(rows.first()));
}

// The result tells the Return key whether the model took up the edit; if not, the key goes on to
// rename the row.
bool LayerOutline::editSelected()
{
    EditorModel* model = editorModel();
    return model && model->editSelectedObject();
}

void LayerOutline::toggleVisibility(const Item* item)
{
    EditorModel* model = editorModel();
    if (!item || !model || model->readOnly())
        return;
    // The current flag is read from the document, so a row not yet updated cannot make the toggle
    // write the value that is already there.
    const auto node = model->document().constFind(item->tree.id);
    if (node == model->document().constEnd())
        return;
    model->patch(QJsonObject{{QStringLiteral("hidden"), !flag(node->toObject(), QLatin1StringView("hidden"))}},
                 item->tree.id, QStringLiteral("Toggle layer visibility"));
}

// Hidden layers show their eye permanently, so they can be spotted and brought back; visible ones
// show it under the pointer.
bool LayerOutline::showsEye(const QModelIndex& index) const
{
    const Item* item = index.isValid() ? Coordinator::item(index) : nullptr;
    return item && item->hasLayer() && (layerFlag(*item, QLatin1StringView("hidden")) || index == m_hovered);
}

QRect LayerOutline::eyeRect(const QRect& row)
{
    // QRect::right() is one less than the real edge, hence the + 1. A row from 0 to 200, 26 high,
    // puts the eye at 175 across and 2 down.
    return {row.right() + 1 - 3 - 22, row.top() + (row.height() - 22) / 2, 22, 22};
}

QRect LayerOutline::lockRect(const QRect& row)
{
    // Measured from the eye and kept clear of it: in the same row the lock starts at 175 - 3 - 12
    // = 160, 6 below the top.
    return {eyeRect(row).left() - 3 - 12, row.top() + (row.height() - 14) / 2, 12, 14};
}

void LayerOutline::keyPressEvent(QKeyEvent* event)
{
    EditorModel* model = editorModel();
    const int key = event->key();
    // Key_Enter counts with the keypad modifier; a plain Key_Enter does not.
    const bool enter = key == Qt::Key_Return
                       || (key == Qt::Key_Enter && event->modifiers().testFlag(Qt::KeypadModifier));
    // Comes first because Escape, Return and the arrows have another meaning during operand
    // editing: they finish it or move the operand, and do not wander through the rows.
    if (model && model->editingOperand()) {
        if (key == Qt::Key_Escape || enter) {
            model->cancelInteraction();
            model->setEditingOperand(std::nullopt);
            event->accept();
            return;
        }
        // Arrows move by 1, with Shift by 10. y grows downwards, so Down is +1 and Up is -1.
        const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
        std::optional<QPointF> offset;
        switch (key) {
        case Qt::Key_Left: offset = QPointF(-step, 0); break;
        case Qt::Key_Right: offset = QPointF(step, 0); break;
        case Qt::Key_Down: offset = QPointF(0, step); break;
        case Qt::Key_Up: offset = QPointF(0, -step); break;
        default: break;
        }
        if (offset) {
            // Without a shape editing service nothing moves, but the key is still consumed and the
            // selected row stays the same.
            if (ShapeEditing* shapes = EditorServices::shapeEditing())
                shapes->nudgeOperand(*model, offset->x(), offset->y());
            event->accept();
            return;
        }
    }
    // The keypad modifier is masked out, so Enter on the number pad counts as pressed without
    // modifiers.
    const Qt::KeyboardModifiers held = event->modifiers()
                                       & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const qsizetype selected = selectionModel()->selectedRows().size();
    if (enter && !held) {
        // A held key must not act again with each repeat, so repeats are swallowed. With several
        // rows selected the key is consumed without effect.
        if (!event->isAutoRepeat() && selected == 1 && !editSelected())
            renameSelected();
        event->accept();
        return;
    }
    if (key == Qt::Key_F2 && selected == 1) {
        renameSelected();
        event->accept();
        return;
    }
    // The clipboard keys act on artwork, never on the row's text.
    for (const auto& [keys, command] : {std::pair{QKeySequence::Copy, CanvasView::EditCommand::copy},
                                        std::pair{QKeySequence::Cut, CanvasView::EditCommand::cut},
                                        std::pair{QKeySequence::Paste, CanvasView::EditCommand::paste}})
        if (event->matches(keys)) {
            if (canPerform(command))
                perform(command);
            event->accept();
            return;
        }
    QTreeView::keyPressEvent(event);
}

void LayerOutline::mouseMoveEvent(QMouseEvent* event)
{
    QTreeView::mouseMoveEvent(event);
    // Persistent, as the hovered index is kept between events. A model reset makes it invalid,
    // which is why refreshHover() looks it up anew.
    const QPersistentModelIndex now(indexAt(event->position().toPoint()));
    if (now == m_hovered)
        return;
    // The hover is switched before the repaint so that showsEye() answers for the new row. The two
    // rows involved are all that is repainted; an invalid index has an empty rectangle.
    const QPersistentModelIndex before = std::exchange(m_hovered, now);
    viewport()->update(visualRect(before));
    viewport()->update(visualRect(now));
}

bool LayerOutline::viewportEvent(QEvent* event)
{
    // No mouse move arrives once the pointer has left, so without this the last row would keep its
    // eye.
    if (event->type() == QEvent::Leave && m_hovered.isValid()) {
        const QPersistentModelIndex before = std::exchange(m_hovered, QPersistentModelIndex());
        viewport()->update(visualRect(before));
    }
    return QTreeView::viewportEvent(event);
}

void LayerOutline::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // The row's visual rectangle leaves out the indentation, so a double click on the expand arrow
    // keeps the tree's own behaviour.
    if (event->button() != Qt::LeftButton || !index.isValid() || !visualRect(index).contains(point)) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    const Item* item = Coordinator::item(index);
    if (showsEye(index) && eyeRect(visualRect(index)).contains(point))
        toggleVisibility(item);
    else
        beginRename(item);
}

void LayerOutline::startDrag(Qt::DropActions)
{
    std::vector<const Item*> rows;
    QModelIndexList indexes;
    // Rows that may not move are left out and the rest of the selection is dragged. With none left
    // no drag begins.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const Item* row = Coordinator::item(index); row && m_coordinator->canDrag(*row)) {
            rows.push_back(row);
            indexes.append(index);
        }
    if (rows.empty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(m_coordinator->mimeData(indexes));
    // Must come before exec(), which does not return until the drag is over: the enter, move and
    // drop events all arrive inside it and read these ids.
    m_coordinator->beginDrag(rows);
    m_dropCheck.reset();
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // Whatever the outcome.
    m_coordinator->clearDrag();
    m_dropCheck.reset();
    showDropLine(std::nullopt);
}

// Finds where a drop at this point would go, or nothing if it would change nothing. Moving and
// dropping both use it, so the line shown and the result agree. Drags from elsewhere, or begun on
// another page or model, are refused.
std::optional<Coordinator::Destination> LayerOutline::dropTarget(QPoint point, const QObject* source)
{
    EditorModel* model = editorModel();
    Coordinator& rows = *m_coordinator;
    if (!model || source != this || rows.dragModel != model || rows.dragPage != model->pageID())
        return std::nullopt;
    // A drop onto a row goes between rows, by the half of the row under the pointer;
    // below the last row it goes to the end of the top level.
    const QModelIndex index = indexAt(point);
    const Item* parent = nullptr;
    int position = int(rows.roots().size());
    if (const Item* row = index.isValid() ? Coordinator::item(index) : nullptr) {
        const QRect rect = visualRect(index);
        parent = row->parent;
        // A row from 52 with a height of 26 has its middle at 65: a pointer at 65 drops before it,
        // at 66 after it.
        position = row->row + (point.y() > rect.top() + rect.height() / 2.0 ? 1 : 0);
    }
    const std::optional<Coordinator::Destination> destination = rows.destination(parent, position);
    if (!destination)
        return std::nullopt;
    // The change list is asked once per target while the document stays the same.
    if (!m_dropCheck || m_dropCheck->targetID != destination->targetID || m_dropCheck->after != destination->after
        || m_dropCheck->revision != model->revision() || m_dropCheck->page != model->pageID()
        || m_dropCheck->dragIDs != rows.dragIDs)
        m_dropCheck =
            DropCheck{rows.dragIDs,
                      destination->targetID,
                      destination->after,
                      model->revision(),
                      model->pageID(),
                      !model->layerReorderChanges(rows.dragIDs, destination->targetID, destination->after).isEmpty()};
    // A destination can be valid and still leave the order as it was; it is then refused, and no
    // line shows.
    if (!m_dropCheck->moves)
        return std::nullopt;
    return destination;
}

bool LayerOutline::dropAt(QPoint point, const QObject* source)
{
    const std::optional<Coordinator::Destination> destination = dropTarget(point, source);
    showDropLine(std::nullopt);
    if (!destination)
        return false;
    // A copy, so the move does not depend on the coordinator's set, which clearDrag() can empty.
    const IdSet ids = m_coordinator->dragIDs;
    return editorModel()->moveLayers(ids, destination->targetID, destination->after);
}

// Remembers and repaints the line that paintEvent() draws; no destination removes it.
void LayerOutline::showDropLine(const std::optional<Coordinator::Destination>& destination)
{
    std::optional<QLine> line;
    if (destination) {
        const QRect target = visualRect(m_coordinator->indexOf(destination->target));
        int y = target.top();
        if (destination->after) {
            // After the target's rows, those shown under it included.
            const Item* last = destination->target;
            // Follows the last child down through expanded rows. For an open group the line so
            // appears under its last visible descendant and not between the group and its first
            // child.
            while (!last->children.empty() && isExpanded(m_coordinator->indexOf(last)))
                last = last->children.back();
            y = visualRect(m_coordinator->indexOf(last)).bottom() + 1;
        }
        line = QLine(target.left(), y, viewport()->width(), y);
    }
    if (line == m_dropLine)
        return;
    m_dropLine = line;
    viewport()->update();
}

void LayerOutline::dragEnterEvent(QDragEnterEvent* event)
{
    QTreeView::dragEnterEvent(event);
    // Overrides the answer of the base class: a drag from another widget or without this format is
    // ignored even if Qt would take it.
    if (event->source() == this && event->mimeData()->hasFormat(Coordinator::dragType())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LayerOutline::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeView::dragMoveEvent(event); // scrolls near the edges
    const std::optional<Coordinator::Destination> destination =
        dropTarget(event->position().toPoint(), event->source());
    showDropLine(destination);
    if (destination) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LayerOutline::dragLeaveEvent(QDragLeaveEvent* event)
{
    showDropLine(std::nullopt);
    QTreeView::dragLeaveEvent(event);
}

void LayerOutline::dropEvent(QDropEvent* event)
{
    // The base class is not called, since it would try to insert the mime data through the item
    // model. The order changes in the editor model, and the rows follow with the next update.
    if (dropAt(event->position().toPoint(), event->source())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    // These two steps are the base class's usual clean-up and must be done here; without them the
    // view would go on scrolling or believe it is still dragging.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
}

void LayerOutline::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the line lies on top of them.
    QTreeView::paintEvent(event);
    if (!m_dropLine)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(*m_dropLine);
}

// Builds the menu for one row and brings the model's selection in line first, because the model's
// actions work on the selection and not on the row. An invalid index gives an empty menu.
std::unique_ptr<QMenu> LayerOutline::contextMenu(const QModelIndex& index)
{
    auto menu = std::make_unique<QMenu>(this);
    EditorModel* model = editorModel();
    const Item* row = index.isValid() ? Coordinator::item(index) : nullptr;
    if (!model || !row)
        return menu;
    // A click on an ordinary row leaves operand editing, just as selecting that row would.
    if (!row->isOperand() && model->editingOperand()) {
        model->cancelInteraction();
        model->setEditingOperand(std::nullopt);
    }
    // A right click outside the selection selects the row's layers first.
    if (const IdSet members = LayerOutline::members(*row); !model->selectionIDs().contains(members))
        model->select(members);
    // Decided once, when the menu is built; the entries added through add() are enabled or
    // disabled together.
    const bool writable = !model->readOnly();
    const QPointer<LayerOutline> self(this);
    const auto add = [&](const QString& title, std::function<void(LayerOutline&, EditorModel&)> run) {
        QAction* action = menu->addAction(title);
        action->setEnabled(writable);
        // Acts on the model shown when it runs; nothing once the outline is gone.
        connect(action, &QAction::triggered, action, [self, run = std::move(run)] {
            if (self && self->editorModel())
                run(*self, *self->editorModel());
        });
    };
    // The actions hold the id and not the row: a rebuild while the menu is open may free the Item,
    // and a lookup by id then gives null, which beginRename() ignores.
    const QString id = row->tree.id;
    if (row->tree.layer) {
        add(QStringLiteral("Rename"),
            [id](LayerOutline& outline, EditorModel&) { outline.beginRename(outline.coordinator().item(id)); });
        menu->addSeparator();
    }
    // For an operand renaming is all there is; the entries below concern whole layers.
    if (row->isOperand())
        return menu;
    for (const ContextAction& entry : model->contextActions())
        add(entry.title, [action = entry.id](LayerOutline&, EditorModel& m) { m.contextAction(action); });
    // A group without a layer has no node in the document to read a role from, so the menu ends
    // here.
    if (!row->tree.layer) {
        add(QStringLiteral("Ungroup"), [](LayerOutline&, EditorModel& m) { m.ungroupSelection(); });
        return menu;
    }
    // The document's node as it is now: a component's keys show in no row.
    const QJsonObject values = model->document().value(id).toObject();
    const QString role = text(values, QLatin1StringView("componentRole"));
    // A main component, an instance and an ordinary layer get different entries. A layer with a
    // componentOwner gets none of them, so no component can be made from a part of another.
    if (role == u"main") {
        add(QStringLiteral("Insert instance"), [id](LayerOutline&, EditorModel& m) { m.insertComponent(id); });
    } else if (role == u"instance") {
        add(QStringLiteral("Go to main component"), [](LayerOutline&, EditorModel& m) { m.goToMainComponent(); });
        add(QStringLiteral("Reset overrides"), [](LayerOutline&, EditorModel& m) {
            // Asked when the action runs, so a selection without an instance makes the entry do
            // nothing.
            if (const std::optional<QString> instance = m.selectedInstance())
                m.componentAction(QStringLiteral("reset"), QJsonObject{{QStringLiteral("id"), *instance}},
                                  QStringLiteral("Reset component overrides"));
        });
        add(QStringLiteral("Detach instance"), [](LayerOutline&, EditorModel& m) { m.detachComponent(); });
    } else if (text(values, QLatin1StringView("componentOwner")).isEmpty()) {
        add(QStringLiteral("Create component"), [](LayerOutline&, EditorModel& m) { m.makeComponent(); });
    }
    return menu;
}

void LayerOutline::refreshHover()
{
    // A rebuild may have moved another row under a pointer that stands still.
    QPersistentModelIndex now;
    // With the outline hidden or the pointer outside the viewport, the index stays invalid and the
    // old hover is cleared.
    if (isVisible()) {
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        if (viewport()->rect().contains(point))
            now = indexAt(point);
    }
    if (now == m_hovered)
        return;
    const QPersistentModelIndex before = std::exchange(m_hovered, now);
    viewport()->update(visualRect(before));
    viewport()->update(visualRect(now));
}

} // namespace brevant
