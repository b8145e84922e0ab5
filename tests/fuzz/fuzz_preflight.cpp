// Documents as the preflight checks meet them: any JSON text as a node table (inline
// "data:image/" sources are judged from their headers). The checks never throw with the
// application's rules; there is one record per visible node that is no project, carrying
// its id and the node's own values of the copied keys (an image storing no pixel size
// carries the one its data gives); every issue names a node or page of the document.
#include "core/BrevantError.h"
#include "output/Preflight.h"

#include <QApplication>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))).object();
    const QJsonArray records = PrintChecks::records(document, {{QStringLiteral("L"), QString()}});
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString id = record.value(u"id").toString();
        if (!document.contains(id))
            std::abort();
        const QJsonObject node = document.value(id).toObject();
        if (node.value(u"kind") == QJsonValue(QStringLiteral("project")))
            std::abort();
        for (const QString& key : PrintChecks::fields()) {
            if (record.value(key) == node.value(key))
                continue;
            // An image that stores no pixel size is checked at the size its data gives.
            const bool pixelSize = key == u"naturalWidth" || key == u"naturalHeight";
            const bool stored = node.value(u"naturalWidth").toDouble() > 0
                                && node.value(u"naturalHeight").toDouble() > 0;
            if (!pixelSize || stored || node.value(u"kind") != QJsonValue(QStringLiteral("image"))
                || !(record.value(key).toDouble() >= 1))
                std::abort();
        }
    }
    try {
        for (const PreflightIssue& issue : PrintChecks::issues(document, {}))
            if (!document.contains(issue.target) && !issue.target.isEmpty())
                std::abort();
    } catch (const BrevantError&) {
        std::abort();
    }
    return 0;
}
