// A hosted server's reply body to the version history, decoded as the REST layer decodes
// it (strict JSON, an object at the top), read as the browser reads it: the first byte
// chooses the version list or one version record.
// The list: every row starts with the entry's label and adds " · r" and digits only when
// the revision is a finite number within the 64-bit range; an id gives a path only when it
// is a UUID, and that path holds nothing but "/", hexadecimal digits and hyphens.
// The record: its pages are live page nodes of the saved table, each once, by "order";
// each page's layers are live nodes of that page, by id; the pre-selected pages are among
// them (all empty without pages, the current page when it is one); the images hydration
// would load are texts starting with "brevant-asset:" under "src" or "maskSrc" of live
// nodes; every preview scale is finite and above 0.
#include "collaboration/VersionBrowser.h"
#include "hosted/SharedLaunch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace brevant;
namespace versions = brevant::collaboration::versions;

namespace {

bool isDeleted(const QJsonObject& node)
{
    const QJsonValue value = node.value(QLatin1StringView("deleted"));
    return value.isBool() ? value.toBool() : value.isDouble() && value.toDouble() != 0;
}

void checkList(const QJsonObject& reply)
{
    for (const QJsonValue& entry : reply.value(QLatin1StringView("versions")).toArray()) {
        const QJsonObject version = entry.toObject();
        const QString label = version.value(QLatin1StringView("label")).toString();
        const QString row = versions::rowText(version);
        if (!row.startsWith(label))
            std::abort();
        const QString rest = row.mid(label.size());
        const QJsonValue revision = version.value(QLatin1StringView("revision"));
        const double whole = revision.isDouble() ? std::trunc(revision.toDouble()) : NAN;
        const bool numbered = std::isfinite(whole) && whole >= -9223372036854775808.0 && whole < 9223372036854775808.0;
        if (!numbered) {
            if (!rest.isEmpty())
                std::abort();
        } else {
            const QString prefix = QStringLiteral(" \u00B7 r");
            if (!rest.startsWith(prefix))
                std::abort();
            bool ok = false;
            const qint64 shown = rest.mid(prefix.size()).toLongLong(&ok);
            if (!ok || static_cast<double>(shown) != whole)
                std::abort();
        }
        const QString id = version.value(QLatin1StringView("id")).toString();
        const std::optional<QString> path = versions::versionPath(id);
        if (path.has_value() != isUuidText(id))
            std::abort();
        if (path) {
            for (QChar c : *path) {
                if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'-' || c == u'/'))
                    std::abort();
            }
        }
    }
}

void checkRecord(const QJsonObject& record, const QString& current)
{
    const QJsonObject table = versions::savedTable(record);
    if (table != record.value(QLatin1StringView("document")).toObject())
        std::abort();
    const QStringList pages = versions::pages(table);
    QSet<QString> seen;
    double last = -INFINITY;
    for (const QString& id : pages) {
        const QJsonObject node = table.value(id).toObject();
        if (node.value(QLatin1StringView("kind")).toString() != u"page" || isDeleted(node) || seen.contains(id))
            std::abort();
        seen.insert(id);
        double order = node.value(QLatin1StringView("order")).toDouble(0);
        if (!std::isfinite(order))
            order = 0;
        if (order < last)
            std::abort();
        last = order;
        const double scale = versions::previewScale(node);
        if (!std::isfinite(scale) || scale <= 0 || scale > 500)
            std::abort();
        std::optional<QString> previous;
        for (const QString& layer : versions::layers(table, id)) {
            const QJsonObject child = table.value(layer).toObject();
            if (child.value(QLatin1StringView("page")).toString() != id || isDeleted(child) || layer == id
                || (previous && layer <= *previous))
                std::abort();
            previous = layer;
        }
    }
    for (const QString& chosen : {current, pages.value(0)}) {
        const versions::PageChoice choice = versions::preselect(table, chosen);
        for (const QString& page : {choice.page, choice.printPage, choice.storyPage}) {
            if (pages.isEmpty() ? !page.isEmpty() : !pages.contains(page))
                std::abort();
        }
        if (pages.contains(chosen) && choice.page != chosen)
            std::abort();
    }
    qsizetype expected = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        if (isDeleted(node))
            continue;
        for (QLatin1StringView key : {QLatin1StringView("src"), QLatin1StringView("maskSrc")})
            expected += node.value(key).toString().startsWith(QLatin1StringView("brevant-asset:"));
    }
    const QStringList references = versions::assetReferences(table);
    if (references.size() != expected)
        std::abort();
    for (const QString& reference : references) {
        if (!reference.startsWith(QLatin1StringView("brevant-asset:")))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    if (data[0] % 2 == 0)
        checkList(document.object());
    else
        checkRecord(document.object(), QStringLiteral("page-1"));
    return 0;
}
