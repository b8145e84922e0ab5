#include "text/RendererServices.h"

#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/NodeInputs.h"
#include "render/NodePainting.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"
#include "text/WritingSystem.h"

#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// Plain text is drawn into the node's box, grown at most by the depth of an extrusion:
// what lies further out than this from the box is never seen and is not laid out.
constexpr double kReach = 1700;

// One line of the "text" value per line break, each placed by "align" on a baseline
// 0.84 em below its line's top, with underline and strikethrough in the text colour.
// Lines wholly outside the box are skipped; a long line is measured piece by piece, and
// only the pieces that the alignment brings near the box are laid out and drawn, so
// the work for a line is bounded by what can be seen (and its measure, when centred or
// right-aligned).
void drawSimpleText(const QJsonObject& node, Drawing& drawing)
{
    const double width = number(node, L1("width"), 0);
    const double height = number(node, L1("height"), 0);
    const double size = number(node, L1("size"), 32);
    const double leading = number(node, L1("leading"), 1.2);
    const double spacing = number(node, L1("spacing"), 0);
    const QString align = text(node, L1("align"));
    const bool centred = align == L1("center");
    const bool right = align == L1("right");
    const QColor colour = colorFromHex(text(node, L1("fill"), QStringLiteral("#203B30")));
    const Font font = Typography::font(node);
    const bool underline = flag(node, L1("underline"));
    const bool strikethrough = flag(node, L1("strikethrough"));
    StrokePen decoration;
    decoration.width = std::max(0.0625 * size, 1.0);
    decoration.cap = Qt::FlatCap;
    const double reach = kReach + 4 * std::abs(size);
    const double seenLeft = -reach - std::abs(width);
    const double seenRight = std::abs(width) * 2 + reach;

    const QStringList lines = text(node, L1("text")).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double top = leading * double(i) * size;
        if (top > std::abs(height) + reach || top + std::abs(size) < -reach - std::abs(height))
            continue;
        const QString& value = lines.at(i);
        const QPointF baseline(0, top + 0.84 * size);
        double lw = 0;
        double x = 0;
        if (Typography::pieceEnd(value, 0) == value.size()) {
            const Typography::TextLine line = Typography::line(value, font, colour, spacing);
            lw = line.width;
            x = centred ? (width - lw) * 0.5 : right ? width - lw : 0;
            Typography::drawLine(drawing, line, baseline + QPointF(x, 0));
        } else {
            // Pieces with their offsets; a left-aligned line needs none past the box.
            // Shaping does not reach across a seam, as between the sections of a long
            // paragraph; the seams lie far outside the box.
            std::vector<std::pair<qsizetype, double>> pieces; // start, offset
            for (qsizetype start = 0; start < value.size();) {
                const qsizetype end = Typography::pieceEnd(value, start);
                pieces.emplace_back(start, lw);
                lw += Typography::line(value.mid(start, end - start), font, colour, spacing).width;
                start = end;
                if (!centred && !right && lw > seenRight)
                    break;
            }
            x = centred ? (width - lw) * 0.5 : right ? width - lw : 0;
            for (size_t k = 0; k < pieces.size(); ++k) {
                const auto [start, at] = pieces[k];
                const double from = x + at;
                const double to = x + (k + 1 < pieces.size() ? pieces[k + 1].second : lw);
                if (to >= seenLeft && from <= seenRight) {
                    const qsizetype end = k + 1 < pieces.size() ? pieces[k + 1].first
                                                                : Typography::pieceEnd(value, start);
                    Typography::drawLine(drawing,
                                         Typography::line(value.mid(start, end - start), font, colour, spacing),
                                         baseline + QPointF(from, 0));
                }
            }
        }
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
    // The writing system last: it reads the whole text.
    if (text(node, L1("textLayout")) == L1("paragraph") || !text(node, L1("textRuns")).isEmpty()
        || WritingSystem::needsLayout(node))
        Typography::draw(node, drawing);
    else
        drawSimpleText(node, drawing);
}

PageRenderer::Services rendererServices()
{
    NodePaintingServices painting;
    painting.drawText = drawTextNode;
    PageRenderer::Services services = withPainting(withEffects({}), std::move(painting));
    services.decorateText = [](const QJsonObject& document, const QStringList& ids,
                               const PageRenderer::Services::PageNodes& pageNodes) {
        return TextFlow::decorations(document, ids, pageNodes, false);
    };
    services.paintKeys = Typography::keySet() | TextFlow::frameKeys();
    // A frame of a linked story is keyed by the share of the story it shows, and so is a
    // frame whose story was planned late (its picture before the plan came from our layout).
    services.shownDigest = [](const QJsonObject& node) {
        if (text(node, L1("kind")) != L1("text"))
            return QByteArray();
        return node.value(L1("_textFrames")).isArray() || StoryLines::plannedLate(node) ? Typography::shownDigest(node)
                                                                                        : QByteArray();
    };
    services.shownKeys = {QStringLiteral("text"), QStringLiteral("textRuns"), QStringLiteral("_textFrames"),
                          QStringLiteral("_textFrameIndex"), QStringLiteral("_textWrap")};
    return services;
}

} // namespace brevant
