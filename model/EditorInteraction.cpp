// Canvas interactions: a drag or a slider previews in the overlay and ends in one labelled
// commit, a drop through the pasteboard, or a cancel; the shown document, the local
// presence record, nudges and the canvas page layout.
#include "model/EditorModel.h"
#include "core/ChangeList.h"

#include "model/MultiSelectionTransform.h"
#include "model/FrameTurn.h"
#include "core/BrevantError.h"
#include "core/NodeKeys.h"

#include <QUuid>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant {

namespace {

using namespace NodeKeys;

bool finite(double value) { return std::isfinite(value); }

// The values without non-finite numbers: an overflowing or divided-by-zero step never
// reaches the overlay, presence or a command.
QJsonObject finiteValues(const QJsonObject& values)
{
    // Removal works on a copy, so the loop's iterator over `values` stays valid. Just the entry's
    // own numbers are tested, not those inside nested arrays or objects.
    QJsonObject out = values;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (it->isDouble() && !finite(it->toDouble()))
            out.remove(it.key());
    return out;
}

// An entry that loses all its values stays in the overlay as an empty object.
NodeValues finiteOverlay(NodeValues overlay)
{
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        *it = finiteValues(*it);
    return overlay;
}

// Writes the top left corner as x and y, the form `rectangles` reads back; the presence viewport
// uses the centre instead.
QJsonObject rectObject(const QRectF& rect)
{
    return QJsonObject{{QStringLiteral("x"), rect.x()},
                       {QStringLiteral("y"), rect.y()},
                       {QStringLiteral("width"), rect.width()},
                       {QStringLiteral("height"), rect.height()}};
}

// Reads a layout reply leniently: a layout that isn't an object gives no pages, and a missing or
// non-finite field counts as 0, so a page with a broken entry still has a rectangle.
QHash<QString, QRectF> rectangles(const QJsonValue& layout)
{
    QHash<QString, QRectF> result;
    const QJsonObject table = layout.toObject();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QJsonObject entry = it->toObject();
        const auto read = [&](QLatin1StringView key) {
            const QJsonValue value = entry.value(key);
            return value.isDouble() && finite(value.toDouble()) ? value.toDouble() : 0.0;
        };
        result.insert(it.key(), QRectF(read(kX), read(kY), read(kWidth), read(kHeight)));
    }
    return result;
}

// The baseline nodes inside frame `frameID`: layers of `page` whose chain of enclosing
// frames, through live layers of that page, reaches it. A drag step walks the chains of
// the baseline instead of searching the whole page for descendants.
QStringList baselineDescendants(const NodeTable& document, const NodeTable& baseline, const QString& page,
                                const QString& frameID)
{
    // Applied to the layer and to each enclosing frame passed on the way up, but not to `frameID`
    // itself, which is matched by id first.
    const auto liveLayer = [&](const QJsonObject& node) {
        return node.value(QLatin1StringView("page")) == QJsonValue(page) && !flag(node, QLatin1StringView("deleted"));
    };
    QStringList result;
    for (auto it = baseline.constBegin(); it != baseline.constEnd(); ++it) {
        if (it.key() == frameID)
            continue;
        const auto current = document.constFind(it.key());
        if (current == document.constEnd() || !liveLayer(current->toObject()))
            continue;
        // Guards against frames that enclose each other: with a in b and b in a, the walk stops
        // when it meets a again instead of looping.
        QSet<QString> visited{it.key()};
        QString parent = text(current->toObject(), QLatin1StringView("parentFrame"));
        while (!parent.isEmpty() && !visited.contains(parent)) {
            // For a layer in group g in the frame, the first parent is g and the second is the
            // frame, so the layer counts. Group g need not be in the baseline, but if it is
            // deleted or on another page the walk ends and the layer is left out.
            if (parent == frameID) {
                result.append(it.key());
                break;
            }
            visited.insert(parent);
            const auto up = document.constFind(parent);
            if (up == document.constEnd() || !liveLayer(up->toObject()))
                break;
            parent = text(up->toObject(), QLatin1StringView("parentFrame"));
        }
    }
    return result;
}

} // namespace

// Drops the local state of a drag without telling peers; cancelInteraction adds the presence. The
// baseline and the duplicate ids go together, since the ids are keyed by baseline nodes.
void EditorModel::clearInteractionState()
{
    m_transactionBefore.reset();
    m_transactionID.reset();
    m_transactionNodes = {};
    m_duplicateIDs.clear();
    // visibleDocument inserts copies depending on this flag, so its cached table is dropped here
    // too: with an empty overlay setPreviewValues isn't reached below.
    if (m_duplicating) {
        m_duplicating = false;
        m_preparedPreview.reset();
    }
    if (!m_previewValues.isEmpty())
        setPreviewValues({});
}

