/*
 * Shows the model's pages as a list of draggable rows, each with a thumbnail, a name and a size
 * caption. Model signals ask for a reload, which rewrites the rows in place and then asks for
 * thumbnails; scrolling, resizing and showing ask for thumbnails too. Pictures come from two
 * stores keyed by page id, the renderer's requests and pictures handed in through takeThumbnail,
 * and both are trimmed to the rows in view. A revision counter tells whether a handed-in picture
 * is still current. Choosing a row goes back to the model.
 */
#include "app/PageList.h"

#include "app/EditorSheets.h"
#include "app/WidgetSupport.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "pages/PageSizing.h"

#include <QColorSpace>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevant {

namespace {

// Rows are tied to pages by id, not by position, since reload may give an existing row another
// page.
enum Role { captionRole = Qt::UserRole + 1, idRole };

// The pixel size of a page's picture: the page's size at the scale that makes its longer
// side the picture's, rounded up as the page renderer's pixels are.
QSize pictureSize(const QSizeF& page)
{
    const double longer = std::max(page.width(), page.height());
    double scale = PageThumbnailStore::kLongerSide / longer;
    // Rounding error can push the longer side just over the limit, where ceil would add a pixel,
    // so the scale steps down by the smallest possible amount until it fits. With a limit of 192,
    // a 595 by 842 page gets a scale of about 0.228 and a picture of 136 by 192.
    while (std::ceil(longer * scale) > PageThumbnailStore::kLongerSide)
        scale = std::nextafter(scale, 0.0);
    return {int(std::ceil(page.width() * scale)), int(std::ceil(page.height() * scale))};
}

// Thumbnail, then the name (12 pt medium) over the size caption (10 pt, secondary).
class PageRowDelegate : public QStyledItemDelegate {
public:
    PageRowDelegate(PageList* list, QPointer<EditorModel> model)
        : QStyledItemDelegate(list), m_list(list), m_model(model)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The 4 matches the 2 pixels paint trims at top and bottom, so the thumbnail box fills the
        // trimmed row. The size is the same for every row, as setUniformItemSizes needs.
        return {PageList::kThumbnailBox.width() + 120, PageList::kThumbnailBox.height() + 4};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // With text and icon cleared, the style draws just the row's background and selection, and
        // the rest is painted over it.
        plain.text.clear();
        plain.icon = QIcon();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        painter->save();
        const QRect row = option.rect.adjusted(8, 2, -8, -2);
        const QString id = index.data(idRole).toString();
        const QRect box(row.topLeft(), PageList::kThumbnailBox);
        const QPalette& palette = option.palette;
        PageThumbnailSheet::paint(*painter, box,
                                  m_model ? m_model->renderDocument().value(id).toObject() : QJsonObject(),
                                  m_list->thumbnail(id), palette.color(QPalette::Text));
        const bool selected = option.state & QStyle::State_Selected;
        QFont nameFont = option.font;
        nameFont.setPixelSize(12);
        nameFont.setWeight(QFont::Medium);
        QFont captionFont = option.font;
        captionFont.setPixelSize(10);
        const int textLeft = box.right() + 10;
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics captionMetrics(captionFont);
        const int textHeight = nameMetrics.height() + 2 + captionMetrics.height();
        const int top = row.top() + (row.height() - textHeight) / 2;
        const int textWidth = row.right() - textLeft;
        painter->setFont(nameFont);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
        painter->setFont(captionFont);
        painter->setPen(secondaryColour(palette, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(textLeft, top + nameMetrics.height() + 2, textWidth, captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(index.data(captionRole).toString(), Qt::ElideRight, textWidth));
        painter->restore();
    }

private:
    PageList* m_list;
    QPointer<EditorModel> m_model;
};

} // namespace

PageList::PageList(EditorModel* model, PageThumbnailRenderer& thumbnails, QWidget* parent)
    : QListWidget(parent), m_model(model), m_thumbnailRenderer(thumbnails)
{
    setAccessibleName(QStringLiteral("Pages"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new PageRowDelegate(this, m_model));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // The current page's row stays selected: the user cannot clear the selection.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        // Selecting the row emits this signal again, but the selection is then not empty, so it
        // ends there.
        if (!m_reloading && selectedItems().isEmpty() && currentItem())
            currentItem()->setSelected(true);
    });
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Reload moves the current row itself; without this check the model would be told to
        // choose pages while rows are being rewritten.
        if (m_reloading || !item || !m_model)
            return;
        const QString id = item->data(idRole).toString();
        if (id != m_model->pageID())
            m_model->choosePage(id, true);
    });
    if (m_model) {
        for (auto signal : {&EditorModel::documentChanged, &EditorModel::renderDocumentChanged,
                            &EditorModel::pageIDChanged, &EditorModel::revisionChanged})
            connect(m_model, signal, this, [this] { m_reloadStep.request(); });
        connect(m_model, &EditorModel::revisionChanged, this, [this] { ++m_thumbnailRevision; });
        // An asset's bytes arrived: the pages showing it draw again (their pictures were
        // not kept while the bytes were missing).
        connect(m_model, &EditorModel::assetArrived, this, [this] {
            ++m_thumbnailRevision;
            m_thumbnailStep.request();
        });
    }
    reload();
}

