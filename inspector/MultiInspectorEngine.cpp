/*
 * Answers questions about a multi-selection against the document as it is shown now, and turns one
 * property edit into one transaction. Model signals only raise generation counters or drop the
 * converted base; the work waits for the next question, whose memo entry then no longer matches. A
 * question builds the shown document, the base plus an overlay of previewed nodes, and passes it
 * to the session with the selected ids. Edits take the same path without the memo.
 */
#include "inspector/MultiInspectorEngine.h"

#include "core/BrevantError.h"
#include "model/EditorServices.h"

#include <QJsonObject>

namespace brevant {

MultiInspectorEngine& MultiInspectorEngine::of(EditorModel& model)
{
    static const QString name = QStringLiteral("brevant-multi-inspector-engine");
    // The type declares no Q_OBJECT of its own, so the object name is what tells it from the
    // model's other children.
    if (auto* engine = model.findChild<MultiInspectorEngine*>(name, Qt::FindDirectChildrenOnly))
        return *engine;
    auto* engine = new MultiInspectorEngine(model);
    engine->setObjectName(name);
    return *engine;
}

MultiInspectorEngine::MultiInspectorEngine(EditorModel& model) : QObject(&model), m_model(model)
{
    // Every change of what visibleDocument() shows passes one of these signals.
    connect(&model, &EditorModel::renderDocumentChanged, this, [this] { dropBase(); });
    // The base survives a preview change, because previews are laid over it; the raised counter
    // alone makes m_shown and the answers stale.
    connect(&model, &EditorModel::previewChanged, this, [this] { ++m_previewGeneration; });
    connect(&model, &EditorModel::selectionIDsChanged, this, [this] { ++m_selectionGeneration; });
}

void MultiInspectorEngine::dropBase()
{
    // m_shown is built from m_base, so both go together. Nothing is converted here: several
    // changes in a row cost one conversion at the next question.
    m_shown.reset();
    m_shownKey.reset();
    m_base.reset();
    m_baseTable = {};
    ++m_baseGeneration;
}

QStringList MultiInspectorEngine::selection() const
{
    const IdSet& ids = m_model.selectionIDs();
    return QStringList(ids.begin(), ids.end());
}

const EngineValue& MultiInspectorEngine::shownDocument()
{
    DocumentSession& session = m_model.session();
    if (!m_base) {
        m_baseTable = m_model.renderDocument();
        if (const TextStories* stories = EditorServices::textStories())
            m_baseTable = stories->prepared(m_baseTable);
        m_base = session.engineValue(m_baseTable);
    }
    const NodeValues& local = m_model.previewValues();
    const NodeValues& remote = m_model.remotePreviews();
    if (local.isEmpty() && remote.isEmpty())
        return *m_base;
    if (m_shown && m_shownKey == key())
        return *m_shown;

    // The nodes the previews change, as visibleDocument() lays them over the table.
    NodeTable overlay;
    // A node starts from its overlay entry, else from the base table. An unknown id is skipped
    // unless copies are allowed and the entry carries "kind". Values merge one property at a time,
    // so local wins by coming second: remote x = 5 and local x = 8 give 8, while a remote y stays.
    const auto layOver = [&](const NodeValues& values, bool addCopies) {
        for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
            QJsonObject node;
            if (const auto it = overlay.constFind(entry.key()); it != overlay.constEnd())
                node = it->toObject();
            else if (const auto base = m_baseTable.constFind(entry.key()); base != m_baseTable.constEnd())
                node = base->toObject();
            else if (!(addCopies && entry->contains(QLatin1StringView("kind"))))
                continue;
            for (auto value = entry->constBegin(); value != entry->constEnd(); ++value)
                node.insert(value.key(), *value);
            overlay.insert(entry.key(), node);
        }
    };
    layOver(remote, false);
    layOver(local, m_model.isDuplicating());
    m_shown = session.shownDocument(*m_base, overlay);
    // Without a result from the overlay, the whole visible document is converted instead.
    if (!m_shown)
        m_shown = session.engineValue(m_model.visibleDocument());
    m_shownKey = key();
    return *m_shown;
}

template <typename Answer, typename Ask>
const Answer& MultiInspectorEngine::memoised(QHash<QString, std::pair<std::optional<Key>, Answer>>& cache,
                                             const QString& argument, Ask ask)
{
    // A new entry has no key and so matches none. The returned reference points into the hash,
    // where inserting another argument may move it.
    auto& [cached, answer] = cache[argument];
    if (cached != key()) {
        ++m_engineCalls;
        answer = ask();
        // Stored after ask(), so an answer that throws keeps its old key and is asked for again.
        cached = key();
    }
    return answer;
}

const QJsonArray& MultiInspectorEngine::sections(const QString& mode)
{
    return memoised(m_sections, mode, [&]() -> QJsonArray {
        // Caught inside the lambda, so the empty answer is memoised too and a failing engine is
        // not asked again until the key changes.
        try {
            return m_model.session().multiInspector(shownDocument(), selection(), mode);
        } catch (const BrevantError&) {
            return {};
        }
    });
}

const QStringList& MultiInspectorEngine::targets(const QString& target)
{
    return memoised(m_targets, target,
                    [&] { return m_model.session().multiTargets(shownDocument(), selection(), target); });
}

QJsonArray MultiInspectorEngine::changes(const QString& key, const QJsonValue& value, const QString& mode,
                                         bool constrain)
{
    return m_model.session().multiProperty(shownDocument(), selection(), key, value, mode, constrain);
}

void applyMultiProperty(EditorModel& model, const QString& key, const QJsonValue& value, const QString& mode,
                        bool constrain)
{
    if (model.readOnly())
        return;
    QJsonArray changes;
    try {
        changes = MultiInspectorEngine::of(model).changes(key, value, mode, constrain);
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    if (changes.isEmpty())
        return;
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                              {QStringLiteral("changes"), changes},
                              {QStringLiteral("label"), QStringLiteral("Change selection ") + key}});
}

} // namespace brevant
