// Snapshot replies as the workspace server (or anyone answering in its place) hands them
// to the covers of Home: the input is the reply's JSON text. A load of one listed document
// never crashes, gives a cover only for a reply holding a node table with pages, counts and
// shows exactly the pages the selection picks, and asks only for the asset references of
// live, visible nodes on the shown pages.
#include "pages/WorkspacePreviews.h"

#include "core/NodeAccess.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QSet>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QJsonObject reply = parsed.object();
    QStringList asked;
    WorkspacePreviews previews([&](QString) -> QCoro::Task<QJsonObject> { co_return reply; },
                               [&](const QString&) -> WorkspacePreviews::AssetFetch {
                                   return [&](QString reference) -> QCoro::Task<bool> {
                                       asked.append(reference);
                                       co_return reference.size() % 2 == 0;
                                   };
                               });
    const QString id = QStringLiteral("d");
    QCoro::waitFor(previews.load({{id, QDateTime::fromMSecsSinceEpoch(1)}}, {}));

    const std::optional<QJsonObject> table = WorkspacePreviews::nodeTable(reply);
    if (!table) {
        if (!previews.covers().isEmpty() || !previews.versions().isEmpty() || !asked.isEmpty())
            std::abort();
        return 0;
    }
    const QStringList pages = WorkspacePreviews::pages(*table);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QJsonObject page = table->value(pages[i]).toObject();
        if (text(page, QLatin1StringView("kind")) != QLatin1StringView("page")
            || flag(page, QLatin1StringView("deleted")))
            std::abort();
        if (i > 0
            && number(table->value(pages[i - 1]).toObject(), QLatin1StringView("order"), 0)
                   > number(page, QLatin1StringView("order"), 0))
            std::abort();
    }
    if (pages.isEmpty()) {
        if (previews.covers().contains(id) || !asked.isEmpty())
            std::abort();
        return 0;
    }
    const WorkspacePreviews::Cover cover = previews.covers().value(id);
    if (!previews.covers().contains(id) || cover.pageCount != pages.size()
        || cover.sheets.size() != std::min<qsizetype>(pages.size(), WorkspacePreviews::kShownPages))
        std::abort();
    const QStringList shown = pages.mid(0, WorkspacePreviews::kShownPages);
    const QSet<QString> onShown(shown.cbegin(), shown.cend());
    const QStringList references = WorkspacePreviews::references(*table, shown);
    QStringList sortedAsked = asked;
    sortedAsked.sort();
    if (sortedAsked != references)
        std::abort();
    for (const QString& reference : references) {
        bool named = false;
        for (auto it = table->constBegin(); it != table->constEnd() && !named; ++it) {
            const QJsonObject node = it->toObject();
            named = onShown.contains(text(node, QLatin1StringView("page"))) && !flag(node, QLatin1StringView("hidden"))
                    && !flag(node, QLatin1StringView("deleted"))
                    && (text(node, QLatin1StringView("src")) == reference
                        || text(node, QLatin1StringView("maskSrc")) == reference);
        }
        if (!named || !reference.startsWith(QLatin1StringView("brevant-asset:")))
            std::abort();
    }
    // A version only for a complete cover.
    bool complete = true;
    for (const QString& reference : references)
        complete = complete && reference.size() % 2 == 0;
    for (const QImage& sheet : cover.sheets)
        complete = complete && !sheet.isNull();
    if (previews.versions().contains(id) != complete)
        std::abort();
    return 0;
}
