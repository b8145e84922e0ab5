/*
 * Holds the text under edit with its selection, input method composition and undo history, and
 * lays it out again whenever it changes. Recorded edits go through pushEdit or replaceAll, which
 * push a command; the stack runs its redo() at once, and that changes m_text and the engine, sets
 * the caret and emits the signals. An open composition lives in the engine and the layout but not
 * in m_text, so it must be committed or withdrawn before an edit uses m_text offsets on the
 * engine. m_coalesce carries from one edit to the next whether typing may join the last undo step.
 */
#include "text/TextEditState.h"

#include "core/NodeAccess.h"
#include "text/TextCaret.h"
#include "text/Typography.h"
#include "text/WritingSystem.h"

#include <QJsonArray>

#include <QUndoCommand>

#include <algorithm>

namespace brevant {

namespace {

// A frame's geometry without its story: the layout takes the text from the editor's
// engine, and reading a long story out of the node on every keystroke would cost more
// than laying it out. Columns whose order follows the text's direction are given the
// direction of the text being edited.
QJsonObject withoutStory(QJsonObject frame, const QString& direction)
{
    const QString own = text(frame, u"textColumnDirection");
    const QString given = text(frame, u"textDirection");
    // Only "rtl" and "ltr" count as settled: a column direction with another value gives way to
    // the frame's own textDirection, and failing that to the direction of the story.
    if (own != u"rtl" && own != u"ltr")
        frame.insert(QStringLiteral("textColumnDirection"), given == u"rtl" || given == u"ltr" ? given : direction);
    frame.remove(QStringLiteral("text"));
    frame.remove(QStringLiteral("textRuns"));
    return frame;
}

// True when an offset falls between the two halves of a surrogate pair, as offset 1 does in a text
// made of one emoji of two code units. Both ends of the text give false, so no index runs out of
// range.
bool splitsPair(const QString& text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate();
}

} // namespace

// One change of the text: [start, start + removed) became `inserted`. Typing steps
// merge while they continue one another and nothing else happened in between.
class TextEditState::Edit : public QUndoCommand {
public:
    // The anchor and caret are those from before the edit, for undo() to restore. `typing` sets
    // the id that makes the stack consider merging at all; `mergeable` says whether this step may
    // join the one before it.
    Edit(TextEditState* state, qsizetype start, AttributedText removed, AttributedText inserted, qsizetype anchor,
         qsizetype caret, bool typing, bool mergeable)
        : QUndoCommand(QStringLiteral("Typing")),
          m_state(state),
          m_start(start),
          m_removed(std::move(removed)),
          m_inserted(std::move(inserted)),
          m_anchorBefore(anchor),
          m_caretBefore(caret),
          m_typing(typing),
          m_mergeable(mergeable)
    {
    }

    // QUndoStack offers a merge only between commands with the same id other than -1. Swap keeps
    // the default -1, so the cast in mergeWith() meets nothing but an Edit.
    int id() const override { return m_typing ? 1 : -1; }

    // Also performs the edit the first time, since QUndoStack::push() calls it. The caret is set
    // after the text, because setCaret clamps to the length of m_text, and before textChanged, so
    // listeners find the two in step.
    void redo() override
    {
        m_state->apply(m_start, m_removed.text().size(), m_inserted);
        const qsizetype at = m_start + m_inserted.text().size();
        m_state->setCaret(at, at);
        Q_EMIT m_state->textChanged();
    }

    void undo() override
    {
        m_state->apply(m_start, m_inserted.text().size(), m_removed);
        m_state->setCaret(m_anchorBefore, m_caretBefore);
        Q_EMIT m_state->textChanged();
    }

