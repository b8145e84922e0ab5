/*
 * Shows and edits one column of a text on a canvas. event() takes in key, mouse, input method and
 * focus events and turns them into calls on the shared TextEditState; the state's signals come
 * back to the handlers set up in the constructor, which clear cached drawing data, restart the
 * caret blink and ask for a repaint. Text and selection stay in the state and are read from it
 * when needed. Offsets are of two kinds, those of the text and those of the laid-out text with a
 * composition in it, and displayOffset() and textOffset() convert between them. An accessibility
 * object drives the same state.
 */
#include "text/CanvasTextView.h"

#include "render/Drawing.h"
#include "text/TextCaret.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleObject>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QStyleHints>
#include <QTextCharFormat>

#include <cmath>

namespace brevant {

namespace {

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Accepts only non-empty text without control codes, since the text of a key event can hold a
// control character. Tab is let through. Surrogate halves lie above the refused ranges, so an
// emoji made of two units passes.
bool printable(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            return false;
    return true;
}

} // namespace

CanvasTextView::CanvasTextView(TextEditState* state, int column, QObject* parent)
    : QObject(parent), m_state(state), m_column(column)
{
    registerCanvasTextAccessibility();
    // One flash period covers on and off, so a flash time of 1000 toggles the caret every 500 ms.
    // The lower bound avoids an interval of 0, which would fire on every pass of the event loop.
    m_blink.setInterval(std::max(1, QGuiApplication::styleHints()->cursorFlashTime() / 2));
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        Q_EMIT updateRequested();
    });
    // m_drawn holds layout data prepared by paint(), so a new layout has to empty it, or the old
    // glyphs would go on being drawn.
    connect(state, &TextEditState::layoutChanged, this, [this] {
        m_drawn = Typography::Layout();
        Q_EMIT updateRequested();
    });
    connect(state, &TextEditState::selectionChanged, this, [this] {
        restartBlink();
        updateInputMethod(Qt::ImQueryAll);
        Q_EMIT updateRequested();
    });
    // The input method may still hold a composition that belongs to the replaced text, and reset()
    // ends it. Only the focused view does this, because the application has a single input method.
    connect(state, &TextEditState::textReplaced, this, [this] {
        if (m_focused && QGuiApplication::inputMethod())
            QGuiApplication::inputMethod()->reset();
    });
}

CanvasTextView::~CanvasTextView() = default;

int CanvasTextView::container() const
{
    // The container is looked up on each call and not stored, since a new layout may have fewer
    // columns: column 2 of a layout with two columns gives -1.
    if (!m_state)
        return -1;
    const auto& columns = m_state->layout().columns;
    return m_column >= 0 && m_column < int(columns.size()) ? columns[std::size_t(m_column)].container : -1;
}

QRectF CanvasTextView::frame() const
{
    const int c = container();
    if (c < 0)
        return {};
    const TextLayoutData& d = m_state->layoutData();
    return QRectF(m_state->layout().columns[std::size_t(m_column)].origin, d.containers[std::size_t(c)].size);
}

void CanvasTextView::setTransform(const QTransform& transform)
{
    m_transform = transform;
    updateInputMethod(Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImFont);
}

void CanvasTextView::setCaretColour(const QColor& colour)
{
    if (m_caretColour == colour)
        return;
    m_caretColour = colour;
    Q_EMIT updateRequested();
}

void CanvasTextView::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    restartBlink();
    if (!focused)
        m_blink.stop();
    Q_EMIT updateRequested();
}

// Starts a fresh on phase, so a caret that was just moved is visible at once. The flash time is
// read again each time, and a value of 0 leaves the timer stopped with the caret steadily on.
void CanvasTextView::restartBlink()
{
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (m_focused && flash > 0) {
        m_blink.setInterval(std::max(1, flash / 2));
        m_blink.start();
    } else {
        m_blink.stop();
    }
}

bool CanvasTextView::caretShown() const
{
    if (!m_state || !m_focused || !m_caretOn)
        return false;
    // During a composition the input method decides whether the caret is seen, and the selection
    // test below is not reached.
    if (m_state->composing())
        return m_state->preeditCursorVisible();
    return m_state->anchor() == m_state->caret();
}