// Ends a drag with nothing committed. Presence goes out last, when the overlay and the page drag
// are already gone, so peers receive a record with a null preview.
void EditorModel::cancelInteraction()
{
    m_pageDragPresence.reset();
    m_snapRevision = -1;
    clearInteractionState();
    sendPresence(std::nullopt);
}

// Replaces the whole overlay rather than merging; a caller that wants to keep earlier values must
// pass them in again. Going from empty to empty emits nothing.
void EditorModel::setPreviewValues(const NodeValues& values)
{
    const bool wasEmpty = m_previewValues.isEmpty();
    m_previewValues = values;
    if (wasEmpty && m_previewValues.isEmpty())
        return;
    // The cache must go before the signals: a slot that calls visibleDocument would otherwise get
    // the table with the previous overlay.
    m_preparedPreview.reset();
    Q_EMIT artworkPreviewChanged();
    Q_EMIT previewChanged();
    Q_EMIT localPreviewChanged();
}

// The document as the canvas shows it, built on first use and kept until m_preparedPreview is
// reset. The returned reference points into that cache, so it must not be held across a change of
// the overlay.
const NodeTable& EditorModel::visibleDocument()
{
    if (m_preparedPreview)
        return *m_preparedPreview;
    NodeTable table = m_renderDocument;
    const auto overlay = [&](const NodeValues& values, bool addCopies) {
        for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
            const auto it = table.find(entry.key());
            if (it == table.end()) {
                // A duplicate's preview has an id the document lacks and is inserted whole.
                // Requiring `kind` tells a full node from a few changed values, which could not
                // stand as a layer.
                if (addCopies && entry->contains(QLatin1StringView("kind")))
                    table.insert(entry.key(), *entry);
                continue;
            }
            QJsonObject node = it->toObject();
            for (auto value = entry->constBegin(); value != entry->constEnd(); ++value)
                node.insert(value.key(), *value);
            *it = node;
        }
    };
    // Remote values go in first so that the local drag wins: with x 10 from a peer and x 12 here,
    // 12 is shown. Remote entries for unknown layers are skipped.
    overlay(m_remotePreviews, false);
    overlay(m_previewValues, m_duplicating);
    // Stories are prepared last, from the table that already holds both overlays, so a previewed
    // text box takes part.
    if (const TextStories* stories = EditorServices::textStories())
        table = stories->prepared(table);
    m_preparedPreview = std::move(table);
    return *m_preparedPreview;
}

// Builds the full record for each send, not a difference. Selection, preview, viewport and
// following are written as null when there is nothing to tell, while the cursor is left out.
QJsonObject EditorModel::presenceSnapshot(std::optional<QPointF> cursor) const
{
    QJsonObject record;
    record.insert(QLatin1StringView("page"), m_pageID);
    if (m_selection)
        record.insert(QLatin1StringView("selection"), *m_selection);
    else if (m_selectedPageID)
        record.insert(QLatin1StringView("selection"), *m_selectedPageID);
    else
        record.insert(QLatin1StringView("selection"), QJsonValue::Null);
    record.insert(QLatin1StringView("preview"), QJsonValue::Null);
    // A viewport recorded for another page is not sent, since the record's page says where its
    // coordinates belong.
    if (m_aiViewport && m_aiViewport->page == m_pageID && finite(m_aiViewport->rect.x())
        && finite(m_aiViewport->rect.y()) && finite(m_aiViewport->rect.width())
        && finite(m_aiViewport->rect.height())) {
        const QRectF& rect = m_aiViewport->rect;
        // Here x and y are the centre: a rectangle at 100, 50 of size 400 by 200 is sent as x 300,
        // y 150 with the same size.
        record.insert(QLatin1StringView("viewport"), QJsonObject{{QStringLiteral("x"), rect.center().x()},
                                                                 {QStringLiteral("y"), rect.center().y()},
                                                                 {QStringLiteral("width"), rect.width()},
                                                                 {QStringLiteral("height"), rect.height()}});
    } else {
        record.insert(QLatin1StringView("viewport"), QJsonValue::Null);
    }
    record.insert(QLatin1StringView("following"),
                  m_followingID ? QJsonValue(*m_followingID) : QJsonValue(QJsonValue::Null));
    // The pointer is a point of the current page, where m_peers draw it.
    if (cursor && finite(cursor->x()) && finite(cursor->y()))
        record.insert(QLatin1StringView("cursor"),
                      QJsonObject{{QStringLiteral("x"), cursor->x()}, {QStringLiteral("y"), cursor->y()}});
    if (!m_previewValues.isEmpty()) {
        // The shown values: the overlay entry without the shape recipes, its path box
        // completed from the document.
        const auto shown = [&](const QString& id) {
            QJsonObject values = finiteValues(m_previewValues.value(id));
            values.remove(QLatin1StringView("shapeRecipe"));
            values.remove(QLatin1StringView("pointCorners"));
            if (values.contains(QLatin1StringView("path"))) {
                // A path is drawn relative to its box, so a previewed path without pathWidth or
                // pathHeight takes the document's values; those already in the overlay win.
                const QJsonObject node = m_document.value(id).toObject();
                for (QLatin1StringView key : {QLatin1StringView("pathWidth"), QLatin1StringView("pathHeight")})
                    if (!values.contains(key) && node.contains(key))
                        values.insert(key, node.value(key));
            }
            return values;
        };
        // The entry named as the main one is the active gradient's layer, else the selection, else
        // the first previewed layer. firstKey needs a non-empty map, which the enclosing condition
        // ensures.
        std::optional<QString> main;
        if (const ShapeEditing* shapes = EditorServices::shapeEditing())
            main = shapes->activeGradientID(*this);
        if (!main)
            main = m_selection;
        if (!main)
            main = m_previewValues.firstKey();
        QJsonArray items;
        // At most 256 layers travel in the items, taken in the map's order, which bounds the
        // record during a drag of a large selection. The main entry is written separately and so
        // is present even when it falls beyond that count.
        for (auto it = m_previewValues.constBegin(); it != m_previewValues.constEnd() && items.size() < 256; ++it)
            items.append(QJsonObject{{QStringLiteral("id"), it.key()}, {QStringLiteral("values"), shown(it.key())}});
        record.insert(QLatin1StringView("preview"), QJsonObject{{QStringLiteral("id"), *main},
                                                                {QStringLiteral("values"), shown(*main)},
                                                                {QStringLiteral("items"), items}});
    }
    // A page drag overrides what was written above. With an id, that page stands as both page and
    // selection; without one, both keys are removed. In either case its preview replaces the layer
    // preview.
    if (m_pageDragPresence) {
        const QJsonValue id = m_pageDragPresence->value(QLatin1StringView("id"));
        if (id.isUndefined()) {
            record.remove(QLatin1StringView("page"));
            record.remove(QLatin1StringView("selection"));
        } else {
            record.insert(QLatin1StringView("page"), id);
            record.insert(QLatin1StringView("selection"), id);
        }
        record.insert(QLatin1StringView("preview"), *m_pageDragPresence);
    }
    return record;
}

