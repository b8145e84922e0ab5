// What a linked image reads of its source document. The first byte chooses: the rest is
// a snapshot reply body, decoded as the REST layer decodes it and read into a record as
// a load reads it; or it is the source's archive bytes, behind a read that answers every
// other reference with bytes of its own, copied with a store that answers soundly.
// After every input: the reply gives a record whose id, title, node and revision follow
// the qualification rules, or the one sentence of a source that no longer qualifies;
// the copy gives exactly the seven link values, with a valid archive of the visible
// layers (or the placeholder) whose every tile carries stored bytes equal to those read,
// each distinct source read and stored once, at most 24 to a write, or fails with one of
// the archive's sentences before anything is stored.
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "links/LinkedImage.h"
#include "raster/PixelArchive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevant;

namespace {

// Both ids are lower case, which lets checkReply pass this one in upper case and expect it back
// lowered. kLayout differs from it so that a stored reference can't be mistaken for one of the
// source's.
const QString kSource = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kLayout = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// Aborting is what makes libFuzzer keep the input as a crash, so the reason is printed first. The
// detail is cut to 2000 bytes, and %s ends it earlier at a zero byte.
[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_linked_source: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs a coroutine to its end from ordinary code and returns its value, or an empty value with the
// failure's text. Only exceptions derived from std::exception become text.
template <typename T> std::pair<std::optional<T>, QString> finish(QCoro::Task<T> task)
{
    std::optional<T> value;
    QString failure;
    bool done = false;
    QEventLoop loop;
    // The lambda captures nothing and takes its state as parameters, because a coroutine's
    // captures live in the closure object, not in its frame. The references point at locals of
    // finish(), which doesn't return before the runner is done.
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& result, QString& error, bool& finished,
                     QEventLoop& events) -> QCoro::Task<void> {
        try {
            result = co_await inner;
        } catch (const std::exception& e) {
            error = describeFailure(e);
        }
        finished = true;
        events.quit();
    };
    auto running = runner(std::move(task), value, failure, done, loop);
    // A task that never suspends has finished by now, and its quit() came before the loop ran and
    // had no effect. Calling exec() then would wait forever.
    if (!done)
        loop.exec();
    return {std::move(value), failure};
}

void checkReply(const QByteArray& input)
{
    const QJsonDocument decoded = QJsonDocument::fromJson(input);
    if (!decoded.isObject())
        return;
    const QJsonObject reply = decoded.object();
    try {
        // The upper-case id makes the lowering of ids part of every run.
        const LinkedImage image = LinkedImage::fromReply(kSource.toUpper(), reply);
        const QJsonObject table = reply.value(QLatin1StringView("document")).toObject();
        const QJsonObject project = table.value(QLatin1StringView("project")).toObject();
        if (image.id != kSource)
            fail("a record whose id is not the lower-case source id", input);
        if (text(project, u"documentType") != QLatin1StringView("image"))
            fail("a record of a document that is no image document", input);
        // The node is looked up again through the project's imageID. An id missing from the table
        // gives an empty object, which fails the kind test, so such a reply must have been
        // refused.
        if (image.node != table.value(text(project, u"imageID")).toObject() || text(image.node, u"kind") != u"image"
            || flag(image.node, u"deleted") || text(image.node, u"rastrel").isEmpty())
            fail("a record of an image node that does not qualify", input);
        if (image.title != text(project, u"title", QStringLiteral("Image")))
            fail("a record with another title", input);
        const QJsonValue revision = reply.value(QLatin1StringView("revision"));
        // Checked in one direction only: a record may lack a revision the reply has, but one it
        // holds must equal the reply's number.
        if (image.revision && (!revision.isDouble() || revision.toDouble() != double(*image.revision)))
            fail("a revision the reply did not carry", input);
    } catch (const BrevantError& error) {
        if (error.message() != LinkedImage::notImageMessage)
            fail("a reply refused with another sentence", error.message().toUtf8());
    }
}

// Copies the input as if it were the source's archive, with in-memory reads and writes that record
// each call, then compares the stored copy with the original decoded separately.
void checkCopy(const QByteArray& input)
{
    // The reference carries the input's own hash, so name and bytes agree for whatever archive the
    // fuzzer supplies.
    const QString rastrel = QStringLiteral("brevant-asset:") + kSource + QLatin1Char(':') + sha256(input);
    const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("image")},
                           {QStringLiteral("rastrel"), rastrel},
                           {QStringLiteral("src"), QStringLiteral("flattened")}};
    const LinkedImage image{kSource, QStringLiteral("Source"), node, std::nullopt};
    QHash<QString, int> reads;
    const auto bytesOf = [&](const QString& reference) {
        // Tile bytes are made from the reference itself, so two different references never give
        // equal bytes and a swapped tile shows up in the last comparison.
        return reference == rastrel ? input : QByteArray("bytes of ") + reference.toUtf8();
    };
    QList<QList<QByteArray>> writes;
    QHash<QString, QByteArray> stored;
    const LinkedImage::Read read = [&](QString reference) -> QCoro::Task<QByteArray> {
        ++reads[reference];
        co_return bytesOf(reference);
    };
    // Answers one reference per blob, in the order given. Equal blobs get the same reference and
    // share one entry in stored.
    const LinkedImage::Write write = [&](QList<QByteArray> blobs) -> QCoro::Task<QStringList> {
        writes.append(blobs);
        QStringList references;
        for (const QByteArray& blob : blobs) {
            references.append(QStringLiteral("brevant-asset:") + kLayout + QLatin1Char(':') + sha256(blob));
            stored.insert(references.last(), blob);
        }
        co_return references;
    };
    const auto [values, failure] = finish(image.copyVisibleLayers(read, write));
    if (!values) {
        if (failure != PixelArchive::unreadableMessage && failure != PixelArchive::archiveMessage
            && failure != PixelArchive::layerMessage && failure != PixelArchive::tileMessage)
            fail("a copy failing with another sentence", failure.toUtf8());
        // A refusal must come before the first write, or blobs would be left behind that no link
        // uses.
        if (!writes.isEmpty())
            fail("a refused archive that stored something", input);
        return;
    }
    if (values->size() != 7 || writes.isEmpty() || writes.last().size() != 2)
        fail("a copy without its seven values or its final two blobs", input);
    for (auto it = reads.constBegin(); it != reads.constEnd(); ++it) {
        if (it.value() != 1)
            fail("a source read more than once", it.key().toUtf8());
    }
    // The last write is left out, as it was checked above to hold two blobs. With groups of 24, 50
    // distinct tiles may arrive as 24, 24 and 2 before it.
    for (qsizetype i = 0; i + 1 < writes.size(); ++i) {
        if (writes[i].isEmpty() || writes[i].size() > LinkedImage::groupSize)
            fail("a tile write of no blob or more than a group", input);
    }
    // The copy succeeded, so the input must decode here too. Neither decoding nor validate() is
    // guarded, so an exception from them ends the run as a failure.
    const PixelArchive original = PixelArchive::decode(input);
    const PixelArchive copy =
        PixelArchive::decode(stored.value(values->value(QLatin1StringView("rastrel")).toString()));
    copy.validate();
    if (copy.width != original.width || copy.height != original.height
        || values->value(QLatin1StringView("naturalWidth")).toInteger() != original.width
        || values->value(QLatin1StringView("naturalHeight")).toInteger() != original.height)
        fail("a copy of another size", input);
    QList<PixelArchive::Layer> visible;
    for (const PixelArchive::Layer& layer : original.layers) {
        // Only an opacity of exactly 0 hides a layer; one of 0.01 is still expected in the copy.
        if (layer.visible && layer.opacity != 0)
            visible.append(layer);
    }
    if (visible.isEmpty()) {
        if (copy.layers.size() != 1 || copy.layers[0].id != QLatin1String("empty")
            || copy.layers[0].name != QLatin1String("Paint Layer") || !copy.layers[0].tiles.isEmpty())
            fail("no visible layer copied as something but the placeholder", input);
        return;
    }
    if (copy.layers.size() != visible.size())
        fail("a copy with other layers than the visible ones", input);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (copy.layers[i].id != visible[i].id || copy.layers[i].tiles.size() != visible[i].tiles.size())
            fail("a visible layer copied out of order or with other tiles", input);
        // Tiles are matched by position, not by index, so their order within a layer may change,
        // while the layers themselves must keep theirs.
        QHash<std::pair<qint64, qint64>, QString> was;
        for (const PixelArchive::Tile& tile : visible[i].tiles)
            was.insert({tile.x, tile.y}, tile.src);
        for (const PixelArchive::Tile& tile : copy.layers[i].tiles) {
            // The contains() test comes first because value() answers an unknown reference with
            // empty bytes, which would hide what went wrong.
            if (!stored.contains(tile.src) || stored.value(tile.src) != bytesOf(was.value({tile.x, tile.y})))
                fail("a tile whose stored bytes are not those read", tile.src.toUtf8());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, so the directory lasts as long as the process and is removed at exit.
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
    // An even first byte picks the reply and an odd one the copy: '0' (48) goes to checkReply, '1'
    // (49) to checkCopy. That byte is dropped, so a one-byte input tests an empty body or an empty
    // archive.
    if (static_cast<unsigned char>(input[0]) % 2 == 0)
        checkReply(input.mid(1));
    else
        checkCopy(input.mid(1));
    return 0;
}
