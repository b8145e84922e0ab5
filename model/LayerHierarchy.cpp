#include "model/LayerHierarchy.h"
#include "core/NodeKeys.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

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
            QSet<QString> groupIDs;
            for (const LayerItem& item : *group)
                groupIDs.insert(item.id);
            if (!strings || QSet<QString>(sources.begin(), sources.end()) != groupIDs)
                continue;
            QList<LayerItem> rows;
            for (auto it = sources.crbegin(); it != sources.crend(); ++it)
                for (const LayerItem& item : *group)
                    if (item.id == *it
                        && std::none_of(rows.begin(), rows.end(), [&](const LayerItem& r) { return r.id == item.id; }))
                        rows.append(item);
            operands.insert(root.id, rows);
        }
    }
};

class TreeBuilder {
public:
    explicit TreeBuilder(const QList<LayerItem>& layers) : m_rows(layers)
    {
        for (const LayerItem& item : std::as_const(m_rows.plain))
            if (flag(item.values, QLatin1StringView("isFrame")))
                m_frames.insert(item.id);
    }

    QList<LayerTreeItem> siblings(const QString& parent, const QSet<QString>& seen) const
    {
        QList<LayerItem> candidates;
        for (const LayerItem& item : m_rows.plain)
            if (effectiveParent(item) == parent && !seen.contains(item.id))
                candidates.append(item);
        QList<LayerTreeItem> result;
        QSet<QString> emitted;
        for (const LayerItem& candidate : std::as_const(candidates)) {
            const QString group = text(candidate.values, kGroupID);
            if (group.isEmpty()) {
                result.append(node(candidate, seen));
                continue;
            }
            if (emitted.contains(group))
                continue;
            emitted.insert(group);
            QList<LayerTreeItem> members;
            for (const LayerItem& member : std::as_const(candidates))
                if (text(member.values, kGroupID) == group)
                    members.append(node(member, seen));
            result.append(LayerTreeItem{QStringLiteral("group:") + group,
                                        text(candidate.values, QLatin1StringView("groupName"), QStringLiteral("Group")),
                                        std::nullopt, members});
        }
        return result;
    }

private:
    QString effectiveParent(const LayerItem& item) const
    {
        const QString frame = text(item.values, kParentFrame);
        return m_frames.contains(frame) ? frame : QString();
    }

    LayerTreeItem node(const LayerItem& item, const QSet<QString>& seen) const
    {
        QList<LayerTreeItem> children;
        const auto operands = m_rows.operands.constFind(item.id);
        if (operands != m_rows.operands.constEnd()) {
            for (const LayerItem& operand : *operands)
                children.append(LayerTreeItem{
                    operand.id, text(operand.values, QLatin1StringView("name"), QStringLiteral("Untitled")), operand,
                    std::nullopt});
        } else if (flag(item.values, QLatin1StringView("isFrame"))) {
            QSet<QString> inside = seen;
            inside.insert(item.id);
            children = siblings(item.id, inside);
        }
        LayerTreeItem row{item.id, text(item.values, QLatin1StringView("name"), QStringLiteral("Untitled")), item,
                          std::nullopt};
        if (!children.isEmpty())
            row.children = std::move(children);
        return row;
    }

    ConstructionRows m_rows;
    QSet<QString> m_frames;
};

} // namespace

bool LayerTreeItem::isOperand() const { return layer && !text(layer->values, kOwner).isEmpty(); }

QList<LayerTreeItem> LayerTreeItem::roots(const QList<LayerItem>& layers)
{
    return TreeBuilder(layers).siblings(QString(), {});
}

} // namespace brevant