    // Runs after `next` has been applied, so its offsets refer to the text this step left behind.
    // The merged step must still turn the oldest text into the newest; m_anchorBefore and
    // m_caretBefore stay those of the first step, so one undo returns to where the run began.
    bool mergeWith(const QUndoCommand* command) override
    {
        const auto* next = static_cast<const Edit*>(command);
        if (!next->m_mergeable)
            return false;
        const qsizetype end = m_start + m_inserted.text().size();
        const qsizetype nextEnd = next->m_start + next->m_removed.text().size();
        if (next->m_start == end) {
            // Continues after this step: typing on, or deleting forward.
            m_removed.replace(m_removed.text().size(), 0, next->m_removed);
            m_inserted.replace(m_inserted.text().size(), 0, next->m_inserted);
        } else if (next->m_start >= m_start && nextEnd <= end) {
            // Within what this step inserted.
            m_inserted.replace(next->m_start - m_start, next->m_removed.text().size(), next->m_inserted);
        } else if (next->m_start < m_start && nextEnd == end) {
            // Deleting backward past what this step inserted.
            AttributedText removed = next->m_removed.mid(0, m_start - next->m_start);
            removed.replace(removed.text().size(), 0, m_removed);
            m_removed = removed;
            m_inserted = next->m_inserted;
            m_start = next->m_start;
        } else {
            // Refusing makes the stack keep `next` as a step of its own, so nothing may have been
            // altered before this point.
            return false;
        }
        return true;
    }

private:
    TextEditState* m_state;
    qsizetype m_start;
    AttributedText m_removed;
    AttributedText m_inserted;
    qsizetype m_anchorBefore;
    qsizetype m_caretBefore;
    bool m_typing;
    bool m_mergeable;
};

// A whole text for another (formatting and font changes), with the selections.
class TextEditState::Swap : public QUndoCommand {
public:
    // Copies the current text and selection as the state to go back to, so it has to be built
    // before the new text is applied; the push then applies it through redo().
    Swap(TextEditState* state, AttributedText after, qsizetype anchor, qsizetype caret)
        : QUndoCommand(QStringLiteral("Format text")),
          m_state(state),
          m_before(state->m_text),
          m_after(std::move(after)),
          m_anchorBefore(state->m_anchor),
          m_caretBefore(state->m_caret),
          m_anchorAfter(anchor),
          m_caretAfter(caret)
    {
    }

