#pragma once
// The covers of the workspace's documents on Home: pictures of up to three pages of each
// document and its page count. A document is downloaded and drawn again only when its
// modification time changed since its cover was last completed (every asset loaded and
// every sheet drawn). Pages are drawn off the main thread, one document at a time.
#include "core/SerialQueue.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace brevant {

class WorkspacePreviews : public QObject {
    Q_OBJECT

public:
    // A ready cover of one document.
    struct Cover {
        // One picture per shown page, in page order, at most three; a null image for a
        // page that could not be drawn. Each picture's size in points is its pixel size.
        QList<QImage> sheets;
        // The pages that are not deleted, shown or not.
        int pageCount = 1;
    };
    // A document of the workspace's list, with when it last changed.
    struct Listed {
        QString id;
        QDateTime updated;
    };
    // The server's snapshot reply of a document; throws when it could not be fetched.
    using Snapshot = std::function<QCoro::Task<QJsonObject>(QString documentID)>;
    // Brings one "brevant-asset:" reference into the local asset cache, where the page
    // renderer reads it; false (or a throw) when it could not be loaded.
    using AssetFetch = std::function<QCoro::Task<bool>(QString reference)>;
    // The fetch of one document's references, made once per document before its first
    // reference (it takes the credential then).
    using AssetLoader = std::function<AssetFetch(const QString& documentID)>;
    // Whether the running load was cancelled.
    using Cancelled = std::function<bool()>;

    // Pictures of the first page are this many pixels on the page's longer side, of the
    // second and third this many.
    static constexpr int kFirstSide = 480;
    static constexpr int kOtherSide = 256;
    static constexpr int kShownPages = 3;

    WorkspacePreviews(Snapshot snapshot, AssetLoader assets, QObject* parent = nullptr);
    ~WorkspacePreviews() override;

    const QHash<QString, Cover>& covers() const { return m_covers; }
    // The modification time of each document whose cover was last completed.
    const QHash<QString, QDateTime>& versions() const { return m_versions; }

    // Brings the covers up to date with the list, in list order (main thread). A load
    // looks for cancellation before each snapshot, after it, before each asset, after the
    // render and before the final pruning; once cancelled it changes nothing further and
    // what it published stays.
    QCoro::Task<void> load(QList<Listed> documents, Cancelled cancelled);
    // The last step of a document's load, on the main thread: publishes the rendered
    // sheets as its cover, and records its version when its assets loaded and every
    // sheet is there.
    void takeIn(const Listed& document, QList<QImage> sheets, int pageCount, bool assetsLoaded = true);

    // The reply's node table: none when "document" is missing or holds a value that is
    // not a node object.
    static std::optional<QJsonObject> nodeTable(const QJsonObject& reply);
    // The pages that are not deleted, by "order" and then by id.
    static QStringList pages(const QJsonObject& document);
    // The asset references ("src", "maskSrc") of the live and visible nodes on the
    // shown pages, each once, in text order.
    static QStringList references(const QJsonObject& document, const QStringList& shown);
    // The render job: the shown pages drawn by one page renderer made for the job, the
    // first at kFirstSide and the others at kOtherSide pixels on their longer side; a null
    // image for a page without a usable size or that cannot be composed.
    static QList<QImage> render(const QJsonObject& document, const QStringList& shown);

Q_SIGNALS:
    void coversChanged();

private:
    void prune(const QList<Listed>& documents);
    QCoro::Task<QList<QImage>> rendered(QJsonObject document, QStringList shown);

    Snapshot m_snapshot;
    AssetLoader m_assets;
    QHash<QString, Cover> m_covers;
    QHash<QString, QDateTime> m_versions;
    SerialQueue m_queue{QStringLiteral("com.brevant.document-previews")};
};

} // namespace brevant
