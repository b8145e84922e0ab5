#include "model/LayerHierarchy.h"
#include "core/NodeKeys.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <utility>
#include <vector>

namespace brevant {

namespace {

using namespace NodeKeys;

const QLatin1StringView kOwner("constructionOwner");

// What the tree reads of a row, read once: the node's keys are looked up by name, which
// costs more than the rest of placing a row.
struct RowFacts {
    QString group;
    bool isFrame = false;
};

// The construction grouping of the outline: plain rows (by position in the layers), and
// the operand rows of each constructed shape whose sources match its operands,
// front-most operand first.
struct ConstructionRows {
    const QList<LayerItem>& layers;
    std::vector<qsizetype> plain;
    std::vector<RowFacts> facts; // of each plain row
    QHash<QString, std::vector<qsizetype>> operands;
    bool grouped = false; // some plain row is a frame or a group member

    explicit ConstructionRows(const QList<LayerItem>& all) : layers(all)
    {
        QHash<QString, std::vector<qsizetype>> byOwner;
        plain.reserve(size_t(layers.size()));
        for (qsizetype i = 0; i < layers.size(); ++i) {
            const QString owner = text(layers[i].values, kOwner);
            if (owner.isEmpty())
                plain.push_back(i);
            else
                byOwner[owner].push_back(i);
        }
        facts.reserve(plain.size());
        for (const qsizetype i : plain) {
            const QJsonObject& values = layers[i].values;
            RowFacts row{text(values, kGroupID), flag(values, QLatin1StringView("isFrame"))};
            grouped = grouped || row.isFrame || !row.group.isEmpty();
            facts.push_back(std::move(row));
        }
        if (byOwner.isEmpty())
            return;
        for (const qsizetype r : plain) {
            const LayerItem& root = layers[r];
            const auto group = byOwner.constFind(root.id);
            if (group == byOwner.constEnd() || group->size() < 2)
                continue;
            const QJsonDocument decoded =
                QJsonDocument::fromJson(text(root.values, QLatin1StringView("constructionSources")).toUtf8());
            if (!decoded.isArray())
                continue;
            QStringList sources;
            bool strings = true;
            for (const QJsonValue& value : decoded.array()) {
                strings = strings && value.isString();
                sources.append(value.toString());
            }
            QHash<QString, qsizetype> byID; // the first operand row of each id
            for (const qsizetype i : *group)
                if (!byID.contains(layers[i].id))
                    byID.insert(layers[i].id, i);
            QSet<QString> groupIDs;
            for (auto it = byID.cbegin(); it != byID.cend(); ++it)
                groupIDs.insert(it.key());
            if (!strings || QSet<QString>(sources.begin(), sources.end()) != groupIDs)
                continue;
            std::vector<qsizetype> rows;
            QSet<QString> taken;
            for (auto it = sources.crbegin(); it != sources.crend(); ++it)
                if (!taken.contains(*it)) {
                    taken.insert(*it);
                    rows.push_back(byID.value(*it));
                }
            operands.insert(root.id, rows);
        }
    }
};

// Builds the tree with an explicit stack, so that the depth of nested frames costs no
// call stack, and reads each row a bounded number of times: the rows under each parent
// are listed once, each frame's contents are expanded at most once (also when ids
// repeat), and the frames on the path from the page are skipped where they would
// appear inside themselves. Positions below are of the plain rows.
class TreeBuilder {
public:
    explicit TreeBuilder(const QList<LayerItem>& layers) : m_rows(layers)
    {
        if (!m_rows.grouped)
            return;
        for (size_t p = 0; p < m_rows.plain.size(); ++p)
            if (m_rows.facts[p].isFrame)
                m_frames.insert(item(qsizetype(p)).id);
        for (size_t p = 0; p < m_rows.plain.size(); ++p) {
            const QString frame = m_frames.isEmpty() ? QString() : text(item(qsizetype(p)).values, kParentFrame);
            m_under[m_frames.contains(frame) ? frame : QString()].push_back(qsizetype(p));
        }
    }

    QList<LayerTreeItem> roots()
    {
        // No frames and no groups: the plain rows in order, with their operands.
        if (!m_rows.grouped) {
            QList<LayerTreeItem> rows;
            rows.reserve(qsizetype(m_rows.plain.size()));
            for (size_t p = 0; p < m_rows.plain.size(); ++p)
                rows.append(rowWithOperands(item(qsizetype(p))));
            return rows;
        }
        std::vector<Level> stack;
        stack.push_back(level(-1, QString()));
        for (;;) {
            Level& top = stack.back();
            if (top.entry == top.entries.size()) {
                if (stack.size() == 1)
                    return std::move(top.rows);
                LayerTreeItem row = layerRow(item(top.row), std::move(top.rows));
                m_path.remove(item(top.row).id);
                stack.pop_back();
                deliver(stack.back(), std::move(row));
                continue;
            }
            const qsizetype r = top.order[size_t(top.entries[top.entry].first + top.member)];
            const LayerItem& row = item(r);
            if (m_rows.operands.contains(row.id)) {
                deliver(top, rowWithOperands(row));
            } else if (m_rows.facts[size_t(r)].isFrame && !m_expanded.contains(row.id)) {
                m_expanded.insert(row.id);
                m_path.insert(row.id);
                stack.push_back(level(r, row.id)); // `top` is not used past this point
            } else {
                deliver(top, layerRow(row, {}));
            }
        }
    }

private:
    // A run of the order: one row, or the members of one group.
    struct Entry {
        qsizetype first = 0;
        qsizetype count = 1;
        QString group; // empty for a single row
    };

