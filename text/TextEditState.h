#pragma once

#include "text/AttributedText.h"
#include "text/TextLayout.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUndoStack>

#include <memory>
#include <optional>
#include <vector>

namespace brevant {

// The editing state of one story: its attributed text, the anchor and caret, the
// typing attributes, an open input method composition, the typing history and the
// layout of the frame being edited, which every column view of the frame shares.
// Offsets count UTF-16 units of the text and always sit on grapheme boundaries. While a
// composition is open its text is laid out inline at the caret but is not part of the
// text; offsets of the layout then differ from those of the text past the caret
// (displayOffset and textOffset convert).
class TextEditState : public QObject {
    Q_OBJECT
public:
    enum class Motion { left, right, wordLeft, wordRight, lineStart, lineEnd, up, down, start, end };
    enum class Deletion { backward, forward, wordBackward, wordForward };
    // A stretch of the composition (offsets within it) and whether it is the clause
    // being converted.
    struct PreeditFormat {
        int start = 0;
        int length = 0;
        bool highlighted = false;
    };

    explicit TextEditState(QObject* parent = nullptr);
    ~TextEditState() override;

    // Loads a prepared text node: its story's text and typing attributes and the
    // layout of its frame. The selection is kept, clamped to the new text; an open
    // composition is dropped.
    void load(const QJsonObject& node);
    // Lays the text out again for the node's frame geometry, keeping text and selection.
    void setFrame(const QJsonObject& node);

    const AttributedText& text() const { return m_text; }
    const Typography::Layout& layout() const { return m_layout; }
    const TextLayoutData& layoutData() const;

    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_caret); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_caret); }
    QString selectedText() const;
    // Places the anchor and caret (clamped, on grapheme boundaries); ends typing's
    // coalescing. An open composition is committed first.
    void select(qsizetype anchor, qsizetype caret);
    void selectAll();
    void selectWord(qsizetype offset);
    void selectParagraph(qsizetype offset);

    const TextAttributes& typingAttributes() const { return m_typing; }
    void setTypingAttributes(const TextAttributes& attributes);

    // Typing: replaces the selection with text in the typing attributes.
    void insert(const QString& text);
    // Pasting: the same after making CR LF and CR line feeds and dropping control
    // characters other than tab and line feed, as an undo step of its own.
    void paste(const QString& text);
    static QString plainPasteText(const QString& text);
    void remove(Deletion deletion);
    void move(Motion motion, bool extend);
    // Replaces the whole attributed text as one undo step (formatting, fonts); undo
    // brings back the text and selection from before.
    void replaceAll(const AttributedText& text, qsizetype anchor, qsizetype caret);
    // Shows a text in place of the story without an undo step and without reporting a
    // change (a preview its owner takes back); an open composition is committed first.
    void showText(const AttributedText& text, qsizetype anchor, qsizetype caret);

    // Input method composition.
    bool composing() const { return m_composing; }
    const QString& preedit() const { return m_preedit; }
    qsizetype preeditStart() const { return m_preeditStart; }
    int preeditCursor() const { return m_preeditCursor; }
    bool preeditCursorVisible() const { return m_preeditCursorVisible; }
    const std::vector<PreeditFormat>& preeditFormats() const { return m_preeditFormats; }
    // Shows composition text inline at the caret; empty text ends the composition
    // without committing it. A selection is replaced by the composition.
    void setPreedit(const QString& text, int cursor, bool cursorVisible, std::vector<PreeditFormat> formats);
    // Ends the composition and inserts committed text, first replacing the range that
    // starts `replaceFrom` units from the caret and runs `replaceLength` units (clamped
    // to the text), or the selection when that range is empty.
    void commit(const QString& text, int replaceFrom = 0, int replaceLength = 0);
    // Commits an open composition as it stands.
    void commitPreedit();
    qsizetype displayOffset(qsizetype textOffset) const;
    qsizetype textOffset(qsizetype displayOffset) const;
    // The caret as the layout shows it: inside an open composition at its cursor.
    qsizetype displayCaret() const;

    // The typing history, emptied when editing starts. Undo and redo report the text
    // changed, so the owner writes them back.
    QUndoStack& undoStack() { return m_undo; }
    void undo();
    void redo();

    // Asks the owner to finish editing (Escape, Ctrl+Return).
    void requestFinish() { Q_EMIT finishRequested(); }

Q_SIGNALS:
    // The text changed (typing, deletion, paste, undo, formatting): the owner writes back.
    void textChanged();
    void selectionChanged();
    void layoutChanged();
    // The text was replaced underneath the editor (a load): input methods reset.
    void textReplaced();
    void finishRequested();

private:
    class Edit;
    class Swap;
    friend class Edit;
    friend class Swap;

    // Replaces [start, start + length) of the text and reshapes what changed.
    void apply(qsizetype start, qsizetype length, const AttributedText& with);
    void applyAll(const AttributedText& text);
    void pushEdit(qsizetype start, qsizetype end, const QString& text, bool typing);
    void relayout();
    void setCaret(qsizetype anchor, qsizetype caret, bool keepGoal = false);
    void showPreedit(const QString& text);
    void updateTypingAttributes();
    // The lines of the frame's columns, first and last.
    std::pair<int, int> frameLines() const;

    AttributedText m_text;
    TextAttributes m_typing;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    std::optional<double> m_goalX; // Up and Down keep their x
    bool m_coalesce = false;

    bool m_composing = false;
    QString m_preedit; // shown in the layout at m_preeditStart
    qsizetype m_preeditStart = 0;
    int m_preeditCursor = 0;
    bool m_preeditCursorVisible = true;
    std::vector<PreeditFormat> m_preeditFormats;

    QJsonObject m_node;
    QJsonObject m_frame; // m_node without its story, for laying out
    QString m_direction; // of the text m_frame was made for
    std::shared_ptr<TextEngine> m_engine;
    Typography::Layout m_layout;
    QUndoStack m_undo;
};

} // namespace brevant
