#pragma once

#include "app/WidgetSupport.h"
#include "core/EngineState.h"
#include "core/SerialQueue.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QListWidget>
#include <QPointer>
#include <QSize>

#include <functional>

class QMimeData;

namespace brevant {

class EditorModel;

// Page thumbnails of one document, rendered on a serial queue of their own and kept per
// page; a page is rendered again when the revision it is asked for changes. Answers
// that arrive after a newer request for the same page are dropped.
class PageThumbnails : public QObject {
    Q_OBJECT

public:
    static constexpr QSize kMaximum{56, 64};

    // Renders `page` of `document` to fit `size` pixels; runs on the queue's thread.
    using Render = std::function<QImage(const QJsonObject& document, const QString& page, QSize size)>;
    // The page renderer's picture, white under the artwork.
    static Render pageRenderer();

    explicit PageThumbnails(Render render = pageRenderer(), QObject* parent = nullptr);

    // The image kept for the page (the previous revision's until the new one is ready).
    QImage image(const QString& page) const { return images_.value(page).image; }
    // Asks for the page at the revision unless it is kept or on its way. Requests start
    // on the next turn of the event loop (the newest per page), or when released while
    // held: thumbnails do not compete with the canvas for its first frame.
    void request(const QJsonObject& document, const QString& page, int revision, double devicePixelRatio);
    int pending() const { return queue_.pending() + int(waiting_.size()); }
    void hold() { held_ = true; }
    void release();
    bool held() const { return held_; }

Q_SIGNALS:
    void ready(const QString& page);

private:
    struct Kept {
        QImage image;
        int revision = -1;
        int requested = -1;
    };
    struct Waiting {
        QJsonObject document;
        int revision = -1;
        double devicePixelRatio = 1;
    };
    void start(const QJsonObject& document, const QString& page, int revision, double devicePixelRatio);
    void startWaiting();
    Render render_;
    QHash<QString, Kept> images_;
    bool held_ = false;
    QHash<QString, Waiting> waiting_;
    DeferredStep startStep_{this, [this] { startWaiting(); }};
    SerialQueue queue_{QStringLiteral("com.brevant.page-thumbnails")};
};

// The document's pages in the sidebar: thumbnail, name and size caption per row, the
// current page selected, a context menu of page operations, and rows that drag onto the
// canvas as the text "brevant-page:" followed by the page id. Pages are not reordered
// here and the list takes no drops.
class PageList : public QListWidget {
    Q_OBJECT

public:
    static inline const QString kDragPrefix = QStringLiteral("brevant-page:");

    explicit PageList(EditorModel* model, PageThumbnails::Render render = PageThumbnails::pageRenderer(),
                      QWidget* parent = nullptr);

    // The drag text of a page.
    static QString dragText(const QString& pageID) { return kDragPrefix + pageID; }
    // The context menu of a row's page, as shown.
    QMenu* contextMenu(const QString& pageID, QWidget* parent);
    PageThumbnails& thumbnails() { return thumbnails_; }
    // Rebuilds the rows from the model.
    void reload();

    // The drag item of the rows: the first row's page drag text.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<EditorModel> model_;
    PageThumbnails thumbnails_;
    // Thumbnails are asked for by page version: a page's version changes only with the
    // nodes on it, so an edit renders the thumbnail of its own page alone.
    NodeChanges changes_;
    QJsonObject shownDocument_;
    QHash<QString, int> versions_;
    int nextVersion_ = 0;
    DeferredStep reloadStep_{this, [this] { reload(); }};
    bool reloading_ = false;
};

} // namespace brevant