    // The rows under one parent being built: `order` lists the candidates with each
    // group's members together at the place of the top-most one.
    struct Level {
        qsizetype row = -1; // the frame, -1 for the page
        std::vector<qsizetype> order;
        std::vector<Entry> entries;
        size_t entry = 0;
        qsizetype member = 0;
        QList<LayerTreeItem> rows;
        QList<LayerTreeItem> members; // of the group being built
    };

    const LayerItem& item(qsizetype plainRow) const { return m_rows.layers[m_rows.plain[size_t(plainRow)]]; }

    Level level(qsizetype row, const QString& parent) const
    {
        Level l;
        l.row = row;
        const auto under = m_under.constFind(parent);
        if (under == m_under.constEnd())
            return l;
        std::vector<qsizetype> candidates;
        QHash<QString, std::vector<qsizetype>> byGroup;
        for (const qsizetype i : *under) {
            if (m_path.contains(item(i).id))
                continue;
            candidates.push_back(i);
            const QString& group = m_rows.facts[size_t(i)].group;
            if (!group.isEmpty())
                byGroup[group].push_back(i);
        }
        for (const qsizetype i : candidates) {
            const QString& group = m_rows.facts[size_t(i)].group;
            if (group.isEmpty()) {
                l.entries.push_back(Entry{qsizetype(l.order.size()), 1, QString()});
                l.order.push_back(i);
                continue;
            }
            const auto members = byGroup.find(group);
            if (members->empty())
                continue; // emitted at its top-most member
            l.entries.push_back(Entry{qsizetype(l.order.size()), qsizetype(members->size()), group});
            l.order.insert(l.order.end(), members->begin(), members->end());
            members->clear();
        }
        return l;
    }

    // Puts a finished row in its place: the level's rows, or the group being built.
    void deliver(Level& l, LayerTreeItem row) const
    {
        const Entry& entry = l.entries[l.entry];
        if (entry.group.isEmpty()) {
            l.rows.append(std::move(row));
            ++l.entry;
            return;
        }
        l.members.append(std::move(row));
        if (++l.member < entry.count)
            return;
        const LayerItem& top = item(l.order[size_t(entry.first)]);
        l.rows.append(LayerTreeItem{QStringLiteral("group:") + entry.group,
                                    text(top.values, QLatin1StringView("groupName"), QStringLiteral("Group")),
                                    std::nullopt, std::exchange(l.members, {})});
        l.member = 0;
        ++l.entry;
    }

    // The row of a plain layer, with the operand rows of its construction under it.
    LayerTreeItem rowWithOperands(const LayerItem& row) const
    {
        const auto operands = m_rows.operands.constFind(row.id);
        if (operands == m_rows.operands.constEnd())
            return layerRow(row, {});
        QList<LayerTreeItem> children;
        children.reserve(qsizetype(operands->size()));
        for (const qsizetype i : *operands)
            children.append(layerRow(m_rows.layers[i], {}));
        return layerRow(row, std::move(children));
    }

    static LayerTreeItem layerRow(const LayerItem& item, QList<LayerTreeItem> children)
    {
        LayerTreeItem row{item.id, text(item.values, QLatin1StringView("name"), QStringLiteral("Untitled")), item,
                          std::nullopt};
        if (!children.isEmpty())
            row.children = std::move(children);
        return row;
    }

    ConstructionRows m_rows;
    QSet<QString> m_frames;
    QHash<QString, std::vector<qsizetype>> m_under; // plain rows by effective parent, in order
    QSet<QString> m_expanded;
    QSet<QString> m_path;
};

} // namespace

LayerTreeItem::LayerTreeItem(QString id, QString name, std::optional<LayerItem> layer,
                             std::optional<QList<LayerTreeItem>> children)
    : id(std::move(id)), name(std::move(name)), layer(std::move(layer)), children(std::move(children))
{
}

LayerTreeItem::~LayerTreeItem()
{
    if (!children)
        return;
    std::vector<QList<LayerTreeItem>> lists;
    lists.push_back(std::move(*children));
    while (!lists.empty()) {
        QList<LayerTreeItem> list = std::move(lists.back());
        lists.pop_back();
        if (!list.isDetached())
            continue; // another copy still holds these rows
        for (LayerTreeItem& row : list)
            if (row.children) {
                lists.push_back(std::move(*row.children));
                row.children.reset();
            }
    }
}

bool LayerTreeItem::isOperand() const { return layer && !text(layer->values, kOwner).isEmpty(); }

QList<LayerTreeItem> LayerTreeItem::roots(const QList<LayerItem>& layers) { return TreeBuilder(layers).roots(); }

} // namespace brevant
