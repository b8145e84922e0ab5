// A window for looking at the layer settings: a tone layer with an S curve on the red channel
// beside a grain film layer, over one open session. Not run by ctest.
#include "raster/ImageLayerSettings.h"
#include "raster/SessionFixtures.h"
#include "raster/ToneCurveEditor.h"
#include "pages/Translations.h"

#include <QApplication>
#include <QHBoxLayout>

using namespace brevant;
using namespace brevant::test;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Translations::install();
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(512, 512);
    const QString tone = gpu.addLayer(QStringLiteral("Evening light"));
    PixelLayer& layer = gpu.layers().last();
    layer.role = QStringLiteral("tone");
    pixelcurve::Curves curves = pixelcurve::empty();
    curves[1] = {{0, 0}, {0.25f, 0.15f}, {0.75f, 0.85f}, {1, 1}};
    layer.curves = curves;
    layer.shadows = 0.08f;
    layer.highlights = 0.92f;
    layer.opacity = 0.8f;
    gpu.addFilm(FilmEffect::grain);
    const QString grain = gpu.layers().last().id;
    gpu.layers().last().filmScale = 1.5f;
    const auto session = openSession(model, std::move(gpu));

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(24);
    auto* toneView = new ImageLayerSettings(session.get(), tone, &window);
    toneView->setFixedWidth(260);
    toneView->curveEditor()->setChannel(1);
    row->addWidget(toneView, 0, Qt::AlignTop);
    auto* grainView = new ImageLayerSettings(session.get(), grain, &window);
    grainView->setFixedWidth(260);
    row->addWidget(grainView, 0, Qt::AlignTop);
    window.resize(600, 420);
    window.show();
    const int result = app.exec();
    drain(*session);
    return result;
}
