// The trace sheet from an option change to the preview shown, over a placed logo at
// detail 256 and 512: the pause, the trace on its worker and the preview drawn. The
// counter "stall_ms" is the longest the main thread was busy in one go meanwhile.
#include "inspector/TracePanel.h"
#include "model/EditorModel.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPainter>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brevant;

namespace {

// A flat-colour logo of 1200 × 800 pixels as a data URL: a badge, a disc, a triangle.
QString logoSource()
{
    // The format has no alpha channel, so the white fill is a real background colour.
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the shapes get no outline, which would add another colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x3B, 0x30));
    painter.drawRoundedRect(QRectF(100, 100, 650, 600), 90, 90);
    painter.setBrush(QColor(0xF1, 0x7D, 0x51));
    painter.drawEllipse(QPointF(825, 400), 225, 225);
    // White again, and drawn after the badge: the triangle lies wholly inside the badge and clear
    // of the disc, so it looks like a hole cut through to the background.
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF{QPointF(225, 575), QPointF(425, 225), QPointF(625, 575)});
    // Ends the painting before the image is encoded, instead of leaving it to the painter's
    // destructor at the end of the function.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The image is placed at 600 by 400, half its natural 1200 by 800, so the proportions are kept.
QByteArray document()
{
    QJsonObject photo{{QStringLiteral("kind"), QStringLiteral("image")},
                      {QStringLiteral("page"), QStringLiteral("p")},
                      {QStringLiteral("x"), 100},
                      {QStringLiteral("y"), 100},
                      {QStringLiteral("width"), 600},
                      {QStringLiteral("height"), 400},
                      {QStringLiteral("naturalWidth"), 1200},
                      {QStringLiteral("naturalHeight"), 800},
                      {QStringLiteral("src"), logoSource()},
                      {QStringLiteral("order"), 1}};
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 1000},
                                                        {QStringLiteral("height"), 800}}},
                      {QStringLiteral("photo"), photo}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Runs the event loop until the panel is idle; the longest single turn, milliseconds.
double settle(TracePanel& panel)
{
    double longest = 0;
    QElapsedTimer turn;
    // The test comes last, so at least one turn of the event loop runs even if the panel isn't
    // busy on entry.
    do {
        turn.start();
        QCoreApplication::processEvents();
        // Nanoseconds to milliseconds: 3,000,000 become 3.
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        // The pause lies after the measurement, so it never counts as a stall. It keeps this loop
        // from spinning while the worker traces, at the price of up to about 0.2 ms or a little
        // more in the time of an iteration.
        QThread::usleep(200);
    } while (panel.busy());
    return longest;
}

// Each iteration changes the threshold and waits in settle() until the panel is idle. The time is
// reported by hand, since the wait for the pause and the worker belongs to it, while the main
// thread's processor time would miss most of that.
void BM_TracePanelOptionToPreview(benchmark::State& state)
{
    PageRenderer::setDefaultServices(rendererServices());
    EditorModel model(document());
    model.choosePage(QStringLiteral("p"), false);
    model.select(QSet<QString>{QStringLiteral("photo")});
    TracePanel panel(&model);
    TraceOptions options = panel.options();
    options.detail = int(state.range(0));
    panel.setOptions(options);
    // The first trace at the chosen detail is waited for but not measured, and its stall is
    // dropped. It also shows whether the logo traces at all before the loop starts.
    settle(panel);
    if (!panel.result()) {
        state.SkipWithError("the logo did not trace");
        return;
    }
    double stall = 0;
    bool high = false;
    for (auto _ : state) {
        high = !high;
        // Alternates between 0.55 and 0.5, so successive iterations ask for different traces.
        options.threshold = high ? 0.55 : 0.5;
        QElapsedTimer clock;
        clock.start();
        panel.setOptions(options);
        // Keeps the worst turn over all iterations, not an average.
        stall = std::max(stall, settle(panel));
        // The benchmark library expects seconds, hence the division by 1e9.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!panel.result()) {
            state.SkipWithError("a trace failed");
            return;
        }
    }
    state.counters["stall_ms"] = stall;
    // The result can be read here because both checks above return when there is none.
    state.counters["shapes"] = double(panel.result()->shapes.size());
}
BENCHMARK(BM_TracePanelOptionToPreview)->Arg(256)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
