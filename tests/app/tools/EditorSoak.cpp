// Keeps a document window open on a document of text, an image and layer effects, with its
// preflight panel checking, and alternates synthetic use (edits, undo and redo, selection)
// with idle time, for a number of minutes:
//   editor_soak [--minutes N]      (default 15, or BREVANT_SOAK_MINUTES)
// It exits 0 when the time is over and preflight has checked the document; a crash or a
// sanitizer report ends it otherwise. scripts/soak runs it under a virtual display.
#include "app/DocumentWindow.h"
#include "app/PreflightMonitor.h"
#include "app/Services.h"
#include "core/Resource.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace brevant;

namespace {

const char* const kDocument = R"({
  "document": {
    "poster": {"kind": "page", "name": "Poster", "width": 420, "height": 594, "order": 0, "pageFormat": "A2", "fill": "#F4EFE6"},
    "photo": {"kind": "image", "name": "Photo", "page": "poster", "x": 30, "y": 40, "width": 360, "height": 240, "order": 1,
              "src": "assets/forest.jpg", "naturalWidth": 1200, "naturalHeight": 800,
              "blur": 2, "shadowOpacity": 0.5, "shadowColor": "#1B2A41", "vignette": 0.3, "tint": 0.2},
    "band": {"kind": "rect", "name": "Band", "page": "poster", "x": 40, "y": 300, "width": 340, "height": 70, "order": 2,
             "fill": "#1B2A41", "cornerRadius": 10, "shadowOpacity": 0.4, "blur": 1},
    "title": {"kind": "text", "name": "Title", "page": "poster", "x": 40, "y": 390, "width": 340, "height": 60, "order": 3,
              "text": "Summer Fair", "size": 48, "fill": "#1B2A41"},
    "story": {"kind": "text", "name": "Story", "page": "poster", "x": 40, "y": 460, "width": 340, "height": 110, "order": 4,
              "textLayout": "paragraph", "font": "DM Sans", "size": 14, "fill": "#1B2A41",
              "text": "Stalls, music and games on the green from ten until dusk. Bring a blanket, a friend and an appetite; the bakery opens its ovens at noon."}
  },
  "format": "brevant-prototype",
  "version": 1
})";

// Minutes from "--minutes N", else BREVANT_SOAK_MINUTES, else 15.
std::optional<double> minutes(const QStringList& arguments)
{
    QString given = qEnvironmentVariable("BREVANT_SOAK_MINUTES", QStringLiteral("15"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) != u"--minutes" || i + 1 == arguments.size())
            return std::nullopt;
        given = arguments.at(++i);
    }
    bool ok = false;
    const double value = given.toDouble(&ok);
    return ok && value > 0 ? std::optional<double>(value) : std::nullopt;
}

// The edits of the use phases, in turn: each goes through the model as a user's would.
void edit(EditorModel& model, int step)
{
    const QString story = QStringLiteral("story");
    const QString photo = QStringLiteral("photo");
    switch (step % 8) {
    case 0:
        model.patch({{QStringLiteral("text"), QStringLiteral("Stalls, music and games, round %1, on the green from "
                                                             "ten until dusk. Bring a blanket and a friend.")
                                                  .arg(step)}},
                    story, QStringLiteral("Edit text"));
        break;
    case 1: model.patch({{QStringLiteral("blur"), 1 + step % 5}}, photo, QStringLiteral("Blur")); break;
    case 2: model.select(IdSet{photo}); break;
    case 3: model.nudgeSelection(step % 2 ? 4 : -4, 2); break;
    case 4: model.undo(); break;
    case 5: model.redo(); break;
    case 6:
        model.patch({{QStringLiteral("shadowOpacity"), 0.2 + 0.1 * (step % 6)}}, QStringLiteral("band"),
                    QStringLiteral("Shadow"));
        break;
    case 7: model.select(IdSet{story}); break;
    }
}

// The event loop runs as the application's does, sleeping while nothing happens.
void runFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::optional<double> length = minutes(app.arguments());
    if (!length) {
        std::fprintf(stderr, "usage: editor_soak [--minutes N] (N above 0)\n");
        return 2;
    }
    QStandardPaths::setTestModeEnabled(true);
    Resource::registerFonts();
    registerServices();
    installEditorConnections();
    auto owned = std::make_unique<EditorModel>(QByteArray(kDocument));
    EditorModel& model = *owned;
    model.choosePage(QStringLiteral("poster"), false);
    DocumentWindow window(std::move(owned), std::nullopt, nullptr);
    window.resize(1440, 900);
    window.show();
    featureState<PreflightState>(model).setShowPreflight(true);
    auto* preflight = window.findChild<PreflightMonitor*>();
    if (!preflight) {
        std::fprintf(stderr, "The document window has no preflight.\n");
        return 1;
    }

    // Use in short bursts, then long idle spells: the engine's timers come due when
    // nothing happens. Edits come further apart than preflight's wait, so checks run
    // between them.
    constexpr qint64 kUseMs = 20000;
    constexpr qint64 kIdleMs = 70000;
    constexpr qint64 kEditMs = 800;
    const qint64 total = qint64(*length * 60000);
    QElapsedTimer clock;
    clock.start();
    int edits = 0;
    while (clock.elapsed() < total) {
        QElapsedTimer phase;
        phase.start();
        while (phase.elapsed() < kUseMs && clock.elapsed() < total) {
            edit(model, edits++);
            runFor(kEditMs);
        }
        runFor(std::clamp<qint64>(total - clock.elapsed(), 0, kIdleMs));
        std::fprintf(stderr, "soak: %.1f of %.1f minutes, %d edits, %d preflight checks\n",
                     double(clock.elapsed()) / 60000, *length, edits, preflight->checks());
    }
    if (preflight->checks() == 0) {
        std::fprintf(stderr, "Preflight never checked the document.\n");
        return 1;
    }
    return 0;
}