// Does nothing without a live connection, so the interaction methods call it unconditionally.
void EditorModel::sendPresence(std::optional<QPointF> cursor)
{
    if (m_live)
        m_live->presence(presenceSnapshot(cursor));
}

// Gives nothing both when no one is followed and when the followed peer is not in the list; in the
// second case m_followingID stays set.
std::optional<QJsonObject> EditorModel::followedPeer() const
{
    if (!m_followingID)
        return std::nullopt;
    for (const QJsonObject& peer : m_peers)
        if (peer.value(QLatin1StringView("id")) == QJsonValue(*m_followingID))
            return peer;
    return std::nullopt;
}

void EditorModel::stopFollowing()
{
    // Without someone to stop following, no presence is sent, so callers may call this freely.
    if (!m_followingID)
        return;
    setFollowingID(std::nullopt);
    sendPresence(std::nullopt);
}

// Interactions -------------------------------------------------------------------------

void EditorModel::beginInteraction(const std::optional<QString>& target)
{
    // A begin during a running interaction is ignored: the first baseline stays, and the whole
    // drag is measured from it.
    if (readOnly() || m_transactionBefore)
        return;
    const std::optional<QString> id = target ? target : m_selection;
    if (!id)
        return;
    const auto it = m_document.constFind(*id);
    if (it == m_document.constEnd())
        return;
    // The target and the snapshot are separate: a slider may name a node outside the editable
    // selection, which then has no entry in m_transactionNodes. The group, move and frame previews
    // compute from this snapshot, so repeated steps don't add up.
    m_transactionID = *id;
    m_transactionBefore = it->toObject();
    m_transactionNodes = editableSelection();
    prepareSnapping();
}

void EditorModel::prepareSnapping()
{
    // Snapping measures against the document as it was when the drag began. While the
    // engine holds this very document, only the drag's snapshots that differ from it
    // travel; a drag then starts without writing the whole table.
    try {
        if (!m_document.isEmpty() && m_documentIsEngines) {
            NodeTable overrides;
            // With five dragged layers of which one differs from the document, a single override
            // is sent.
            for (auto it = m_transactionNodes.constBegin(); it != m_transactionNodes.constEnd(); ++it)
                if (m_document.value(it.key()) != *it)
                    overrides.insert(it.key(), *it);
            m_session->beginSnappingOnEngineDocument(overrides, m_pageID, m_transactionNodes.keys());
        } else {
            // The engine holds another document here, so the whole table goes along, with the
            // drag's snapshots written over it.
            NodeTable table = m_document;
            for (auto it = m_transactionNodes.constBegin(); it != m_transactionNodes.constEnd(); ++it)
                if (table.value(it.key()) != *it)
                    table.insert(it.key(), *it);
            m_session->beginSnapping(table, m_pageID, m_transactionNodes.keys());
        }
    } catch (const BrevantError&) {
        // The drag goes on with whatever the snapping steps answer.
    }
    // Set even when the call failed. It records the revision the snapping belongs to; cancelling
    // or committing sets it back to -1.
    m_snapRevision = m_revision;
}

