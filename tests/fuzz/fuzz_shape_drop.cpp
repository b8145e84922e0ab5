// Dropping a file over a document's shapes: the input is a node table as documents and
// peers hand it over. At a spread of points on each page the drop target is found with and
// without the highlight's index; both must agree, and a target must name a shape of that
// page that can take a picture (or the mask of the group whose picture it replaces), with
// a finite outline in the view.
#include "canvas/ShapeDrops.h"
#include "model/EditorModel.h"

#include <QGuiApplication>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

QString text(const QJsonObject& node, const char* key) { return node.value(QLatin1StringView(key)).toString(); }

void check(EditorModel& model, const ShapeDropTarget& target, const QString& page)
{
    const QJsonObject& document = model.document();
    const QJsonObject shape = document.value(target.shape).toObject();
    if (target.page != page || !document.contains(target.shape))
        std::abort();
    if (target.replacing) {
        const QJsonObject picture = document.value(*target.replacing).toObject();
        const QString group = text(picture, "parentFrame");
        if (text(picture, "kind") != u"image" || group.isEmpty()
            || text(document.value(group).toObject(), "maskID") != target.shape)
            std::abort();
    } else {
        const QString kind = text(shape, "kind");
        if ((kind != u"rect" && kind != u"ellipse" && kind != u"path") || text(shape, "page") != page)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument table =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!table.isObject())
        return 0;
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), table.object()}})
                                .toJson(QJsonDocument::Compact);
    EditorModel model(file);
    const QJsonObject document = model.document();
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject page = it->toObject();
        if (text(page, "kind") != u"page")
            continue;
        model.choosePage(it.key(), false);
        ShapeDropIndex index;
        index.update(model.document(), it.key());
        ShapeDropHighlight highlight;
        const double w = page.value(QLatin1StringView("width")).toDouble();
        const double h = page.value(QLatin1StringView("height")).toDouble();
        for (int i = 0; i <= 8; ++i) {
            for (int j = 0; j <= 8; ++j) {
                const QPointF point(std::isfinite(w) ? w * i / 8 : i, std::isfinite(h) ? h * j / 8 : j);
                const std::optional<ShapeDropTarget> plain = imageDropTarget(model, point, it.key());
                if (plain != imageDropTarget(model, point, it.key(), &index))
                    std::abort();
                if (plain)
                    check(model, *plain, it.key());
                if (highlight.update(model, point * 1.5 + QPointF(20, 30), it.key(), QPointF(20, 30), 1.5)) {
                    const QRectF box = highlight.layer().path().boundingRect();
                    if (!std::isfinite(box.width()) || !std::isfinite(box.height()))
                        std::abort();
                }
            }
        }
    }
    return 0;
}
