// What the linked image picker reads of the workspace server. The first byte chooses: the
// rest is a "documents" reply body, decoded as the REST layer decodes it, whose entries
// the picker fetches; or a snapshot's image node whose natural size a row shows.
// After every input: the documents fetched are, in the reply's order, exactly its entries
// that are objects, are not the open document in any case and have no type text or the
// type "image"; the size line is "<w> × <h> px" with each number the whole part of a
// finite non-negative size (0 otherwise), at most the largest 64-bit integer.
#include "core/NodeAccess.h"
#include "links/LinkedImagePicker.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace brevant;

namespace {

const QString kOpen = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_linked_listing: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

void checkListing(const QByteArray& input)
{
    const QJsonDocument decoded = QJsonDocument::fromJson(input);
    if (!decoded.isObject())
        return;
    const QJsonObject reply = decoded.object();
    // The open document's id in another case as well: both are compared in lower case.
    const QStringList fetched = LinkedImagePicker::candidates(reply, kOpen.toUpper());
    QStringList expected;
    const QJsonValue documents = reply.value(QLatin1StringView("documents"));
    for (const QJsonValue& entry : documents.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject document = entry.toObject();
        const QString id = text(document, u"id");
        const QJsonValue type = document.value(QLatin1StringView("documentType"));
        if (id.compare(kOpen, Qt::CaseInsensitive) == 0 || (type.isString() && type.toString() != u"image"))
            continue;
        expected.append(id);
    }
    if (fetched != expected)
        fail("documents fetched that are not the reply's image documents", input);
}

qint64 expectedPixels(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
        return 0;
    const double number = std::floor(value.toDouble());
    if (number >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(number);
}

void checkSize(const QByteArray& input)
{
    const QJsonDocument decoded = QJsonDocument::fromJson(input);
    if (!decoded.isObject())
        return;
    const QJsonObject node = decoded.object();
    const QString shown = LinkedImagePicker::pixelSize(node);
    const QString expected = QStringLiteral("%1 \u00d7 %2 px")
                                 .arg(expectedPixels(node.value(QLatin1StringView("naturalWidth"))))
                                 .arg(expectedPixels(node.value(QLatin1StringView("naturalHeight"))));
    if (shown != expected)
        fail("a size line of other numbers", shown.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (static_cast<unsigned char>(input[0]) % 2 == 0)
        checkListing(input.mid(1));
    else
        checkSize(input.mid(1));
    return 0;
}
