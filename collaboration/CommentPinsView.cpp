/*
 * Keeps the pin widgets of one canvas in step with the comment store. present() binds to the
 * model's store, hands the dragging helper the current layout, and then either moves the standing
 * pins or lays the pins out again. A store change asks the canvas for a frame instead of touching
 * the pins. m_pins holds the record per id, m_standing is the flat list for the quick path, and
 * m_layout keeps the inputs of the last layout; resetting it forces the next frame to do the full
 * work.
 */
#include "collaboration/CommentPinsView.h"

#include "canvas/CanvasView.h"
#include "collaboration/CommentPin.h"
#include "collaboration/CommentThreadView.h"
#include "collaboration/CommentStore.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <cmath>

namespace brevant::collaboration {

namespace {

// The key of the draft's pin in m_pins, beside the thread ids.
const QString kNew = QStringLiteral("new");

// Beyond this a view coordinate is no widget position (the conversion to int overflows).
constexpr double kViewLimit = 1'000'000;

} // namespace

CommentPinsView::CommentPinsView(CanvasView& canvas) : m_canvas(canvas) { }

CommentPinsView::~CommentPinsView()
{
    // The connection's context is the canvas, not this view, so it would outlive the view if it
    // were not cut here. The pins are children of the canvas too, hence the explicit clear().
    disconnect(m_changed);
    clear();
}

void CommentPinsView::install()
{
    // The function-local static runs the registration on the first call only.
    static const bool installed = [] {
        registerCanvasAttachment([](CanvasView& canvas) -> std::unique_ptr<CanvasAttachment> {
            return std::make_unique<CommentPinsView>(canvas);
        });
        return true;
    }();
    (void)installed;
}

CommentPin* CommentPinsView::pin(const QString& id) const { return m_pins.value(id).pin.data(); }

void CommentPinsView::clear()
{
    // Each deletion fires the destroyed handler, which resets m_layout but leaves m_pins alone, so
    // the loop may go on.
    for (const Placed& placed : std::as_const(m_pins))
        delete placed.pin.data();
    m_pins.clear();
    m_order.clear();
    m_standing.clear();
    m_layout.reset();
}

void CommentPinsView::bind(EditorModel& model)
{
    auto* store = dynamic_cast<CommentStore*>(model.comments().get());
    // present() calls this for each frame, so an unchanged model and store must return here, or
    // the pins would be made anew each time.
    if (m_model == &model && m_store == store)
        return;
    disconnect(m_changed);
    clear();
    m_model = &model;
    m_store = store;
    if (!store)
        return;
    // The helper holds a reference to its store, so another store needs another helper.
    m_dragging = std::make_unique<CommentPinDragging>(*store);
    m_changed = connect(store, &CommentStore::changed, &m_canvas, [canvas = QPointer<CanvasView>(&m_canvas)] {
        if (canvas)
            canvas->scheduleFrame();
    });
    // The store keeps this callback, so the canvas, model and store are held weakly and checked
    // when it runs.
    store->openThread = [canvas = QPointer<CanvasView>(&m_canvas), guarded = QPointer<EditorModel>(&model),
                         held = QPointer<CommentStore>(store)](const QString& id) {
        if (!canvas || !guarded || !held)
            return;
        const QList<CommentThread>& threads = held->threads();
        const auto thread =
            std::find_if(threads.cbegin(), threads.cend(), [&](const CommentThread& each) { return each.id == id; });
        if (thread == threads.cend())
            return;
        // synchronise() comes last, after both the page and the active thread are set.
        guarded->choosePage(thread->anchor.page, true);
        held->setActiveID(id);
        canvas->synchronise();
    };
}

bool CommentPinsView::wantsDocument(EditorModel& model) const
{
    const auto* store = dynamic_cast<const CommentStore*>(model.comments().get());
    return store && store->hasPins();
}

void CommentPinsView::placeComment(EditorModel& model, const QJsonObject& document, const QString& page, QPointF point,
                                   const std::optional<QString>& node)
{
    // Binding here as well means that placing a comment does not depend on present() having seen
    // this model.
    bind(model);
    if (m_store && m_store->placing())
        m_store->place(CommentAnchor::make(document, page, point, node));
}

bool CommentPinsView::pageDeleted(const QJsonObject& nodes, const QString& page)
{
    if (!sharesData(m_pagesOf, nodes)) {
        m_pagesOf = nodes;
        m_deletedPages.clear();
    }
    auto known = m_deletedPages.constFind(page);
    if (known == m_deletedPages.constEnd()) {
        // A page id that is not in the table counts as not deleted.
        const auto node = nodes.constFind(page);
        known = m_deletedPages.insert(page,
                                      node != nodes.constEnd() && flag(node->toObject(), QLatin1StringView("deleted")));
    }
    return *known;
}

// Reads m_store without a check, so it may run only once present() has found a store.
bool CommentPinsView::sameLayout(const CanvasPresentation& frame) const
{
    // The store's revision stands for its threads, moved anchors, draft and switches.
    return m_layout && m_layout->revision == m_store->revision() && sharesData(m_layout->nodes, frame.model.document())
           && sharesData(m_layout->document, frame.document) && m_layout->pages == frame.pages
           && m_layout->pageID == frame.model.pageID();
}

void CommentPinsView::stand(CommentPin& pin, QPointF point, const CanvasPresentation& frame) const
{
    // Taking off the tip's offset puts the tip, not the widget's corner, on the anchor: x = 100 at
    // zoom 2 with the origin at 30 gives 230, less kTip.x().
    const double x = point.x() * frame.zoom + frame.origin.x() - CommentPin::kTip.x();
    const double y = point.y() * frame.zoom + frame.origin.y() - CommentPin::kTip.y();
    // An anchor far off at a high zoom has no widget position: that pin is hidden.
    const bool placeable = std::abs(x) <= kViewLimit && std::abs(y) <= kViewLimit;
    // A NaN coordinate fails the comparisons too and never reaches lround(); such a pin keeps its
    // old position and is hidden below.
    if (placeable) {
        const QPoint at(int(std::lround(x)), int(std::lround(y)));
        if (pin.pos() != at)
            pin.move(at);
    }
    const bool visible = m_shown && placeable;
    // isHidden() equal to the wanted visibility means that the state is wrong, so setVisible()
    // runs only on a change. isVisible() would not do, as it is also false while a parent is
    // hidden.
    if (pin.isHidden() == visible)
        pin.setVisible(visible);
}

void CommentPinsView::present(const CanvasPresentation& frame)
{
    bind(frame.model);
    CommentStore* store = m_store.data();
    if (!store) {
        m_shown = false;
        return;
    }
    // Comes before the quick path, since a drag must know the new zoom even when no layout is
    // done.
    m_dragging->update(&frame.model, frame.document, frame.pages, frame.zoom);
    // Scrolling and zooming change only where the pins stand: every frame while
    // scrolling must cost next to nothing.
    if (sameLayout(frame)) {
        if (m_layout->origin == frame.origin && m_layout->zoom == frame.zoom)
            return;
        m_layout->origin = frame.origin;
        m_layout->zoom = frame.zoom;
        for (const Standing& standing : m_standing)
            if (CommentPin* pin = standing.pin.data())
                stand(*pin, standing.point, frame);
        return;
    }
    // Reset first, so that the early return below leaves no record and the next frame does the
    // full work again.
    m_layout.reset();
    m_standing.clear();
    // The current page's rectangle as laid out now: when that page is being dragged the
    // origin already follows it, so its pins must not move twice.
    const auto current = frame.pages.constFind(frame.model.pageID());
    if (current == frame.pages.constEnd()) {
        m_shown = false;
        // The pins are hidden, not deleted, so they can be shown again once the page is laid out.
        for (const Placed& placed : std::as_const(m_pins))
            if (placed.pin)
                placed.pin->hide();
        return;
    }
    m_shown = store->showPins();

    // Pins placed in this layout carry its number; the sweep at the end removes the others, among
    // them those whose page is deleted or not laid out.
    const quint64 pass = ++m_pass;
    const QJsonObject& nodes = frame.model.document();
    const auto place = [&](const QString& id, const CommentAnchor& anchor) {
        const auto page = frame.pages.constFind(anchor.page);
        if (page == frame.pages.constEnd())
            return;
        if (pageDeleted(nodes, anchor.page))
            return;
        Placed& placed = m_pins[id];
        placed.pass = pass;
        QPointer<CommentPin>& pin = placed.pin;
        // The draft placed anew is another draft: its popover must post the new anchor.
        if (pin && id == kNew && pin->anchor() != anchor) {
            delete pin.data();
            pin.clear();
        }
        if (!pin) {
            pin = new CommentPin(
                *store, id, anchor,
                [self = QPointer<CommentPinsView>(this), id](QSizeF translation, bool ended) {
                    if (self && self->m_dragging)
                        self->m_dragging->move(id, translation, ended);
                },
                &m_canvas);
            // A pin gone by other hands must not be moved by a later frame.
            connect(pin.data(), &QObject::destroyed, this, [this] { m_layout.reset(); });
            // A pin made again for a kept entry still has its old place in the list; as the new
            // widget is raised, its id moves to the end.
            m_order.removeAll(id);
            m_order.append(id);
            pin->raise();
        }
        // Scrolling and zooming change neither the anchor nor the table: the point stays.
        if (placed.anchor != anchor || !sharesData(placed.document, frame.document)) {
            placed.anchor = anchor;
            placed.document = frame.document;
            placed.point = anchor.point(frame.document);
        }
        const QPointF p = placed.point;
        // From the anchor's page to the current one: x = 10 on a page at 500, with the current
        // page at 200, gives 310.
        const QPointF point(p.x() + page->left() - current->left(), p.y() + page->top() - current->top());
        m_standing.push_back({pin, point});
        stand(*pin, point, frame);
    };
    const QHash<QString, CommentAnchor>& moved = store->movedAnchors();
    for (const CommentThread& thread : store->threads()) {
        if (!store->shows(thread))
            continue;
        // A moved anchor takes precedence over the stored one, so the pin follows its drag before
        // the thread itself changes.
        const auto at = moved.constFind(thread.id);
        place(thread.id, at != moved.constEnd() ? *at : thread.anchor);
    }
    // The draft comes last, so that it lies above the threads' pins.
    if (const std::optional<CommentAnchor>& draft = store->draftAnchor())
        place(kNew, *draft);
    for (auto it = m_pins.begin(); it != m_pins.end();) {
        if (it->pass == pass && it->pin) {
            ++it;
            continue;
        }
        m_order.removeAll(it.key());
        delete it->pin.data();
        it = m_pins.erase(it);
    }
    // Recorded after the sweep, because each pin deleted there resets m_layout through the
    // destroyed handler.
    m_layout =
        Layout{store->revision(), nodes, frame.document, frame.pages, frame.model.pageID(), frame.origin, frame.zoom};
}

} // namespace brevant::collaboration
