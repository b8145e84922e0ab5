// JSON text as the REST layer and the workspace server read upload bodies and download
// replies with their long strings lifted out, and Base64 as they code it; the first byte
// chooses the smallest string lifted (1 to 256 characters), the rest is the text.
// After every input: the lifted reading gives Qt's document (placeholders made strings
// again) with the same kind of error, each lifted string is the text's own characters,
// plain and never a key; an object written by the fast writer is byte for byte Qt's
// compact text; the strict Base64 decoder answers exactly Qt's with abort on errors, and
// what it decodes encodes back to Qt's Base64 of the bytes.
#include "core/Base64Json.h"

#include <QJsonArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevant;

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_lifted_json: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

QJsonValue whole(const QJsonDocument& document)
{
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype minimum = 1 + data[0];
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    QJsonParseError expectedError{};
    const QJsonDocument expected = QJsonDocument::fromJson(text, &expectedError);
    QJsonParseError error{};
    const LiftedJson read = readLiftedJson(text, &error, minimum);
    if (error.error != expectedError.error)
        fail("another kind of error than Qt's", text);
    if (expectedError.error == QJsonParseError::NoError) {
        if (read.restored(whole(read.document)) != whole(expected))
            fail("another document than Qt's", text);
    } else if (!read.strings.isEmpty()) {
        fail("strings lifted from a text that is refused", text);
    }
    for (const auto& [offset, length] : read.strings) {
        if (offset < 1 || length < minimum || offset + length >= read.text.size() || read.text[offset - 1] != '"'
            || read.text[offset + length] != '"')
            fail("a lifted string that is not a string of the text", text);
        for (qsizetype i = offset; i < offset + length; ++i) {
            const char c = read.text[i];
            if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
                fail("a lifted string that is not plain", text);
        }
    }

    if (expected.isObject()) {
        const QJsonObject object = expected.object();
        if (compactJson(object, minimum) != QJsonDocument(object).toJson(QJsonDocument::Compact))
            fail("a written text other than Qt's", text);
    }

    const std::optional<QByteArray> decoded = decodeStrictBase64(text);
    std::optional<QByteArray> qt;
    if (text.size() % 4 == 0) {
        auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            qt = result.decoded;
    }
    if (decoded != qt)
        fail("Base64 decoded otherwise than Qt", text);
    if (decoded && (decoded->isNull() || encodeBase64(*decoded) != decoded->toBase64()))
        fail("Base64 encoded otherwise than Qt", text);
    return 0;
}
