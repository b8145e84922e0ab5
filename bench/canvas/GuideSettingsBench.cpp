// The guide settings popover of a page with 100 columns, 100 rows and 128 ruler guides
// on each axis: one refresh when the settings changed (the engine call and the preview
// painting) and one that finds them unchanged, and a typed margin through to the stored
// patch.
#include "canvas/GuideSettings.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// The step changes nothing but gridStep, which alternates between 10 (even) and 11 (odd). Two
// consecutive steps therefore never give the same text, while the amount of work stays equal.
QString busyGuides(int step)
{
    QJsonArray vertical;
    QJsonArray horizontal;
    // All guides fall on the 595 by 842 page: the last vertical one is at 4 + 127 * 4.5 = 575.5,
    // the last horizontal one at 6 + 127 * 6.5 = 831.5.
    for (int i = 0; i < 128; ++i) {
        vertical.append(4 + i * 4.5);
        horizontal.append(6 + i * 6.5);
    }
    const QJsonObject settings{{QStringLiteral("grid"), true},         {QStringLiteral("gridStep"), 10 + step % 2},
                               {QStringLiteral("margins"), true},      {QStringLiteral("top"), 20},
                               {QStringLiteral("right"), 20},          {QStringLiteral("bottom"), 20},
                               {QStringLiteral("left"), 20},           {QStringLiteral("guides"), true},
                               {QStringLiteral("columns"), 100},       {QStringLiteral("rows"), 100},
                               {QStringLiteral("columnGap"), 1},       {QStringLiteral("rowGap"), 1},
                               {QStringLiteral("vertical"), vertical}, {QStringLiteral("horizontal"), horizontal}};
    return QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

// The page stores its guides as a string of JSON, not as a nested object, and starts with step 0,
// that is with a gridStep of 10.
QByteArray pageFile()
{
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 595},
                                                               {QStringLiteral("height"), 842},
                                                               {QStringLiteral("order"), 0},
                                                               {QStringLiteral("layoutGuides"), busyGuides(0)}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// The model must be declared before the settings: members are built in this order and destroyed in
// reverse, and the settings are constructed from the model.
struct Popover {
    EditorModel model{pageFile()};
    GuideSettings settings{model, QStringLiteral("p1"), GuideKind::guides};
    QPixmap target{GuideSettings::kWidth, GuideSettings::kPreviewHeight};
    Popover() { model.choosePage(QStringLiteral("p1"), false); }
    // Rendering into a pixmap makes the preview paint at once, without a window on screen.
    void paint() { settings.preview()->render(&target); }
};

// The counter is pre-incremented, so the first text has gridStep 11 and already differs from the
// stored 10. From then on each refresh finds changed settings.
void BM_GuideSettingsRefreshCold(benchmark::State& state)
{
    Popover p;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Another text each time, as after an edit.
        QJsonObject page = p.model.document().value(QStringLiteral("p1")).toObject();
        page.insert(QStringLiteral("layoutGuides"), busyGuides(++step));
        QJsonObject document = p.model.document();
        document.insert(QStringLiteral("p1"), page);
        // Replacing the document is kept out of the time; what is measured starts with the refresh
        // that notices the new text.
        p.model.setDocument(document);
        state.ResumeTiming();
        p.settings.refresh();
        p.paint();
    }
    // A running total over the life of the popover, not a count per iteration.
    state.counters["engineCalls"] = p.settings.engineCalls();
}
BENCHMARK(BM_GuideSettingsRefreshCold)->Unit(benchmark::kMillisecond);

// The count is read after construction, so calls made while the popover was built don't matter.
// Any further call means that unchanged settings were not recognised, and the run is reported as
// failed.
void BM_GuideSettingsRefreshMemoised(benchmark::State& state)
{
    Popover p;
    const int before = p.settings.engineCalls();
    for (auto _ : state)
        p.settings.refresh();
    if (p.settings.engineCalls() != before)
        state.SkipWithError("an unchanged page asked the engine");
}
BENCHMARK(BM_GuideSettingsRefreshMemoised)->Unit(benchmark::kMicrosecond);

void BM_TypedMarginToPatch(benchmark::State& state)
{
    EditorModel model{pageFile()};
    model.choosePage(QStringLiteral("p1"), false);
    GuideSettings settings(model, QStringLiteral("p1"), GuideKind::margins);
    QLineEdit* top = settings.field(QStringLiteral("Top"));
    int value = 0;
    for (auto _ : state) {
        // The margins run from 11 to 59, then 10, and start again, so no value equals the one
        // before and each edit has something to store. The text is written in the user's locale,
        // as a person would type it.
        top->setText(QLocale().toString(10 + (++value % 50)));
        // QLineEdit::setText() clears the modified flag, so it is set again to make the text look
        // typed.
        top->setModified(true);
        // Emitted by hand, since no Return key or loss of focus happens here to end the edit.
        Q_EMIT top->editingFinished();
    }
}
BENCHMARK(BM_TypedMarginToPatch)->Unit(benchmark::kMillisecond);

} // namespace
