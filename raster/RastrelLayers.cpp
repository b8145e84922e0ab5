/*
 * Shows the session's layer stack with its header, view picker, effects, settings and file
 * buttons, and passes the user's actions to the session. The session holds the state: its signals
 * all lead to scheduleRebuild(), which folds a burst of them into one rebuild() that reads
 * everything again. List rows, the list's ids and the session's displayed ids share one order, top
 * first, and a drop is checked against it. Signal blockers keep the panel's own updates from
 * coming back as user choices. Actions that can end the session, and the panel with it, run on a
 * later turn.
 */
#include "raster/RastrelLayers.h"

#include "canvas/SymbolIcon.h"
#include "raster/FilmEffectMenu.h"
#include "raster/ImageLayerRow.h"
#include "raster/ImageLayerSettings.h"
#include "raster/RastrelSession.h"

#include <QBoxLayout>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace brevant {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Moves the content into a holder that carries the margins and returns the holder. Hiding the
// holder takes the margins away too, which is how rebuild() removes the view picker without
// leaving a gap.
QWidget* padded(QWidget* content, QMargins margins, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(6);
    content->setParent(holder);
    layout->addWidget(content);
    return holder;
}

// Goes through the palette's WindowText, so MiddleElidedLabel, which paints its own text in that
// role, is muted as well.
void setSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

// The factor applies to the widget's present size, so a second call scales again: 10 points at
// 0.85 become 8.5, then 7.225. Leaving out the weight sets it to normal.
void scaleFont(QWidget* widget, double factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    widget->setFont(font);
}

// One line of text cut in its middle when it does not fit.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout make the label narrower than its text, so a long name
    // cannot widen the panel.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Cuts the text anew for the width of each paint, while text() keeps the full name. QLabel's
    // own drawing is skipped, so the text comes out as plain characters whatever its format.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
    }
};

// The rows draw their own background: the list's selection paints nothing under them.
class PlainRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override { }
};

QToolButton* headerButton(const QString& symbol, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(16, 16));
    button->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::WindowText), 16, symbol));
    return button;
}

} // namespace

// The list -------------------------------------------------------------------------------------

