// New-document requests: any bytes as the request text for the engine's template
// builder, in one long-lived context as the template previews use it. Each answer is a
// refusal sentence or a node table whose "page-1" is a page with a size, and the context
// still builds a plain document afterwards.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;

bool hasFirstPage(const QJsonObject& table)
{
    const QJsonObject page = table.value(u"page-1").toObject();
    const double width = page.value(u"width").toDouble(), height = page.value(u"height").toDouble();
    return page.value(u"kind") == QLatin1StringView("page") && std::isfinite(width) && std::isfinite(height)
           && width > 0 && height > 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray reply;
    try {
        reply = bridge->callData(QStringLiteral("templateBridge"), {text});
    } catch (const BrevantError&) {
        std::abort(); // the builder answers with a sentence, it never throws
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply).object();
    const QJsonValue error = answer.value(u"error");
    if (error.isString()) {
        if (error.toString().isEmpty() || answer.contains(u"document"))
            std::abort();
    } else if (!hasFirstPage(answer.value(u"document").toObject())) {
        std::abort();
    }
    static const QJsonObject plain =
        QJsonDocument::fromJson(R"({"style":"blank","preset":{"id":"A4","width":210,"height":297,"unit":"mm"}})")
            .object();
    if (!hasFirstPage(bridge->templateDocument(plain)))
        std::abort();
    return 0;
}
