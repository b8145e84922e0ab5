#pragma once

#include "model/EditorModel.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace brevant {

// A font family shown live on the selected text stories while the user browses fonts:
// the preview lives in the model's preview overlay only, is taken back exactly as it
// was, and a commit applies the family as one undo step. While a text is edited in
// place, preview and commit go through the on-canvas editor instead.
class FontPreviewSession {
public:
    explicit FontPreviewSession(EditorModel* model);
    ~FontPreviewSession();
    FontPreviewSession(const FontPreviewSession&) = delete;
    FontPreviewSession& operator=(const FontPreviewSession&) = delete;

    // Prepares the stories of the current selection (or of the text edited in place).
    void begin();
    // Shows a family (or a designed recipe) on the prepared stories; none takes the
    // preview back and keeps the stories.
    void preview(const std::optional<QString>& family, const std::optional<QJsonObject>& recipe = std::nullopt);
    // Ends the preview and applies the family for real.
    void commit(const QString& family, const std::optional<QJsonObject>& recipe = std::nullopt);
    // Takes the preview back and forgets the stories.
    void end();

    // The story roots acted on, sorted.
    const QStringList& roots() const { return m_roots; }
    bool showing() const { return !m_owned.isEmpty(); }

private:
    QJsonObject values(const QString& family, const QString& id, const std::optional<QJsonObject>& recipe) const;
    QJsonObject editorStyle(const std::optional<QJsonObject>& recipe) const;
    void restore();

    QPointer<EditorModel> m_model;
    NodeValues m_previous;
    NodeValues m_owned;
    QStringList m_roots;
    std::weak_ptr<TextInput> m_input;
};

} // namespace brevant