ImageLayerList::ImageLayerList(QWidget* parent) : QListWidget(parent)
{
    // One row at a time can be selected, so a drag begun here carries a single layer and
    // selectionChosen() can take the first item.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view may measure one row and use that height for all, so every row widget has to be
    // equally high.
    setUniformItemSizes(true);
    setItemDelegate(new PlainRowDelegate(this));
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

// Offering only this type makes the list's drags and drops speak of layer ids, not of Qt's own
// item data.
QStringList ImageLayerList::mimeTypes() const { return {mimeType}; }

// Rows outside the id list are skipped. The ids are joined by newlines and split there again on
// drop, so an id must not contain one: rows 0 and 2 of c, b, a travel as "c" and "a". The caller
// owns the result.
QMimeData* ImageLayerList::dragData(const QList<int>& rows) const
{
    QStringList dragged;
    for (int row : rows)
        if (row >= 0 && row < m_ids.size())
            dragged.append(m_ids.at(row));
    auto* data = new QMimeData;
    data->setData(mimeType, dragged.join(QLatin1Char('\n')).toUtf8());
    return data;
}

QMimeData* ImageLayerList::mimeData(const QList<QListWidgetItem*>& items) const
{
    QList<int> rows;
    for (QListWidgetItem* item : items)
        rows.append(row(item));
    return dragData(rows);
}

// Returns a gap between rows, from 0 to the number of rows, not a row index. The upper half of a
// row means the gap before it and the lower half the gap after it: for row 2 covering y 80 to 119
// the centre is 99, so y 98 gives 2 and y 99 gives 3. Empty space below the rows means the end.
int ImageLayerList::destination(QPoint position) const
{
    const QModelIndex under = indexAt(position);
    if (!under.isValid())
        return position.y() < 0 ? 0 : int(m_ids.size());
    const QRect bounds = visualRect(under);
    return under.row() + (position.y() >= bounds.center().y() ? 1 : 0);
}

void ImageLayerList::dragEnterEvent(QDragEnterEvent* event)
{
    // With fewer than two rows there is no order to change, so the drag is refused at once.
    if (!event->mimeData()->hasFormat(mimeType) || m_ids.size() < 2) {
        event->ignore();
        return;
    }
    QListWidget::dragEnterEvent(event);
    // The rows are named by layer id, so a drag of ours from anywhere is understood on drop;
    // the view itself takes only its own drags.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ImageLayerList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(mimeType) || m_ids.size() < 2) {
        event->ignore();
        return;
    }
    // The base class runs first for the drop indicator and auto-scroll. It may refuse the event,
    // so the accept has to come after it.
    QListWidget::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ImageLayerList::dropEvent(QDropEvent* event)
{
    // The base class's dropEvent() is not called, so its tidying is done here: auto-scroll ends,
    // the view leaves its dragging state and the drop indicator is painted away. This comes before
    // the format test so that a refused drop is tidied up as well.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
    if (!event->mimeData()->hasFormat(mimeType)) {
        event->ignore();
        return;
    }
    // The rows are the ids the list was built from; a dragged id it no longer shows moves
    // nothing.
    const QStringList dragged =
        QString::fromUtf8(event->mimeData()->data(mimeType)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<int> rows;
    for (const QString& id : dragged) {
        const qsizetype at = m_ids.indexOf(id);
        // One unknown id empties the whole list instead of moving the rest. The signal still goes
        // out, and drop() then only rebuilds.
        if (at < 0) {
            rows.clear();
            break;
        }
        rows.append(int(at));
    }
    // The list itself moves nothing: the session does, and the rows are rebuilt from it.
    event->setDropAction(Qt::IgnoreAction);
    // Accepted, yet reported as no action: if the drag ended as a move, the view it started from
    // would remove the dragged rows itself.
    event->accept();
    // The destination counts the rows as they stand, dragged ones included. Dropping row 0 on the
    // lower half of row 1 sends 2, and moveLayers() takes off the one moved row above it and
    // inserts at 1.
    Q_EMIT rowsDropped(rows, destination(event->position().toPoint()));
}

// The panel ------------------------------------------------------------------------------------

RastrelLayers::RastrelLayers(RastrelSession* session, int headerButtonSize, QWidget* parent)
    : QWidget(parent), m_session(session), m_buttonSize(headerButtonSize)
{
    setObjectName(QStringLiteral("image-layers"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The click handlers below hold the session weakly and test it for each click, as it can end
    // before the panel does.
    QPointer<RastrelSession> weak = session;

    // Header.
    auto* header = new QWidget(this);
    header->setMinimumHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(8);
    m_back = headerButton(QStringLiteral("chevron.backward"), m_buttonSize, header);
    connect(m_back, &QToolButton::clicked, this, [weak] {
        if (!weak || weak->saving())
            return;
        // In the image-only view the button just returns to the layout and saves nothing; from the
        // layout it saves.
        if (weak->imageOnly()) {
            weak->setImageOnly(false);
            return;
        }
        // The save can end the session, and with it this panel: not inside its own click.
        QTimer::singleShot(0, weak.data(), [weak] {
            // Tested again because a save may have begun between the click and this turn.
            if (weak && !weak->saving())
                weak->save();
        });
    });
    headerRow->addWidget(m_back);
    m_titleBlock = new QWidget(header);
    auto* titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Image Layers"), m_titleBlock);
    scaleFont(title, 1.0, QFont::DemiBold);
    titles->addWidget(title);
    m_name = new MiddleElidedLabel(m_titleBlock);
    m_name->setTextFormat(Qt::PlainText);
    // The layout disregards the width the name asks for, and together with the minimum width of 0
    // the label simply takes what the buttons leave.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scaleFont(m_name, 0.85);
    setSecondary(m_name);
    titles->addWidget(m_name);
    headerRow->addWidget(m_titleBlock, 1);
    m_add = headerButton(QStringLiteral("plus"), m_buttonSize, header);
    m_add->setAccessibleName(QStringLiteral("Add Image Layer"));
    m_add->setToolTip(QStringLiteral("Add Image Layer"));
    connect(m_add, &QToolButton::clicked, this, [weak] {
        if (weak && !weak->saving())
            weak->addPaintLayer();
    });
    headerRow->addWidget(m_add);
    column->addWidget(header);

    // The view picker.
    m_view = new QTabBar;
    m_view->setAccessibleName(QStringLiteral("Image view"));
    m_view->setDrawBase(false);
    m_view->setExpanding(true);
    m_view->setUsesScrollButtons(false);
    m_view->addTab(QStringLiteral("In Layout"));
    m_view->addTab(QStringLiteral("Image Only"));
    // Connected after the tabs are added, since adding the first one already makes it current and
    // emits this signal. Index 1 is "Image Only", and rebuild() relies on the same order.
    connect(m_view, &QTabBar::currentChanged, this, [weak](int index) {
        if (weak && !weak->saving() && index >= 0)
            weak->setImageOnly(index == 1);
    });
    m_viewRow = padded(m_view, QMargins(12, 0, 12, 10), this);
    column->addWidget(m_viewRow);

    m_effects = new FilmEffectMenu(session);
    column->addWidget(padded(m_effects, QMargins(12, 0, 12, 10), this));
    column->addWidget(divider(this));

    m_list = new ImageLayerList(this);
    m_list->setAccessibleName(QStringLiteral("Image layers"));
    connect(m_list, &QListWidget::itemSelectionChanged, this, &RastrelLayers::selectionChosen);
    connect(m_list, &ImageLayerList::rowsDropped, this, &RastrelLayers::drop);
    column->addWidget(m_list, 1);
    column->addWidget(divider(this));

    // Without a session the settings start with an empty id, and the rebuild() at the end disables
    // the panel.
    m_settings = new ImageLayerSettings(session, session ? std::as_const(session->gpu()).activeID() : QString());
    column->addWidget(padded(m_settings, QMargins(12, 12, 12, 12), this));
    column->addWidget(divider(this));

    // The write of the painting into the document, when it failed.
    m_errorBlock = new QWidget(this);
    auto* errors = new QVBoxLayout(m_errorBlock);
    errors->setContentsMargins(12, 8, 12, 4);
    errors->setSpacing(6);
    m_saveError = new QLabel(m_errorBlock);
    m_saveError->setTextFormat(Qt::PlainText);
    m_saveError->setWordWrap(true);
    scaleFont(m_saveError, 0.95);
    {
        QPalette palette = m_saveError->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE0, 0x30, 0x2A));
        m_saveError->setPalette(palette);
    }
    errors->addWidget(m_saveError);
    m_retry = new QPushButton(QStringLiteral("Retry Sync"), m_errorBlock);
    connect(m_retry, &QPushButton::clicked, this, [weak] {
        // The button is also disabled during a write, but only by a rebuild on a later turn, so a
        // quick second click has to be stopped here.
        if (weak && !weak->saving() && !weak->writingImage())
            weak->flushImageChanges();
    });
    errors->addWidget(m_retry, 0, Qt::AlignLeft);
    column->addWidget(m_errorBlock);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    scaleFont(m_message, 0.95);
    setSecondary(m_message);
    column->addWidget(padded(m_message, QMargins(12, 6, 12, 6), this));

    // The painting out as files, and a layered file in.
    const auto start = [weak](void (RastrelSession::*operation)()) {
        // Makes a click handler from a pointer to a session method, so the three file buttons
        // share the same tests and differ only in the operation.
        return [weak, operation] {
            if (weak && !weak->saving())
                (weak.data()->*operation)();
        };
    };
    m_exportPNG = new QPushButton(QStringLiteral("Export Full-Resolution PNG\u2026"));
    connect(m_exportPNG, &QPushButton::clicked, this, start(&RastrelSession::exportPNG));
    column->addWidget(padded(m_exportPNG, QMargins(12, 0, 12, 0), this));
    auto* files = new QWidget(this);
    auto* fileRow = new QHBoxLayout(files);
    fileRow->setContentsMargins(12, 12, 12, 12);
    fileRow->setSpacing(8);
    m_importPSD = new QPushButton(QStringLiteral("Import PSD\u2026"), files);
    connect(m_importPSD, &QPushButton::clicked, this, start(&RastrelSession::choosePSD));
    m_exportPSD = new QPushButton(QStringLiteral("Export PSD\u2026"), files);
    connect(m_exportPSD, &QPushButton::clicked, this, start(&RastrelSession::exportPSD));
    fileRow->addWidget(m_importPSD);
    fileRow->addWidget(m_exportPSD);
    column->addWidget(files);

    if (session) {
        // The list compiles only while these signals have the same signature. Which one fired does
        // not matter, as rebuild() reads all the state again.
        for (auto signal : {&RastrelSession::revisionChanged, &RastrelSession::activeLayerChanged,
                            &RastrelSession::savingChanged, &RastrelSession::imageOnlyChanged,
                            &RastrelSession::writingImageChanged, &RastrelSession::imageSaveErrorChanged,
                            &RastrelSession::messageChanged, &RastrelSession::pendingPSDChanged})
            connect(session, signal, this, &RastrelLayers::scheduleRebuild);
    }
    // Run directly and not scheduled, so the panel is complete when the constructor returns.
    rebuild();
}

RastrelLayers::~RastrelLayers()
{
    // An export started from the panel does not outlive it.
    if (m_session)
        m_session->cancelExport();
}

// Gives null without a model or when its pixel editor is not a raster session.
QWidget* RastrelLayers::panel(EditorModel* model, QWidget* parent)
{
    auto* session = model ? dynamic_cast<RastrelSession*>(model->pixelEditor().get()) : nullptr;
    return session ? new RastrelLayers(session, 24, parent) : nullptr;
}

// A missing name or one that is not text becomes "Image"; an empty text is kept as it is.
QString RastrelLayers::imageName(const QJsonObject& original)
{
    const QJsonValue name = original.value(QLatin1String("name"));
    return name.isString() ? name.toString() : QStringLiteral("Image");
}

// Puts each warning on its own line and the notice last, so two warnings make three lines.
QString RastrelLayers::importMessage(const QStringList& warnings)
{
    return warnings.join(QLatin1Char('\n')) + QLatin1Char('\n')
           + QStringLiteral("This replaces the current image draft. Export a PSD first if you want to keep it.");
}

void RastrelLayers::scheduleRebuild()
{
    // Three signals in one turn cause one rebuild. Waiting for a later turn also keeps rows from
    // being changed or deleted inside their own handlers, such as a selection or a drop.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // A rebuild() run directly in the meantime has cleared the flag, and the timer then does
        // nothing.
        if (m_rebuildPending)
            rebuild();
    });
}

