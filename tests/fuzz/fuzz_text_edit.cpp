// Arbitrary UTF-16 text edited by a sequence of typing, deletions, moves, selections,
// clicks, formatting, undo and redo and input method events (with ranges out of bounds):
// the runs keep covering the text, anchor and caret stay on grapheme boundaries, the
// layout shows the text with the composition, and the values written back read back as
// the same attributed text.
#include "text/CanvasTextView.h"
#include "text/TextCaret.h"
#include "text/TextEditState.h"
#include "text/Typography.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextCharFormat>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

// Input bytes are handed out one at a time in the order asked for. Past the end byte() gives 0, so
// an operation that has started still gets all its arguments and a short input stays repeatable.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int16_t int16() { return int16_t(uint16_t(byte()) | uint16_t(byte()) << 8); }
    // Takes raw 16-bit units, so unpaired surrogates and control characters get in. The text is
    // shorter than count when the input ends first.
    QString units(int count)
    {
        QString s;
        for (int i = 0; i < count && !done(); ++i)
            s.append(QChar(char16_t(uint16_t(byte()) | uint16_t(byte()) << 8)));
        return s;
    }
    // Short texts mostly from a small alphabet that reaches the interesting cases.
    QString piece()
    {
        // The last two surrogates before the tab are the halves of one emoji, drawn separately so
        // that they may meet, stand alone or be split by an edit. The accent, joiner and variation
        // selector attach to what precedes them and so move grapheme boundaries.
        static const char16_t alphabet[] = {
            u'a', u' ',      u'\n',     u'\r',     u'\u05D0',        u'\u0627',        u'\u0644', u'\u064E',
            u'1', u'\u0301', u'\u200D', u'\uFE0F', char16_t(0xD83D), char16_t(0xDE00), u'\t',     u'f'};
        const int n = byte() % 8;
        QString s;
        for (int i = 0; i < n; ++i) {
            const uint8_t b = byte();
            // A byte with the high bit set is repeated in both halves of the unit: 0xD8 gives
            // 0xD8D8, a lone high surrogate. Below that it indexes the alphabet: 0x1C is 28, and
            // 28 % 16 = 12 gives 0xD83D.
            s.append(b & 0x80 ? QChar(char16_t(b * 0x0101)) : QChar(alphabet[b % std::size(alphabet)]));
        }
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void check(bool condition)
{
    // Calls abort() rather than using assert, so the checks also hold in builds with NDEBUG, and
    // libFuzzer reports the input as a crash.
    if (!condition)
        std::abort();
}

void checkState(const TextEditState& s, const QJsonObject& base)
{
    const AttributedText& t = s.text();
    const qsizetype n = t.text().size();
    qsizetype covered = 0;
    for (std::size_t i = 0; i < t.runs().size(); ++i) {
        // Runs must follow each other without gap, overlap or empty run: for five units, (0, 2)
        // and (2, 3) take covered to 2 and then 5.
        check(t.runs()[i].start == covered && t.runs()[i].length > 0);
        // Neighbouring runs with equal attributes must have been joined into one.
        check(i == 0 || !(t.runs()[i].attributes == t.runs()[i - 1].attributes));
        covered += t.runs()[i].length;
    }
    check(covered == n);
    check(s.anchor() >= 0 && s.anchor() <= n && s.caret() >= 0 && s.caret() <= n);
    check(TextBoundaries::isGraphemeBoundary(t.text(), s.anchor()));
    check(TextBoundaries::isGraphemeBoundary(t.text(), s.caret()));
    QString shown = t.text();
    // The composition is not part of text(), only of the layout: "ab" with the preedit "x" at 1
    // must be laid out as "axb".
    if (s.composing())
        shown.insert(s.preeditStart(), s.preedit());
    check(s.layoutData().storage.text() == shown);
    // What a write-back stores reads back as the text being edited (with the paragraph
    // styles that follow from the stored text).
    QJsonObject written = base;
    // base has no text key, so whatever text is read back below can come only from these values.
    const QJsonObject values = Typography::values(t, base);
    for (auto it = values.begin(); it != values.end(); ++it)
        written.insert(it.key(), *it);
    AttributedText expected = t;
    Typography::applyParagraphStyles(expected, written);
    check(Typography::attributed(written) == expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Has to be set before the application object is built, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const QJsonObject base{{QStringLiteral("kind"), QStringLiteral("text")},
                           {QStringLiteral("font"), QStringLiteral("DejaVu Sans")},
                           {QStringLiteral("size"), 10},
                           {QStringLiteral("width"), 90},
                           {QStringLiteral("height"), 60},
                           {QStringLiteral("textColumns"), 2},
                           {QStringLiteral("textColumnGap"), 6}};
    QJsonObject node = base;
    // At most 63 units, and node differs from base only by this text.
    node.insert(QStringLiteral("text"), in.units(in.byte() % 64));
    TextEditState state;
    state.load(node);
    // The view works on the same state as the direct calls below, so events and calls can
    // interleave. Declared after the state, it is destroyed first.
    CanvasTextView view(&state, in.byte() % 2);
    // Loading alone must already satisfy the rules, before any edit.
    checkState(state, base);
    // The cap of 64 steps bounds the time one input can take.
    for (int step = 0; step < 64 && !in.done(); ++step) {
        const uint8_t op = in.byte();
        // The low four bits choose the operation and leave bits 0x10 and 0x20 as flags: 0x12 is a
        // move with its flag set.
        switch (op % 16) {
        case 0: state.insert(in.piece()); break;
        case 1: state.remove(TextEditState::Deletion(in.byte() % 4)); break;
        case 2: state.move(TextEditState::Motion(in.byte() % 10), op & 0x10); break;
        case 3: {
            // Read into a local first, because C++ leaves the evaluation order of function
            // arguments open and the same input must replay the same way. Both positions may be
            // negative or far past the text; checkState wants them brought back into it.
            const int16_t a = in.int16();
            state.select(a, in.int16());
            break;
        }
        case 4: {
            const QString text = in.piece();
            state.setPreedit(text, int(int8_t(in.byte())), op & 0x10,
                             {{int(int8_t(in.byte())), int(int8_t(in.byte())), bool(op & 0x20)}});
            break;
        }
        case 5: {
            const QString text = in.piece();
            // Signed bytes give -128 to 127, so the range can start before the text or have a
            // negative length.
            const int from = int8_t(in.byte());
            state.commit(text, from, int8_t(in.byte()));
            break;
        }
        case 6: {
            // Through the view as the platform sends it, attributes out of bounds.
            const QString preedit = in.piece();
            const QString commit = in.piece();
            QTextCharFormat format;
            format.setBackground(Qt::blue);
            // Braced lists evaluate from left to right, so these bytes are consumed in the order
            // written.
            QList<QInputMethodEvent::Attribute> attributes{
                {QInputMethodEvent::Cursor, int(int8_t(in.byte())), 1, QVariant()},
                {QInputMethodEvent::TextFormat, int(int8_t(in.byte())), int(int8_t(in.byte())), format},
                {QInputMethodEvent::Selection, int(in.int16()), int(int8_t(in.byte())), QVariant()}};
            QInputMethodEvent e(preedit, attributes);
            const int from = int8_t(in.byte());
            e.setCommitString(commit, from, int8_t(in.byte()));
            view.event(&e);
            break;
        }
        case 7: state.paste(in.piece()); break;
        case 8: state.undo(); break;
        case 9: state.redo(); break;
        case 10: {
            // Dividing by 64 spreads the points from -512 to just under 512, so clicks land inside
            // the 90 by 60 frame and on every side of it.
            const QPointF at(in.int16() / 64.0, in.int16() / 64.0);
            QMouseEvent e(op & 0x10 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
            view.event(&e);
            break;
        }
        case 11: {
            // Edits a copy, which reaches the state only through replaceAll. Start, length and
            // both selection ends are unbounded 16-bit values.
            AttributedText t = state.text();
            TextAttributes a = t.at(0);
            a.underline = in.byte() % 2;
            a.font.size = 4 + in.byte() % 30;
            const qsizetype start = in.int16();
            t.set(start, in.int16(), a);
            state.replaceAll(t, in.int16(), in.int16());
            break;
        }
        case 12: state.commitPreedit(); break;
        case 13: {
            static const int keys[] = {Qt::Key_Left,   Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                                       Qt::Key_Home,   Qt::Key_End,   Qt::Key_Return, Qt::Key_Backspace,
                                       Qt::Key_Delete, Qt::Key_Z,     Qt::Key_Y,      Qt::Key_A};
            // One byte gives key and modifiers: 0x45 is 69, 69 % 12 = 9 picks Z, and bit 0x40 adds
            // Control. 0xC9 gives Z with Control and Shift.
            const uint8_t b = in.byte();
            QKeyEvent e(QEvent::KeyPress, keys[b % std::size(keys)],
                        (b & 0x40 ? Qt::ControlModifier : Qt::NoModifier)
                            | (b & 0x80 ? Qt::ShiftModifier : Qt::NoModifier));
            view.event(&e);
            break;
        }
        case 14: {
            // Built from node, so the frame still carries the starting text although the state may
            // have been edited since. The width runs from 20 to 275.
            QJsonObject frame = node;
            frame.insert(QStringLiteral("width"), 20 + in.byte());
            state.setFrame(frame);
            break;
        }
        default: view.selectionRects(); break;
        }
        // Checked after each step, so a broken rule shows at the operation that caused it.
        checkState(state, base);
    }
    return 0;
}
