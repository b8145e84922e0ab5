// A hosted server's reply to the pixel asset store. The first byte chooses the request
// (an upload of one image, of a batch of three, or the download of a reference), the
// rest is the reply body, decoded as the REST layer decodes it (an object, else the
// request fails before the store sees it).
// After every input: the call gives a reference, list or bytes that the digests computed
// here vouch for (a reference names the SHA-256 of its bytes, downloaded bytes hash to
// the digest asked for), or fails with one of the store's sentences; every cache file is
// named by the SHA-256 of what it holds, and none holds bytes that were not verified.
#include "core/BrevantError.h"
#include "raster/PixelAssets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevant;

namespace {

const QString kDoc = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_asset_reply: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs the task to its end on this thread's event loop: its value, or the sentence it threw.
template <typename T> std::pair<std::optional<T>, QString> finish(QCoro::Task<T> task)
{
    std::optional<T> value;
    QString failure;
    bool done = false;
    QEventLoop loop;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& result, QString& error, bool& finished,
                     QEventLoop& events) -> QCoro::Task<void> {
        try {
            result = co_await inner;
        } catch (const BrevantError& e) {
            error = e.message();
        }
        finished = true;
        events.quit();
    };
    auto running = runner(std::move(task), value, failure, done, loop);
    if (!done)
        loop.exec();
    return {std::move(value), failure};
}

void checkCache(const QByteArray& input)
{
    QDirIterator files(PixelAssets::folder(), QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || sha256(file.readAll()) != QFileInfo(path).fileName())
            fail("a cache file that does not hold the bytes of its name", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QDir(PixelAssets::folder()).removeRecursively();
    const QJsonDocument decoded = QJsonDocument::fromJson(input.mid(1));
    if (!decoded.isObject())
        return 0;
    const QJsonObject reply = decoded.object();
    const PixelAssets::Remote remote{
        kDoc, [reply](QString, QString, std::optional<QJsonObject>) -> QCoro::Task<QJsonObject> { co_return reply; }};
    const QString prefix = QStringLiteral("brevant-asset:") + kDoc + QLatin1Char(':');
    const QList<QByteArray> tiles{QByteArray("tile one"), QByteArray("tile two"), QByteArray()};

    switch (static_cast<unsigned char>(input[0]) % 3) {
    case 0: {
        const auto [reference, failure] = finish(PixelAssets::store(tiles[0], remote));
        if (reference && (*reference != prefix + sha256(tiles[0]) || PixelAssets::cached(*reference) != tiles[0]))
            fail("an upload whose reference does not name its cached bytes", input);
        if (!reference && failure != QLatin1String("The uploaded image could not be verified. Try again."))
            fail("an upload failing with another sentence", failure.toUtf8());
        break;
    }
    case 1: {
        const auto [references, failure] = finish(PixelAssets::storeBatch(tiles, remote));
        if (references) {
            if (references->size() != tiles.size())
                fail("a batch answered with another number of references", input);
            for (qsizetype i = 0; i < tiles.size(); ++i) {
                if ((*references)[i] != prefix + sha256(tiles[i]) || PixelAssets::cached((*references)[i]) != tiles[i])
                    fail("a batch reference that does not name its cached bytes", input);
            }
        } else if (failure != QLatin1String("Image tile upload incomplete.")) {
            fail("a batch failing with another sentence", failure.toUtf8());
        }
        break;
    }
    default: {
        const QString digest = sha256(tiles[1]);
        const PixelAssets::Fetch fetch = [remote](QString asked) {
            return remote.api(QStringLiteral("assets/") + asked, QStringLiteral("GET"), std::nullopt);
        };
        const auto [bytes, failure] = finish(PixelAssets::load(prefix + digest, fetch));
        if (bytes && (sha256(*bytes) != digest || PixelAssets::cached(prefix + digest) != *bytes))
            fail("a download that does not hash to its digest", input);
        if (!bytes && failure != QLatin1String("Image asset unavailable.")
            && failure != QLatin1String("Image integrity check failed."))
            fail("a download failing with another sentence", failure.toUtf8());
        if (!bytes && PixelAssets::isCached(prefix + digest))
            fail("a failed download that left a cache file", input);
        break;
    }
    }
    checkCache(input);
    return 0;
}