// Finds the row by its place in the id list, which rebuild() keeps in step with the items. An
// unknown id gives null.
ImageLayerRow* RastrelLayers::row(const QString& id) const
{
    const qsizetype at = m_list->ids().indexOf(id);
    return at < 0 ? nullptr : qobject_cast<ImageLayerRow*>(m_list->itemWidget(m_list->item(int(at))));
}

void RastrelLayers::rebuild()
{
    // Cleared before the work, so a signal that arrives during the rebuild can schedule another.
    m_rebuildPending = false;
    ++m_rebuilds;
    RastrelSession* session = m_session.data();
    if (!session) {
        // With the session gone the panel keeps what it last showed but takes no input.
        setEnabled(false);
        return;
    }
    const EditorModel* model = session->model().data();
    const bool imageDocument = model && model->isImageDocument();

    // For an image document both ways between layout and image are hidden: this button and the
    // view picker further down.
    m_back->setVisible(!imageDocument);
    if (session->imageOnly()) {
        m_back->setAccessibleName(QStringLiteral("Back to Layout"));
        m_back->setToolTip(QStringLiteral("Continue painting in the layout"));
    } else {
        m_back->setAccessibleName(QStringLiteral("Back to Document"));
        m_back->setToolTip(QStringLiteral("Apply image changes and return to the document"));
    }
    const QString name = imageName(session->original());
    m_name->setText(name);
    m_titleBlock->setToolTip(name);
    m_viewRow->setVisible(!imageDocument);
    {
        // Without the blocker, setting the tab would run the picker's handler and write the view
        // back to the session.
        const QSignalBlocker blocker(m_view);
        m_view->setCurrentIndex(session->imageOnly() ? 1 : 0);
    }
    m_effects->refresh();

    const QStringList ids = session->displayedLayerIDs();
    {
        // Rows are kept by position and shown another layer when the stack changed: a reorder
        // or a new layer makes no row widgets but the new ones.
        const QSignalBlocker blocker(m_list);
        // takeItem() gives up ownership, so the item is deleted here. Surplus rows go from the
        // end, whichever layer was removed, and the loop below points the remaining rows at their
        // new layers. With signals on, losing the selected row would look like a choice of layer.
        while (m_list->count() > ids.size())
            delete m_list->takeItem(m_list->count() - 1);
        // Adding layer d on top of c, b, a points the three rows at d, c, b and makes one new row,
        // for a.
        for (int i = 0; i < int(ids.size()); ++i) {
            const QString& id = ids.at(i);
            if (i < m_list->count()) {
                QListWidgetItem* item = m_list->item(i);
                item->setData(Qt::UserRole, id);
                if (auto* row = qobject_cast<ImageLayerRow*>(m_list->itemWidget(item))) {
                    if (row->layerID() != id)
                        row->setLayerID(id);
                    else
                        row->refresh();
                }
                continue;
            }
            auto* item = new QListWidgetItem;
            auto* row = new ImageLayerRow(session, id);
            // The item does not learn its height from the widget placed on it, so the hint passes
            // it on.
            item->setSizeHint(QSize(0, row->sizeHint().height()));
            // selectionChosen() reads the layer's id from this role, so it has to follow each time
            // the row shows another layer.
            item->setData(Qt::UserRole, id);
            m_list->addItem(item);
            // The item must be in the list before it can be given a widget.
            m_list->setItemWidget(item, row);
        }
        // Set only once the rows match. Drags, drops, row() and the call to selectActiveRow()
        // below all turn positions into ids through this list.
        m_list->setIDs(ids);
    }
    m_list->setDragEnabled(ids.size() >= 2);
    selectActiveRow();

    m_settings->setLayerID(std::as_const(session->gpu()).activeID());

    const std::optional<QString>& error = session->imageSaveError();
    m_errorBlock->setVisible(error.has_value());
    m_saveError->setText(error.value_or(QString()));
    m_retry->setEnabled(!session->writingImage());
    m_message->setText(session->message());

    // The handlers test saving() as well, because this line follows the signal only on a later
    // turn.
    setEnabled(!session->saving());
    followPendingPSD();
}

