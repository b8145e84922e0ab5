// Layer effect edits: each reads the document and the selection once, works out the
// layer keys with the effect catalogue and submits one labelled transaction.
#include "core/ChangeList.h"
#include "core/NodeAccess.h"
#include "layers/EffectClipboard.h"
#include "layers/LayerEffects.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace brevant {

namespace {

// Copies each pair of `keys` into `into`. A key held by both takes the value from `keys`, so where
// several objects are laid over one another the last call wins; the callers below rely on that
// order.
void overwrite(QJsonObject& into, const QJsonObject& keys)
{
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        into.insert(it.key(), *it);
}

// Makes one change per key for the layer `id`. An empty object appends nothing, which is how a
// layer that takes no change drops out of the transaction.
void appendChanges(QJsonArray& changes, const QString& id, const QJsonObject& keys)
{
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        changes.append(ChangeList::change(id, it.key(), *it));
}

// Off only when "fillEnabled" reads as the boolean false (false or 0).
bool fillOn(const QJsonObject& node)
{
    return effectBoolean(node.value(QLatin1StringView("fillEnabled"))).value_or(true);
}

QStringList orderedIDs(const QJsonObject& node)
{
    QStringList ids;
    for (const LayerEffect* e : LayerEffect::ordered(node))
        ids.append(e->id);
    return ids;
}

QString capitalised(const QString& word) { return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1); }

// The keys one action writes on one layer; empty when the layer takes no change.
QJsonObject effectChange(const LayerEffect& effect, const QString& action, const QJsonObject& node)
{
    // Presence, settings and order are read below from the node with its normalized legacy keys
    // laid over it, not from the stored node. The same legacy keys go out with the result, so what
    // was read and what is written agree.
    const QJsonObject legacy = LayerEffect::normalizedLegacy(node);
    QJsonObject layer = node;
    overwrite(layer, legacy);
    const bool extrusion = &effect == &LayerEffect::extrusion();

    QJsonObject next;
    if (action == QLatin1StringView("add")) {
        // Adding an effect the layer already has writes nothing at all, not even the legacy keys.
        if (effect.present(layer))
            return {};
        // An added extrusion starts from the settings read from the layer; the other effects start
        // from their initial values.
        next = effect.applying(extrusion ? effect.settings(layer) : effect.initial, true);
    } else if (action == QLatin1StringView("remove")) {
        next = effect.removal();
    } else if (action == QLatin1StringView("disable")) {
        next = effect.applying(effect.settings(layer), false);
    } else if (action == QLatin1StringView("enable")) {
        QJsonObject values = effect.settings(layer);
        // The mask carries a switch of its own among its settings. It is forced on here, since
        // settings read from the layer could otherwise write it back as off.
        if (effect.id == QLatin1StringView("mask"))
            values.insert(QStringLiteral("maskEnabled"), true);
        next = effect.applying(values, true);
    } else if (action == QLatin1StringView("reset")) {
        // Reset restores the initial values but keeps the effect on or off as it was.
        next = effect.applying(effect.initial, effect.enabled(layer));
    } else {
        return {};
    }

    // The extrusion is left out of the order list, so it takes no `effectOrder` key. Every action
    // on it except "add" needs it to be present already.
    if (extrusion) {
        if (action != QLatin1StringView("add") && !effect.present(layer))
            return {};
        // Switching the extrusion on also switches the fill on, but only where the fill reads as
        // off; a layer without the key counts as filled and gets no extra change.
        if (next.value(QLatin1StringView("extrudeEnabled")).toBool() && !fillOn(layer))
            next.insert(QStringLiteral("fillEnabled"), true);
    } else if (action == QLatin1StringView("add") || action == QLatin1StringView("remove")) {
        QStringList ids = orderedIDs(layer);
        // Taking the id out before appending keeps it from appearing twice. With the order a, b,
        // adding c gives a, b, c, and removing a gives b.
        ids.removeAll(effect.id);
        if (action == QLatin1StringView("add"))
            ids.append(effect.id);
        next.insert(QStringLiteral("effectOrder"), LayerEffect::encodedOrder(ids));
    }
    // The action's keys go over the legacy ones, so the action wins where both write the same key.
    QJsonObject out = legacy;
    overwrite(out, next);
    return out;
}

