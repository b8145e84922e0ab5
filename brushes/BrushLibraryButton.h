#pragma once
// The compact button in tool controls that shows the current brush's stroke and opens the
// brush library in a popover; a vector button with a document model also opens when the
// model asks for the library on choosing the pencil.
#include "brushes/BrushLibrary.h"
#include "brushes/BrushStrokePreview.h"
#include "canvas/CanvasToolbarEdge.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>

namespace brevant {

class EditorModel;

class BrushLibraryButton : public QToolButton {
    Q_OBJECT
public:
    // The store, previews and illustration brushes default to the application's own.
    BrushLibraryButton(BrushBinding brush, QList<BrushSettings> presets, bool vector, EditorModel* model = nullptr,
                       CanvasToolbarEdge edge = CanvasToolbarEdge::bottom, QWidget* parent = nullptr,
                       BrushLibraryStore* library = nullptr, BrushStrokePreview::Requester requester = {},
                       std::optional<QList<BrushSettings>> illustration = std::nullopt);
    ~BrushLibraryButton() override;

    // Places the vector button, bound to the model's brush, in the pencil's tool settings.
    static void install();

    CanvasToolbarEdge edge() const { return m_edge; }
    void setEdge(CanvasToolbarEdge edge);
    bool vector() const { return m_vector; }

    bool showing() const { return m_popover != nullptr; }
    void setShowing(bool showing);
    // The open popover and its content; none while closed.
    QFrame* popover() const { return m_popover; }
    BrushLibrary* library() const { return m_library; }
    BrushStrokePreview* preview() const { return m_preview; }

    // Shows the brush as the binding gives it now; the owner calls it after changing it.
    void refresh();

    // Where a popover of that size goes beside the button's global rectangle: on the palette
    // edge's side, on the other side when it does not fit the screen there, kept inside it.
    static QPoint popoverPosition(const QRect& button, const QSize& size, CanvasToolbarEdge edge, const QRect& screen);

    QSize sizeHint() const override;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void answerRequest();
    void placePopover();
    void popoverClosed();

    BrushBinding m_brush;
    QList<BrushSettings> m_presets;
    bool m_vector;
    QPointer<EditorModel> m_model;
    CanvasToolbarEdge m_edge;
    QPointer<BrushLibraryStore> m_store;
    BrushStrokePreview::Requester m_requester;
    std::optional<QList<BrushSettings>> m_illustration;
    BrushStrokePreview* m_preview = nullptr;
    QPointer<QFrame> m_popover;
    QPointer<BrushLibrary> m_library;
    bool m_requestPending = false;
};

} // namespace brevant