// Shows values for one layer, the interaction's target or else the selection, so it also works
// without a begin. Outside the linked text case they are merged into the overlay.
void EditorModel::preview(const QJsonObject& values)
{
    if (readOnly())
        return;
    const std::optional<QString> target = m_transactionID ? m_transactionID : m_selection;
    if (!target)
        return;
    const auto found = m_document.constFind(*target);
    const QJsonObject node = found == m_document.constEnd() ? QJsonObject() : found->toObject();
    if (flag(node, kLocked))
        return;
    const QJsonObject shown = finiteValues(values);

    // A frame of a linked story: its box is its own, the story's typography lives on the
    // story's first frame.
    const TextStories* stories = EditorServices::textStories();
    // These keys together on a text node mark a resize that also changes the text layout. This
    // branch replaces the whole overlay, since one step may have to cover two layers.
    if (values.contains(QLatin1StringView("textLayout")) && values.contains(kWidth) && values.contains(kHeight)
        && found != m_document.constEnd() && text(node, QLatin1StringView("kind")) == u"text") {
        // An empty root, or the target itself, means the box and the typography belong to the same
        // node. Without a story service the root is the target, so the branches below that split
        // the values run just when `stories` is set.
        const QString root = stories ? stories->root(m_document, *target) : *target;
        NodeValues overlay;
        if (root.isEmpty() || root == *target) {
            overlay.insert(*target, shown);
        } else if (flag(m_document.value(root).toObject(), kLocked)) {
            // The typography can't be written to a locked first frame, so the whole drag ends
            // instead of showing half of it.
            cancelInteraction();
            return;
        } else {
            QJsonObject own;
            QJsonObject story;
            // For a width and a font size, say, where the size is among typographyKeys, the width
            // goes to the dragged frame and the size to the root.
            for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
                (stories->typographyKeys().contains(it.key()) ? story : own).insert(it.key(), *it);
            overlay.insert(*target, own);
            overlay.insert(root, story);
        }
        setPreviewValues(overlay);
        sendPresence(std::nullopt);
        return;
    }

    // Starts from the current overlay, so a preview of x followed by one of width leaves both
    // showing. Indexing creates the entry on the first step.
    NodeValues overlay = m_previewValues;
    QJsonObject& entry = overlay[*target];
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        entry.insert(it.key(), *it);
    setPreviewValues(overlay);
    sendPresence(std::nullopt);
}

// `angle` is the absolute rotation, not a step. A frame with a snapshot turns its content along
// with it; other targets just get the new rotation through `preview`.
void EditorModel::previewRotation(double angle)
{
    if (!finite(angle))
        return;
    if (m_transactionID && m_transactionNodes.contains(*m_transactionID)) {
        const QJsonObject frame = m_transactionNodes.value(*m_transactionID).toObject();
        if (flag(frame, QLatin1StringView("isFrame"))) {
            const QPointF c(number(frame, kX, 0) + number(frame, kWidth, 0) / 2,
                            number(frame, kY, 0) + number(frame, kHeight, 0) / 2);
            // From a baseline of 30 degrees to an angle of 45 the content turns by 15, about the
            // centre of the frame's baseline box. Taking it from the baseline keeps many small
            // steps from accumulating error.
            const double turn = angle - number(frame, kRotation, 0);
            NodeValues overlay;
            overlay.insert(*m_transactionID, QJsonObject{{QStringLiteral("rotation"), angle}});
            for (const QString& id : baselineDescendants(m_document, m_transactionNodes, m_pageID, *m_transactionID)) {
                const auto base = m_transactionNodes.constFind(id);
                if (base == m_transactionNodes.constEnd())
                    continue;
                const TurnedBox turned = turnedWithFrame(base->toObject(), c, turn);
                overlay.insert(id, QJsonObject{{QStringLiteral("x"), turned.x},
                                               {QStringLiteral("y"), turned.y},
                                               {QStringLiteral("rotation"), turned.rotation}});
            }
            setPreviewValues(finiteOverlay(std::move(overlay)));
            sendPresence(std::nullopt);
            return;
        }
    }
    preview(QJsonObject{{QStringLiteral("rotation"), angle}});
}

