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

// The construction grouping of the outline: plain rows, and the operand rows of each
// constructed shape whose sources match its operands, front-most operand first.
struct ConstructionRows {
    QList<LayerItem> plain;
    QHash<QString, QList<LayerItem>> operands;

    explicit ConstructionRows(const QList<LayerItem>& layers)
    {
        QHash<QString, QList<LayerItem>> byOwner;
        for (const LayerItem& item : layers) {
            const QString owner = text(item.values, kOwner);
            if (owner.isEmpty())
                plain.append(item);
            else
                byOwner[owner].append(item);
        }
        for (const LayerItem& root : std::as_const(plain)) {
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
            QHash<QString, const LayerItem*> byID; // the first operand row of each id
            for (const LayerItem& item : *group)
                if (!byID.contains(item.id))
                    byID.insert(item.id, &item);
            QSet<QString> groupIDs;
            for (auto it = byID.cbegin(); it != byID.cend(); ++it)
                groupIDs.insert(it.key());
            if (!strings || QSet<QString>(sources.begin(), sources.end()) != groupIDs)
                continue;
            QList<LayerItem> rows;
            QSet<QString> taken;
            for (auto it = sources.crbegin(); it != sources.crend(); ++it)
                if (!taken.contains(*it)) {
                    taken.insert(*it);
                    rows.append(*byID.value(*it));
                }
            operands.insert(root.id, rows);
        }
    }
};

// Builds the tree with an explicit stack, so that the depth of nested frames costs no
// call stack, and reads each row a bounded number of times: the rows under each parent
// are listed once, each frame's contents are expanded at most once (also when ids
// repeat), and the frames on the path from the page are skipped where they would
// appear inside themselves.
class TreeBuilder {
public:
    explicit TreeBuilder(const QList<LayerItem>& layers) : m_rows(layers)
    {
        const QList<LayerItem>& plain = m_rows.plain;
        for (const LayerItem& item : plain)
            if (flag(item.values, QLatin1StringView("isFrame")))
                m_frames.insert(item.id);
        for (qsizetype i = 0; i < plain.size(); ++i) {
            const QString frame = text(plain[i].values, kParentFrame);
            m_under[m_frames.contains(frame) ? frame : QString()].push_back(i);
        }
    }

    QList<LayerTreeItem> roots()
    {
        std::vector<Level> stack;
        stack.push_back(level(-1, QString()));
        for (;;) {
            Level& top = stack.back();
            if (top.entry == top.entries.size()) {
                if (stack.size() == 1)
                    return std::move(top.rows);
                LayerTreeItem row = layerRow(m_rows.plain[top.row], std::move(top.rows));
                m_path.remove(m_rows.plain[top.row].id);
                stack.pop_back();
                deliver(stack.back(), std::move(row));
                continue;
            }
            const qsizetype r = top.order[size_t(top.entries[top.entry].first + top.member)];
            const LayerItem& item = m_rows.plain[r];
            const auto operands = m_rows.operands.constFind(item.id);
            if (operands != m_rows.operands.constEnd()) {
                QList<LayerTreeItem> children;
                for (const LayerItem& operand : *operands)
                    children.append(layerRow(operand, {}));
                deliver(top, layerRow(item, std::move(children)));
            } else if (flag(item.values, QLatin1StringView("isFrame")) && !m_expanded.contains(item.id)) {
                m_expanded.insert(item.id);
                m_path.insert(item.id);
                stack.push_back(level(r, item.id)); // `top` is not used past this point
            } else {
                deliver(top, layerRow(item, {}));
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
            if (m_path.contains(m_rows.plain[i].id))
                continue;
            candidates.push_back(i);
            const QString group = text(m_rows.plain[i].values, kGroupID);
            if (!group.isEmpty())
                byGroup[group].push_back(i);
        }
        for (const qsizetype i : candidates) {
            const QString group = text(m_rows.plain[i].values, kGroupID);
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
        const LayerItem& top = m_rows.plain[l.order[size_t(entry.first)]];
        l.rows.append(LayerTreeItem{QStringLiteral("group:") + entry.group,
                                    text(top.values, QLatin1StringView("groupName"), QStringLiteral("Group")),
                                    std::nullopt, std::exchange(l.members, {})});
        l.member = 0;
        ++l.entry;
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
