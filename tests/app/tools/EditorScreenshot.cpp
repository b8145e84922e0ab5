// Saves a picture of the editor window showing a small poster document:
//   editor_screenshot OUTPUT.png
// Run it under xvfb-run (or with QT_QPA_PLATFORM=offscreen) to refresh the picture in docs/.
#include "app/EditorContent.h"
#include "app/Services.h"
#include "canvas/CanvasView.h"
#include "core/Resource.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>

#include <cstdio>

using namespace brevant;

namespace {

// The keys under "document" are the ids that main passes to choosePage and select, so renaming
// "poster" or "sun" here means changing them there too. Shapes name their page by the same ids.
// The geometry fits the page: Hill starts at y 360 and is 234 high, ending exactly at the poster's
// 594.
const char* const kPoster = R"({
  "document": {
    "poster": {"kind": "page", "name": "Poster", "width": 420, "height": 594, "order": 0, "pageFormat": "A2", "fill": "#F4EFE6"},
    "flyer": {"kind": "page", "name": "Flyer", "width": 297, "height": 210, "order": 1, "fill": "#FFFFFF"},
    "back": {"kind": "page", "name": "Flyer · Back", "width": 297, "height": 210, "order": 2, "duplexPair": "F", "pageSide": "back"},
    "sun": {"kind": "ellipse", "name": "Sun", "page": "poster", "x": 230, "y": 60, "width": 140, "height": 140, "order": 1, "fill": "#F2A541"},
    "hill": {"kind": "rect", "name": "Hill", "page": "poster", "x": 0, "y": 360, "width": 420, "height": 234, "order": 2, "fill": "#2F6B4F"},
    "band": {"kind": "rect", "name": "Band", "page": "poster", "x": 40, "y": 250, "width": 340, "height": 70, "order": 3, "fill": "#1B2A41", "cornerRadius": 10},
    "title": {"kind": "text", "name": "Title", "page": "poster", "x": 40, "y": 440, "width": 340, "height": 90, "order": 4, "text": "Summer Fair", "size": 56, "fill": "#F4EFE6"},
    "strip": {"kind": "rect", "name": "Strip", "page": "flyer", "x": 20, "y": 20, "width": 257, "height": 40, "order": 1, "fill": "#F2A541"}
  },
  "format": "brevant-prototype",
  "version": 1
})";

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built because Qt removes the options it recognises, such as
    // -platform offscreen, from argc and argv; only the output path should remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: editor_screenshot OUTPUT.png\n");
        return 2;
    }
    // Redirects QStandardPaths' writable locations to test directories, so it has to precede any
    // code that looks them up.
    QStandardPaths::setTestModeEnabled(true);
    Resource::registerFonts();
    registerServices();
    EditorModel model{QByteArray(kPoster)};
    model.choosePage(QStringLiteral("poster"), false);
    model.select(IdSet{QStringLiteral("sun")});

    QMainWindow window;
    // The window takes ownership in setCentralWidget. The model is declared before the window and
    // so is destroyed after it, which keeps the pointer passed here valid throughout.
    auto* content = new EditorContent(&model, std::nullopt);
    window.setCentralWidget(content);
    window.addToolBar(content->toolbar());
    window.setWindowTitle(content->title());
    window.resize(1440, 900);
    window.show();

    // Lets the canvas fit the page and its renderer deliver the frame.
    QDeadlineTimer settle(2500);
    bool fitted = false;
    while (!settle.hasExpired()) {
        // Returns early once no events are pending, so the surrounding loop keeps polling until
        // the deadline.
        app.processEvents(QEventLoop::AllEvents, 20);
        // Fits once, about 700 ms in (2500 - 1800), after the shown window has had time to lay
        // out; the remaining 1800 ms or so go to drawing the fitted view.
        if (!fitted && settle.remainingTime() < 1800) {
            content->canvas()->fit();
            fitted = true;
        }
    }
    const QImage picture = window.grab().toImage();
    // QImage picks the format from the file suffix, so a path without a known one fails here and
    // exits with 1, as an unwritable path does.
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "The picture could not be saved.\n");
        return 1;
    }
    return 0;
}