// The keys a decoded clipboard writes on one layer; empty when none of its entries fits.
QJsonObject pastedChange(const QList<EffectClipboardEntry>& entries, const QJsonObject& node, bool replace)
{
    QList<EffectClipboardEntry> accepted;
    for (const EffectClipboardEntry& entry : entries)
        if (entry.effect->accepts(node))
            accepted.append(entry);
    // A layer that accepts none of the entries is left alone even when replacing, so its own
    // effects are not stripped for nothing.
    if (accepted.isEmpty())
        return {};

    QJsonObject result = LayerEffect::normalizedLegacy(node);
    // The removal keys must go in before the pasted values: an effect that is both removed and
    // pasted ends with the pasted ones.
    if (replace) {
        for (const LayerEffect& effect : LayerEffect::all())
            if (effect.present(node))
                overwrite(result, effect.removal());
    }
    QStringList pasted;
    for (const EffectClipboardEntry& entry : accepted)
        if (entry.effect != &LayerEffect::extrusion())
            pasted.append(entry.effect->id);
    QStringList kept;
    // When merging, effects already on the layer keep their order and the pasted ones follow.
    // Pasting b, d onto a, b, c gives a, c, b, d; with `replace` it gives b, d.
    if (!replace) {
        for (const QString& id : orderedIDs(node))
            if (!pasted.contains(id))
                kept.append(id);
    }
    for (const EffectClipboardEntry& entry : accepted)
        overwrite(result, entry.effect->applying(entry.values, entry.enabled));
    if (result.value(QLatin1StringView("extrudeEnabled")).toBool() && !fillOn(node))
        result.insert(QStringLiteral("fillEnabled"), true);
    // Merging an extrusion alone leaves the order as it is, because there is no id to place.
    if (replace || !pasted.isEmpty())
        result.insert(QStringLiteral("effectOrder"), LayerEffect::encodedOrder(kept + pasted));
    return result;
}

} // namespace

// The layers an edit may write, keyed by id. The selection is sorted first because a set has no
// dependable order, so the same selection asks the session in the same way each time.
NodeTable EditorModel::effectTargets()
{
    QStringList ids(m_selectionIDs.cbegin(), m_selectionIDs.cend());
    std::sort(ids.begin(), ids.end());
    NodeTable out;
    for (const QString& id : m_session->multiTargets(m_document, ids, QStringLiteral("leaf"))) {
        const auto it = m_document.constFind(id);
        // The engine leaves locked layers out; a layer that is locked itself never passes,
        // whatever the engine answered, since these edits do not go through patch().
        if (it == m_document.constEnd() || flag(it->toObject(), QLatin1StringView("locked")))
            continue;
        out.insert(id, *it);
    }
    return out;
}

void EditorModel::changeEffect(const LayerEffect& effect, const QString& action)
{
    if (readOnly())
        return;
    QJsonArray changes;
    const NodeTable targets = effectTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (effect.accepts(node))
            appendChanges(changes, it.key(), effectChange(effect, action, node));
    }
    // The label joins action and title, so "add" yields "Add" followed by the effect's title. When
    // no layer takes a change, no transaction is submitted.
    if (!changes.isEmpty())
        submitChanges(capitalised(action) + u' ' + effect.title, changes);
}