// Matches rows to pages by position: surplus rows go from the end, existing ones are rewritten and
// missing ones appended. With 5 rows and 3 pages, the last two are deleted and the first three
// reused. m_reloading covers it all, because deleting rows and setting the current one emit
// signals the constructor listens to.
void PageList::reload()
{
    if (!m_model)
        return;
    m_reloading = true;
    const QList<LayerItem>& pages = m_model->pages();
    while (count() > pages.size())
        delete takeItem(count() - 1);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const LayerItem& page = pages[i];
        QListWidgetItem* row = i < count() ? item(int(i)) : nullptr;
        if (!row) {
            row = new QListWidgetItem(this);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        row->setData(idRole, page.id);
        row->setText(text(page.values, QStringLiteral("name"), QStringLiteral("Untitled")));
        row->setData(captionRole, PageSizing::caption(page.values));
        if (page.id == m_model->pageID())
            setCurrentItem(row);
    }
    m_reloading = false;
    viewport()->update();
    m_thumbnailStep.request();
}

// The renderer's picture comes first; the taken one fills in while the request has no image, and
// without either the result is a null image.
QImage PageList::thumbnail(const QString& pageID) const
{
    const PageThumbnailRequest* request = m_thumbnails.value(pageID);
    if (request && !request->image().isNull())
        return request->image();
    return m_taken.value(pageID).image;
}

// Keeps an already drawn picture as the page's thumbnail, so that requestThumbnails need not start
// a renderer request while the revision stands. A null picture, a missing or deleted page, or a
// picture too small or of other proportions gives false and changes nothing.
bool PageList::takeThumbnail(const QString& pageID, const QImage& drawn)
{
    if (!m_model || drawn.isNull())
        return false;
    const QJsonObject page = m_model->renderDocument().value(pageID).toObject();
    if (page.isEmpty() || flag(page, QLatin1StringView("deleted")))
        return false;
    const QSize size = pictureSize(PageThumbnailSheet::pageSize(page));
    // The same page at another scale: its sides in the same ratio, to a pixel.
    const double ratio = double(drawn.width()) / size.width();
    // One thumbnail pixel covers `ratio` drawn pixels, so rounding may put the height off by that
    // much, plus one for the drawing's own rounding. For a 136 by 192 thumbnail, a 1190 by 1684
    // drawing gives a ratio of 8.75 and an expected height of 1680; the difference of 4 is within
    // 9.75.
    if (size.isEmpty() || drawn.width() < size.width() || drawn.height() < size.height()
        || std::abs(drawn.height() - size.height() * ratio) > ratio + 1)
        return false;
    QImage image = drawn.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    image.setDevicePixelRatio(2); // as the page renderer's pictures: 192 pixels make 96 points
    m_taken.insert(pageID, Taken{std::move(image), m_thumbnailRevision});
    viewport()->update();
    return true;
}