    void redo() override
    {
        m_state->applyAll(m_after);
        m_state->setCaret(m_anchorAfter, m_caretAfter);
        Q_EMIT m_state->textChanged();
    }
    void undo() override
    {
        m_state->applyAll(m_before);
        m_state->setCaret(m_anchorBefore, m_caretBefore);
        Q_EMIT m_state->textChanged();
    }

private:
    TextEditState* m_state;
    AttributedText m_before, m_after;
    qsizetype m_anchorBefore, m_caretBefore, m_anchorAfter, m_caretAfter;
};

TextEditState::TextEditState(QObject* parent) : QObject(parent), m_engine(std::make_shared<TextEngine>(m_text)) { }

// The commands point back at this object, so they are dropped while it is still whole.
TextEditState::~TextEditState() { m_undo.clear(); }

// Gives an empty layout when there is none, so callers need no null check. The reference belongs
// to the current layout: fetch it again after anything that calls relayout().
const TextLayoutData& TextEditState::layoutData() const
{
    static const TextLayoutData none;
    return m_layout.data ? *m_layout.data : none;
}

void TextEditState::load(const QJsonObject& node)
{
    // An open composition belongs to the old text and is dropped here, not committed.
    m_composing = false;
    m_preedit.clear();
    m_preeditFormats.clear();
    m_node = node;
    // relayout() rebuilds m_frame only when the direction differs from the remembered one;
    // forgetting it makes the new node's geometry count.
    m_direction.clear();
    m_text = Typography::attributed(node);
    m_typing = Typography::attributes(node);
    m_engine = std::make_shared<TextEngine>(m_text);
    // The history refers to the text it was made on.
    m_undo.clear();
    m_coalesce = false;
    m_goalX.reset();
    relayout();
    const qsizetype n = m_text.text().size();
    // The old selection is kept as far as the new text reaches: a caret at 10 in a text now 4 long
    // goes to 4 before it is snapped to a boundary.
    m_anchor = TextBoundaries::snap(m_text.text(), std::min(m_anchor, n));
    m_caret = TextBoundaries::snap(m_text.text(), std::min(m_caret, n));
    Q_EMIT textReplaced();
    Q_EMIT layoutChanged();
    Q_EMIT selectionChanged();
}

// Takes new geometry only. The text, selection and history stay, and a story inside the node is
// ignored.
void TextEditState::setFrame(const QJsonObject& node)
{
    m_node = node;
    m_direction.clear();
    relayout();
    Q_EMIT layoutChanged();
}

QString TextEditState::selectedText() const
{
    return m_text.text().mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextEditState::relayout()
{
    // Read from the engine and not from m_text, so an open composition counts towards the
    // direction too.
    const QString direction = WritingSystem::direction(m_engine->storage().text());
    if (direction != m_direction) {
        m_direction = direction;
        m_frame = withoutStory(m_node, direction);
        const QJsonValue frames = m_node.value(u"_textFrames");
        if (frames.isArray()) {
            QJsonArray list;
            // Entries of the list lose their stories as well; those that are not objects pass
            // through unchanged, which keeps the positions in the list.
            for (const QJsonValue& f : frames.toArray())
                list.append(f.isObject() ? QJsonValue(withoutStory(f.toObject(), direction)) : f);
            m_frame.insert(QStringLiteral("_textFrames"), list);
        }
    }
    m_layout = Typography::buildLayout(m_frame, m_engine);
}

void TextEditState::apply(qsizetype start, qsizetype length, const AttributedText& with)
{
    const qsizetype n = m_text.text().size();
    // The start is clamped first, since the room left for the length depends on it: in a text of
    // 10, start 8 and length 5 become 8 and 2.
    start = std::clamp<qsizetype>(start, 0, n);
    length = std::clamp<qsizetype>(length, 0, n - start);
    m_text.replace(start, length, with);
    // The engine gets the text as it is after the change, with the range as it was before and the
    // new length, so m_text has to be replaced first. The offsets match only while the engine
    // holds no preedit.
    m_engine->replace(m_text, start, length, with.text().size());
    relayout();
    Q_EMIT layoutChanged();
}

// Builds a new engine instead of patching the old one, as no single changed range is known.
void TextEditState::applyAll(const AttributedText& text)
{
    m_text = text;
    m_engine = std::make_shared<TextEngine>(m_text);
    relayout();
    Q_EMIT layoutChanged();
}

void TextEditState::setCaret(qsizetype anchor, qsizetype caret, bool keepGoal)
{
    const QString& text = m_text.text();
    const qsizetype n = text.size();
    m_anchor = TextBoundaries::snap(text, std::clamp<qsizetype>(anchor, 0, n));
    m_caret = TextBoundaries::snap(text, std::clamp<qsizetype>(caret, 0, n));
    // The remembered column survives only vertical moves; any other caret change forgets it.
    if (!keepGoal)
        m_goalX.reset();
    updateTypingAttributes();
    Q_EMIT selectionChanged();
}

void TextEditState::updateTypingAttributes()
{
    const QString& text = m_text.text();
    // An empty text has no character to copy from, so the attributes in force stay.
    if (text.isEmpty())
        return;
    // The character before the caret gives the style typed on, except at the start of
    // a paragraph, which takes its own first character's.
    const qsizetype at = m_caret > 0 && !isParagraphSeparator(text.at(m_caret - 1)) ? m_caret - 1
                         : m_caret < text.size()                                    ? m_caret
                                                                                    : m_caret - 1;
    m_typing = m_text.at(std::max<qsizetype>(at, 0));
}

void TextEditState::select(qsizetype anchor, qsizetype caret)
{
    commitPreedit();
    // Comes after commitPreedit(), because committing pushes a typing edit that switches
    // m_coalesce on again.
    m_coalesce = false;
    setCaret(anchor, caret);
}

void TextEditState::selectAll() { select(0, m_text.text().size()); }

void TextEditState::selectWord(qsizetype offset)
{
    const auto [start, end] = TextBoundaries::wordAt(m_text.text(), offset);
    select(start, end);
}

void TextEditState::selectParagraph(qsizetype offset)
{
    const auto [start, length] = m_text.paragraphRange(offset);
    select(start, start + length);
}

// Lasts until the caret is next set, which reads the style from the text again. A letter typed
// first carries the attributes into the text, so typing goes on with them.
void TextEditState::setTypingAttributes(const TextAttributes& attributes)
{
    m_typing = attributes;
    m_coalesce = false;
}

void TextEditState::pushEdit(qsizetype start, qsizetype end, const QString& text, bool typing)
{
    const qsizetype n = m_text.text().size();
    start = std::clamp<qsizetype>(start, 0, n);
    end = std::clamp<qsizetype>(end, start, n);
    // An edit that changes nothing leaves no undo step and does not touch m_coalesce.
    if (start == end && text.isEmpty())
        return;
    // The stack owns the command and applies it inside push(). The removed text, the typing style
    // and the selection are therefore copied beforehand, and m_coalesce is read as the previous
    // edit left it, then updated for the next one.
    m_undo.push(new Edit(this, start, m_text.mid(start, end - start), AttributedText(text, m_typing), m_anchor, m_caret,
                         typing, typing && m_coalesce));
    m_coalesce = typing;
}

void TextEditState::insert(const QString& text)
{
    commitPreedit();
    pushEdit(selectionStart(), selectionEnd(), text, true);
}

// Makes "\r\n" and a lone "\r" one "\n", so "a\r\nb\rc" becomes "a\nb\nc". Other control
// characters, 0x7F to 0x9F included, are dropped, except tab and newline.
QString TextEditState::plainPasteText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            out.append(u'\n');
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\t' || c == u'\n' || !(c < 0x20 || (c >= 0x7F && c < 0xA0))) {
            out.append(QChar(c));
        }
    }
    return out;
}

