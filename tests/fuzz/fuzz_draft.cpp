// The custom-size form's draft: the input's lines are typed into the fields (name,
// width, height, resolution, bleed) and the rest are unit changes. Nothing throws but
// the draft's three messages, a unit change never touches the bleed, and a draft that
// passes its checks builds a document whose first page has a size.
#include "core/BrevantError.h"
#include "pages/CustomDocumentDraft.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QLatin1Char('\n'));
    CustomDocumentDraft draft;
    QString* fields[] = {&draft.name, &draft.width, &draft.height, &draft.dpi, &draft.bleed};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i < 5) {
            *fields[i] = lines.at(i);
            continue;
        }
        const QString bleed = draft.bleed;
        draft.changeUnit(lines.at(i).left(3));
        if (draft.bleed != bleed)
            std::abort();
    }
    draft.layout = CustomDocumentDraft::Layout(size % 3);
    draft.pages = int(size % 140);
    try {
        const QJsonObject request = draft.request();
        const QJsonObject preset = request.value(u"preset").toObject();
        if (!(preset.value(u"width").toDouble() > 0) || !std::isfinite(preset.value(u"height").toDouble()))
            std::abort();
        // Engine contexts are costly: build the document for a share of the inputs only.
        if (size % 16 == 0) {
            const QJsonObject page = draft.document().value(u"page-1").toObject();
            if (!(page.value(u"width").toDouble() > 0) || !(page.value(u"height").toDouble() > 0))
                std::abort();
        }
    } catch (const BrevantError& error) {
        static const QStringList messages{QStringLiteral("Enter a positive width and height."),
                                          QStringLiteral("Enter a whole resolution from 72 to 600 ppi."),
                                          QStringLiteral("Enter a bleed of zero or more millimetres.")};
        // A size the engine refuses (over its limits) is its own sentence.
        if (!messages.contains(error.message())
            && !error.message().startsWith(QLatin1StringView("A page can be at most")))
            std::abort();
    }
    return 0;
}
