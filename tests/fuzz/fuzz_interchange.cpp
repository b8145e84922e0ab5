// Files of other applications as the workspace import meets them: the input's first line
// is the file name, the rest the file's bytes, read with the installed converter. The
// import refuses with a sentence or gives a node table whose report decodes again from
// the text stored in its project, keeps only image sources the application reads, and
// returns within the converter's time limit.
#include "core/BrevantError.h"
#include "output/AdobeInterchange.h"
#include "render/ImageSources.h"

#include <QApplication>
#include <QElapsedTimer>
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

namespace {

bool readableSource(const QJsonValue& value)
{
    const QString text = value.toString();
    return value.isString()
           && (text.startsWith(u"data:image/") || ImageSources::isAssetReference(text) || text == u"assets/forest.jpg");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString name = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QByteArray bytes = newline < 0 ? QByteArray() : input.mid(newline + 1);
    QElapsedTimer clock;
    clock.start();
    try {
        const InterchangeImport imported = AdobeInterchange::read(bytes, name);
        for (const QJsonValue node : imported.document) {
            if (!node.isObject())
                std::abort();
            for (const char16_t* key : {u"src", u"maskSrc"})
                if (node.toObject().contains(QStringView(key))
                    && !readableSource(node.toObject().value(QStringView(key))))
                    std::abort();
        }
        if (imported.document.contains(u"project")) {
            const QString stored =
                imported.document.value(u"project").toObject().value(u"interchangeReport").toString();
            const InterchangeReport again =
                InterchangeReport::decode(QJsonDocument::fromJson(stored.toUtf8()).object());
            if (again.format != imported.report.format || again.issues.size() != imported.report.issues.size())
                std::abort();
        }
    } catch (const BrevantError& error) {
        const QString& message = error.message();
        if (message.isEmpty() || message.contains(u'\n'))
            std::abort();
    }
    if (clock.elapsed() > qint64(AdobeInterchange::kImportTimeLimit * 1000) + 5000)
        std::abort();
    return 0;
}
