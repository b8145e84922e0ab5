#pragma once

#include "text/AttributedText.h"

#include <QString>

namespace brevant {

class EditorModel;

// The story under edit as the editor last loaded or wrote it: the root node's "text" and
// "textRuns". A write-back goes ahead only while the document still holds exactly these,
// so a change made elsewhere in the meantime is never overwritten.
class TextEditBuffer {
public:
    TextEditBuffer(QString id, QString text, QString runs);

    const QString& id() const { return m_id; }
    const QString& text() const { return m_text; }
    const QString& runs() const { return m_runs; }
    // The editor loaded the story again.
    void load(const QString& text, const QString& runs);

    // Writes the edited text to the story's root as one "Edit text" patch. True when the
    // document now holds it (written, or nothing to write); false when nothing was
    // written: read-only, missing, locked or deleted root, another page, a conflict
    // (which sets the recovery text and the message and ends editing) or a patch the
    // engine refused (whose error the model shows; the buffer stays as it was).
    bool publish(const AttributedText& text, EditorModel& model);

    static const QString& conflictMessage();

private:
    QString m_id;
    QString m_text;
    QString m_runs;
};

} // namespace brevant