// Brings the alert in line with the file waiting in the session: none closes it, a new one opens
// it and another one changes its text. At most one alert is open at a time.
void RastrelLayers::followPendingPSD()
{
    RastrelSession* session = m_session.data();
    const std::optional<RastrelFormats::Document>& pending = session->pendingPSD();
    if (!pending) {
        if (m_alert) {
            // Gone elsewhere: the alert leaves without answering.
            QMessageBox* alert = m_alert;
            // Cleared before the close, because closing emits finished. The handler then sees that
            // the alert is no longer the current one and does not take the close for a "Cancel".
            m_alert = nullptr;
            alert->close();
        }
        return;
    }
    const QString text = importMessage(pending->warnings);
    if (m_alert) {
        // A second file replaced the waiting one.
        m_alert->setText(text);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, importTitle, text, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* import = alert->addButton(QStringLiteral("Import"), QMessageBox::AcceptRole);
    // Return imports. Escape or closing the window counts as "Cancel", through the escape button
    // set next.
    alert->setDefaultButton(import);
    alert->setEscapeButton(cancel);
    m_alert = alert;
    QPointer<RastrelSession> weak = session;
    connect(alert, &QMessageBox::finished, this, [this, alert, import, weak] {
        if (m_alert != alert)
            return;
        // The alert deletes itself after closing, so the pointer has to be dropped here.
        m_alert = nullptr;
        if (!weak)
            return;
        if (alert->clickedButton() == import) {
            // The import replaces the session, and with it this panel: not inside the alert's
            // own handler.
            QTimer::singleShot(0, weak.data(), [weak] {
                if (weak)
                    weak->acceptPSD();
            });
            return;
        }
        // "Cancel", Escape or the window closed: the file is dropped.
        weak->clearPendingPSD();
    });
    // Returns at once and lets rebuild() finish; the answer arrives through the handler above.
    alert->open();
}

void RastrelLayers::selectActiveRow()
{
    if (!m_session)
        return;
    const qsizetype at = m_list->ids().indexOf(std::as_const(m_session->gpu()).activeID());
    // Selecting a row would otherwise call selectionChosen(), which calls this method again.
    const QSignalBlocker blocker(m_list);
    // The active layer can be one the list does not show yet, for instance while a rebuild is
    // pending. No row is selected then.
    if (at < 0) {
        m_list->clearSelection();
        return;
    }
    QListWidgetItem* item = m_list->item(int(at));
    if (!item->isSelected()) {
        m_list->setCurrentItem(item);
        item->setSelected(true);
    }
}

// Treats the selection as a request: the session decides, and the list is then set to the
// session's active layer, whether or not the request was granted.
void RastrelLayers::selectionChosen()
{
    RastrelSession* session = m_session.data();
    if (!session)
        return;
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    // An empty selection writes nothing: the active row is chosen again.
    if (chosen.isEmpty() || session->saving()) {
        selectActiveRow();
        return;
    }
    const QString id = chosen.constFirst()->data(Qt::UserRole).toString();
    // The active id changes before this returns, or stays if the layer is unknown, so the lines
    // below already see the outcome.
    session->selectLayer(id);
    // A refused choice leaves the active row chosen.
    selectActiveRow();
    // The rows show the new active layer at once; the session announces it on a later turn.
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* row = qobject_cast<ImageLayerRow*>(m_list->itemWidget(m_list->item(i))))
            row->refresh();
}

void RastrelLayers::drop(const QList<int>& sourceOffsets, int destination)
{
    // The ids the list shows go along, and moveLayers() refuses the move if the stack has changed
    // since. A drop that keeps the order is refused too: row 1 sent to 1 or 2 stays where it is.
    if (m_session && !m_session->saving() && !sourceOffsets.isEmpty())
        m_session->moveLayers(sourceOffsets, destination, m_list->ids());
    // Also runs after a refused move, so the rows again show the session's order. It is scheduled
    // because this call comes from inside the list's dropEvent().
    scheduleRebuild();
}

} // namespace brevant
