// The interchange converter's readers of outside bytes, in one long-lived script context
// as the converter loads them: the first byte chooses the XML reader (the rest as UTF-8
// text), the zip reader or the PNG decoder. Each refuses with one of its sentences or
// answers what reads back: XML written out again parses to the same markup, a zip
// archive's entries have their declared sizes within the limits and rewritten read back
// the same, a PNG image's pixels fill its size and encoded again decode the same.
#include "core/Resource.h"
#include "core/ScriptContext.h"

#include <QApplication>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace brevant;

namespace {

std::optional<ScriptContext>* g_js = nullptr;

// Answers "ok", "refused:<sentence>" or "fault:<what>".
const char* kCheck = R"JS(
(function (mode, input) {
  const C = InterchangeCodecs;
  const bytes = C.decodeBase64(input);
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  const write = (element) =>
    C.xmlElement(element.name, [...element.attributes],
      element.children.map((c) => (typeof c === 'string' ? C.escapeText(c) : write(c))));
  try {
    if (mode === 0) {
      const markup = write(C.parseXML(C.decodeUTF8(bytes, null)));
      if (write(C.parseXML(markup)) !== markup) return 'fault:XML written out reads back differently';
    } else if (mode === 1) {
      const directory = C.zipDirectory(bytes);
      if (directory.length > C.LIMITS.zipEntries) return 'fault:too many entries';
      const files = C.readZip(bytes);
      let total = 0;
      for (const entry of directory) {
        const data = files.get(entry.name);
        if (data === undefined) continue;
        if (data.length !== entry.size) return 'fault:an entry has another size than declared';
        total += data.length;
      }
      if (total > C.LIMITS.zipInflated) return 'fault:the archive inflated past its limit';
      const again = C.readZip(C.writeZip([...files]));
      if (again.size !== files.size) return 'fault:a rewritten archive lost entries';
      for (const [name, data] of files) if (!same(again.get(name), data)) return 'fault:a rewritten entry differs';
    } else {
      const image = C.decodePNG(bytes);
      if (image.data.length !== image.width * image.height * 4) return 'fault:the pixels do not fill the image';
      if (image.width * image.height > C.LIMITS.imagePixels) return 'fault:the image passed its limit';
      if (image.width * image.height <= 65536) {
        const back = C.decodePNG(C.encodePNG(image.width, image.height, image.data));
        if (!same(back.data, image.data)) return 'fault:an encoded image decodes differently';
      }
    }
    return 'ok';
  } catch (error) {
    if (error instanceof C.Refusal) return 'refused:' + error.message;
    return 'fault:' + String(error);
  }
})
)JS";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    g_js = new std::optional<ScriptContext>(ScriptContext::create());
    if (!*g_js)
        std::abort();
    for (const char* script : {"interchange-fflate.js", "interchange-codecs.js"}) {
        QFile file(Resource::path(QString::fromLatin1(script)));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        JSValueRef exception = nullptr;
        (*g_js)->evaluate(QString::fromUtf8(file.readAll()), &exception, QString::fromLatin1(script));
        if (exception)
            std::abort();
    }
    JSValueRef exception = nullptr;
    const JSValueRef check = (*g_js)->evaluate(QString::fromLatin1(kCheck), &exception);
    if (exception || !check)
        std::abort();
    (*g_js)->setGlobal(QStringLiteral("check"), check);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ScriptContext& js = **g_js;
    const int mode = data[0] % 3;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    {
        const ScriptString text(QString::fromLatin1(bytes.toBase64()));
        js.setGlobal(QStringLiteral("input"), JSValueMakeString(js.context(), text.get()));
    }
    JSValueRef exception = nullptr;
    const JSValueRef result = js.evaluate(QStringLiteral("check(%1, input)").arg(mode), &exception);
    const QString answer = js.textOf(exception ? exception : result).value_or(QString());
    if (exception || answer.startsWith(u"fault:"))
        std::abort();
    if (answer.startsWith(u"refused:")) {
        const QString sentence = answer.mid(8);
        if (sentence.isEmpty() || sentence.contains(u'\n') || !sentence.endsWith(u'.'))
            std::abort();
    } else if (answer != u"ok") {
        std::abort();
    }
    return 0;
}
