/*
 * Lays a candidate font over the selected text stories in the model's preview overlay and takes it
 * back or commits it. begin() collects the story roots and the overlay entries they already had,
 * preview() may then run many times, and end() or commit() closes the session. m_previous holds
 * what was there before and m_owned what this session wrote; restore() compares the overlay with
 * both, so that it undoes only its own entries. A text edited in place is handled through its
 * TextInput, which is held weakly.
 */
#include "inspector/FontPreviewSession.h"

#include "core/NodeAccess.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <QJsonArray>

#include <algorithm>

namespace brevant {

namespace {

// Where both objects have a key, `values` wins.
QJsonObject merged(QJsonObject base, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

FontPreviewSession::FontPreviewSession(EditorModel* model) : m_model(model) { }

FontPreviewSession::~FontPreviewSession() = default;

void FontPreviewSession::begin()
{
    // The old preview must be taken back first, as restore() needs the lists that are cleared
    // next.
    restore();
    m_roots.clear();
    m_previous.clear();
    m_input.reset();
    if (!m_model || m_model->readOnly())
        return;
    const QJsonObject& document = m_model->document();
    QStringList targets;
    // Editing in place takes precedence over the selection: the edited text is then the single
    // target.
    if (const std::optional<QString>& editing = m_model->editingTextID()) {
        if (const std::shared_ptr<TextInput> input = m_model->activeTextInput())
            m_input = input;
        targets.append(*editing);
    } else {
        QStringList ids(m_model->selectionIDs().begin(), m_model->selectionIDs().end());
        ids.sort();
        targets = m_model->session().multiTargets(document, ids, QStringLiteral("text"));
    }
    for (const QString& id : std::as_const(targets)) {
        const auto it = document.constFind(id);
        if (it == document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        if (text(node, u"kind") != u"text" || flag(node, u"locked"))
            continue;
        // Several targets can belong to one story and give the same root. Sorting brings equal
        // roots together so that std::unique can drop them: b, a, b becomes a, b.
        m_roots.append(TextFlow::root(document, id));
    }
    std::sort(m_roots.begin(), m_roots.end());
    m_roots.erase(std::unique(m_roots.begin(), m_roots.end()), m_roots.end());
    // Just the entries that exist are remembered. A root missing from m_previous had no entry, and
    // restore() erases its entry instead of putting one back.
    const NodeValues& overlay = m_model->previewValues();
    for (const QString& root : std::as_const(m_roots))
        if (const auto it = overlay.constFind(root); it != overlay.constEnd())
            m_previous.insert(root, *it);
}

QJsonObject FontPreviewSession::values(const QString& family, const QString& id,
                                       const std::optional<QJsonObject>& recipe) const
{
    if (!m_model)
        return {};
    const QJsonObject& document = m_model->document();
    const auto it = document.constFind(id);
    if (it == document.constEnd())
        return {};
    const QJsonObject node = it->toObject();
    // The face is emptied along with the new family, so that a face chosen for the old family does
    // not stay. A recipe replaces both values with its own style, based on the node's size or 32.
    QJsonObject result{{QStringLiteral("font"), family}, {QStringLiteral("fontFace"), QString()}};
    if (recipe)
        result = StoryLines::designStyle(*recipe, number(node, u"size", 32));
    // Runs can override the style for parts of the text, so overrides of the keys being set are
    // cleared. The keys are listed before textRuns and textLayout are added, so those two are not
    // among them.
    if (const QString runs = text(node, u"textRuns"); !runs.isEmpty()) {
        const QStringList keys = result.keys();
        result.insert(QStringLiteral("textRuns"),
                      Typography::clearingOverrides(runs, QSet<QString>(keys.begin(), keys.end())));
    }
    if (recipe)
        result.insert(QStringLiteral("textLayout"), QStringLiteral("paragraph"));
    return result;
}

// Uses the size at the text selection, where values() uses the size of the whole node.
QJsonObject FontPreviewSession::editorStyle(const std::optional<QJsonObject>& recipe) const
{
    if (!recipe || !m_model)
        return {};
    return StoryLines::designStyle(*recipe, number(m_model->textSelectionStyle(), u"size", 32));
}

void FontPreviewSession::preview(const std::optional<QString>& family, const std::optional<QJsonObject>& recipe)
{
    if (!m_model || m_model->readOnly()) {
        end();
        return;
    }
    // The roots are kept here, so the next family can be previewed without another begin().
    if (!family) {
        restore();
        return;
    }
    // If the on-canvas editor is alive, the values it returns are shown in place of those from
    // values().
    std::optional<QJsonObject> edited;
    if (const std::shared_ptr<TextInput> input = m_input.lock())
        edited = input->previewFont(*family, editorStyle(recipe));
    const QJsonObject& document = m_model->document();
    NodeValues overlay = m_model->previewValues();
    for (const QString& root : std::as_const(m_roots)) {
        if (flag(document.value(root).toObject(), u"deleted"))
            continue;
        // Every preview starts from the entry saved by begin(), not from the last preview, so
        // nothing of one family is left when the next is shown.
        const QJsonObject entry = merged(m_previous.value(root), edited ? *edited : values(*family, root, recipe));
        overlay.insert(root, entry);
        m_owned.insert(root, entry);
    }
    m_model->setPreviewValues(overlay);
}

void FontPreviewSession::restore()
{
    // The editor is told first, since the returns below also apply when the overlay holds nothing
    // of ours.
    if (const std::shared_ptr<TextInput> input = m_input.lock())
        input->previewFont(std::nullopt, {});
    if (!m_model)
        return;
    if (m_owned.isEmpty())
        return;
    NodeValues overlay = m_model->previewValues();
    for (auto it = m_owned.constBegin(); it != m_owned.constEnd(); ++it) {
        const auto shown = overlay.find(it.key());
        if (shown == overlay.end() || *shown != it.value())
            continue; // replaced since by a drag, a scrub or another preview
        if (const auto before = m_previous.constFind(it.key()); before != m_previous.constEnd())
            *shown = *before;
        else
            overlay.erase(shown);
    }
    // Cleared before the model is updated, so showing() is already false for anyone who reacts to
    // the change.
    m_owned.clear();
    m_model->setPreviewValues(overlay);
}

void FontPreviewSession::end()
{
    restore();
    m_roots.clear();
    m_previous.clear();
    m_input.reset();
}

void FontPreviewSession::commit(const QString& family, const std::optional<QJsonObject>& recipe)
{
    if (!m_model || m_model->readOnly()) {
        end();
        return;
    }
    // Copied because end() clears both. The preview is taken back before the real change is made.
    const QStringList roots = m_roots;
    const std::shared_ptr<TextInput> input = m_input.lock();
    end();
    if (input && m_model->editingTextID()) {
        input->commitFont(family, editorStyle(recipe));
        return;
    }
    const QJsonObject& document = m_model->document();
    QJsonArray changes;
    for (const QString& root : roots) {
        const QJsonObject node = document.value(root).toObject();
        // Checked again, as a node may have been locked or deleted since begin().
        if (flag(node, u"locked") || flag(node, u"deleted"))
            continue;
        const QJsonObject set = values(family, root, recipe);
        // Each key of each root becomes one change, and all of them travel in a single
        // transaction.
        for (auto it = set.begin(); it != set.end(); ++it)
            changes.append(QJsonObject{{QStringLiteral("id"), root},
                                       {QStringLiteral("key"), it.key()},
                                       {QStringLiteral("value"), it.value()}});
    }
    if (changes.isEmpty())
        return;
    m_model->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                 {QStringLiteral("changes"), changes},
                                 {QStringLiteral("label"), QStringLiteral("Change font")}});
}

} // namespace brevant
