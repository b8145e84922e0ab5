// A window for looking at composites: a fixture painting of three layers (a multiply layer,
// the mask over it, a grain film) over a background, presented at zoom 1 and at zoom 0.25.
#include "raster/RastrelGPU.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <memory>

using namespace brevant;

namespace {

constexpr int imageWidth = 1200;
constexpr int imageHeight = 800;

// Paints into every tile of a layer through one painter call per tile.
void paintLayer(RastrelGPU& gpu, PixelLayer& layer, const std::function<void(QPainter&)>& draw)
{
    // With tiles of 256 pixels the 1200 × 800 picture takes 5 columns and 4 rows, so draw runs 20
    // times per layer. The last column and row reach past the picture's edge.
    for (int y = 0; y * TileBuffer::side < imageHeight; ++y) {
        for (int x = 0; x * TileBuffer::side < imageWidth; ++x) {
            TileRef tile = gpu.texture();
            QImage view = tile->view();
            QPainter painter(&view);
            painter.setRenderHint(QPainter::Antialiasing);
            // Shifts by the tile's origin, so that draw works in picture coordinates and shapes
            // join across tile borders: picture pixel (300, 10) falls on pixel (44, 10) of tile
            // (1, 0).
            painter.translate(-x * TileBuffer::side, -y * TileBuffer::side);
            draw(painter);
            layer.tiles.insert({x, y}, tile);
        }
    }
}

std::unique_ptr<RastrelGPU> fixture()
{
    auto gpu = std::make_unique<RastrelGPU>(imageWidth, imageHeight);
    gpu->addLayer(QStringLiteral("Background"));
    paintLayer(*gpu, gpu->layers().last(), [](QPainter& painter) {
        QLinearGradient sky(0, 0, 0, imageHeight);
        sky.setColorAt(0, QColor(120, 180, 240));
        sky.setColorAt(1, QColor(250, 230, 170));
        painter.fillRect(QRect(0, 0, imageWidth, imageHeight), sky);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 200, 40));
        painter.drawEllipse(QPoint(900, 220), 120, 120);
        painter.setBrush(QColor(60, 140, 70));
        painter.drawEllipse(QRect(-200, 520, 1000, 600));
    });
    gpu->addLayer(QStringLiteral("Stripes"));
    // last() is the layer just added. The reference is used up before the next addLayer, so it
    // does not matter whether adding a layer moves the others.
    PixelLayer& stripes = gpu->layers().last();
    stripes.blend = QStringLiteral("multiply");
    paintLayer(*gpu, stripes, [](QPainter& painter) {
        painter.setPen(QPen(QColor(200, 60, 160), 40));
        // The lines rise to the right at 45 degrees. Starting at -800 puts the first one's upper
        // end on the corner (0, 0), so the stripes begin right at the top left.
        for (int i = -imageHeight; i < imageWidth; i += 120)
            painter.drawLine(i, imageHeight, i + imageHeight, 0);
    });
    gpu->addLayer(QStringLiteral("Mask"));
    PixelLayer& mask = gpu->layers().last();
    mask.role = QStringLiteral("mask");
    paintLayer(*gpu, mask, [](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPoint(500, 400), 260, 260);
    });
    gpu->addFilm(FilmEffect::grain);
    gpu->layers().last().opacity = 1;
    // Tiles, blend, role and opacity were written straight into the layers, so the invalidation
    // comes after the last of these edits.
    gpu->invalidate();
    return gpu;
}

class View : public QWidget {
public:
    // Every view builds a fixture of its own, so setting one view's viewport leaves the other's
    // picture alone.
    View(const QRectF& viewport, const QSize& size) : m_gpu(fixture())
    {
        m_gpu->setViewport(viewport);
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::darkGray); // shows through where the picture is transparent
        m_gpu->present(painter, rect());
    }

private:
    std::unique_ptr<RastrelGPU> m_gpu;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Composites"));
    auto* layout = new QHBoxLayout(&window);
    // Adding to the window's layout makes the window the parent that deletes the views; the
    // window, declared after app, is destroyed before it.
    layout->addWidget(new View(QRectF(300, 150, 700, 600), QSize(700, 600))); // zoom 1
    layout->addWidget(new View(QRectF(0, 0, imageWidth, imageHeight), QSize(300, 200))); // zoom 0.25
    layout->setAlignment(Qt::AlignTop);
    window.move(0, 0);
    window.show();
    return app.exec();
}
