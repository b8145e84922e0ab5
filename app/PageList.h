#pragma once

#include "app/WidgetSupport.h"
#include "pages/PageThumbnail.h"

#include <QHash>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QSize>

class QMimeData;

namespace brevant {

class EditorModel;

// The document's pages in the sidebar: thumbnail, name and size caption per row, the
// current page selected, a context menu of page operations, and rows that drag onto the
// canvas as the text "brevant-page:" followed by the page id. Pages are not reordered
// here and the list takes no drops. Only rows in view ask for their page's picture.
class PageList : public QListWidget {
    Q_OBJECT

public:
    static inline const QString kDragPrefix = QStringLiteral("brevant-page:");
    // The box a row's page sheet is fitted into.
    static constexpr QSize kThumbnailBox{56, 64};

    explicit PageList(EditorModel* model, PageThumbnailRenderer& thumbnails = PageThumbnailRenderer::shared(),
                      QWidget* parent = nullptr);

    // The drag text of a page.
    static QString dragText(const QString& pageID) { return kDragPrefix + pageID; }
    // The context menu of a row's page, as shown.
    QMenu* contextMenu(const QString& pageID, QWidget* parent);
    // Rebuilds the rows from the model.
    void reload();

    // The picture the page's row shows (null while none came or the row is out of view).
    QImage thumbnail(const QString& pageID) const;
    // Rows in view whose picture is on its way.
    int thumbnailsPending() const;
    // Held (until the canvas shows its first frame), rows ask for no pictures: thumbnails
    // do not compete with the canvas for its first frame.
    void holdThumbnails() { m_thumbnailsHeld = true; }
    void releaseThumbnails();
    bool thumbnailsHeld() const { return m_thumbnailsHeld; }
    // `drawn` is the whole page `pageID` of the model's render table as it is now, drawn
    // elsewhere (the canvas's first frame) at any scale no smaller than a thumbnail's:
    // the row shows it, made smaller, and its page is drawn again only at the next
    // revision. False (and nothing taken) for a picture too small or of another shape.
    bool takeThumbnail(const QString& pageID, const QImage& drawn);

    // The drag item of the rows: the first row's page drag text.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Asks for the pictures of the rows in view; rows out of view let theirs go.
    void requestThumbnails();

    QPointer<EditorModel> m_model;
    PageThumbnailRenderer& m_thumbnailRenderer;
    // Per row in view, by page id. Every row asks again with each revision; the renderer
    // draws only pages whose nodes changed and answers the others from its cache.
    QHash<QString, PageThumbnailRequest*> m_thumbnails;
    // Pictures taken from elsewhere, with the revision they show: a row shows its own
    // once it has one, and asks for none while the revision stays the same.
    struct Taken {
        QImage image;
        qint64 revision = 0;
    };
    QHash<QString, Taken> m_taken;
    // The model's revisions and the arrivals of asset bytes (which draw the pages
    // showing them again) counted together.
    qint64 m_thumbnailRevision = 0;
    bool m_thumbnailsHeld = false;
    DeferredStep m_reloadStep{this, [this] { reload(); }};
    DeferredStep m_thumbnailStep{this, [this] { requestThumbnails(); }};
    bool m_reloading = false;
};

} // namespace brevant