qsizetype CanvasTextView::offsetAt(QPointF point) const
{
    if (!m_state || container() < 0)
        return 0;
    // The hit test answers with an offset in the laid-out text, which may contain a composition;
    // textOffset() turns it into an offset of the text itself.
    return m_state->textOffset(TextCaret::hit(m_state->layoutData(), container(), point));
}

// The offset counts in the laid-out text, so callers pass displayCaret() or a displayOffset()
// result. An offset shown in another column gives an empty rectangle, and paint() then draws no
// caret.
QRectF CanvasTextView::caretRect(qsizetype offset) const
{
    if (!m_state)
        return {};
    const TextCaret::Position p = TextCaret::position(m_state->layoutData(), offset);
    return p.container == container() && p.container >= 0 ? p.rect : QRectF();
}

std::vector<QRectF> CanvasTextView::selectionRects() const
{
    std::vector<QRectF> out;
    if (!m_state || m_state->anchor() == m_state->caret())
        return out;
    // The pieces cover all the columns the selection runs through, and each view keeps those of
    // its own container. Both ends are converted because the layout is indexed by display offsets.
    for (const TextCaret::Highlight& h :
         TextCaret::selection(m_state->layoutData(), m_state->displayOffset(m_state->selectionStart()),
                              m_state->displayOffset(m_state->selectionEnd())))
        if (h.container == container())
            out.push_back(h.rect);
    return out;
}

void CanvasTextView::paint(Drawing& drawing, const std::function<bool(Drawing&)>& glyphs) const
{
    if (!m_state || container() < 0)
        return;
    QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    highlight.setAlphaF(0.35f);
    for (const QRectF& r : selectionRects())
        drawing.fill(rectPath(r), FillRule::nonZero, Paint::solid(highlight));
    const TextLayoutData& d = m_state->layoutData();
    if (m_state->composing()) {
        const qsizetype start = m_state->preeditStart();
        // f.start counts from the start of the composition: a piece at 2 with length 3, in a
        // composition that begins at 10, covers 12 to 15.
        for (const TextEditState::PreeditFormat& f : m_state->preeditFormats())
            if (f.highlighted)
                for (const TextCaret::Highlight& h :
                     TextCaret::selection(d, start + f.start, start + f.start + f.length))
                    if (h.container == container())
                        drawing.fill(rectPath(h.rect), FillRule::nonZero, Paint::solid(highlight));
        // The composition is underlined in the caret's colour.
        for (const TextCaret::Highlight& h : TextCaret::selection(d, start, start + m_state->preedit().size()))
            if (h.container == container())
                drawing.fill(rectPath(QRectF(h.rect.left(), h.rect.bottom() - 1.5, h.rect.width(), 1)),
                             FillRule::nonZero, Paint::solid(m_caretColour));
    }
    // The layout is drawn here only when there is no callback or it returns false. m_drawn is
    // filled once and reused until the layoutChanged handler clears it, so a blinking caret does
    // not rebuild it. Its single column sits at the origin because the drawing is already in the
    // column's space.
    if (!glyphs || !glyphs(drawing)) {
        if (!m_drawn.data) {
            m_drawn.data = m_state->layout().data;
            m_drawn.columns = {{container(), QPointF()}};
        }
        Typography::drawLayout(m_drawn, drawing);
    }
    if (caretShown()) {
        const QRectF caret = caretRect(m_state->displayCaret());
        if (!caret.isEmpty())
            drawing.fill(rectPath(caret), FillRule::nonZero, Paint::solid(m_caretColour));
    }
}