int PageList::thumbnailsPending() const
{
    int pending = 0;
    for (const PageThumbnailRequest* request : m_thumbnails)
        pending += request->busy() ? 1 : 0;
    return pending;
}

void PageList::releaseThumbnails()
{
    m_thumbnailsHeld = false;
    m_thumbnailStep.request();
}

void PageList::requestThumbnails()
{
    // Nothing is queued when this returns early; releaseThumbnails and showEvent ask again.
    if (m_thumbnailsHeld || !m_model || !isVisible())
        return;
    const QJsonObject document = m_model->renderDocument();
    const QRect view = viewport()->rect();
    QHash<QString, PageThumbnailRequest*> shown;
    QHash<QString, Taken> taken;
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* row = item(i);
        if (!visualItemRect(row).intersects(view))
            continue;
        const QString id = row->data(idRole).toString();
        // Taking the request out of the old table leaves only those of rows out of view there, to
        // be deleted at the end.
        PageThumbnailRequest* request = m_thumbnails.take(id);
        if (const auto it = m_taken.constFind(id); it != m_taken.constEnd()) {
            taken.insert(id, *it);
            // A row that already has a request refreshes it even so, since thumbnail() would
            // prefer that request's older image to the taken picture.
            if (it->revision == m_thumbnailRevision && !request)
                continue; // the picture taken shows this revision
        }
        if (!request) {
            request = new PageThumbnailRequest(m_thumbnailRenderer, this);
            connect(request, &PageThumbnailRequest::imageChanged, viewport(), qOverload<>(&QWidget::update));
        }
        request->refresh(document, id, m_thumbnailRevision);
        shown.insert(id, request);
    }
    // The new table is in place before the old requests are deleted, so m_thumbnails does not hold
    // dangling pointers.
    qDeleteAll(std::exchange(m_thumbnails, shown));
    m_taken = std::move(taken);
}

void PageList::scrollContentsBy(int dx, int dy)
{
    QListWidget::scrollContentsBy(dx, dy);
    m_thumbnailStep.request();
}

void PageList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    m_thumbnailStep.request();
}

void PageList::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    m_thumbnailStep.request();
}

QStringList PageList::mimeTypes() const { return {QStringLiteral("text/plain")}; }

// The first item is enough, as the list allows a single selection. The caller owns the returned
// data.
QMimeData* PageList::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(dragText(items.first()->data(idRole).toString()));
    return data;
}

// The actions hold the model through a QPointer, because the menu may outlive it; they then do
// nothing.
QMenu* PageList::contextMenu(const QString& pageID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QPointer<EditorModel> model = m_model;
    if (EditorSheets::has(SheetKind::pageSetup))
        menu->addAction(QStringLiteral("Page Setup…"), menu, [model, pageID] {
            if (!model)
                return;
            model->choosePage(pageID, true);
            model->setNewPageSetup(false);
            model->setShowPageSetup(true);
        });
    menu->addAction(QStringLiteral("Duplicate Page"), menu, [model, pageID] {
        if (model)
            model->duplicatePage(pageID, false);
    });
    menu->addAction(QStringLiteral("Add Reverse Side"), menu, [model, pageID] {
        if (model)
            model->duplicatePage(pageID, true);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete Page"), menu, [model, pageID] {
        if (model)
            model->deletePage(pageID);
    });
    // Decided once, when the menu is built: a document's last page cannot be deleted from here.
    remove->setEnabled(m_model && m_model->pages().size() >= 2);
    return menu;
}

void PageList::contextMenuEvent(QContextMenuEvent* event)
{
    QListWidgetItem* row = itemAt(event->pos());
    if (!row)
        return;
    QMenu* menu = contextMenu(row->data(idRole).toString(), this);
    // popup returns at once, so the menu must outlive this call and deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace brevant
