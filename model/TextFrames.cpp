// Linking text frames into one story and splitting a story before a frame: the engine
// computes the change list, submitted as one undo step.
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "model/StoryPagination.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"

#include <algorithm>

namespace brevant {

namespace {

// The first character the frame's glyphs cover; none when the frame shows no glyphs.
std::optional<qsizetype> firstCharacter(const QJsonObject& node)
{
    const Typography::Layout layout = Typography::layout(node, false);
    const Typography::GlyphRange range = layout.glyphs();
    if (range.length <= 0 || !layout.data)
        return std::nullopt;
    const auto& glyphs = layout.data->glyphs;
    const qsizetype end = std::min<qsizetype>(range.location + range.length, qsizetype(glyphs.size()));
    std::optional<qsizetype> first;
    // Glyphs run in visual order; the share begins at the smallest character.
    for (qsizetype i = std::max<qsizetype>(range.location, 0); i < end; ++i)
        first = std::min(first.value_or(glyphs[std::size_t(i)].character), glyphs[std::size_t(i)].character);
    return first;
}

} // namespace

qsizetype storySplitOffset(const QJsonObject& prepared, const QString& id)
{
    const QJsonObject node = prepared.value(id).toObject();
    if (const auto plan = StoryLines::frame(node)) {
        const QJsonValue start = plan->value(u"start");
        if (start.isDouble())
            return qsizetype(start.toDouble());
    }
    if (const auto first = firstCharacter(node))
        return *first;
    // An empty frame: after the text laid out in the nearest earlier frame that shows any.
    const QStringList frames = TextFlow::frames(prepared, id);
    for (qsizetype i = frames.indexOf(id) - 1; i >= 0; --i) {
        const Typography::Layout earlier = Typography::layout(prepared.value(frames.at(i)).toObject(), false);
        if (earlier.glyphs().length > 0)
            return earlier.characterEnd();
    }
    return 0;
}

void EditorModel::linkTextFrames(const QStringList& ids)
{
    if (readOnly())
        return;
    QJsonArray changes;
    try {
        changes = m_session->textFlow(QStringLiteral("link"), m_document, ids, 0);
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return;
    }
    if (changes.isEmpty())
        return;
    submitChanges(QStringLiteral("Link text frames"), changes);
    // The joined story, one story now, may hold more text than its frames.
    paginateStory(*this, ids.constFirst());
}

void EditorModel::unlinkTextFrame(const QString& id)
{
    if (readOnly())
        return;
    const QJsonObject prepared = TextFlow::prepared(m_document);
    if (!prepared.contains(id))
        return;
    QJsonArray changes;
    try {
        changes = m_session->textFlow(QStringLiteral("split"), m_document, {id}, int(storySplitOffset(prepared, id)));
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return;
    }
    if (!changes.isEmpty())
        submitChanges(QStringLiteral("Unlink text frame"), changes);
}

} // namespace brevant