// Moves, scales and turns the selected group with its content. It needs the snapshot taken by
// beginInteraction; without one for the selection it does nothing.
void EditorModel::previewGroup(const QJsonObject& values)
{
    if (!m_selection)
        return;
    const auto found = m_transactionNodes.constFind(*m_selection);
    if (found == m_transactionNodes.constEnd())
        return;
    const QJsonObject base = found->toObject();
    const QJsonObject changes = finiteValues(values);
    const double bx = number(base, kX, 0);
    const double by = number(base, kY, 0);
    const double bw = number(base, kWidth, 0);
    const double bh = number(base, kHeight, 0);
    const double br = number(base, kRotation, 0);

    // A group without extent on the scaled axis keeps its scale: dividing by its size
    // would show and send non-finite boxes.
    double s = 1;
    // One factor serves both axes, and width wins when both are given: a 200 by 100 group set to
    // width 300 gets s = 1.5 and height 150, whatever height was passed.
    if (changes.contains(kWidth)) {
        if (bw != 0)
            s = number(changes, kWidth, bw) / bw;
    } else if (changes.contains(kHeight)) {
        if (bh != 0)
            s = number(changes, kHeight, bh) / bh;
    }
    if (!finite(s))
        s = 1;

    const double x = number(changes, kX, bx);
    const double y = number(changes, kY, by);
    const double w = bw * s;
    const double h = bh * s;
    const double r = number(changes, kRotation, br);
    // Just the change of rotation turns the members, as their baseline positions already include
    // the group's present angle.
    const double theta = (r - br) * std::numbers::pi / 180;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    const QPointF centre(x + w / 2, y + h / 2);

    NodeValues overlay;
    overlay.insert(*m_selection, QJsonObject{{QStringLiteral("x"), x},
                                             {QStringLiteral("y"), y},
                                             {QStringLiteral("width"), w},
                                             {QStringLiteral("height"), h},
                                             {QStringLiteral("rotation"), r}});
    for (const QString& id : baselineDescendants(m_document, m_transactionNodes, m_pageID, *m_selection)) {
        const auto member = m_transactionNodes.constFind(id);
        if (member == m_transactionNodes.constEnd())
            continue;
        const QJsonObject node = member->toObject();
        const double mw = number(node, kWidth, 0);
        const double mh = number(node, kHeight, 0);
        // The offset of the member's centre from the group's centre, scaled. Centres are used
        // because a box's x and y describe it before its own rotation.
        const QPointF q((number(node, kX, 0) + mw / 2 - bx - bw / 2) * s,
                        (number(node, kY, 0) + mh / 2 - by - bh / 2) * s);
        // Take a group at 0, 0 of 200 by 100 and a member at 150, 40 of 20 by 20: its offset is
        // 60, 0. With s = 1.5 and a turn of 90 degrees, q is 90, 0, the new centre 150, 75 and m
        // 150, 165; the 30 by 30 member lands at 135, 150.
        const QPointF m(centre.x() + cosT * q.x() - sinT * q.y(), centre.y() + sinT * q.x() + cosT * q.y());
        // The scaled style comes first so that the geometry inserted after it has the last word.
        QJsonObject entry = MultiSelectionTransform::scaledStyle(node, s);
        entry.insert(kX, m.x() - mw * s / 2);
        entry.insert(kY, m.y() - mh * s / 2);
        entry.insert(kWidth, mw * s);
        entry.insert(kHeight, mh * s);
        entry.insert(kRotation, number(node, kRotation, 0) + r - br);
        overlay.insert(id, entry);
    }
    setPreviewValues(finiteOverlay(std::move(overlay)));
    sendPresence(std::nullopt);
}

// The order that puts a new layer on top of the page: 1 on an empty page, 8 when the top layer has
// 7.
double EditorModel::nextLayerOrder()
{
    // The layers run from the top down: the first holds the highest order.
    const QList<LayerItem>& pageLayers = layers();
    if (pageLayers.isEmpty())
        return 1;
    return number(pageLayers.first().values, kOrder, 0) + 1;
}

