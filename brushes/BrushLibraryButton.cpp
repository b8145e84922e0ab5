/*
 * Shows the current brush's stroke on a tool button and opens the brush library beside it in a
 * popup frame. Opening builds a new BrushLibrary over a binding that also refreshes the button;
 * closing deletes the frame, so m_popover being set is itself the open state. Clicks, the
 * library's own close callback, hiding the button and the model's request for the vector library
 * meet in setShowing. The popover is placed on opening, and again when the edge or the library's
 * form changes.
 */
#include "brushes/BrushLibraryButton.h"

#include "brushes/BrushLibraryStore.h"
#include "canvas/CanvasControlRegion.h"
#include "model/EditorModel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace brevant {

namespace {

constexpr int kPreviewHeight = 28;
constexpr int kFrameHeight = 34;
constexpr int kPadding = 6;

int previewWidth(CanvasToolbarEdge edge) { return ToolbarEdges::vertical(edge) ? 48 : 84; }

} // namespace

BrushLibraryButton::BrushLibraryButton(BrushBinding brush, QList<BrushSettings> presets, bool vector,
                                       EditorModel* model, CanvasToolbarEdge edge, QWidget* parent,
                                       BrushLibraryStore* library, BrushStrokePreview::Requester requester,
                                       std::optional<QList<BrushSettings>> illustration)
    : QToolButton(parent),
      m_brush(std::move(brush)),
      m_presets(std::move(presets)),
      m_vector(vector),
      m_model(model),
      m_edge(edge),
      m_store(library),
      m_requester(std::move(requester)),
      m_illustration(std::move(illustration))
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Brush Library"));
    auto* layout = new QHBoxLayout(this);
    // (34 - 28) / 2 leaves 3 pixels above and below the preview, which fills the frame's height
    // exactly.
    layout->setContentsMargins(kPadding, (kFrameHeight - kPreviewHeight) / 2, kPadding,
                               (kFrameHeight - kPreviewHeight) / 2);
    // Reads the members, because the constructor's parameters were moved from in the initializer
    // list.
    m_preview = new BrushStrokePreview(m_brush.get(), vector, true, false, this, m_requester);
    // Clicks on the stroke pass through to the button beneath, which would otherwise not get them.
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_preview);
    // Needs m_preview, whose size it sets; no popover exists yet to be placed.
    setEdge(edge);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowing(!showing()); });
    if (m_vector && m_model) {
        connect(m_model, &EditorModel::vectorLibraryRequestedChanged, this, &BrushLibraryButton::answerRequest);
        // The model may have asked before this button existed, and then no signal comes.
        answerRequest();
    }
    refresh();
}

BrushLibraryButton::~BrushLibraryButton()
{
    // Deleted while the members still exist, because its destroyed signal runs popoverClosed,
    // which writes them. Left to the QWidget destructor as a child, it would go after them.
    if (m_popover)
        delete m_popover;
}

void BrushLibraryButton::install()
{
    BrushPickerRegion::setToolbarPicker([](EditorModel& model, CanvasToolbarEdge edge, QWidget* parent) -> QWidget* {
        // The binding can outlast the model: reading then gives studioInk and writing does
        // nothing.
        QPointer<EditorModel> guarded(&model);
        BrushBinding binding{[guarded] { return guarded ? guarded->brush() : BrushSettings::studioInk(); },
                             [guarded](const BrushSettings& brush) {
                                 if (guarded)
                                     guarded->setBrush(brush);
                             }};
        auto* button =
            new BrushLibraryButton(std::move(binding), BrushSettings::vectorPresets(), true, &model, edge, parent);
        connect(&model, &EditorModel::brushChanged, button, &BrushLibraryButton::refresh);
        return button;
    });
}

void BrushLibraryButton::setEdge(CanvasToolbarEdge edge)
{
    m_edge = edge;
    m_preview->setFixedSize(previewWidth(edge), kPreviewHeight);
    // sizeHint reads m_edge, so the edge is stored first.
    setFixedSize(sizeHint());
    if (m_popover)
        placePopover();
}

// With 6 pixels of padding on both sides this gives 96 by 34, or 60 by 34 on a vertical edge.
QSize BrushLibraryButton::sizeHint() const { return {previewWidth(m_edge) + 2 * kPadding, kFrameHeight}; }

void BrushLibraryButton::refresh()
{
    const BrushSettings brush = m_brush.get();
    m_preview->setBrush(brush);
    setToolTip((QStringLiteral("Brush Library — ") + brush.name).toHtmlEscaped());
    setAccessibleDescription(brush.name);
}

