/*
 * Stops an export when a visible layer of the page has path data, an image or an image mask that
 * cannot be read, naming the layer in the error. checkPage() picks the layers and check() tries
 * each one's sources through the caller's renderer.
 */
#include "output/LayerRefusal.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "render/PageRenderer.h"
#include "vector/DesignGeometry.h"
#include "vector/VectorPath.h"

namespace brevant::LayerRefusal {

namespace {

using L = QLatin1StringView;

[[noreturn]] void refuse(const QJsonObject& node, const char* reason)
{
    throw BrevantError(QStringLiteral("The layer “%1” can’t be drawn because its %2 can’t be read.")
                           .arg(text(node, L("name"), QStringLiteral("Untitled")), QLatin1StringView(reason)));
}

} // namespace

void check(PageRenderer& renderer, const QJsonObject& node)
{
    const QString kind = text(node, L("kind"));
    if (kind == L("path")) {
        try {
            // Parsed only to see whether it throws; the resulting path is dropped.
            VectorPath::parse(text(node, L("path")));
        } catch (const BrevantError&) {
            refuse(node, "path data");
        }
    } else if (kind == L("image") && renderer.source(text(node, L("src"))).isNull()) {
        refuse(node, "image");
    }
    // Asked apart from the kind, since a path or an image may carry an image mask as well.
    if (text(node, L("maskType")) == L("image") && renderer.source(text(node, L("maskSrc"))).isNull())
        refuse(node, "image mask");
}

void checkPage(PageRenderer& renderer, const QJsonObject& document, const QString& pageID)
{
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, L("page")) == pageID && DesignGeometry::isVisible(node, document))
            check(renderer, node);
    }
}

} // namespace brevant::LayerRefusal