void TextEditState::paste(const QString& text)
{
    const QString clean = plainPasteText(text);
    // Checked before the composition is committed, so pasting nothing usable leaves it open.
    if (clean.isEmpty())
        return;
    commitPreedit();
    pushEdit(selectionStart(), selectionEnd(), clean, false);
    m_coalesce = false;
}

// A selection is removed whole, whatever the kind of deletion. Deletions count as typing, so a run
// of them, or typing followed by backspaces, can become one undo step.
void TextEditState::remove(Deletion deletion)
{
    commitPreedit();
    const QString& text = m_text.text();
    if (m_anchor != m_caret) {
        pushEdit(selectionStart(), selectionEnd(), QString(), true);
        return;
    }
    switch (deletion) {
    case Deletion::backward: pushEdit(TextBoundaries::backspaceStart(text, m_caret), m_caret, QString(), true); break;
    case Deletion::wordBackward:
        pushEdit(TextBoundaries::previousWordStart(text, m_caret), m_caret, QString(), true);
        break;
    case Deletion::forward: pushEdit(m_caret, TextBoundaries::nextGrapheme(text, m_caret), QString(), true); break;
    case Deletion::wordForward: pushEdit(m_caret, TextBoundaries::nextWordEnd(text, m_caret), QString(), true); break;
    }
}

// The lowest and highest index among the lines lying in this layout's own columns, or {-1, -1}
// when there are none. The layout data may hold lines of other containers, which vertical movement
// must not enter.
std::pair<int, int> TextEditState::frameLines() const
{
    const TextLayoutData& d = layoutData();
    int first = -1, last = -1;
    for (const Typography::Layout::Column& column : m_layout.columns)
        for (std::size_t i = 0; i < d.lines.size(); ++i)
            if (d.lines[i].container == column.container) {
                if (first < 0 || int(i) < first)
                    first = int(i);
                last = std::max(last, int(i));
            }
    return {first, last};
}

