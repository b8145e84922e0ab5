/*
 * Finds what differs between two tables of nodes keyed by id, and turns the differing ids into the
 * pages they belong to. apply compares the new table with the one kept from the call before, then
 * replaces it. The page functions keep no state and need both tables, so a caller has to copy
 * document before apply if it is to serve as the earlier one.
 */
#include "canvas/WorkspaceProjection.h"

namespace brevant {

QSet<QString> WorkspaceProjection::apply(const QJsonObject& next)
{
    QSet<QString> changed;
    // erase already returns the entry after the removed one, so advancing again would skip an
    // entry.
    for (auto it = document.begin(); it != document.end();) {
        if (!next.contains(it.key())) {
            changed.insert(it.key());
            it = document.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = next.constBegin(); it != next.constEnd(); ++it) {
        const auto held = document.constFind(it.key());
        if (held != document.constEnd() && held.value() == it.value())
            continue;
        changed.insert(it.key());
    }
    // Equal to the new table afterwards; sharing it is cheaper than patching entries.
    document = next;
    return changed;
}

QSet<QString> WorkspaceProjection::pages(const QSet<QString>& changed, const QJsonObject& before,
                                         const QJsonObject& after)
{
    QSet<QString> result;
    const auto contribute = [&](const QString& id, const QJsonObject& table) {
        const auto found = table.constFind(id);
        if (found == table.constEnd())
            return;
        const QJsonObject node = found.value().toObject();
        if (node.value(QLatin1StringView("kind")) == QLatin1StringView("page"))
            result.insert(id);
        else
            result.insert(node.value(QLatin1StringView("page")).toString());
    };
    for (const QString& id : changed) {
        contribute(id, before);
        contribute(id, after);
    }
    return result;
}

std::optional<QSet<QString>> WorkspaceProjection::picturePages(const NodeChanges& changes, const QJsonObject& before,
                                                               const QJsonObject& after)
{
    // nullopt means that any page may be affected, an empty set that no page is.
    if (changes.everything)
        return std::nullopt;
    const auto linked = [](const QJsonObject& table, const QString& id) {
        const QJsonObject node = table.value(id).toObject();
        return !node.value(QLatin1StringView("textNext")).toString().isEmpty()
               || !node.value(QLatin1StringView("textFlowRoot")).toString().isEmpty();
    };
    // A frame just unlinked has its link only in before, a newly linked one only in after.
    for (const QString& id : changes.ids)
        if (linked(before, id) || linked(after, id))
            return std::nullopt;
    return pages(changes.ids, before, after);
}

} // namespace brevant