bool CanvasTextView::event(QEvent* event)
{
    switch (event->type()) {
    // Accepting this event makes Qt send the key on as a KeyPress instead of firing a matching
    // shortcut. Nothing is edited until that KeyPress arrives.
    case QEvent::ShortcutOverride:
        // Editing keys are the editor's, not the menus'.
        if (handlesKey(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (keyPress(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::InputMethod:
        inputMethod(*static_cast<QInputMethodEvent*>(event));
        event->accept();
        return true;
    case QEvent::InputMethodQuery: {
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        for (int bit = 0; bit < 32; ++bit) {
            const auto q = Qt::InputMethodQuery(1u << bit);
            if (query->queries() & q)
                query->setValue(q, inputMethodQuery(q));
        }
        query->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: mouse(*static_cast<QMouseEvent*>(event)); return event->isAccepted();
    case QEvent::FocusIn: setFocused(true); return true;
    // The composition is committed while m_focused is still set, so handlers that run during the
    // commit can still reach the input method. setFocused(false) comes last and leaves the blink
    // timer stopped even if the commit restarted it.
    case QEvent::FocusOut:
        if (m_state)
            m_state->commitPreedit();
        setFocused(false);
        return true;
    default: return QObject::event(event);
    }
}

namespace {

enum class Command { none, undo, redo, copy, cut, paste, selectAll };

// Fixed keys are tested beside the platform's own bindings. Their modifiers must match exactly, so
// Ctrl+Shift+Z fails the ctrl test for undo and goes on to redo. The keypad flag is masked out
// first, or Ctrl+Insert on the keypad would not compare equal to plain Ctrl.
Command commandOf(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers m = e.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = m == Qt::ControlModifier;
    const bool ctrlShift = m == (Qt::ControlModifier | Qt::ShiftModifier);
    const bool shift = m == Qt::ShiftModifier;
    const int k = e.key();
    if ((ctrl && k == Qt::Key_Z) || e.matches(QKeySequence::Undo))
        return Command::undo;
    if ((ctrlShift && k == Qt::Key_Z) || (ctrl && k == Qt::Key_Y) || e.matches(QKeySequence::Redo))
        return Command::redo;
    if ((ctrl && (k == Qt::Key_C || k == Qt::Key_Insert)) || e.matches(QKeySequence::Copy))
        return Command::copy;
    if ((ctrl && k == Qt::Key_X) || (shift && k == Qt::Key_Delete) || e.matches(QKeySequence::Cut))
        return Command::cut;
    if ((ctrl && k == Qt::Key_V) || (shift && k == Qt::Key_Insert) || e.matches(QKeySequence::Paste))
        return Command::paste;
    if ((ctrl && k == Qt::Key_A) || e.matches(QKeySequence::SelectAll))
        return Command::selectAll;
    return Command::none;
}

// Keys that keyPress() handles by their code and not by their text. A key added to the switch
// there has to be added here too, or a menu shortcut could take it first.
bool navigationKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab: return true;
    default: return false;
    }
}

} // namespace

bool CanvasTextView::handlesKey(const QKeyEvent& e) const
{
    if (commandOf(e) != Command::none || navigationKey(e.key()))
        return true;
    const Qt::KeyboardModifiers m = e.modifiers();
    return !(m & (Qt::ControlModifier | Qt::MetaModifier)) && printable(e.text());
}

// Returns whether the key was used. Commands are tried before single keys, so Shift+Delete cuts
// and does not reach the plain Delete case.
bool CanvasTextView::keyPress(QKeyEvent& e)
{
    if (!m_state)
        return false;
    TextEditState& s = *m_state;
    switch (commandOf(e)) {
    case Command::undo: s.undo(); return true;
    case Command::redo: s.redo(); return true;
    case Command::copy: copy(); return true;
    case Command::cut: cut(); return true;
    case Command::paste: paste(); return true;
    case Command::selectAll: s.selectAll(); return true;
    case Command::none: break;
    }
    const Qt::KeyboardModifiers m = e.modifiers();
    const bool ctrl = m & Qt::ControlModifier;
    const bool shift = m & Qt::ShiftModifier;
    using Motion = TextEditState::Motion;
    using Deletion = TextEditState::Deletion;
    switch (e.key()) {
    case Qt::Key_Escape: s.requestFinish(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl)
            s.requestFinish();
        else
            s.insert(QStringLiteral("\n"));
        return true;
    case Qt::Key_Left: s.move(ctrl ? Motion::wordLeft : Motion::left, shift); return true;
    case Qt::Key_Right: s.move(ctrl ? Motion::wordRight : Motion::right, shift); return true;
    case Qt::Key_Up: s.move(Motion::up, shift); return true;
    case Qt::Key_Down: s.move(Motion::down, shift); return true;
    case Qt::Key_Home: s.move(ctrl ? Motion::start : Motion::lineStart, shift); return true;
    case Qt::Key_End: s.move(ctrl ? Motion::end : Motion::lineEnd, shift); return true;
    case Qt::Key_Backspace: s.remove(ctrl ? Deletion::wordBackward : Deletion::backward); return true;
    case Qt::Key_Delete: s.remove(ctrl ? Deletion::wordForward : Deletion::forward); return true;
    case Qt::Key_Tab:
        if (ctrl)
            return false;
        s.insert(QStringLiteral("\t"));
        return true;
    default: break;
    }
    if ((m & (Qt::ControlModifier | Qt::MetaModifier)) || !printable(e.text()))
        return false;
    s.insert(e.text());
    return true;
}

void CanvasTextView::mouse(QMouseEvent& e)
{
    e.ignore();
    if (!m_state)
        return;
    TextEditState& s = *m_state;
    const QPointF point = m_transform.inverted().map(e.position());
    const qsizetype at = offsetAt(point);
    // The distance is in column points, so it is multiplied by the scale before it is compared
    // with the platform's limit. The square root of the determinant gives that scale whatever the
    // rotation: at double zoom the determinant is 4, so points 3 apart count as 6.
    const bool near = QLineF(point, m_lastDoubleClickPoint).length() * std::sqrt(std::abs(m_transform.determinant()))
                      <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
    switch (e.type()) {
    case QEvent::MouseButtonPress:
        // The caret goes to the click first, so that the paste lands there and does not replace
        // the old selection.
        if (e.button() == Qt::MiddleButton) {
            // X11's middle-click paste of the primary selection.
            s.select(at, at);
            if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection())
                s.paste(clipboard->text(QClipboard::Selection));
            e.accept();
            return;
        }
        if (e.button() != Qt::LeftButton)
            return;
        // Qt reports a third click as an ordinary press, so a press soon after a double click and
        // close to it selects the paragraph. Invalidating the timer keeps the next press from
        // doing so again.
        if (m_lastDoubleClick.isValid()
            && m_lastDoubleClick.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval() && near) {
            m_lastDoubleClick.invalidate();
            s.selectParagraph(at);
        } else if (e.modifiers() & Qt::ShiftModifier) {
            s.select(s.anchor(), at);
        } else {
            s.select(at, at);
        }
        m_dragging = true;
        e.accept();
        return;
    case QEvent::MouseButtonDblClick:
        if (e.button() != Qt::LeftButton)
            return;
        s.selectWord(at);
        m_lastDoubleClick.start();
        m_lastDoubleClickPoint = point;
        m_dragging = false;
        e.accept();
        return;
    case QEvent::MouseMove:
        // The button is tested as well as the flag: if the release did not arrive here, m_dragging
        // is still set, and a move without the button must not select.
        if (!m_dragging || !(e.buttons() & Qt::LeftButton))
            return;
        s.select(s.anchor(), at);
        e.accept();
        return;
    case QEvent::MouseButtonRelease:
        if (e.button() != Qt::LeftButton)
            return;
        m_dragging = false;
        setPrimarySelection();
        e.accept();
        return;
    default: return;
    }
}

void CanvasTextView::inputMethod(const QInputMethodEvent& e)
{
    if (!m_state)
        return;
    TextEditState& s = *m_state;
    // A replacement with an empty commit string still has to be committed, since it deletes text
    // around the caret. An event with neither only changes the composition. The commit comes
    // before setPreedit(), so the new composition follows the committed text.
    const bool replaces = e.replacementStart() != 0 || e.replacementLength() != 0;
    if (!e.commitString().isEmpty() || replaces)
        s.commit(e.commitString(), e.replacementStart(), e.replacementLength());
    int cursor = int(e.preeditString().size());
    bool cursorVisible = true;
    std::vector<TextEditState::PreeditFormat> formats;
    for (const QInputMethodEvent::Attribute& a : e.attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            cursor = a.start;
            cursorVisible = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = a.value.value<QTextFormat>().toCharFormat();
            const bool highlighted = f.background().style() != Qt::NoBrush || f.foreground().style() != Qt::NoBrush;
            formats.push_back({a.start, a.length, highlighted});
        } else if (a.type == QInputMethodEvent::Selection && e.preeditString().isEmpty()) {
            // This attribute applies to the text and not to a composition, so it is taken only
            // when there is none. A negative length puts the caret before the anchor: 5 with -2
            // selects from 5 to 3.
            s.select(a.start, qsizetype(a.start) + a.length);
        }
    }
    s.setPreedit(e.preeditString(), cursor, cursorVisible, std::move(formats));
    updateInputMethod(Qt::ImQueryAll);
    Q_EMIT updateRequested();
}

QRectF CanvasTextView::mapped(const QRectF& rect) const { return m_transform.mapRect(rect); }

// Needs a state. A position is relative to the column that holds it, so the difference between the
// two origins is added: seen from a column at x 0, a caret at x 5 in a column at x 200 is reported
// at 205.
QRectF CanvasTextView::inView(qsizetype offset) const
{
    const TextCaret::Position p = TextCaret::position(m_state->layoutData(), offset);
    // A caret in another column is placed where that column lies beside this one.
    QPointF shift;
    for (const Typography::Layout::Column& c : m_state->layout().columns)
        if (c.container == p.container)
            shift = c.origin - frame().topLeft();
    return p.rect.translated(shift);
}

QVariant CanvasTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!m_state)
        return {};
    const TextEditState& s = *m_state;
    const QString& text = s.text().text();
    // The caret's paragraph, at most surroundingLimit units each side of the caret.
    const auto [paragraphStart, paragraphLength] = s.text().paragraphRange(s.caret());
    // In a paragraph of 5000 units that starts at 0, a caret at 3000 gives from 1976 and to 4024.
    // Near its ends the paragraph itself cuts this shorter.
    qsizetype from = std::max(paragraphStart, s.caret() - surroundingLimit);
    qsizetype to = std::min(paragraphStart + paragraphLength, s.caret() + surroundingLimit);
    // A cut inside a surrogate pair would hand over half a character. Both ends move inward, so
    // the limit still holds.
    if (from > 0 && from < text.size() && text.at(from).isLowSurrogate())
        ++from;
    if (to > 0 && to < text.size() && text.at(to).isLowSurrogate())
        --to;
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImReadOnly: return false;
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle: return mapped(inView(s.displayCaret()));
    case Qt::ImAnchorRectangle: return mapped(inView(s.displayOffset(s.anchor())));
    case Qt::ImFont: {
        const Font& font = s.typingAttributes().font;
        QFont f(font.family);
        f.setPointSizeF(std::max(1.0, font.size * std::sqrt(std::abs(m_transform.determinant()))));
        f.setItalic(font.italic);
        f.setWeight(QFont::Weight(std::clamp(font.weight, 100, 900)));
        return f;
    }
    // Cursor and anchor index the ImSurroundingText string, so from is subtracted; with the caret
    // at 3000 and from at 1976 the cursor is 1024. An anchor outside the excerpt is clamped to its
    // nearer end, while ImAbsolutePosition counts from the start of the text.
    case Qt::ImCursorPosition: return int(s.caret() - from);
    case Qt::ImAnchorPosition: return int(std::clamp(s.anchor(), from, to) - from);
    case Qt::ImAbsolutePosition: return int(s.caret());
    case Qt::ImSurroundingText: return text.mid(from, to - from);
    case Qt::ImTextBeforeCursor: return text.mid(from, s.caret() - from);
    case Qt::ImTextAfterCursor: return text.mid(s.caret(), to - s.caret());
    case Qt::ImCurrentSelection: return s.selectedText();
    case Qt::ImMaximumTextLength: return {};
    case Qt::ImPreferredLanguage:
        return s.typingAttributes().language.isEmpty() ? QVariant() : QVariant(s.typingAttributes().language);
    default: return {};
    }
}

