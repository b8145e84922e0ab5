#include "app/WorkspaceCovers.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/SharedLaunch.h"
#include "hosted/WorkspaceModel.h"
#include "raster/PixelAssets.h"

#include <QPointer>

namespace brevant::WorkspaceCovers {

namespace {

// Parameters, not captures: the frame holds them while the request is out.
QCoro::Task<QJsonObject> fetchSnapshot(QPointer<WorkspaceModel> workspace, QString documentID)
{
    // Ids from the server's list are trusted with the bearer token only in their strict form.
    if (!workspace || !isUuidText(documentID) || documentID != documentID.toLower())
        throw BrevantError(QStringLiteral("This document address is not valid."));
    const QString server = workspace->server();
    const QString token = workspace->credential();
    const QString path = QStringLiteral("documents/") + documentID + QStringLiteral("/snapshot");
    // Made before it is awaited: this compiler may destroy the temporaries of an awaited
    // expression twice.
    const QCoro::Task<QJsonObject> request =
        CollaborationAPI::request(server, path, QStringLiteral("GET"), token, std::nullopt);
    co_return co_await request;
}

// The reference's bytes into the cache through the document's download.
QCoro::Task<bool> loadAsset(QString reference, PixelAssets::Fetch fetch)
{
    const QCoro::Task<QByteArray> loading = PixelAssets::load(std::move(reference), std::move(fetch));
    co_await loading;
    co_return true;
}

QCoro::Task<void> loadCovers(QPointer<WorkspacePreviews> previews, QList<WorkspaceDocument> documents,
                             std::shared_ptr<Cancellation> cancellation)
{
    if (!previews)
        co_return;
    QList<WorkspacePreviews::Listed> listed;
    listed.reserve(documents.size());
    for (const WorkspaceDocument& document : documents)
        listed.append({document.id, document.updated});
    WorkspacePreviews::Cancelled cancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
    const QCoro::Task<void> loading = previews->load(std::move(listed), std::move(cancelled));
    co_await loading;
}

} // namespace

WorkspacePreviews::Snapshot snapshot(WorkspaceModel& workspace)
{
    return [workspace = QPointer<WorkspaceModel>(&workspace)](QString documentID) {
        return fetchSnapshot(workspace, std::move(documentID));
    };
}

WorkspacePreviews::AssetLoader hostedAssets(WorkspaceModel& workspace)
{
    return [workspace = QPointer<WorkspaceModel>(&workspace)](const QString& documentID) {
        const bool valid = isUuidText(documentID) && documentID == documentID.toLower();
        const QString server = workspace ? workspace->server() : QString();
        const QString token = workspace ? workspace->credential() : QString();
        PixelAssets::Fetch fetch = [valid, server, token, documentID](QString digest) -> QCoro::Task<QJsonObject> {
            // The digest comes from a well-formed reference; the id is put in a path only
            // in its strict form.
            if (!valid)
                throw BrevantError(QStringLiteral("This document address is not valid."));
            const QCoro::Task<QJsonObject> request = CollaborationAPI::request(
                server, QStringLiteral("documents/") + documentID + QStringLiteral("/assets/") + digest,
                QStringLiteral("GET"), token, std::nullopt);
            co_return co_await request;
        };
        return WorkspacePreviews::AssetFetch(
            [fetch](QString reference) { return loadAsset(std::move(reference), fetch); });
    };
}

void install(HomeView& home, WorkspacePreviews& previews)
{
    QObject::connect(&previews, &WorkspacePreviews::coversChanged, &home,
                     [&home, &previews] { home.setCovers(previews.covers()); });
    home.setCoverLoader([previews = QPointer<WorkspacePreviews>(&previews)](
                            QList<WorkspaceDocument> documents, std::shared_ptr<Cancellation> cancellation) {
        return loadCovers(previews, std::move(documents), std::move(cancellation));
    });
}

} // namespace brevant::WorkspaceCovers
