// The image layers panel and the raster inspector over one open session of four layers (a
// film, a hidden and a locked one among them), shown side by side under a display. With a
// folder argument it saves what it shows there as PNGs, before and after a drop moves the top
// row to the bottom, exports the painting as a full-resolution PNG through the real dialog,
// reads that file back and quits; "da" as the second argument shows the Danish texts. Not run
// by ctest.
#include "FileDialogs.h"
#include "pages/Translations.h"
#include "raster/FakeClock.h"
#include "raster/RastrelInspector.h"
#include "raster/RastrelLayers.h"
#include "raster/SessionFixtures.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>

#include <cstdio>
#include <memory>

using namespace brevant;
using namespace brevant::test;

namespace {

void save(QWidget& window, const QString& path)
{
    QApplication::processEvents();
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QString();
    const QString language = arguments.size() > 2 ? arguments.at(2) : QStringLiteral("en");
    Translations::install({language});

    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(1600, 1200);
    const QString base = gpu.addLayer(QStringLiteral("Background"));
    gpu.importTile(0, {0, 0}, tileOf(tilePicture(3)));
    const QString sketch = gpu.addLayer(QStringLiteral("Sketch"));
    gpu.layers().last().visible = false;
    const QString ink = gpu.addLayer(QStringLiteral("Ink"));
    gpu.layers().last().locked = true;
    gpu.addFilm(FilmEffect::grain);
    gpu.setActiveID(ink);
    Q_UNUSED(base);
    Q_UNUSED(sketch);
    auto session = std::make_shared<RastrelSession>(
        &model, QStringLiteral("img"),
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                    {QStringLiteral("name"), QStringLiteral("Harbour at dusk, second version for the poster")}},
        std::move(gpu));
    model.setPixelEditor(session);
    session->setTool(PaintTool::paint);

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    auto* panel = new RastrelLayers(session.get(), 24, &window);
    panel->setFixedWidth(260);
    row->addWidget(panel);
    auto* inspector = new RastrelInspector(session.get(), true, &window);
    inspector->setFixedWidth(280);
    row->addWidget(inspector);
    auto* alone = new RastrelInspector(session.get(), false, &window);
    alone->setFixedWidth(280);
    row->addWidget(alone);
    window.resize(822, 900);
    window.show();
    if (folder.isEmpty()) {
        const int result = app.exec();
        drain(*session);
        return result;
    }

    settle([&] { return window.isVisible(); });
    save(window, folder + QStringLiteral("/panels-") + language + QStringLiteral(".png"));

    // The top row dropped below the last.
    ImageLayerList* list = panel->list();
    const QPoint below(40, list->visualItemRect(list->item(list->count() - 1)).bottom() + 12);
    std::unique_ptr<QMimeData> data(list->dragData({0}));
    QDragEnterEvent enter(below, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(below), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    settle([&] { return list->ids() == session->displayedLayerIDs(); });
    std::printf("rows after the drop:");
    for (const QString& id : list->ids())
        for (const PixelLayer& layer : std::as_const(session->gpu()).layers())
            if (layer.id == id)
                std::printf(" [%s]", qPrintable(layer.name));
    std::printf("\n");
    save(window, folder + QStringLiteral("/panels-") + language + QStringLiteral("-dropped.png"));

    // The painting out at full size.
    const QString file = folder + QStringLiteral("/painting-") + language + QStringLiteral(".png");
    QFile::remove(file);
    const auto seen = dialogs::answerNext(file);
    panel->exportPNGButton()->click();
    settle([&] { return seen->answered; });
    settle([&] { return !session->saving(); });
    QImageReader reader(file);
    const QSize size = reader.size();
    const QImage image = reader.read();
    std::printf("exported %s: %d × %d, read %d × %d; message \"%s\"\n", qPrintable(file), size.width(), size.height(),
                image.width(), image.height(), qPrintable(session->message()));
    save(window, folder + QStringLiteral("/panels-") + language + QStringLiteral("-exported.png"));
    drain(*session);
    model.setPixelEditorValue(nullptr);
    return image.size() == QSize(1600, 1200) ? 0 : 1;
}