// `dx` and `dy` are the whole distance from the start of the drag, not from the last step, because
// each call adds them to the baseline. Switching `duplicate` during the drag swaps between moving
// the originals and showing copies.
void EditorModel::previewMove(double dx, double dy, bool duplicate)
{
    if (readOnly() || !finite(dx) || !finite(dy))
        return;
    // The flag decides whether visibleDocument inserts unknown ids, so the cached table is dropped
    // with it.
    if (m_duplicating != duplicate) {
        m_duplicating = duplicate;
        m_preparedPreview.reset();
    }
    NodeValues overlay;
    if (!duplicate) {
        for (auto it = m_transactionNodes.constBegin(); it != m_transactionNodes.constEnd(); ++it) {
            const QJsonObject node = it->toObject();
            overlay.insert(it.key(), QJsonObject{{QStringLiteral("x"), number(node, kX, 0) + dx},
                                                 {QStringLiteral("y"), number(node, kY, 0) + dy}});
        }
    } else {
        // Copies are stacked above everything on the page in the originals' relative order:
        // originals at 2, 5 and 9 on a page whose top is 9 get copies at 10, 11 and 12.
        const double base = nextLayerOrder();
        std::vector<std::pair<double, QString>> stacked;
        stacked.reserve(size_t(m_transactionNodes.size()));
        for (auto it = m_transactionNodes.constBegin(); it != m_transactionNodes.constEnd(); ++it)
            stacked.emplace_back(number(it->toObject(), kOrder, 0), it.key());
        // Stable, so layers with equal order keep the table's sequence from step to step and their
        // copies don't swap places.
        std::stable_sort(stacked.begin(), stacked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < stacked.size(); ++i) {
            const QString& id = stacked[i].second;
            // The id is made on the first step and reused afterwards; a new one per step would
            // make each copy a different layer to peers and the canvas.
            QString copyID = m_duplicateIDs.value(id);
            if (copyID.isEmpty()) {
                copyID = ChangeList::newID();
                m_duplicateIDs.insert(id, copyID);
            }
            QJsonObject copy = m_transactionNodes.value(id).toObject();
            copy.insert(QLatin1StringView("name"), text(copy, QLatin1StringView("name")) + QStringLiteral(" copy"));
            copy.insert(kX, number(copy, kX, 0) + dx);
            copy.insert(kY, number(copy, kY, 0) + dy);
            copy.insert(kOrder, base + double(i));
            // The copy is shown as a live, unlocked layer whatever the snapshot says.
            copy.insert(QLatin1StringView("deleted"), false);
            copy.insert(kLocked, false);
            overlay.insert(copyID, copy);
        }
        // Copies refer to copies among themselves (frames, groups).
        NodeTable copies;
        for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it)
            copies.insert(it.key(), *it);
        // Needs the complete id map, so it runs after the loop has given each layer its copy id.
        copies = remapCopies(copies, m_duplicateIDs);
        overlay.clear();
        for (auto it = copies.constBegin(); it != copies.constEnd(); ++it)
            overlay.insert(it.key(), it->toObject());
    }
    setPreviewValues(finiteOverlay(std::move(overlay)));
    sendPresence(std::nullopt);
}

// Transforms several layers at once relative to `frame`. The layers are those editable now that
// also have a snapshot, and the values handed on are the snapshots', so each step starts from the
// same state.
void EditorModel::previewSelectionTransform(const QJsonObject& changes, const QJsonObject& frame)
{
    if (readOnly())
        return;
    QJsonObject nodes;
    for (auto it = editableSelection().constBegin(); it != editableSelection().constEnd(); ++it) {
        const auto base = m_transactionNodes.constFind(it.key());
        if (base != m_transactionNodes.constEnd())
            nodes.insert(it.key(), *base);
    }
    const QJsonObject answer = MultiSelectionTransform::values(nodes, frame, finiteValues(changes));
    NodeValues overlay;
    for (auto it = answer.constBegin(); it != answer.constEnd(); ++it)
        overlay.insert(it.key(), it->toObject());
    setPreviewValues(finiteOverlay(std::move(overlay)));
    sendPresence(std::nullopt);
}