void TextEditState::move(Motion motion, bool extend)
{
    // Has to precede the references below: committing lays the text out again, and `d` would then
    // refer to a layout already replaced.
    commitPreedit();
    m_coalesce = false;
    const QString& text = m_text.text();
    const TextLayoutData& d = layoutData();
    const qsizetype n = text.size();
    // Beyond the laid-out text (overset) movement goes by the text alone.
    const bool laidOut = !d.lines.empty() && m_caret <= d.lines.back().end;
    qsizetype target = m_caret;
    bool keepGoal = false;
    switch (motion) {
    case Motion::left:
    case Motion::right: {
        const int direction = motion == Motion::left ? -1 : 1;
        // Without extending, an arrow key first collapses a selection to its edge and moves no
        // further.
        if (!extend && m_anchor != m_caret) {
            target = direction < 0 ? selectionStart() : selectionEnd();
            extend = false;
            break;
        }
        if (laidOut) {
            target = TextCaret::visualStep(d, m_caret, direction);
        } else {
            target = direction < 0 ? TextBoundaries::previousGrapheme(text, m_caret)
                                   : TextBoundaries::nextGrapheme(text, m_caret);
        }
        break;
    }
    case Motion::wordLeft: target = TextBoundaries::previousWordStart(text, m_caret); break;
    case Motion::wordRight: target = TextBoundaries::nextWordEnd(text, m_caret); break;
    case Motion::lineStart:
    case Motion::lineEnd: {
        const int line = laidOut ? TextCaret::lineOf(d, m_caret) : -1;
        if (line < 0) {
            const auto [start, length] = m_text.paragraphRange(m_caret);
            qsizetype end = start + length;
            // The caret stops before the paragraph's break: for "ab\n" the range ends at 3 and the
            // target is 2.
            while (end > start && isParagraphSeparator(text.at(end - 1)))
                --end;
            target = motion == Motion::lineStart ? start : end;
        } else {
            target = motion == Motion::lineStart ? d.lines[std::size_t(line)].start : TextCaret::lineEnd(d, line);
        }
        break;
    }
    case Motion::up:
    case Motion::down: {
        const auto [first, last] = frameLines();
        const int line = laidOut ? TextCaret::lineOf(d, m_caret) : -1;
        // With no line to start from, up and down go to the ends of the text.
        if (line < 0 || first < 0) {
            target = motion == Motion::up ? 0 : n;
            break;
        }
        // Taken once, at the first vertical move of a run. Going down from x 120 through a short
        // line thus returns to 120 on the next long one, instead of staying at the short line's
        // end.
        if (!m_goalX)
            m_goalX = TextCaret::position(d, m_caret).x;
        keepGoal = true;
        const int next = line + (motion == Motion::up ? -1 : 1);
        if (next < first)
            target = d.lines[std::size_t(first)].start;
        else if (next > last)
            target = TextCaret::lineEnd(d, last);
        else
            target = TextCaret::hitLine(d, next, *m_goalX);
        break;
    }
    case Motion::start: target = 0; break;
    case Motion::end: target = n; break;
    }
    setCaret(extend ? m_anchor : target, target, keepGoal);
}

// The composition is committed first because Swap copies m_text as the state to undo to.
void TextEditState::replaceAll(const AttributedText& text, qsizetype anchor, qsizetype caret)
{
    commitPreedit();
    m_coalesce = false;
    m_undo.push(new Swap(this, text, anchor, caret));
}

// Unlike replaceAll(), records no undo step.
void TextEditState::showText(const AttributedText& text, qsizetype anchor, qsizetype caret)
{
    commitPreedit();
    m_coalesce = false;
    applyAll(text);
    setCaret(anchor, caret);
}

// Swaps the composition in the engine for `text` and leaves m_text alone. Going from 2 to 3
// characters at offset 4 replaces [4, 6) with length 3; the old length comes from m_preedit, which
// is therefore updated only afterwards. An empty text brings the engine back to m_text.
void TextEditState::showPreedit(const QString& text)
{
    if (text == m_preedit)
        return;
    AttributedText shown = m_text;
    shown.replace(m_preeditStart, 0, AttributedText(text, m_typing));
    m_engine->replace(shown, m_preeditStart, m_preedit.size(), text.size());
    m_preedit = text;
    relayout();
    Q_EMIT layoutChanged();
}

