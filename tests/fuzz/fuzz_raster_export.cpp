// A node table as a document or a collaborator hands it over, made ready for output (for
// printing and for export, every page) and packaged, without a connection.
// After every input: each operation refuses with one sentence, or answers a table of the same
// ids in which a node that does not take part is unchanged; a node that takes part keeps no
// asset-referenced "src" or "maskSrc"; a flattened node has no "rastrel" and a "src" whose PNG
// libpng reads at the archive's size. Packaging leaves no asset reference in any "src" or
// "maskSrc", and every archive it writes reads and checks again with only inline tiles.
// Paintings above four megapixels are not flattened here, to keep each input quick.
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "raster/RastrelExport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <png.h>

using namespace brevant;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_raster_export: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

struct Outcome {
    std::optional<QJsonObject> table;
    std::optional<QString> failure;
};

Outcome run(QCoro::Task<QJsonObject> task)
{
    Outcome out;
    auto runner = [](QCoro::Task<QJsonObject> inner, Outcome& result) -> QCoro::Task<void> {
        try {
            result.table = co_await inner;
        } catch (const BrevantError& error) {
            result.failure = error.message();
        }
    };
    QCoro::waitFor(runner(std::move(task), out));
    return out;
}

bool isAsset(const QJsonValue& value)
{
    return value.isString() && value.toString().startsWith(RastrelExport::assetPrefix);
}

// The size libpng reads from the PNG behind a data URL; none when it refuses the bytes.
std::optional<std::pair<quint32, quint32>> pngSize(const QString& src)
{
    const QByteArray bytes = QByteArray::fromBase64(src.mid(RastrelExport::pngPrefix.size()).toLatin1());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!read)
        return std::nullopt;
    return std::make_pair(image.width, image.height);
}

void checkPrepared(const QJsonObject& document, bool printing)
{
    const Outcome out = run(RastrelExport::prepared(document, nullptr, std::nullopt, printing));
    if (out.failure) {
        check(!out.failure->isEmpty() && !out.failure->contains(QLatin1Char('\n')), "refused without one sentence");
        return;
    }
    check(out.table && out.table->keys() == document.keys(), "another set of ids");
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject was = it->toObject();
        const QJsonObject now = out.table->value(it.key()).toObject();
        if (now == was)
            continue;
        check(text(was, QLatin1StringView("kind")) == u"image" || isAsset(was.value(QLatin1StringView("maskSrc"))),
              "a node that does not take part changed");
        check(!isAsset(now.value(QLatin1StringView("src"))) && !isAsset(now.value(QLatin1StringView("maskSrc"))),
              "an asset reference stayed");
        const QString raster = text(was, QLatin1StringView("rastrel"));
        if (raster.isEmpty())
            continue;
        check(!now.contains(QLatin1StringView("rastrel")), "a flattened node kept its archive");
        const QString src = text(now, QLatin1StringView("src"));
        check(src.startsWith(RastrelExport::pngPrefix), "a flattened source is no PNG data URL");
        const PixelArchive archive = PixelArchive::decode(raster.toUtf8());
        const auto size = pngSize(src);
        check(size && size->first == quint32(archive.width) && size->second == quint32(archive.height),
              "the flattened PNG has another size");
    }
}

void checkPortable(const QJsonObject& document)
{
    const Outcome out = run(RastrelExport::portable(document, nullptr));
    if (out.failure) {
        check(!out.failure->isEmpty(), "refused without a sentence");
        return;
    }
    check(out.table && out.table->keys() == document.keys(), "another set of ids");
    for (auto it = out.table->constBegin(); it != out.table->constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        check(!isAsset(node.value(QLatin1StringView("src"))) && !isAsset(node.value(QLatin1StringView("maskSrc"))),
              "an asset reference stayed");
        const QString raster = text(node, QLatin1StringView("rastrel"));
        if (raster.isEmpty())
            continue;
        try {
            const PixelArchive archive = PixelArchive::decode(raster.toUtf8());
            archive.validate();
            for (const PixelArchive::Layer& layer : archive.layers)
                for (const PixelArchive::Tile& tile : layer.tiles)
                    check(tile.src.startsWith(RastrelExport::pngPrefix), "a packaged tile is not inline");
        } catch (const BrevantError&) {
            fail("a packaged archive does not read");
        }
    }
}

// Archives that read and are larger than four megapixels are not flattened here.
bool small(const QJsonObject& document)
{
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QString raster = text(it->toObject(), QLatin1StringView("rastrel"));
        if (raster.isEmpty() || raster.startsWith(RastrelExport::assetPrefix))
            continue;
        try {
            const PixelArchive archive = PixelArchive::decode(raster.toUtf8());
            if (archive.width * archive.height > 4194304)
                return false;
        } catch (const BrevantError&) {
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed.isObject())
        return 0;
    const QJsonObject document = parsed.object();
    checkPortable(document);
    if (!small(document))
        return 0;
    checkPrepared(document, true);
    checkPrepared(document, false);
    return 0;
}
