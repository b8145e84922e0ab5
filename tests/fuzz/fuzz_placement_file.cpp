// An image file chosen to place, read and checked as every placed picture is. The reader
// refuses with its one sentence, or gives the four placement values with a size of at
// least one pixel a side and a thumbnail of at most 256 pixels a side.
#include "core/BrevantError.h"
#include "pages/PlacementFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

QString& filePath()
{
    static QString path;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QGuiApplication(*argc, *argv);
    static QTemporaryDir folder;
    filePath() = folder.filePath(QStringLiteral("photo.final.jpg"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    std::optional<PlacementFile> placed;
    try {
        placed.emplace(filePath());
    } catch (const BrevantError& error) {
        if (error.message() != u"Choose a supported image smaller than 50 MB.")
            std::abort();
        return 0;
    }
    const QByteArray written(reinterpret_cast<const char*>(data), qsizetype(size));
    if (placed->bytes != written || placed->name != u"photo.final")
        std::abort();
    const PreparedPlacementImage prepared = placed->prepared(QStringLiteral("brevant-asset:ref"));
    const QJsonObject& values = prepared.values;
    if (values.size() != 4 || values.value(QLatin1StringView("src")).toString() != u"brevant-asset:ref"
        || values.value(QLatin1StringView("name")).toString() != u"photo.final")
        std::abort();
    const int width = values.value(QLatin1StringView("naturalWidth")).toInt();
    const int height = values.value(QLatin1StringView("naturalHeight")).toInt();
    if (width < 1 || height < 1)
        std::abort();
    if (prepared.thumbnail) {
        const QSize side = prepared.thumbnail->size();
        if (side.width() > PlacementFile::kThumbnailSide || side.height() > PlacementFile::kThumbnailSide)
            std::abort();
    }
    // The embedded form carries the bytes unchanged.
    const QString inlined = placed->values().value(QLatin1StringView("src")).toString();
    const QString prefix = QStringLiteral("data:") + placed->mime + QStringLiteral(";base64,");
    if (!inlined.startsWith(prefix) || QByteArray::fromBase64(inlined.mid(prefix.size()).toLatin1()) != written)
        std::abort();
    return 0;
}