// Asking for the state it is already in does nothing. Closing only schedules the deletion, so
// showing() stays true until the event loop has deleted the frame.
void BrushLibraryButton::setShowing(bool on)
{
    if (on == showing())
        return;
    if (!on) {
        m_popover->close();
        return;
    }
    auto* popover = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    popover->setObjectName(QStringLiteral("BrushLibraryPopover"));
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The click that closes it outside does not reach the button again, which would reopen it.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The library writes through this wrapper, so the button's stroke and tool tip follow a change
    // even when the owner's binding announces none.
    BrushBinding binding{m_brush.get, [this, set = m_brush.set](const BrushSettings& brush) {
                             set(brush);
                             refresh();
                         }};
    auto* content = new BrushLibrary(
        std::move(binding), m_presets, m_vector, [this] { setShowing(false); }, m_store, popover, m_requester,
        m_illustration);
    layout->addWidget(content);
    if (m_model)
        new BrushPickerRegion(m_model, popover);
    // The browsing and editing forms may differ in size, so the frame is resized and moved with
    // them.
    connect(content, &BrushLibrary::formChanged, this, &BrushLibraryButton::placePopover);
    connect(popover, &QObject::destroyed, this, &BrushLibraryButton::popoverClosed);
    // Both members are set before placePopover, which returns without them, and the frame is
    // placed before it is shown.
    m_popover = popover;
    m_library = content;
    placePopover();
    popover->show();
}

void BrushLibraryButton::popoverClosed()
{
    m_popover = nullptr;
    m_library = nullptr;
}

// For the bottom edge, a button at (200, 600) of 96 by 34 and a popover of 300 by 400 on a screen
// of 1000 by 800: below starts at y 634 and would end at 1034, so above is taken, at (98, 200).
QPoint BrushLibraryButton::popoverPosition(const QRect& button, const QSize& size, CanvasToolbarEdge edge,
                                           const QRect& screen)
{
    const int centreX = button.x() + (button.width() - size.width()) / 2;
    const int centreY = button.y() + (button.height() - size.height()) / 2;
    const QPoint below(centreX, button.bottom() + 1);
    const QPoint above(centreX, button.top() - size.height());
    const QPoint right(button.right() + 1, centreY);
    const QPoint left(button.left() - size.width(), centreY);
    // Without a known screen each position counts as fitting, and the clamping below is left out.
    const auto fits = [&](QPoint at) { return screen.isEmpty() || screen.contains(QRect(at, size)); };
    QPoint first = below, second = above;
    switch (edge) {
    case CanvasToolbarEdge::bottom: break;
    case CanvasToolbarEdge::top: first = above, second = below; break;
    case CanvasToolbarEdge::left: first = right, second = left; break;
    case CanvasToolbarEdge::right: first = left, second = right; break;
    }
    // When neither side fits, the preferred one is kept and then pushed onto the screen, where it
    // may cover the button.
    QPoint at = fits(first) || !fits(second) ? first : second;
    if (!screen.isEmpty()) {
        // QRect::right() is one less than x plus width, hence the + 1. The max keeps the bounds in
        // order for a popover wider than the screen, which std::clamp requires; it then sits at
        // the left edge.
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return at;
}

void BrushLibraryButton::placePopover()
{
    if (!m_popover || !m_library)
        return;
    const QSize size = m_library->formSize();
    m_popover->setFixedSize(size);
    const QRect global(mapToGlobal(QPoint(0, 0)), this->size());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // popoverPosition takes left and right as sides of the screen, so the layout direction is
    // applied first.
    const CanvasToolbarEdge placed = ToolbarEdges::placement(m_edge, layoutDirection());
    m_popover->move(popoverPosition(global, size, placed, area));
}

void BrushLibraryButton::hideEvent(QHideEvent* event)
{
    QToolButton::hideEvent(event);
    // The popover is a window of its own and would stay open when the button hides.
    setShowing(false);
}

void BrushLibraryButton::showEvent(QShowEvent* event)
{
    QToolButton::showEvent(event);
    // A request that found the button hidden is still set in the model and is taken up now.
    answerRequest();
}

void BrushLibraryButton::answerRequest()
{
    if (!m_vector || !m_model || !m_model->vectorLibraryRequested() || m_requestPending)
        return;
    // Further calls in the same turn return early, so one timer answers them together.
    m_requestPending = true;
    // One turn of the event loop first, so that a tool chosen right after the pencil
    // withdraws the request before anything opens.
    QTimer::singleShot(0, this, [this] {
        m_requestPending = false;
        // Checked again because all of this may have changed during the turn. A request that fails
        // here stays set in the model.
        if (!m_model || !m_model->vectorLibraryRequested() || m_model->tool() != EditorTool::pencil || !isVisible())
            return;
        // Withdrawn before opening, so that the next showEvent does not open the library again.
        m_model->setVectorLibraryRequested(false);
        setShowing(true);
    });
}

} // namespace brevant
