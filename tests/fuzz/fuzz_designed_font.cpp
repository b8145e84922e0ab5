// Designed fonts from untrusted answers: the first byte chooses what the rest is. 'b':
// the bytes of a font file, answered by the script in Base64; 't': the script's answer
// text itself; otherwise a family name (UTF-8) at a weight chosen by the first byte,
// answered by the installed generator. A font is handed out only when FreeType opens its
// bytes, and only such a font is kept: asking again takes it from the cache, while a
// refused answer is asked for again.
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "core/ScriptRewrite.h"
#include "text/StoryLines.h"

#include <QFile>
#include <QGuiApplication>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    // The installed script, with its file answers replaced by `fuzzAnswer` when it is set.
    QFile file(Resource::folder() + QStringLiteral("/story-lines.js"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    StoryLines::useScript(
        ScriptRewrite::classicScript(QString::fromUtf8(file.readAll()))
        + QStringLiteral("\nvar generated = BrevantStories.typeBase64;\n"
                         "BrevantStories.typeBase64 = function (name, weight) {\n"
                         "  return typeof fuzzAnswer === 'string' ? fuzzAnswer : generated(name, weight);\n"
                         "};\n"));
    return 0;
}

namespace {

void answer(const std::optional<QString>& text)
{
    ScriptContext* js = StoryLines::current().js();
    if (!js)
        std::abort();
    if (text) {
        const ScriptString value(*text);
        js->setGlobal(QStringLiteral("fuzzAnswer"), JSValueMakeString(js->context(), value.get()));
    } else {
        js->setGlobal(QStringLiteral("fuzzAnswer"), JSValueMakeUndefined(js->context()));
    }
}

bool freeTypeOpens(const QByteArray& bytes)
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            std::abort();
        return l;
    }();
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.constData()), FT_Long(bytes.size()), 0,
                           &face)
        != 0)
        return false;
    FT_Done_Face(face);
    return true;
}

// A designed name no earlier input used, so every input starts with a cache miss.
QString freshName()
{
    static quint64 count = 0;
    QString digits = QString::number(++count % (36ull * 36 * 36 * 36 * 36), 36).toUpper();
    return QStringLiteral("Vesk Pelo ") + digits.rightJustified(5, u'0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString name;
    double weight = 400;
    if (data[0] == 'b') {
        answer(QString::fromLatin1(rest.toBase64()));
        name = freshName();
    } else if (data[0] == 't') {
        answer(QString::fromLatin1(rest));
        name = freshName();
    } else {
        answer(std::nullopt);
        name = QString::fromUtf8(rest);
        weight = data[0] * 4.0;
    }
    const std::size_t before = StoryLines::current().calls();
    const std::optional<Font> font = StoryLines::designedFont(name, weight, 12);
    const std::size_t asked = StoryLines::current().calls() - before;
    if (!StoryLines::designed(name)) {
        if (font || asked)
            std::abort();
        return 0;
    }
    // A name met before may come from the cache; an answer that gave no font never does.
    if (asked > 1 || (!font && asked != 1))
        std::abort();
    if (font) {
        if (!font->data || font->family != name || !freeTypeOpens(*font->data))
            std::abort();
        // Drawing reads its outlines and metrics.
        for (quint32 glyph = 0; glyph < 4; ++glyph)
            (void)font->outline(glyph);
        (void)font->ascent();
    }
    const std::optional<Font> again = StoryLines::designedFont(name, weight, 30);
    const std::size_t askedAgain = StoryLines::current().calls() - before - asked;
    if (font ? (!again || again->file != font->file || askedAgain != 0) : askedAgain != 1)
        std::abort();
    return 0;
}