void TextEditState::setPreedit(const QString& text, int cursor, bool cursorVisible, std::vector<PreeditFormat> formats)
{
    // An empty preedit cancels the composition without writing anything to the text.
    if (text.isEmpty()) {
        if (m_composing) {
            showPreedit(QString());
            m_composing = false;
            m_preeditFormats.clear();
            Q_EMIT selectionChanged();
        }
        return;
    }
    if (!m_composing) {
        m_composing = true;
        m_coalesce = false;
        // The composition takes the selection's place; nothing is written while it is open.
        if (m_anchor != m_caret)
            pushEdit(selectionStart(), selectionEnd(), QString(), true);
        // Read after the removal, which moves the caret: with [2, 6) selected, the composition
        // starts at 2.
        m_preeditStart = m_caret;
    }
    m_preeditCursor = std::clamp(cursor, 0, int(text.size()));
    m_preeditCursorVisible = cursorVisible;
    // Start before length, so the room left is never negative: in 4 characters, start 3 and length
    // 5 become 3 and 1. Ranges left empty are dropped.
    for (PreeditFormat& f : formats) {
        f.start = std::clamp(f.start, 0, int(text.size()));
        f.length = std::clamp(f.length, 0, int(text.size()) - f.start);
    }
    std::erase_if(formats, [](const PreeditFormat& f) { return f.length == 0; });
    m_preeditFormats = std::move(formats);
    showPreedit(text);
    Q_EMIT selectionChanged();
}

void TextEditState::commit(const QString& text, int replaceFrom, int replaceLength)
{
    if (m_composing) {
        // The engine must match m_text again before pushEdit(), whose offsets know nothing of the
        // preedit.
        showPreedit(QString());
        m_composing = false;
        m_preeditFormats.clear();
    }
    const QString& current = m_text.text();
    const qsizetype n = current.size();
    qsizetype start = selectionStart();
    qsizetype end = selectionEnd();
    // The range is relative to the caret and takes the selection's place: with the caret at 5, -2
    // and 2 give [3, 5). Zero for both means the selection is replaced.
    if (replaceFrom != 0 || replaceLength != 0) {
        start = std::clamp<qsizetype>(m_caret + replaceFrom, 0, n);
        end = std::clamp<qsizetype>(start + std::max(replaceLength, 0), start, n);
        // Never half a surrogate pair.
        if (splitsPair(current, start))
            --start;
        if (splitsPair(current, end))
            ++end;
    }
    if (text.isEmpty() && start == end) {
        Q_EMIT selectionChanged();
        return;
    }
    pushEdit(start, end, text, true);
}

// Does nothing without a composition, so callers can run it unconditionally.
void TextEditState::commitPreedit()
{
    if (m_composing) {
        // A copy is needed because commit() takes its text by reference and empties m_preedit
        // before using it.
        const QString text = m_preedit; // commit() clears the composition first
        commit(text);
    }
}

// From an offset in m_text to one in the laid-out text. With a composition of 3 at offset 4, 5
// becomes 8, while 4 itself stays in front of the composition.
qsizetype TextEditState::displayOffset(qsizetype offset) const
{
    return m_composing && offset > m_preeditStart ? offset + m_preedit.size() : offset;
}

// The way back: with the same composition of 3 at 4, 8 becomes 5, and offsets inside the
// composition, such as 6, give its start, 4.
qsizetype TextEditState::textOffset(qsizetype offset) const
{
    if (!m_composing || offset <= m_preeditStart)
        return offset;
    return std::max(m_preeditStart, offset - m_preedit.size());
}

qsizetype TextEditState::displayCaret() const { return m_composing ? m_preeditStart + m_preeditCursor : m_caret; }

void TextEditState::undo()
{
    // An open composition becomes a step first, so it is the first thing undone.
    commitPreedit();
    m_coalesce = false;
    m_undo.undo();
}

void TextEditState::redo()
{
    // If this commits text, the push discards the steps that could have been redone, and the redo
    // below finds none.
    commitPreedit();
    m_coalesce = false;
    m_undo.redo();
}

} // namespace brevant
