// The editor's side of component overrides: the reduced snapshot the engine's component
// helper describes overrides from, applying or removing one, and the inspector context.
#include "model/ComponentOverrides.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QObject>

namespace brevant {

namespace {

// A layer belongs to an instance when its text under the first key is the instance's id. The
// second key names the layer, looked up in the same document, whose values the overrides are set
// against.
const QLatin1StringView kOwner("componentOwner");
const QLatin1StringView kSource("componentSource");

// An "ov_" key counts only with a non-empty text.
bool overrides(const QJsonValue& value) { return value.isString() && !value.toString().isEmpty(); }

// Copies `key` from `from` into `into`, or takes it out of `into` when `from` lacks it.
void copyKey(QJsonObject& into, const QJsonObject& from, const QString& key)
{
    // Absence is mirrored as well as presence: a key that `from` lacks must not linger in `into`,
    // or the helper would be shown a value that the layer does not have.
    const auto it = from.constFind(key);
    if (it == from.constEnd())
        into.remove(key);
    else
        into.insert(key, *it);
}

// The memo of one model's context, a child of the model.
class ContextMemo : public QObject {
public:
    // The object name is how of() finds the memo again, so both spellings must match. Being a
    // child, the memo is deleted together with its model.
    explicit ContextMemo(EditorModel& model) : QObject(&model) { setObjectName(QStringLiteral("componentContext")); }

    static ContextMemo& of(EditorModel& model)
    {
        // Looks only among the model's direct children. The first call finds nothing and makes the
        // memo, and later calls get that same one.
        if (auto* memo = model.findChild<ContextMemo*>(QStringLiteral("componentContext"), Qt::FindDirectChildrenOnly))
            return *memo;
        return *new ContextMemo(model);
    }

    // Tells a filled memo from a fresh one. It is needed beside `context`, because "no context" is
    // itself an answer worth keeping.
    bool valid = false;
    int revision = -1;
    std::optional<QString> selection;
    QSet<QString> selectionIDs;
    std::optional<ComponentInspectorContext> context;
};

} // namespace

// Builds a small snapshot of the instance, its overridden members and their sources, and lets the
// session's "inspect" action turn it into rows. With `all` false the rows follow the selection.
// Without an instance, or when the helper fails or answers in another shape, the array is empty.
QJsonArray EditorModel::componentOverrideRows(bool all)
{
    const std::optional<QString> instance = selectedInstance();
    if (!instance || !m_document.contains(*instance))
        return {};
    // The instance itself is reduced to its role and scale; a missing scale counts as 1.
    const QJsonObject instanceNode = m_document.value(*instance).toObject();
    QJsonObject snapshot{{*instance, QJsonObject{{QStringLiteral("componentRole"), QStringLiteral("instance")},
                                                 {QStringLiteral("componentScale"),
                                                  number(instanceNode, QLatin1StringView("componentScale"), 1)}}}};
    static const char* const colours[] = {"fill", "stroke", "gradientStart", "gradientEnd", "shadowColor"};

    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        const QJsonObject member = it->toObject();
        if (text(member, kOwner) != *instance || flag(member, QLatin1StringView("deleted")))
            continue;
        // With the instance selected every member passes; with one member selected only that
        // member does.
        if (!all && (!m_selection || (*m_selection != *instance && *m_selection != it.key())))
            continue;
        // A source that is no longer in the document still gets an entry, named "Layer" and
        // without property values.
        const QString sourceID = text(member, kSource);
        const auto sourceIt = m_document.constFind(sourceID);
        const bool sourceFound = sourceIt != m_document.constEnd();
        const QJsonObject source = sourceFound ? sourceIt->toObject() : QJsonObject{};
        QJsonObject entry{{QString(kOwner), *instance},
                          {QString(kSource), sourceID},
                          {QStringLiteral("name"), text(member, QLatin1StringView("name"))}};
        QJsonObject sourceEntry{
            {QStringLiteral("name"), sourceFound ? text(source, QLatin1StringView("name")) : QStringLiteral("Layer")}};

        // Only overridden properties travel. A member with a non-empty "ov_fill" gives an entry
        // with "ov_fill" set to "authored" and its own "fill", and the source entry gets the
        // source's "fill" to compare with.
        for (auto key = member.constBegin(); key != member.constEnd(); ++key) {
            if (!key.key().startsWith(QLatin1StringView("ov_")) || !overrides(*key))
                continue;
            const QString property = key.key().mid(3);
            entry.insert(key.key(), QStringLiteral("authored"));
            copyKey(entry, member, property);
            copyKey(sourceEntry, source, property);
            if (property == QLatin1StringView("src") || property == QLatin1StringView("maskSrc")) {
                // Image data never travels in the snapshot.
                entry.insert(property, QStringLiteral("image"));
                // The placeholder is set only where the source has an image, so that a source
                // without one still shows as lacking it.
                if (sourceEntry.contains(property))
                    sourceEntry.insert(property, QStringLiteral("image"));
            } else if (property == QLatin1StringView("strokePreviousWidth")) {
                // This override is described together with the stroke width, so the current width
                // of both layers goes along even without an "ov_strokeWidth".
                copyKey(entry, member, QStringLiteral("strokeWidth"));
                copyKey(sourceEntry, source, QStringLiteral("strokeWidth"));
            }
        }
        // An override of a colour's space or CMYK values needs the colour itself beside it:
        // "ov_fillCMYK" alone also brings "fill" from the member and from the source.
        for (const char* colour : colours) {
            const QString key = QString::fromLatin1(colour);
            if (entry.contains(QStringLiteral("ov_") + key + QStringLiteral("ColorSpace"))
                || entry.contains(QStringLiteral("ov_") + key + QStringLiteral("CMYK"))) {
                copyKey(entry, member, key);
                copyKey(sourceEntry, source, key);
            }
        }
        snapshot.insert(it.key(), entry);
        snapshot.insert(sourceID, sourceEntry);
    }

