// brevant-template-render [--size-marks] REQUEST.json OUT.png [LONG_SIDE]: builds the
// new-document request with the engine and writes its first page as PNG through the
// application's page renderer, LONG_SIDE pixels (default 640) on its longer side.
// --size-marks draws width and height dimension lines over the page (the custom-size
// cover).
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/Resource.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPen>
#include <QUuid>

#include <algorithm>
#include <cstdio>

using namespace brevant;

namespace {

// A dimension line along the top and one along the left side, with end ticks.
void drawSizeMarks(QPainter& painter, const QRect& page)
{
    // Everything scales from the shorter side. For a sheet of 640 by 480 the inset is 57.6, a tick
    // reaches 14.4 to either side of its line, and the pen is 2.88 wide; on tiny sheets the pen
    // stays at 1 pixel.
    const double inset = std::min(page.width(), page.height()) * 0.12;
    const double tick = inset * 0.25;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x49, 0x73, 0x68), std::max(1.0, inset * 0.05)));
    const QLineF top(inset, inset, page.width() - inset, inset);
    // The left line starts 1.6 insets down, so it keeps clear of the top line's first tick: with
    // an inset of 57.6 that tick ends at 72 and this line begins at 92.16.
    const QLineF left(inset, inset * 1.6, inset, page.height() - inset);
    painter.drawLine(top);
    painter.drawLine(QLineF(top.p1() - QPointF(0, tick), top.p1() + QPointF(0, tick)));
    painter.drawLine(QLineF(top.p2() - QPointF(0, tick), top.p2() + QPointF(0, tick)));
    painter.drawLine(left);
    painter.drawLine(QLineF(left.p1() - QPointF(tick, 0), left.p1() + QPointF(tick, 0)));
    painter.drawLine(QLineF(left.p2() - QPointF(tick, 0), left.p2() + QPointF(tick, 0)));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so the variable has to
    // be set before that. A value already in the environment wins; otherwise the offscreen plugin
    // lets the tool run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QStringList arguments = QGuiApplication::arguments();
    // The option is recognised just in first place. Taking it out leaves the request, the output
    // and the size at positions 1, 2 and 3 either way.
    const bool marks = arguments.size() > 1 && arguments.at(1) == QLatin1StringView("--size-marks");
    if (marks)
        arguments.removeAt(1);
    if (arguments.size() < 3 || arguments.size() > 4) {
        std::fprintf(stderr, "Usage: brevant-template-render [--size-marks] REQUEST.json OUT.png [LONG_SIDE]\n");
        return 2;
    }
    QFile input(arguments.at(1));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s could not be read.\n", qUtf8Printable(arguments.at(1)));
        return 1;
    }
    const QJsonDocument request = QJsonDocument::fromJson(input.readAll());
    // Text that does not parse gives a null document, so malformed JSON and a top-level array both
    // end here.
    if (!request.isObject()) {
        std::fprintf(stderr, "The request is not a JSON object.\n");
        return 1;
    }
    // Text that is not a number converts to 0, which the range test below refuses.
    const int longSide = arguments.size() == 4 ? arguments.at(3).toInt() : 640;
    if (longSide < 1 || longSide > 8000) {
        std::fprintf(stderr, "The long side must be from 1 to 8000 pixels.\n");
        return 2;
    }
    Resource::registerFonts();
    try {
        CoreBridge bridge(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const QJsonObject table = bridge.templateDocument(request.object());
        const QJsonObject page = table.value(u"page-1").toObject();
        // The longer side decides: a page of 1200 by 800 with a long side of 640 is scaled by
        // about 0.533 and comes out about 427 high.
        const double scale = longSide / std::max(page.value(u"width").toDouble(), page.value(u"height").toDouble());
        PageRenderer renderer(false, rendererServices());
        const std::optional<RenderImage> picture = renderer.composition(table, QStringLiteral("page-1"), scale, false);
        if (!picture) {
            std::fprintf(stderr, "The page could not be rendered.\n");
            return 1;
        }
        // The sheet starts out white because the picture may have transparent parts, which would
        // otherwise stay transparent in the PNG.
        QImage sheet(picture->extent().size(), QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.drawImage(0, 0, picture->toImage(picture->extent()));
        if (marks)
            drawSizeMarks(painter, sheet.rect());
        painter.end();
        if (!sheet.save(arguments.at(2), "PNG")) {
            std::fprintf(stderr, "%s could not be written.\n", qUtf8Printable(arguments.at(2)));
            return 1;
        }
    } catch (const BrevantError& error) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error.message()));
        return 1;
    }
    return 0;
}
