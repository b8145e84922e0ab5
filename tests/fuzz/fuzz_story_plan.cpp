// Story-line plans: any bytes as the plan JSON the story-lines script answers, drawn into
// a small image, collected into a path, turned into outline elements and written as SVG.
// Nothing may crash, and every "d" the SVG holds is path data that parses.
#include "core/BrevantError.h"
#include "render/PainterDrawing.h"
#include "text/StoryLines.h"
#include "vector/VectorPath.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QJsonObject plan = document.isArray() ? document.array().at(0).toObject() : document.object();
    static const QJsonObject node{{QStringLiteral("font"), QStringLiteral("DM Sans")},
                                  {QStringLiteral("size"), 12},
                                  {QStringLiteral("fill"), QStringLiteral("#203B30")},
                                  {QStringLiteral("textLayout"), QStringLiteral("paragraph")}};

    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        PainterDrawing drawing(&image);
        QPainterPath collected;
        StoryLines::draw(plan, node, &drawing, &collected);
        drawing.finish();
    }
    const VectorPath::Elements elements = StoryLines::outlineElements(plan, node);
    (void)elements;

    const QString svg = StoryLines::svg(plan, node);
    static const QRegularExpression d(QStringLiteral(" d=\"([^\"]*)\""));
    for (auto it = d.globalMatch(svg); it.hasNext();) {
        try {
            VectorPath::parse(it.next().captured(1));
        } catch (const BrevantError&) {
            std::abort(); // only parsed path data is written
        }
    }
    // Markup comes only from the writer: every element it opens is one of its own.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z:]+)"));
    for (auto it = tag.globalMatch(svg); it.hasNext();) {
        const QString name = it.next().captured(2);
        if (name != u"svg" && name != u"rect" && name != u"path" && name != u"text")
            std::abort();
    }
    return 0;
}
