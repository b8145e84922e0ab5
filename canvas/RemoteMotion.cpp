/*
 * Each sample splits a collaborator's preview into one record per object, eases them all in one
 * pass, then folds the extra objects back into the preview's "items". A State per drawn record
 * holds where its pointer and values stand now, and a Member per collaborator remembers the extra
 * objects, so one that leaves the preview still eases to its committed values. sample compares
 * m_page before smooth stores the new page, so the members must be cleared first. smooth sets
 * m_alpha once per pass for blend to use, and m_active tells the caller to draw another frame.
 */
#include "canvas/RemoteMotion.h"

#include "core/NodeAccess.h"

#include <QJsonArray>

#include <cmath>

namespace brevant {

namespace {

// The step is 1 - exp(-dt / 0.04): a frame of 1/60 s covers about 34 % of the distance left.
constexpr double kTimeConstant = 0.04;
constexpr double kLongPause = 0.25;
constexpr double kHold = 0.12;
// A difference this small takes the target value itself, so easing ends in exact equality, which
// the settling test in smooth needs.
constexpr double kArrived = 0.01;

const QLatin1StringView kId("id");
const QLatin1StringView kSelection("selection");
const QLatin1StringView kCursor("cursor");
const QLatin1StringView kPreview("preview");
const QLatin1StringView kValues("values");
const QLatin1StringView kItems("items");
const QLatin1StringView kMultiPeer("_multiPeer");

// Geometry a path carries in its own data: drawn at once, never between two shapes.
bool pathGeometry(const QString& key)
{
    static const QSet<QString> keys{
        QStringLiteral("x"),        QStringLiteral("y"),         QStringLiteral("width"),     QStringLiteral("height"),
        QStringLiteral("rotation"), QStringLiteral("pathWidth"), QStringLiteral("pathHeight")};
    return keys.contains(key);
}

std::optional<QJsonObject> objectOf(const QJsonValue& value)
{
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

// The id texts of records are read as text; other values count as empty.
QString idText(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

} // namespace

QList<QJsonObject> RemoteMotion::previews(const QJsonObject& record)
{
    const QJsonValue preview = record.value(kPreview);
    if (!preview.isObject())
        return {};
    // The main object is at index 0; sample counts the extra ones from 1.
    QList<QJsonObject> list{preview.toObject()};
    const QJsonValue items = preview.toObject().value(kItems);
    if (items.isArray())
        for (const QJsonValue& item : items.toArray())
            if (item.isObject())
                list.append(item.toObject());
    return list;
}

void RemoteMotion::reset()
{
    m_members.clear();
    m_states.clear();
    m_page.reset();
    m_time.reset();
    m_active = false;
}

// Moves each finite number of the target by m_alpha of the way from its current value. The result
// starts as the target, so text, flags, and numbers with no current counterpart take their new
// value at once, and keys the target lacks disappear.
QJsonObject RemoteMotion::blend(const std::optional<QJsonObject>& current, const QJsonObject& target)
{
    QJsonObject result = target;
    const bool path = target.value(QLatin1StringView("path")).isString();
    for (auto it = target.constBegin(); it != target.constEnd(); ++it) {
        if (path && pathGeometry(it.key()))
            continue;
        if (!it->isDouble() || !current)
            continue;
        const QJsonValue now = current->value(it.key());
        if (!now.isDouble())
            continue;
        const double t = it->toDouble();
        const double c = now.toDouble();
        if (!std::isfinite(t) || !std::isfinite(c))
            continue;
        double d = t - c;
        if (it.key() == u"rotation") {
            // Wraps the difference into −180 to 180. From 350 to 10, d is −340; adding 180 gives
            // −160, then 200, and the result is 20, so the turn goes forward through 360. fmod
            // keeps the sign of its argument, hence the added 360.
            d = std::fmod(d + 180, 360);
            if (d < 0)
                d += 360;
            d -= 180;
        }
        if (std::abs(d) > kArrived) {
            result.insert(it.key(), c + d * m_alpha);
            m_active = true;
        }
    }
    return result;
}

QList<QJsonObject> RemoteMotion::sample(const QList<QJsonObject>& records, const QJsonObject& document,
                                        const QString& page, double now)
{
    if (!m_page || *m_page != page)
        m_members.clear();

    // Each collaborator, followed by one record per extra object of its preview.
    QList<QJsonObject> expanded;
    for (const QJsonObject& record : records) {
        expanded.append(record);
        const QString id = idText(record.value(kId));
        const QString selection = idText(record.value(kSelection));
        QSet<QString> ids;
        // The remembered objects belong to one selection; with another one selected the set starts
        // empty and the old extras are not eased out.
        if (const auto member = m_members.constFind(id);
            member != m_members.constEnd() && member->selection == selection)
            ids = member->ids;
        QHash<QString, QJsonObject> entries;
        const QList<QJsonObject> list = previews(record);
        if (list.size() >= 2) {
            for (qsizetype i = 1; i < list.size(); ++i) {
                const QString object = idText(list[i].value(kId));
                // The collaborator's own record already draws the selection, so an item with the
                // same id would draw it twice.
                if (object == selection)
                    continue;
                entries.insert(object, list[i]);
                ids.insert(object);
            }
        }
        // The set holds the objects of this preview and those still easing out from earlier ones.
        // The latter get a null preview, which smooth treats as released.
        for (const QString& object : std::as_const(ids)) {
            QJsonObject extra = record;
            // The joined id gives each extra object its own State. Its cursor is null because the
            // collaborator's own record carries the pointer.
            extra.insert(kId, id + QChar(u'\0') + object);
            extra.insert(kSelection, object);
            extra.insert(kCursor, QJsonValue::Null);
            const auto entry = entries.constFind(object);
            extra.insert(kPreview, entry == entries.constEnd() ? QJsonValue(QJsonValue::Null) : QJsonValue(*entry));
            extra.insert(kMultiPeer, id);
            expanded.append(extra);
        }
        // Must be stored before the fold below, which removes settled objects from this set.
        m_members.insert(id, Member{selection, ids});
    }

    const QList<QJsonObject> drawn = smooth(expanded, document, page, now);

    // The extra objects go back into their collaborator's preview as its "items".
    QList<QJsonObject> result;
    QHash<QString, QJsonArray> groups;
    for (const QJsonObject& record : drawn) {
        const QJsonValue multi = record.value(kMultiPeer);
        if (!multi.isString()) {
            result.append(record);
            continue;
        }
        const QJsonValue preview = record.value(kPreview);
        // An object still previewed joins its collaborator's items; one without a preview has
        // settled and is forgotten, so the next sample makes no record for it.
        if (preview.isObject())
            groups[multi.toString()].append(preview);
        else if (auto member = m_members.find(multi.toString()); member != m_members.end())
            member->ids.remove(idText(record.value(kSelection)));
    }
    for (QJsonObject& record : result) {
        const auto group = groups.constFind(idText(record.value(kId)));
        if (group == groups.constEnd())
            continue;
        // The main object can settle before the others. A preview with empty values then stands in
        // to carry the items.
        QJsonObject preview = record.value(kPreview).isObject()
                                  ? record.value(kPreview).toObject()
                                  : QJsonObject{{kId, idText(record.value(kSelection))}, {kValues, QJsonObject()}};
        preview.insert(kItems, *group);
        record.insert(kPreview, preview);
    }

    QSet<QString> present;
    for (const QJsonObject& record : records)
        present.insert(idText(record.value(kId)));
    for (auto it = m_members.begin(); it != m_members.end();)
        it = present.contains(it.key()) ? std::next(it) : m_members.erase(it);
    return result;
}

QList<QJsonObject> RemoteMotion::smooth(const QList<QJsonObject>& records, const QJsonObject& document,
                                        const QString& page, double now)
{
    // A change of page drops all smoothing, so objects and pointers do not glide in from positions
    // on the page before.
    if (!m_page || *m_page != page) {
        m_states.clear();
        m_page = page;
        m_time.reset();
    }
    // The first sample on a page has dt 0 and m_alpha 0: new pointers show at their place and
    // previews start at the node's values.
    const double previous = m_time.value_or(now);
    m_time = now;
    const double dt = std::max(0.0, now - previous);
    // The exponential makes the result independent of the frame rate: two steps of 10 ms leave the
    // same rest, exp(−0.5), as one of 20 ms. After a long idle pause the step counts as 1/120 s,
    // about 19 %, so new motion starts gently instead of jumping.
    if (dt <= kLongPause)
        m_alpha = 1 - std::exp(-dt / kTimeConstant);
    else if (m_active)
        m_alpha = 1; // something was moving: everything arrives at once
    else
        m_alpha = 1 - std::exp(-(1.0 / 120) / kTimeConstant);
    // Cleared only now, because the choice above reads the flag of the previous sample.
    m_active = false;

    QSet<QString> seen;
    QList<QJsonObject> drawn;
    for (const QJsonObject& record : records) {
        if (idText(record.value(QLatin1StringView("page"))) != page)
            continue;
        const QString id = idText(record.value(kId));
        const QString selection = idText(record.value(kSelection));
        seen.insert(id);
        State state;
        // A newcomer or a changed selection starts with the pointer where the record has it and
        // with no values, so its preview eases from the node.
        if (const auto found = m_states.constFind(id); found != m_states.constEnd() && found->selection == selection)
            state = *found;
        else
            state = State{selection, objectOf(record.value(kCursor)), std::nullopt, {}, std::nullopt, std::nullopt};

        QJsonObject out = record;
        if (const std::optional<QJsonObject> cursor = objectOf(record.value(kCursor))) {
            state.cursor = blend(state.cursor, *cursor);
            out.insert(kCursor, *state.cursor);
        } else {
            state.cursor.reset();
            out.insert(kCursor, QJsonValue::Null);
        }

        std::optional<QJsonObject> live;
        if (const std::optional<QJsonObject> preview = objectOf(record.value(kPreview)))
            if (idText(preview->value(kId)) == selection && preview->value(kValues).isObject())
                live = preview->value(kValues).toObject();

        // Ends the preview and forgets its values. The released time may stay, as the next live
        // preview resets it.
        const auto settle = [&] {
            out.insert(kPreview, QJsonValue::Null);
            state.values.reset();
            state.keys.clear();
            state.target.reset();
        };
        const QJsonValue nodeValue = document.value(selection);
        const QJsonObject node = nodeValue.toObject();
        bool justEnded = false;
        if (!nodeValue.isObject() || flag(node, QLatin1StringView("deleted"))) {
            settle();
        } else if (!live && !state.values) {
            settle();
        } else {
            if (live) {
                // Keys add up over the whole preview, so one that the newest record no longer
                // carries eases back to the node's value.
                for (auto it = live->constBegin(); it != live->constEnd(); ++it)
                    state.keys.insert(it.key());
                state.released.reset();
            } else {
                // No release time yet means that this is the first sample after the live preview
                // stopped.
                justEnded = !state.released;
            }
            QJsonObject goal;
            QJsonObject committed;
            for (const QString& key : std::as_const(state.keys)) {
                if (node.contains(key))
                    committed.insert(key, node.value(key));
                if (live && live->contains(key))
                    goal.insert(key, live->value(key));
                else if (node.contains(key))
                    goal.insert(key, node.value(key));
            }
            if (!live) {
                if (justEnded)
                    state.released = now;
                // Right after a release the document may still have the old values. With x
                // previewed at 150, the node at 100 and a release at 2 s, the goal stays 150 until
                // 2.12 s, or until the node says 150 too; after that it follows the node.
                if (now - *state.released < kHold && state.target && goal != *state.target) {
                    // Nothing may be moving during the hold, yet further frames are needed for it
                    // to run out.
                    m_active = true;
                    goal = *state.target;
                }
            }
            const QJsonObject values = blend(state.values ? state.values : std::optional<QJsonObject>(node), goal);
            state.values = values;
            state.target = goal;
            // All three must agree: during the hold the values can equal the goal while the node
            // still differs, and dropping the preview then would make the object jump back.
            if (!live && values == goal && goal == committed)
                settle();
            else
                out.insert(kPreview, QJsonObject{{kId, selection}, {kValues, values}});
        }
        m_states.insert(id, state);
        drawn.append(out);
    }
    // Records that are gone or on another page lose their state, so they start afresh when they
    // return.
    for (auto it = m_states.begin(); it != m_states.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_states.erase(it);
    return drawn;
}

} // namespace brevant