void CanvasTextView::updateInputMethod(Qt::InputMethodQueries queries) const
{
    if (m_focused && QGuiApplication::inputMethod())
        QGuiApplication::inputMethod()->update(queries);
}

void CanvasTextView::setPrimarySelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_state || !clipboard || !clipboard->supportsSelection() || m_state->anchor() == m_state->caret())
        return;
    clipboard->setText(m_state->selectedText(), QClipboard::Selection);
}

void CanvasTextView::copy() const
{
    if (!m_state || m_state->anchor() == m_state->caret())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_state->selectedText(), QClipboard::Clipboard);
    setPrimarySelection();
}

// The test for a selection is essential: without one, the backward deletion would remove the
// character before the caret, as Backspace does. copy() comes first because the deletion takes
// away the text it reads.
void CanvasTextView::cut()
{
    if (!m_state || m_state->anchor() == m_state->caret())
        return;
    copy();
    m_state->remove(TextEditState::Deletion::backward);
}

void CanvasTextView::paste()
{
    if (!m_state)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        m_state->paste(clipboard->text(QClipboard::Clipboard));
}

// ---------------------------------------------------------------------------------
// Accessibility

namespace {

class CanvasTextAccessible : public QAccessibleObject,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit CanvasTextAccessible(CanvasTextView* view) : QAccessibleObject(view) { }

