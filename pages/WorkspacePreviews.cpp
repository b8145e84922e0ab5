/*
 * Builds document covers in one coroutine, load(), which runs on the main thread and hands only
 * the drawing to a serial queue. For each document whose time differs from its entry in m_versions
 * it fetches the snapshot, checks the node table, picks the pages, brings in their assets, has the
 * sheets drawn and publishes them through takeIn(). m_covers holds what is shown, while m_versions
 * alone decides what is skipped, so a cover can be visible and still be due for another try. The
 * static helpers use no members, which lets render() run off the main thread.
 */
#include "pages/WorkspacePreviews.h"

#include "core/NodeAccess.h"
#include "render/PageRenderer.h"

#include <QColorSpace>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace brevant {

namespace {

const QLatin1StringView kAssetPrefix("brevant-asset:");

} // namespace

WorkspacePreviews::WorkspacePreviews(Snapshot snapshot, AssetLoader assets, QObject* parent)
    : QObject(parent), m_snapshot(std::move(snapshot)), m_assets(std::move(assets))
{
}

WorkspacePreviews::~WorkspacePreviews() = default;

std::optional<QJsonObject> WorkspacePreviews::nodeTable(const QJsonObject& reply)
{
    const QJsonValue document = reply.value(QLatin1StringView("document"));
    if (!document.isObject())
        return std::nullopt;
    QJsonObject table = document.toObject();
    // One value that is not an object rejects the whole table, so pages() and references() can
    // call toObject() on every entry of an accepted one.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        if (!it->isObject())
            return std::nullopt;
    return table;
}

QStringList WorkspacePreviews::pages(const QJsonObject& document)
{
    struct Page {
        double order;
        QString id;
    };
    std::vector<Page> found;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, QLatin1StringView("kind")) != QLatin1StringView("page")
            || flag(node, QLatin1StringView("deleted")))
            continue;
        // Sorting needs an order that compares: a NaN given by a caller counts as 0.
        const double order = number(node, QLatin1StringView("order"), 0);
        found.push_back({std::isnan(order) ? 0 : order, it.key()});
    }
    // std::sort does not keep equal elements in place, so the id settles ties: a with order 2, and
    // c and b with order 1, come out as b, c, a.
    std::sort(found.begin(), found.end(),
              [](const Page& a, const Page& b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
    QStringList ids;
    ids.reserve(qsizetype(found.size()));
    for (Page& page : found)
        ids.append(std::move(page.id));
    return ids;
}

QStringList WorkspacePreviews::references(const QJsonObject& document, const QStringList& shown)
{
    const QSet<QString> onShown(shown.cbegin(), shown.cend());
    QSet<QString> found;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (!onShown.contains(text(node, QLatin1StringView("page"))) || flag(node, QLatin1StringView("deleted"))
            || flag(node, QLatin1StringView("hidden")))
            continue;
        for (const QLatin1StringView key : {QLatin1StringView("src"), QLatin1StringView("maskSrc")}) {
            const QString source = text(node, key);
            if (source.startsWith(kAssetPrefix))
                found.insert(source);
        }
    }
    QStringList result(found.cbegin(), found.cend());
    result.sort();
    return result;
}

QList<QImage> WorkspacePreviews::render(const QJsonObject& document, const QStringList& shown)
{
    // One renderer for the job, on the job's thread: its caches serve the job's pages.
    PageRenderer renderer(false);
    QList<QImage> bitmaps;
    bitmaps.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QJsonObject page = document.value(shown[i]).toObject();
        const double width = number(page, QLatin1StringView("width"), 0);
        const double height = number(page, QLatin1StringView("height"), 0);
        // A page that cannot be drawn still takes its place as a null image, so that sheet i
        // belongs to shown[i] and takeIn() can tell that the cover is incomplete.
        if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
            bitmaps.append(QImage());
            continue;
        }
        // The longer side is drawn at exactly that many pixels: a scale rounded up a hair
        // would make one pixel more.
        const double side = i == 0 ? kFirstSide : kOtherSide;
        const double longer = std::max(width, height);
        // A page 1920 wide and 1080 high is scaled by 480 / 1920 = 0.25 as the first sheet and by
        // 256 / 1920, about 0.133, as a later one. Smaller pages are enlarged by the same rule.
        double scale = side / longer;
        while (std::ceil(longer * scale) > side)
            scale = std::nextafter(scale, 0.0);
        const std::optional<RenderImage> composed = renderer.composition(document, shown[i], scale, false);
        if (!composed || composed->isEmpty()) {
            bitmaps.append(QImage());
            continue;
        }
        QImage image = composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // This only labels the pixels as sRGB; it converts none of them.
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
        image.setDevicePixelRatio(1);
        bitmaps.append(std::move(image));
    }
    return bitmaps;
}

