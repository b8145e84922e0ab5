// Saves a picture of a document window (menu bar, toolbar, sidebar, canvas with its
// tool palette, inspector) showing a small poster document:
//   editor_screenshot OUTPUT.png
// Run it under xvfb-run (or with QT_QPA_PLATFORM=offscreen) to refresh the picture in docs/.
#include "app/DocumentWindow.h"
#include "app/Services.h"
#include "core/Resource.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace brevant;

namespace {

const char* const kPoster = R"({
  "document": {
    "poster": {"kind": "page", "name": "Poster", "width": 420, "height": 594, "order": 0, "pageFormat": "A2", "fill": "#F4EFE6"},
    "flyer": {"kind": "page", "name": "Flyer", "width": 297, "height": 210, "order": 1, "fill": "#FFFFFF"},
    "back": {"kind": "page", "name": "Flyer · Back", "width": 297, "height": 210, "order": 2, "duplexPair": "F", "pageSide": "back"},
    "sun": {"kind": "ellipse", "name": "Sun", "page": "poster", "x": 230, "y": 60, "width": 140, "height": 140, "order": 1, "fill": "#F2A541"},
    "hill": {"kind": "rect", "name": "Hill", "page": "poster", "x": 0, "y": 360, "width": 420, "height": 234, "order": 2, "fill": "#2F6B4F"},
    "band": {"kind": "rect", "name": "Band", "page": "poster", "x": 40, "y": 250, "width": 340, "height": 70, "order": 3, "fill": "#1B2A41", "cornerRadius": 10},
    "title": {"kind": "text", "name": "Title", "page": "poster", "x": 40, "y": 440, "width": 340, "height": 90, "order": 4, "text": "Summer Fair", "size": 56, "fill": "#F4EFE6"},
    "strip": {"kind": "rect", "name": "Strip", "page": "flyer", "x": 20, "y": 20, "width": 257, "height": 40, "order": 1, "fill": "#F2A541"},
    "map": {"kind": "rect", "name": "Map", "page": "back", "x": 20, "y": 20, "width": 150, "height": 170, "order": 1, "fill": "#2F6B4F", "cornerRadius": 8},
    "pin": {"kind": "ellipse", "name": "Pin", "page": "back", "x": 200, "y": 80, "width": 50, "height": 50, "order": 2, "fill": "#F2A541"}
  },
  "format": "brevant-prototype",
  "version": 1
})";

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: editor_screenshot OUTPUT.png\n");
        return 2;
    }
    QStandardPaths::setTestModeEnabled(true);
    Resource::registerFonts();
    registerServices();
    installEditorConnections();
    auto model = std::make_unique<EditorModel>(QByteArray(kPoster));
    model->choosePage(QStringLiteral("poster"), false);
    model->select(IdSet{QStringLiteral("sun")});

    DocumentWindow window(std::move(model), std::nullopt, nullptr);
    window.resize(1440, 900);
    window.show();

    // Lets the canvas frame the pages and its renderer deliver the frame.
    QDeadlineTimer settle(2500);
    while (!settle.hasExpired())
        app.processEvents(QEventLoop::AllEvents, 20);
    const QImage picture = window.grab().toImage();
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "The picture could not be saved.\n");
        return 1;
    }
    return 0;
}