    const QString target = all ? *instance : m_selection.value_or(*instance);
    QJsonObject answer;
    try {
        answer = m_session->component(QJsonObject{{QStringLiteral("action"), QStringLiteral("inspect")},
                                                  {QStringLiteral("document"), snapshot},
                                                  {QStringLiteral("id"), target}});
    } catch (const BrevantError&) {
        // Reading rows is a query made while the inspector refreshes, so a failure gives no rows
        // and sets no error message, unlike componentAction.
        return {};
    }
    const QJsonValue rows = answer.value(QLatin1StringView("rows"));
    if (!rows.isArray())
        return {};
    // One row that is no object voids the whole answer, so callers may use toObject() on each row
    // without checking it.
    for (const QJsonValue& row : rows.toArray())
        if (!row.isObject())
            return {};
    return rows.toArray();
}

// Sends one override command for the layer and key that `row` names. The row may be older than the
// document, so its layer is looked up again and must still belong to the selected instance.
void EditorModel::changeComponentOverride(const QJsonObject& row, const QString& command, const QString& label)
{
    const QString id = text(row, QLatin1StringView("id"));
    const std::optional<QString> instance = selectedInstance();
    if (readOnly() || !instance || !m_document.contains(id)
        || text(m_document.value(id).toObject(), kOwner) != *instance)
        return;
    // The same scope as the rows with `all` false: the instance may change any member, a selected
    // member only itself.
    if (!m_selection || (*m_selection != *instance && *m_selection != id))
        return;
    componentAction(QStringLiteral("override"),
                    QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("key"), text(row, QLatin1StringView("key"))},
                                {QStringLiteral("command"), command}},
                    label);
}

// Answers from the document alone, without the session, and stops at the first live member with a
// non-empty "ov_" text.
bool EditorModel::hasComponentOverrides(const QString& instanceID) const
{
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, kOwner) != instanceID || flag(node, QLatin1StringView("deleted")))
            continue;
        for (auto key = node.constBegin(); key != node.constEnd(); ++key)
            if (key.key().startsWith(QLatin1StringView("ov_")) && overrides(*key))
                return true;
    }
    return false;
}

std::optional<ComponentInspectorContext> ComponentInspectorContext::selection(EditorModel& model)
{
    ContextMemo& memo = ContextMemo::of(model);
    // All three must match: the revision covers edits, the other two cover a selection that
    // changed without an edit.
    if (memo.valid && memo.revision == model.revision() && memo.selection == model.selection()
        && memo.selectionIDs == model.selectionIDs())
        return memo.context;
    // The key is stored and the old context cleared before the early return below, so that "none"
    // is remembered too and never mixed with an earlier answer.
    memo.valid = true;
    memo.revision = model.revision();
    memo.selection = model.selection();
    memo.selectionIDs = model.selectionIDs();
    memo.context.reset();

    const std::optional<QString> instance = model.selectedInstance();
    if (!instance || model.designSelectionIDs().size() != 1)
        return memo.context;
    ComponentInspectorContext context{&model, model.componentOverrideRows(false), {}};
    // The map is filled only for a member. With the instance selected, rows of several members can
    // share a property key and would replace one another here.
    if (model.selection() != instance) {
        for (const QJsonValue& row : context.rows) {
            const QJsonObject record = row.toObject();
            context.fields.insert(text(record, QLatin1StringView("key")), record);
        }
    }
    memo.context = context;
    return memo.context;
}

} // namespace brevant