    // object() becomes null once the view is destroyed, which this interface may outlast, so users
    // of view() and edited() test for null.
    CanvasTextView* view() const { return static_cast<CanvasTextView*>(object()); }
    TextEditState* edited() const { return view() ? view()->state() : nullptr; }

    // Each interface is a separate base with an address of its own, so this has to be cast to that
    // base before it becomes a void pointer.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.editable = true;
        s.focusable = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focused = view() && view()->focused();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Edit text on canvas");
        if (t == QAccessible::Value && edited())
            return edited()->text().text();
        return {};
    }
    QRect rect() const override
    {
        if (!view())
            return {};
        return view()->transform().mapRect(QRectF(QPointF(), view()->frame().size())).toAlignedRect();
    }

    // Text.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && edited() && edited()->anchor() != edited()->caret()) {
            *start = int(edited()->selectionStart());
            *end = int(edited()->selectionEnd());
        }
    }
    int selectionCount() const override { return edited() && edited()->anchor() != edited()->caret() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        if (edited())
            edited()->select(edited()->caret(), edited()->caret());
    }
    void setSelection(int, int start, int end) override
    {
        if (edited())
            edited()->select(start, end);
    }
    int cursorPosition() const override { return edited() ? int(edited()->caret()) : 0; }
    void setCursorPosition(int position) override
    {
        if (edited())
            edited()->select(position, position);
    }
    QString text(int start, int end) const override
    {
        if (!edited())
            return {};
        const QString& t = edited()->text().text();
        // start is clamped first because it is the lower bound for end. In a longer text, a
        // reversed range such as 8 to 3 becomes 8 to 8 and gives an empty string.
        start = std::clamp(start, 0, int(t.size()));
        end = std::clamp(end, start, int(t.size()));
        return t.mid(start, end - start);
    }
    int characterCount() const override { return edited() ? int(edited()->text().text().size()) : 0; }
    QRect characterRect(int offset) const override
    {
        if (!edited())
            return {};
        // The character's box runs from its own caret position to that of the next grapheme: 30
        // and 38 give a width of 8. In right-to-left text the second position lies to the left,
        // which min and abs allow for. When it is on another line, the caret rectangle is used
        // alone.
        const qsizetype at = edited()->displayOffset(offset);
        const TextCaret::Position a = TextCaret::position(edited()->layoutData(), at);
        const TextCaret::Position b = TextCaret::position(
            edited()->layoutData(), TextBoundaries::nextGrapheme(edited()->layoutData().storage.text(), at));
        if (a.container != view()->container())
            return {};
        QRectF r = a.rect;
        if (b.line == a.line)
            r = QRectF(std::min(a.x, b.x), r.top(), std::abs(b.x - a.x), r.height());
        return view()->transform().mapRect(r).toAlignedRect();
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return view() ? int(view()->offsetAt(view()->transform().inverted().map(QPointF(point)))) : 0;
    }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    // Editable text.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // Selects the range and pastes over it, so insertText(4, ...) selects 4 to 4. Text with
    // nothing left after plainPasteText() counts as a deletion, and only of a real selection,
    // because with an empty one the backward deletion would take the character before the caret.
    void replaceText(int start, int end, const QString& text) override
    {
        if (!edited())
            return;
        TextEditState& s = *edited();
        s.select(start, end);
        if (!TextEditState::plainPasteText(text).isEmpty())
            s.paste(text);
        else if (s.anchor() != s.caret())
            s.remove(TextEditState::Deletion::backward);
    }
};

QAccessibleInterface* canvasTextFactory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<CanvasTextView*>(object))
        return new CanvasTextAccessible(view);
    return nullptr;
}

} // namespace

void registerCanvasTextAccessibility()
{
    // A static local is initialised once for the process, so each view's constructor can call this
    // without installing the factory again.
    static const bool registered = [] {
        QAccessible::installFactory(canvasTextFactory);
        return true;
    }();
    (void)registered;
}

} // namespace brevant