QCoro::Task<QList<QImage>> WorkspacePreviews::rendered(QJsonObject document, QStringList shown)
{
    // The queue drops a job it has not started when it goes with this object; the promise
    // then ends unfulfilled and the waiting load finds the object gone.
    auto result = std::make_shared<QList<QImage>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // The job shares ownership of the result and the promise, so both outlive this coroutine's
    // frame if that goes first. The result is written before finish(), which is what lets the
    // waiting side read it without a lock.
    m_queue.async([result, promise, document = std::move(document), shown = std::move(shown)] {
        *result = render(document, shown);
        promise->finish();
    });
    // From here on only locals are used, since the object may have been destroyed during the wait.
    co_await done;
    co_return std::move(*result);
}

void WorkspacePreviews::takeIn(const Listed& document, QList<QImage> sheets, int pageCount, bool assetsLoaded)
{
    // Worked out before the list is moved into the cover, after which `sheets` can no longer be
    // inspected.
    const bool complete = assetsLoaded && std::none_of(sheets.cbegin(), sheets.cend(), [](const QImage& sheet) {
                              return sheet.isNull();
                          });
    m_covers.insert(document.id, Cover{std::move(sheets), pageCount});
    // Without this entry, or with an older time left in it, load() sees a mismatch and does the
    // document again, while the incomplete cover stays on show.
    if (complete)
        m_versions.insert(document.id, document.updated);
    Q_EMIT coversChanged();
}

void WorkspacePreviews::prune(const QList<Listed>& documents)
{
    QSet<QString> ids;
    ids.reserve(documents.size());
    for (const Listed& document : documents)
        ids.insert(document.id);
    // Observers hear of a change only when a cover really goes.
    bool stale = false;
    for (auto it = m_covers.cbegin(); it != m_covers.cend() && !stale; ++it)
        stale = !ids.contains(it.key());
    if (stale) {
        m_covers.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
        Q_EMIT coversChanged();
    }
    // Done even when no cover was stale: load() removes the cover of a document without pages but
    // leaves its version, so a version can outlast its cover.
    m_versions.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
}

QCoro::Task<void> WorkspacePreviews::load(QList<Listed> documents, Cancelled cancelled)
{
    // The object can be destroyed during any co_await. The guard lives in the coroutine's frame
    // and is tested after each one, before a member is touched; stopped() tests it before asking
    // the caller's `cancelled`, which may be empty.
    QPointer<WorkspacePreviews> self(this);
    const auto stopped = [&] { return !self || (cancelled && cancelled()); };
    prune(documents);
    for (const Listed& document : documents) {
        // Compared for equality, not for being newer: a document set back to an earlier time is
        // drawn again too.
        if (const auto version = m_versions.constFind(document.id);
            version != m_versions.cend() && *version == document.updated)
            continue;
        if (stopped())
            co_return;
        // Each task is made before it is awaited: this compiler may destroy the temporaries
        // of an awaited expression twice.
        std::optional<QJsonObject> reply;
        try {
            const QCoro::Task<QJsonObject> fetching = m_snapshot(document.id);
            reply = co_await fetching;
        } catch (...) {
            // Kept as it was and without a version: the next load asks again.
        }
        // Tested ahead of the `continue` below, because the next round reads m_versions.
        if (!self)
            co_return;
        if (!reply)
            continue;
        if (stopped())
            co_return;
        const std::optional<QJsonObject> table = nodeTable(*reply);
        if (!table)
            continue;
        const QStringList sorted = pages(*table);
        if (sorted.isEmpty()) {
            // No version is recorded here, so a document without pages is fetched again by the
            // next load.
            if (m_covers.remove(document.id))
                Q_EMIT coversChanged();
            continue;
        }
        const QStringList shown = sorted.mid(0, kShownPages);

        bool complete = true;
        const QStringList assets = references(*table, shown);
        if (!assets.isEmpty()) {
            // Without a loader the fetch is empty and every reference counts as not loaded: the
            // cover is drawn and published but gets no version. A document without references
            // never comes here and stays complete.
            const AssetFetch fetch = m_assets ? m_assets(document.id) : AssetFetch();
            for (const QString& reference : assets) {
                if (stopped())
                    co_return;
                bool loaded = false;
                if (fetch) {
                    try {
                        const QCoro::Task<bool> loading = fetch(reference);
                        loaded = co_await loading;
                    } catch (...) {
                        // A failed asset leaves the cover incomplete; the page is drawn without it.
                    }
                }
                if (!self)
                    co_return;
                // A failure does not end the loop; the remaining assets are still fetched, so the
                // page is drawn with as many as could be had.
                complete = complete && loaded;
            }
        }

        const QCoro::Task<QList<QImage>> rendering = rendered(*table, shown);
        QList<QImage> sheets = co_await rendering;
        if (stopped())
            co_return;
        // The count covers all live pages, not just the drawn ones: ten pages give three sheets
        // and a count of 10.
        takeIn(document, std::move(sheets), int(sorted.size()), complete);
    }
    if (stopped())
        co_return;
    // Other main-thread code can run during the awaits and takeIn() is public, so covers of
    // documents outside this list may have arrived since the first pruning.
    prune(documents);
}

} // namespace brevant
