#include "text/RendererServices.h"

#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/NodeInputs.h"
#include "render/NodePainting.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"
#include "text/WritingSystem.h"

#include <QPainterPath>
#include <QStringList>

#include <algorithm>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// One line of the "text" value per line break, each placed by "align" on a baseline
// 0.84 em below its line's top, with underline and strikethrough in the text colour.
void drawSimpleText(const QJsonObject& node, Drawing& drawing)
{
    const double width = number(node, L1("width"), 0);
    const double size = number(node, L1("size"), 32);
    const double leading = number(node, L1("leading"), 1.2);
    const double spacing = number(node, L1("spacing"), 0);
    const QString align = text(node, L1("align"));
    const QColor colour = colorFromHex(text(node, L1("fill"), QStringLiteral("#203B30")));
    const Font font = Typography::font(node);
    const bool underline = flag(node, L1("underline"));
    const bool strikethrough = flag(node, L1("strikethrough"));
    StrokePen decoration;
    decoration.width = std::max(0.0625 * size, 1.0);
    decoration.cap = Qt::FlatCap;

    const QStringList lines = text(node, L1("text")).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Typography::TextLine line = Typography::line(lines.at(i), font, colour, spacing);
        const double lw = line.width;
        const double x = align == L1("center") ? (width - lw) * 0.5 : align == L1("right") ? width - lw : 0;
        const double top = leading * double(i) * size;
        Typography::drawLine(drawing, line, QPointF(x, top + 0.84 * size));
        for (const auto& [on, y] : {std::pair{underline, 0.94}, std::pair{strikethrough, 0.53}}) {
            if (!on)
                continue;
            QPainterPath rule;
            rule.moveTo(x, y * size + top);
            rule.lineTo(x + lw, y * size + top);
            drawing.stroke(rule, decoration, Paint::solid(colour));
        }
    }
}

} // namespace

void drawTextNode(const QJsonObject& node, Drawing& drawing)
{
    if (WritingSystem::needsLayout(node) || text(node, L1("textLayout")) == L1("paragraph")
        || !text(node, L1("textRuns")).isEmpty())
        Typography::draw(node, drawing);
    else
        drawSimpleText(node, drawing);
}

NativeRenderer::Services rendererServices()
{
    NodePaintingServices painting;
    painting.drawText = drawTextNode;
    NativeRenderer::Services services = withPainting(withEffects({}), std::move(painting));
    services.decorateText = [](const QJsonObject& document, const QStringList& ids,
                               const NativeRenderer::Services::PageNodes& pageNodes) {
        return TextFlow::decorations(document, ids, pageNodes);
    };
    services.paintKeys = Typography::keySet() | TextFlow::frameKeys();
    return services;
}

} // namespace brevant