// Places the effect directly in front of `before`, or last when `before` is empty. It needs
// exactly one selected layer, and that layer must also be among the effect targets, which turns
// away a locked one.
void EditorModel::moveEffect(const QString& id, const std::optional<QString>& before)
{
    if (readOnly())
        return;
    const IdSet& selected = designSelectionIDs();
    if (selected.size() != 1)
        return;
    const QString layerID = *selected.cbegin();
    const NodeTable targets = effectTargets();
    const auto target = targets.constFind(layerID);
    if (target == targets.constEnd())
        return;
    const QJsonObject layer = target->toObject();
    const QStringList ids = orderedIDs(layer);
    if (text(layer, QLatin1StringView("kind")) == QLatin1StringView("adjustment") && id == QLatin1StringView("mask"))
        return;
    // `before` must be another effect in the list: the moved id is taken out first, so looking up
    // the same id or an unknown one would find no position.
    if (!ids.contains(id) || (before && (*before == id || !ids.contains(*before))))
        return;
    QStringList moved = ids;
    moved.removeAll(id);
    if (before)
        moved.insert(moved.indexOf(*before), id);
    else
        moved.append(id);
    // A move that ends where it began writes nothing.
    if (moved == ids)
        return;
    patch(QJsonObject{{QStringLiteral("effectOrder"), LayerEffect::encodedOrder(moved)}}, layerID,
          QStringLiteral("Reorder effects"));
}

// Translates a step into the `before` that moveEffect expects, and leaves the read-only, lock and
// one-layer checks to it.
void EditorModel::stepEffect(const QString& id, int delta)
{
    const IdSet& selected = designSelectionIDs();
    if (selected.isEmpty())
        return;
    // The first id of a set has no order of its own; the one-layer rule of moveEffect
    // makes the choice moot.
    const auto node = m_document.constFind(*selected.cbegin());
    if (node == m_document.constEnd())
        return;
    const QStringList ids = orderedIDs(node->toObject());
    const qsizetype place = ids.indexOf(id);
    if (place < 0)
        return;
    const qsizetype to = place + delta;
    if (to < 0 || to >= ids.size())
        return;
    // Moving down must name the row after the destination, because the effect itself leaves a gap
    // above it. In a, b, c, d, moving b by 1 gives place 2 and `before` d, so a, c, b, d; moving c
    // by 1 leaves `before` empty and c goes last.
    std::optional<QString> before;
    if (delta < 0)
        before = ids[to];
    else if (to + 1 < ids.size())
        before = ids[to + 1];
    moveEffect(id, before);
}

// Reads the layer straight from the document, without the read-only or lock checks, since copying
// changes no layer.
void EditorModel::copyEffects(const std::optional<QString>& only)
{
    const IdSet& selected = designSelectionIDs();
    if (selected.size() != 1)
        return;
    const auto node = m_document.constFind(*selected.cbegin());
    if (node == m_document.constEnd())
        return;
    const QString text = EffectClipboard::encode(node->toObject(), only);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

void EditorModel::pasteEffects(const QString& text, bool replace)
{
    if (readOnly())
        return;
    const NodeTable targets = effectTargets();
    if (targets.isEmpty())
        return;
    // The text is decoded once and the entries are matched against each target separately, so one
    // paste can write different keys on different layers. No entries means no changes and no
    // transaction.
    const QList<EffectClipboardEntry> entries = EffectClipboard::decode(text);
    QJsonArray changes;
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it)
        appendChanges(changes, it.key(), pastedChange(entries, it->toObject(), replace));
    if (!changes.isEmpty())
        submitChanges(replace ? QStringLiteral("Replace effects") : QStringLiteral("Paste effects"), changes);
}

void EditorModel::removeAllEffects()
{
    if (readOnly())
        return;
    QJsonArray changes;
    const NodeTable targets = effectTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        // Each target gets at least the empty order, so a layer without effects still contributes
        // a change.
        QJsonObject keys{{QStringLiteral("effectOrder"), QStringLiteral("[]")}};
        const LayerEffect& extrusion = LayerEffect::extrusion();
        if (extrusion.present(node))
            overwrite(keys, extrusion.removal());
        for (const LayerEffect* effect : LayerEffect::ordered(node))
            overwrite(keys, effect->removal());
        appendChanges(changes, it.key(), keys);
    }
    if (!changes.isEmpty())
        submitChanges(QStringLiteral("Remove all effects"), changes);
}

} // namespace brevant