// Ends a drag or slider by writing the overlay as one transaction under `label`. A duplicating
// drag goes another way: its preview is dropped and duplicateSelection repeats it for real.
void EditorModel::commitInteraction(const QString& label)
{
    m_snapRevision = -1;
    if (m_duplicating) {
        // One original and its copy give the offset, since all copies share it: x 40 and 65 give
        // 25. It must be read before cancelInteraction empties the maps; without a shown copy
        // nothing is duplicated.
        std::optional<QPointF> offset;
        if (!m_transactionNodes.isEmpty()) {
            const auto first = m_transactionNodes.constBegin();
            const auto copy = m_previewValues.constFind(m_duplicateIDs.value(first.key()));
            if (copy != m_previewValues.constEnd()) {
                const QJsonObject node = first->toObject();
                offset =
                    QPointF(number(*copy, kX, 0) - number(node, kX, 0), number(*copy, kY, 0) - number(node, kY, 0));
            }
        }
        cancelInteraction();
        if (!readOnly() && offset)
            duplicateSelection(offset->x(), offset->y());
        return;
    }

    // A copy, because the overlay is cleared below before the changes are built from it.
    NodeValues values = m_previewValues;
    const NodeTable& editableNodes = editableSelection();
    IdSet editable;
    for (auto it = editableNodes.constBegin(); it != editableNodes.constEnd(); ++it)
        editable.insert(it.key());
    // The target passed the checks of the begin: a slider on a node outside the editable
    // selection commits what it showed.
    if (m_transactionID && m_transactionBefore)
        editable.insert(*m_transactionID);

    // Counterpart of the split in `preview`. If the story's first frame isn't editable, its
    // typography moves into the dragged frame's entry, where it is committed; left under the root,
    // the filter below would drop it.
    if (m_transactionID) {
        const auto entry = values.find(*m_transactionID);
        const TextStories* stories = EditorServices::textStories();
        if (entry != values.end() && entry->contains(kWidth) && stories
            && text(m_document.value(*m_transactionID).toObject(), QLatin1StringView("kind")) == u"text") {
            const QString root = stories->root(m_document, *m_transactionID);
            if (!root.isEmpty() && root != *m_transactionID && !editable.contains(root)) {
                const QJsonObject story = values.take(root);
                QJsonObject& own = values[*m_transactionID];
                for (auto it = story.constBegin(); it != story.constEnd(); ++it)
                    own.insert(it.key(), *it);
            }
        }
    }

    // The interaction ends before the command, so the old overlay no longer covers the document
    // that the command changes.
    m_transactionID.reset();
    m_transactionBefore.reset();
    m_transactionNodes = {};
    m_duplicateIDs.clear();
    setPreviewValues({});

    QJsonArray changes;
    // One change per layer and key: an entry with x and y becomes two changes, both in the same
    // transaction.
    for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
        // The overlay may hold layers that stopped being editable since the preview, for instance
        // after a change of selection; they are left out.
        if (!editable.contains(entry.key()))
            continue;
        const QJsonObject shown = finiteValues(*entry);
        for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
            changes.append(QJsonObject{{QStringLiteral("id"), entry.key()},
                                       {QStringLiteral("key"), it.key()},
                                       {QStringLiteral("value"), *it}});
    }
    // Without changes no command is issued, so a click that previewed nothing adds no transaction.
    // Presence still goes out to clear the preview.
    if (!changes.isEmpty())
        command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("changes"), changes}});
    sendPresence(std::nullopt);
}

// Ends a move by asking the session's pasteboard where the layers land, then commits its changes
// and selects the result. `point` is the drop point on the current page. Each early return before
// the request cancels the drag first.
void EditorModel::commitMove(QPointF point)
{
    if (readOnly() || m_transactionNodes.isEmpty() || !finite(point.x()) || !finite(point.y())) {
        cancelInteraction();
        return;
    }
    // Copied now because cancelInteraction clears the flag, while the label is chosen after that.
    const bool duplicating = m_duplicating;
    const auto first = m_transactionNodes.constBegin();
    const QJsonObject reference = first->toObject();
    QString shownID = first.key();
    // During duplication the overlay is keyed by the copies' ids, so the first original has to be
    // looked up through its copy.
    if (duplicating && m_duplicateIDs.contains(shownID))
        shownID = m_duplicateIDs.value(shownID);
    const auto entry = m_previewValues.constFind(shownID);
    if (entry == m_previewValues.constEnd()) {
        cancelInteraction();
        return;
    }
    // The distance comes from what was last shown, not from the pointer, so a snapped position is
    // kept: a baseline x of 100 shown at 130 gives 30. A coordinate missing from the entry gives
    // 0.
    const double dx = number(*entry, kX, number(reference, kX, 0)) - number(reference, kX, 0);
    const double dy = number(*entry, kY, number(reference, kY, 0)) - number(reference, kY, 0);
    if (!finite(dx) || !finite(dy)) {
        cancelInteraction();
        return;
    }
    // One differing layer stops the whole move, as the shown positions were computed from the
    // snapshot. The drag is cancelled first, then the message is set.
    for (auto it = m_transactionNodes.constBegin(); it != m_transactionNodes.constEnd(); ++it) {
        if (m_document.value(it.key()).toObject() != it->toObject()) {
            cancelInteraction();
            setErrorMessage(QStringLiteral("Someone else changed these layers during the drag, so nothing was moved."));
            return;
        }
    }

    // The drop point arrives on the current page; the layout is the canvas's.
    const QHash<QString, QRectF> layout = canvasPages();
    // With the page at 1200, 0 on the canvas, a drop at 30, 40 becomes 1230, 40. A page without a
    // layout entry counts as lying at the origin.
    const QPointF origin = layout.contains(m_pageID) ? layout.value(m_pageID).topLeft() : QPointF();
    const QPointF canvasPoint = point + origin;
    QJsonObject layoutObject;
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it)
        layoutObject.insert(it.key(), rectObject(it.value()));

    QJsonObject request{{QStringLiteral("operation"), QStringLiteral("elements")},
                        {QStringLiteral("document"), m_document},
                        {QStringLiteral("ids"), QJsonArray::fromStringList(m_transactionNodes.keys())},
                        {QStringLiteral("source"), m_pageID},
                        {QStringLiteral("point"),
                         QJsonObject{{QStringLiteral("x"), canvasPoint.x()}, {QStringLiteral("y"), canvasPoint.y()}}},
                        {QStringLiteral("layout"), layoutObject},
                        {QStringLiteral("dx"), dx},
                        {QStringLiteral("dy"), dy}};
    // A fresh id as prefix; the ids of the previewed copies are not passed on.
    if (duplicating)
        request.insert(QLatin1StringView("duplicatePrefix"), ChangeList::newID());

    QJsonObject reply;
    try {
        reply = m_session->pasteboard(request);
    } catch (const BrevantError& error) {
        cancelInteraction();
        setErrorMessage(error.message());
        return;
    }
    const QJsonValue pageValue = reply.value(QLatin1StringView("page"));
    // A reply without a page means that the layers stay on the current one.
    const QString page = pageValue.isString() ? pageValue.toString() : m_pageID;
    QStringList selected;
    for (const QJsonValue& id : reply.value(QLatin1StringView("selected")).toArray())
        if (id.isString())
            selected.append(id.toString());
    // The request has used the snapshot by now. The preview ends before the command, and also when
    // the reply holds nothing to commit.
    cancelInteraction();

    const QJsonValue changesValue = reply.value(QLatin1StringView("changes"));
    const QJsonArray changes = changesValue.toArray();
    // An empty list or one element that isn't an object drops the whole reply, so a transaction is
    // not committed in part.
    if (!changesValue.isArray() || changes.isEmpty()
        || !std::all_of(changes.begin(), changes.end(), [](const QJsonValue& c) { return c.isObject(); }))
        return;
    // Duplicating keeps its label even when the copies land on another page.
    const QString label = duplicating        ? QStringLiteral("Duplicate selection")
                          : page == m_pageID ? QStringLiteral("Move selection")
                                             : QStringLiteral("Move to page");
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), label},
                        {QStringLiteral("changes"), changes}});

    if (selected.isEmpty())
        return;
    // Checked against the document after the command: if one of the layers isn't there on the
    // target page, the current page and selection are left as they are.
    for (const QString& id : selected) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd() || it->toObject().value(QLatin1StringView("page")) != QJsonValue(page))
            return;
    }
    // The page is switched before selecting, since the layers to select lie on that page.
    if (page != m_pageID)
        choosePage(page, false);
    // Each id is widened to its selection unit, and the set merges units that several layers
    // share.
    IdSet units;
    for (const QString& id : selected)
        units.unite(selectionUnit(id, false));
    select(units);
}

