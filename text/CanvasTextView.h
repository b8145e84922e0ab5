#pragma once

#include "text/TextEditState.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QTransform>
#include <QVariant>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;

namespace brevant {

class Drawing;

// The view of one column of the frame being edited. It works in the column's own space
// (its top-left is the origin, units are points); the caller gives the mapping from
// there to the coordinates its events arrive in (scroll, zoom and rotation), hands it
// key, mouse and input method events through event(), and paints it through a drawing
// in the column's space.
class CanvasTextView : public QObject {
    Q_OBJECT
public:
    CanvasTextView(TextEditState* state, int column, QObject* parent = nullptr);
    ~CanvasTextView() override;

    TextEditState* state() const { return m_state; }
    int column() const { return m_column; }
    // The layout container this column shows; -1 when the layout has no such column.
    int container() const;
    // The column's rectangle in the frame's space.
    QRectF frame() const;

    void setTransform(const QTransform& transform);
    const QTransform& transform() const { return m_transform; }
    void setCaretColour(const QColor& colour);
    const QColor& caretColour() const { return m_caretColour; }
    // Focus starts the caret blinking (at the platform's cursor flash time).
    void setFocused(bool focused);
    bool focused() const { return m_focused; }
    // Whether the caret is drawn now: focused, no selection and in the blink's on phase.
    bool caretShown() const;

    // Offsets of the text and points of the column's space.
    qsizetype offsetAt(QPointF point) const;
    // The caret at an offset; empty when another column shows it.
    QRectF caretRect(qsizetype offset) const;
    std::vector<QRectF> selectionRects() const;

    // Selection, glyphs, composition marks and caret, in the column's space. `glyphs`,
    // when given, may draw the column's glyphs in its place (true when it did).
    void paint(Drawing& drawing, const std::function<bool(Drawing&)>& glyphs = {}) const;

    bool event(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // Clipboard commands; copy and cut also fill the primary selection where the
    // platform has one.
    void copy() const;
    void cut();
    void paste();

    // Longest surrounding text handed to an input method, in UTF-16 units each side.
    static constexpr qsizetype surroundingLimit = 1024;

Q_SIGNALS:
    // The view's look changed (caret blink, selection, text): the caller repaints.
    void updateRequested();

private:
    bool handlesKey(const QKeyEvent& event) const;
    bool keyPress(QKeyEvent& event);
    void mouse(QMouseEvent& event);
    void inputMethod(const QInputMethodEvent& event);
    void restartBlink();
    void updateInputMethod(Qt::InputMethodQueries queries) const;
    void setPrimarySelection() const;
    // A rectangle of the column's space where the caller shows it.
    QRectF mapped(const QRectF& rect) const;
    // The caret at a display offset in this column's space, wherever its column lies.
    QRectF inView(qsizetype offset) const;

    QPointer<TextEditState> m_state;
    int m_column = 0;
    QTransform m_transform;
    QColor m_caretColour = QColor(0x20, 0x3B, 0x30);
    bool m_focused = false;
    bool m_caretOn = true;
    QTimer m_blink;
    bool m_dragging = false;
    QElapsedTimer m_lastDoubleClick;
    QPointF m_lastDoubleClickPoint;
    mutable Typography::Layout m_drawn; // the column's layout at the origin, prepared once
};

// Registers the accessibility interface of canvas text views ("Edit text on canvas",
// with the text and editable-text interfaces); idempotent.
void registerCanvasTextAccessibility();

} // namespace brevant
