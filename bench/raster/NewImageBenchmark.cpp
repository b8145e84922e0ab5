// "Create & Paint" of a new blank image to its open raster session, two sizes, beside the
// engine's node alone (the floor): the new archive has no tiles, so nothing is decoded.
#include "model/EditorModel.h"
#include "raster/NewImagePanel.h"
#include "raster/RastrelSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <benchmark/benchmark.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// Serialises a table whose only entry is the page p1, so a model loaded from it holds no image
// yet.
QByteArray emptyPage()
{
    const QJsonObject table{{u"p1"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 1920}, {u"height"_s, 1080}}}};
    return QJsonDocument(QJsonObject{{u"format"_s, u"brevant-prototype"_s}, {u"version"_s, 1}, {u"document"_s, table}})
        .toJson(QJsonDocument::Compact);
}

void BM_CreateAndPaint(benchmark::State& state)
{
    const QString width = QString::number(state.range(0));
    const QString height = QString::number(state.range(1));
    for (auto _ : state) {
        // Model and panel are built anew with the clock stopped, so each creation starts from the
        // same empty page and not from one that already holds the previous image.
        state.PauseTiming();
        auto model = std::make_unique<EditorModel>(emptyPage());
        model->setPageID(u"p1"_s);
        auto panel = std::make_unique<NewImagePanel>(model.get(), [] {});
        panel->widthField()->setText(width);
        panel->heightField()->setText(height);
        state.ResumeTiming();
        panel->create();
        // The opening can still be under way when create() returns, so events are pumped until
        // openingPixelImage() clears. The two-minute deadline ends the wait if it never does.
        QDeadlineTimer deadline(120000);
        while (model->openingPixelImage() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.PauseTiming();
        // The cast gives null both when no editor is open and when it is of another type. Either
        // stops the run with the model's message, or with "no session" if it has none.
        const auto session = std::dynamic_pointer_cast<RastrelSession>(model->pixelEditor());
        if (!session) {
            state.SkipWithError(model->errorMessage().value_or(u"no session"_s).toUtf8().constData());
            break;
        }
        session->cancel();
        // The panel goes before the model, because it was given a raw pointer to it.
        panel.reset();
        model.reset();
        state.ResumeTiming();
    }
}

void BM_ImageCanvasFloor(benchmark::State& state)
{
    EditorModel model(emptyPage());
    // The page is written out again with its id as a field, since in the document's table the id
    // is only the key.
    const QJsonObject page{{u"id"_s, u"p1"_s}, {u"kind"_s, u"page"_s}, {u"width"_s, 1920}, {u"height"_s, 1080}};
    const QJsonObject options{{u"pageID"_s, u"p1"_s},
                              {u"name"_s, u"Untitled Image"_s},
                              {u"width"_s, qint64(state.range(0))},
                              {u"height"_s, qint64(state.range(1))},
                              {u"order"_s, 1}};
    for (auto _ : state)
        benchmark::DoNotOptimize(model.session().imageCanvas(page, options));
}

} // namespace

BENCHMARK(BM_CreateAndPaint)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCanvasFloor)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