// Moves the selection by a fixed step without a preview: the new positions come from the editable
// nodes and are committed at once. While an operand is being edited, the nudge goes to it and the
// layers stay put.
void EditorModel::nudgeSelection(double dx, double dy)
{
    if (!finite(dx) || !finite(dy))
        return;
    if (m_editingOperand) {
        if (ShapeEditing* shapes = EditorServices::shapeEditing())
            shapes->nudgeOperand(*this, dx, dy);
        return;
    }
    QJsonArray changes;
    const NodeTable& editable = editableSelection();
    for (auto it = editable.constBegin(); it != editable.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        changes.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                   {QStringLiteral("key"), QStringLiteral("x")},
                                   {QStringLiteral("value"), number(node, kX, 0) + dx}});
        changes.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                   {QStringLiteral("key"), QStringLiteral("y")},
                                   {QStringLiteral("value"), number(node, kY, 0) + dy}});
    }
    if (changes.isEmpty())
        return;
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), QStringLiteral("Nudge selection")},
                        {QStringLiteral("changes"), changes}});
}

// The value stays in each later presence record until it is set to nothing or cancelInteraction
// clears it.
void EditorModel::setPageDragPresence(const std::optional<QJsonObject>& preview)
{
    m_pageDragPresence = preview;
    sendPresence(std::nullopt);
}

// The pages' rectangles by id. In canvas mode they come from the session, once per document
// revision; in the other modes from the page view, without this cache.
QHash<QString, QRectF> EditorModel::canvasPages()
{
    if (m_documentViewMode == DocumentViewMode::canvas) {
        // The revision alone is the key, so a change that should move pages must also change
        // m_revision.
        if (m_canvasLayoutRevision == m_revision)
            return m_canvasLayoutCache;
        QHash<QString, QRectF> layout;
        try {
            const QJsonObject reply = m_session->pasteboard(QJsonObject{
                {QStringLiteral("operation"), QStringLiteral("layout")}, {QStringLiteral("document"), pageNodes()}});
            layout = rectangles(reply.value(QLatin1StringView("layout")));
        } catch (const BrevantError&) {
            // No page laid out.
        }
        // A failed request is cached too, as an empty layout, so it isn't repeated until the next
        // revision. commitMove then takes the page's origin as 0, 0.
        m_canvasLayoutCache = layout;
        m_canvasLayoutRevision = m_revision;
        return layout;
    }
    return rectangles(pageView().value(QLatin1StringView("layout")));
}

} // namespace brevant
