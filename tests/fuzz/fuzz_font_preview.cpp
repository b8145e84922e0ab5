// A text node as shared documents hand it over (the input is its JSON text), shown by the
// typography inspector and previewed through the font list: reading it never crashes;
// previewing families and taking them back leaves the preview overlay exactly as it was;
// a commit gives an editable node the family on the node and on none of its runs, and
// leaves any other node alone; the list adds only designed names of the exact form.
#include "inspector/FontPreviewSession.h"
#include "inspector/InspectorFontPicker.h"
#include "inspector/TypographyControls.h"

#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "text/Typography.h"

#include <QApplication>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed.isObject())
        return 0;
    QJsonObject node = parsed.object();
    node.insert(QStringLiteral("kind"), QStringLiteral("text"));
    node.insert(QStringLiteral("page"), QStringLiteral("p1"));
    node.remove(QStringLiteral("textFlowRoot"));
    node.remove(QStringLiteral("textNext"));
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 500},
                                                               {QStringLiteral("height"), 500}}},
                            {QStringLiteral("t"), node}};
    EditorModel model(QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                {QStringLiteral("version"), 1},
                                                {QStringLiteral("document"), table}})
                          .toJson(QJsonDocument::Compact));
    model.setPageID(QStringLiteral("p1"));
    model.select(IdSet{QStringLiteral("t")});
    const QJsonObject stored = model.document().value(u"t").toObject();

    const QJsonObject shown = TypographyControls::node(model);
    (void)TypographyControls::activeGroups(shown);
    (void)TypographyControls::selectedFamily(model, shown);

    static const QRegularExpression designed(QStringLiteral("^Vesk (Tolm|Pelo|Osab) [0-9A-Z]{5}$"));
    for (const QString& family : FontPicker::families(model.document(), {}))
        if (!designed.match(family).hasMatch())
            std::abort();

    const NodeValues before{{QStringLiteral("t"), QJsonObject{{QStringLiteral("x"), 1}}}};
    model.setPreviewValues(before);
    FontPreviewSession preview(&model);
    preview.begin();
    preview.preview(QStringLiteral("Fuzz A"));
    preview.preview(QStringLiteral("Fuzz B"));
    preview.preview(std::nullopt);
    if (model.previewValues() != before)
        std::abort();
    preview.preview(QStringLiteral("Fuzz A"));
    preview.end();
    if (model.previewValues() != before)
        std::abort();

    model.setPreviewValues({});
    preview.begin();
    preview.commit(QStringLiteral("Fuzz A"));
    const QJsonObject after = model.document().value(u"t").toObject();
    const bool editable = model.document().contains(u"t") && !flag(stored, u"locked") && !flag(stored, u"deleted");
    if (!editable) {
        if (after != stored)
            std::abort();
        return 0;
    }
    if (text(after, u"font") != u"Fuzz A")
        std::abort();
    for (const QJsonValue& run : Typography::runs(after))
        if (run.toObject().value(u"style").toObject().contains(u"font"))
            std::abort();
    return 0;
}
