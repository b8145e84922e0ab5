#include "app/PageList.h"

#include "app/EditorSheets.h"
#include "app/WidgetSupport.h"
#include "canvas/WorkspaceProjection.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "pages/PageSizing.h"
#include "render/NativeRenderer.h"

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

enum Role { captionRole = Qt::UserRole + 1, idRole };

// Thumbnail, then the name (12 pt medium) over the size caption (10 pt, secondary).
class PageRowDelegate : public QStyledItemDelegate {
public:
    explicit PageRowDelegate(PageList* list) : QStyledItemDelegate(list), list_(list) { }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {PageThumbnails::kMaximum.width() + 120, PageThumbnails::kMaximum.height() + 4};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = QIcon();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
        painter->save();
        const QRect row = option.rect.adjusted(8, 2, -8, -2);
        const QString id = index.data(idRole).toString();
        const QImage image = list_->thumbnails().image(id);
        const QRect box(row.left(), row.top(), PageThumbnails::kMaximum.width(), PageThumbnails::kMaximum.height());
        if (!image.isNull()) {
            QSizeF shown = QSizeF(image.size()) / image.devicePixelRatio();
            shown.scale(QSizeF(box.size()).boundedTo(shown), Qt::KeepAspectRatio);
            const QRectF target(box.left() + (box.width() - shown.width()) / 2,
                                box.top() + (box.height() - shown.height()) / 2, shown.width(), shown.height());
            painter->drawImage(target, image);
            painter->setPen(QColor(0, 0, 0, 40));
            painter->drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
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
    PageList* list_;
};

} // namespace

PageThumbnails::Render PageThumbnails::pageRenderer()
{
    // One renderer for the queue's life, created on the queue's thread with its first job.
    auto renderer = std::make_shared<std::unique_ptr<NativeRenderer>>();
    return [renderer](const QJsonObject& document, const QString& page, QSize size) -> QImage {
        if (!*renderer)
            *renderer = std::make_unique<NativeRenderer>();
        const QJsonObject node = document.value(page).toObject();
        const double width = number(node, QStringLiteral("width"), 0);
        const double height = number(node, QStringLiteral("height"), 0);
        if (!(width > 0) || !(height > 0))
            return {};
        const double scale = std::min(size.width() / width, size.height() / height);
        const std::optional<RenderImage> picture = (*renderer)->composition(document, page, scale, false);
        if (!picture)
            return {};
        // The edge pixels the page only partly covers are left out, so the image stays
        // within the size.
        const QSize pixels(std::max(1, int(width * scale)), std::max(1, int(height * scale)));
        QImage image(pixels.boundedTo(picture->extent().size()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), picture->toImage(QRect(picture->extent().topLeft(), image.size())));
        return image;
    };
}

PageThumbnails::PageThumbnails(Render render, QObject* parent) : QObject(parent), render_(std::move(render)) { }

void PageThumbnails::request(const QJsonObject& document, const QString& page, int revision, double devicePixelRatio)
{
    const Kept& kept = images_[page];
    if (kept.revision == revision || kept.requested == revision)
        return;
    waiting_.insert(page, Waiting{document, revision, devicePixelRatio});
    if (!held_)
        startStep_.request();
}

void PageThumbnails::release()
{
    held_ = false;
    if (!waiting_.isEmpty())
        startStep_.request();
}

void PageThumbnails::startWaiting()
{
    if (held_)
        return;
    const QHash<QString, Waiting> waiting = std::exchange(waiting_, {});
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it)
        start(it->document, it.key(), it->revision, it->devicePixelRatio);
}

void PageThumbnails::start(const QJsonObject& document, const QString& page, int revision, double devicePixelRatio)
{
    Kept& kept = images_[page];
    kept.requested = revision;
    const QSize size(int(std::ceil(kMaximum.width() * devicePixelRatio)),
                     int(std::ceil(kMaximum.height() * devicePixelRatio)));
    queue_.async([render = render_, document, page, size] { return render(document, page, size); }, this,
                 [this, page, revision, devicePixelRatio](QImage image) {
                     Kept& answered = images_[page];
                     if (answered.requested != revision)
                         return;
                     image.setDevicePixelRatio(devicePixelRatio);
                     answered.image = image;
                     answered.revision = revision;
                     Q_EMIT ready(page);
                 });
}

PageList::PageList(EditorModel* model, PageThumbnails::Render render, QWidget* parent)
    : QListWidget(parent), model_(model), thumbnails_(std::move(render))
{
    setAccessibleName(QStringLiteral("Pages"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new PageRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    connect(&thumbnails_, &PageThumbnails::ready, viewport(), qOverload<>(&QWidget::update));
    // The current page's row stays selected: the user cannot clear the selection.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!reloading_ && selectedItems().isEmpty() && currentItem())
            currentItem()->setSelected(true);
    });
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (reloading_ || !item || !model_)
            return;
        const QString id = item->data(idRole).toString();
        if (id != model_->pageID())
            model_->choosePage(id, true);
    });
    if (model_) {
        for (auto signal : {&EditorModel::documentChanged, &EditorModel::renderDocumentChanged,
                            &EditorModel::pageIDChanged, &EditorModel::revisionChanged})
            connect(model_, signal, this, [this] { reloadStep_.request(); });
        connect(model_, &EditorModel::revisionChanged, this, [this] {
            if (model_)
                changes_.unite(model_->changedNodes());
        });
        // An asset's bytes arrived: the pages showing it draw again.
        connect(model_, &EditorModel::assetArrived, this, [this](const QString&, const QStringList& ids) {
            if (!model_)
                return;
            const QJsonObject document = model_->renderDocument();
            for (const QString& page :
                 WorkspaceProjection::pages(QSet<QString>(ids.begin(), ids.end()), document, document))
                versions_.insert(page, ++nextVersion_);
            reloadStep_.request();
        });
    }
    reload();
}

void PageList::reload()
{
    if (!model_)
        return;
    reloading_ = true;
    const QList<LayerItem>& pages = model_->pages();
    while (count() > pages.size())
        delete takeItem(count() - 1);
    const QJsonObject document = model_->renderDocument();
    const double ratio = devicePixelRatioF();
    const std::optional<QSet<QString>> touched =
        shownDocument_.isEmpty() ? std::nullopt : WorkspaceProjection::picturePages(changes_, shownDocument_, document);
    changes_ = NodeChanges::none();
    shownDocument_ = document;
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
        if (page.id == model_->pageID())
            setCurrentItem(row);
        if (!touched || touched->contains(page.id) || !versions_.contains(page.id))
            versions_.insert(page.id, ++nextVersion_);
        thumbnails_.request(document, page.id, versions_.value(page.id), ratio);
    }
    reloading_ = false;
    viewport()->update();
}

QStringList PageList::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData* PageList::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(dragText(items.first()->data(idRole).toString()));
    return data;
}

QMenu* PageList::contextMenu(const QString& pageID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QPointer<EditorModel> model = model_;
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
    remove->setEnabled(model_ && model_->pages().size() >= 2);
    return menu;
}

void PageList::contextMenuEvent(QContextMenuEvent* event)
{
    QListWidgetItem* row = itemAt(event->pos());
    if (!row)
        return;
    QMenu* menu = contextMenu(row->data(idRole).toString(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace brevant
