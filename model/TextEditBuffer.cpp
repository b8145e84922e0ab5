#include "model/TextEditBuffer.h"

#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "model/StoryPagination.h"
#include "text/Typography.h"

namespace brevant {

TextEditBuffer::TextEditBuffer(QString id, QString text, QString runs)
    : m_id(std::move(id)), m_text(std::move(text)), m_runs(std::move(runs))
{
}

void TextEditBuffer::load(const QString& text, const QString& runs)
{
    m_text = text;
    m_runs = runs;
}

const QString& TextEditBuffer::conflictMessage()
{
    static const QString message =
        QStringLiteral("This text changed on another device before your edit could be saved. The shared version has "
                       "been kept. Use Copy My Text to keep your unsubmitted text.");
    return message;
}

bool TextEditBuffer::publish(const AttributedText& edited, EditorModel& model)
{
    if (model.readOnly())
        return false;
    const QJsonObject& document = model.document();
    const auto found = document.constFind(m_id);
    if (found == document.constEnd() || !found->isObject())
        return false;
    const QJsonObject node = found->toObject();
    if (flag(node, u"locked") || flag(node, u"deleted"))
        return false;

    // The frame being edited is on the current page, or else the root is.
    const QString pageID = model.pageID();
    const std::optional<QString>& editing = model.editingTextID();
    const QJsonValue frame = editing ? document.value(*editing) : QJsonValue();
    if (!(frame.isObject() && brevant::text(frame.toObject(), u"page") == pageID)
        && brevant::text(node, u"page") != pageID)
        return false;

    if (brevant::text(node, u"text") != m_text || brevant::text(node, u"textRuns") != m_runs) {
        model.setTextRecovery(edited.text());
        model.setErrorMessage(conflictMessage());
        model.setEditingTextID(std::nullopt);
        return false;
    }

    const QJsonObject values = Typography::values(edited, node);
    const QString writtenText = brevant::text(values, u"text");
    const QString writtenRuns = brevant::text(values, u"textRuns");
    if (writtenText == brevant::text(node, u"text") && writtenRuns == brevant::text(node, u"textRuns")
        && brevant::text(node, u"textLayout") == u"paragraph") {
        m_text = writtenText;
        m_runs = writtenRuns;
        return true;
    }
    model.patch(values, m_id, QStringLiteral("Edit text"));
    // Only what the document now holds moves the buffer on: a refused patch leaves it,
    // so the next keystroke meets no false conflict.
    const QJsonObject after = model.document().value(m_id).toObject();
    if (brevant::text(after, u"text") != writtenText || brevant::text(after, u"textRuns") != writtenRuns)
        return false;
    m_text = writtenText;
    m_runs = writtenRuns;
    // A story that adds pages does so after this client's own edit only.
    paginateStory(model, m_id);
    return true;
}

} // namespace brevant
