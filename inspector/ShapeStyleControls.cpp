#include "inspector/ShapeStyleControls.h"

#include "core/NodeAccess.h"
#include "vector/CornerGeometry.h"

namespace brevant::ShapeStyleControls {

Column column(EditorModel& model)
{
    static const QSet<QString> shapeKinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("image"),
                                          QStringLiteral("path")};
    Column out;
    std::optional<QString> firstID;
    QJsonObject first;
    const NodeTable& targets = model.designTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const QString kind = text(node, QLatin1StringView("kind"));
        if (!shapeKinds.contains(kind))
            continue;
        if (!flag(node, QLatin1StringView("isGroup")) && (kind == u"rect" || kind == u"image")
            && CornerGeometry::supported(node))
            out.corners = true;
        if (!firstID || it.key() < *firstID) {
            firstID = it.key();
            first = node;
        }
    }
    const QString kind = text(first, QLatin1StringView("kind"));
    if (kind == u"path")
        out.section = Section::pathEditing;
    else if (model.selectionIDs().size() == 1 && (kind == u"rect" || kind == u"ellipse")
             && !flag(first, QLatin1StringView("isFrame")))
        out.section = Section::vector;
    return out;
}

} // namespace brevant::ShapeStyleControls
