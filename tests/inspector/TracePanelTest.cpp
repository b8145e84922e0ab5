// The trace sheet offscreen: what it opens on, how option changes retrace, which
// results it keeps, and inserting through the real engine.
#include "InspectorTestSupport.h"

#include "inspector/NumericField.h"
#include "inspector/TracePanel.h"
#include "model/EditorServices.h"
#include "text/RendererServices.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A 200 × 100 picture: a black square on white, as a data URL.
QString pictureSource()
{
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The painter is a temporary, so painting ends with this statement and the picture is free to
    // be saved below.
    QPainter(&picture).fillRect(QRect(20, 20, 40, 40), Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // PNG keeps the pixels exactly, and base64 yields plain ASCII, so the Latin-1 conversion loses
    // nothing.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Builds a page with a text node from pageDocument, then adds the picture as node "photo". The
// source is inserted separately because it is a run-time value that cannot stand in the raw JSON
// literal.
QByteArray traceDocument(const QString& source = pictureSource())
{
    QJsonObject photo = json(R"({"kind": "image", "name": "Logo", "x": 100, "y": 100, "width": 200, "height": 100,
                                 "naturalWidth": 200, "naturalHeight": 100, "order": 1})");
    photo.insert(QStringLiteral("src"), source);
    // QJsonObject hands out copies, so the node table is taken out, changed and written back under
    // "document". Without the write-back the photo would be missing from the result.
    QJsonObject file = QJsonDocument::fromJson(pageDocument(R"({"t1": {"kind": "text", "order": 2}})")).object();
    QJsonObject table = file.value(QLatin1StringView("document")).toObject();
    photo.insert(QStringLiteral("page"), QStringLiteral("p1"));
    table.insert(QStringLiteral("photo"), photo);
    file.insert(QStringLiteral("document"), table);
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

// A tracer that records what it was given and answers one square per call, or blocks
// until released. Shared with the worker threads.
struct FakeTracer {
    // What one call was given: only the size of the image is kept, which is enough to tell the
    // rendered crop from the whole picture.
    struct Call {
        QSize image;
        TraceOptions options;
    };
    // Guards calls and gated once workers run. Tests set gated and empty before the panel is
    // opened, when no worker can be reading them yet.
    std::mutex mutex;
    std::condition_variable released;
    QList<Call> calls;
    bool gated = false;
    bool empty = false;

    TracePanel::Tracer tracer()
    {
        // The lambda holds a bare pointer to this object, so the tracer must outlive each trace
        // that is still running.
        return [this](const QImage& image, const TraceOptions& options) {
            // A unique_lock is needed because the wait below gives the mutex up while it blocks.
            // That lets count(), call() and release() run while a trace is held.
            std::unique_lock lock(mutex);
            // The call is recorded before the gate, so a test can see that a trace has started
            // although it cannot finish yet.
            calls.append({image.size(), options});
            // Taken after the append, so numbering starts at 1: the first call answers with fill
            // "#000001" and the second with "#000002". Tests use this to tell which trace a result
            // came from.
            const int index = int(calls.size());
            released.wait(lock, [this] { return !gated; });
            // The working size is fixed at 64 × 32 whatever image comes in, so a preview of that
            // size must have taken it from the result.
            TraceResult result{64, 32, {}};
            if (!empty)
                result.shapes.append(TracedShape{QStringLiteral("#0000%1").arg(index, 2, 10, QLatin1Char('0')),
                                                 QStringLiteral("M 8 8 L 24 8 L 24 24 Z"), false});
            return result;
        };
    }
    qsizetype count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    Call call(qsizetype i)
    {
        // Returns a copy made under the lock, so the caller can read it while workers append
        // further calls.
        std::lock_guard lock(mutex);
        return calls.at(i);
    }
    void release()
    {
        {
            // The flag changes under the mutex; otherwise a worker could test the old value, miss
            // the notification and sleep on.
            std::lock_guard lock(mutex);
            gated = false;
        }
        released.notify_all();
    }
};

// Runs the event loop until the condition holds (a deadline only against hanging).
bool waitFor(const std::function<bool()>& condition)
{
    // The condition is tested before the clock and before any event is handled, so one that
    // already holds returns at once. Otherwise each round handles pending events and sleeps 2 ms
    // to leave the workers processor time. After 20 seconds the answer is false, which the callers
    // turn into a failure.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool idle(TracePanel& panel)
{
    return waitFor([&] { return !panel.busy(); });
}

// The panel is never shown here, so isVisible() would be false for every child. isVisibleTo asks
// instead whether the widget would appear if the panel did.
bool shown(QWidget* widget, TracePanel& panel) { return widget->isVisibleTo(&panel); }

// A model with the trace sheet switched on, a fake tracer and the panel on top of both. The panel
// is made only in open(), so a test can first change the selection, the document, the import or
// the fake.
struct Sheet {
    EditorModel model{traceDocument()};
    FakeTracer fake;
    std::unique_ptr<TracePanel> panel;

    // A null selection leaves nothing selected, and gated holds back the traces until release() is
    // called.
    explicit Sheet(const char* selection = "photo", bool gated = false)
    {
        model.choosePage(QStringLiteral("p1"), false);
        if (selection)
            model.select(IdSet{QString::fromUtf8(selection)});
        model.setShowTrace(true);
        fake.gated = gated;
    }
    // Workers still running hold the tracer: they finish before it goes.
    ~Sheet()
    {
        // The panel goes first, while the model and the tracer it was given still exist.
        panel.reset();
        // A gated call would otherwise wait forever, and waitForDone below would never return.
        fake.release();
        QThreadPool::globalInstance()->waitForDone();
    }
    TracePanel& open()
    {
        panel = std::make_unique<TracePanel>(&model, nullptr, fake.tracer());
        return *panel;
    }
};

} // namespace

TEST(TracePanel, OpensOnThePlacedImageAndRetracesTheWholeImageForANewPage)
{
    Sheet sheet;
    TracePanel& panel = sheet.open();
    // No event has been handled since open(), so the trace is already pending when the constructor
    // returns.
    EXPECT_TRUE(panel.busy()) << "opening traces at once";
    EXPECT_EQ(panel.targetID(), QStringLiteral("photo"));
    EXPECT_TRUE(shown(panel.newPageToggle(), panel));
    EXPECT_FALSE(panel.newPageToggle()->isChecked());
    EXPECT_EQ(panel.hint()->text(),
              QStringLiteral("Trace the visible crop here. The original stays hidden in Layers."));
    EXPECT_EQ(panel.insertButton()->text(), QStringLiteral("Vectorise"));
    EXPECT_FALSE(panel.insertButton()->isEnabled()) << "nothing to insert while tracing";
    ASSERT_TRUE(idle(panel));
    ASSERT_EQ(sheet.fake.count(), 1);
    // The visible crop, rendered with the frame's longer side at the detail.
    EXPECT_EQ(sheet.fake.call(0).image, QSize(256, 128));
    ASSERT_TRUE(panel.result());
    EXPECT_TRUE(panel.insertButton()->isEnabled());
    // The fake's path has one move and two line commands, and the label is expected to count 2
    // points for it.
    EXPECT_EQ(panel.counts()->text(), QStringLiteral("1 vector layers · 2 points"));
    EXPECT_FALSE(panel.preview().isNull());
    EXPECT_EQ(panel.preview().size(), QSize(64, 32)) << "drawn at the trace's working size";

    // Changing the destination changes what is traced, so the earlier result no longer serves and
    // a second call is expected.
    panel.newPageToggle()->click();
    EXPECT_TRUE(panel.busy());
    EXPECT_EQ(panel.insertButton()->text(), QStringLiteral("Create Vector Page"));
    EXPECT_EQ(panel.hint()->text(), QStringLiteral("Trace the full image on a new page."));
    ASSERT_TRUE(idle(panel));
    ASSERT_EQ(sheet.fake.count(), 2);
    // The natural size is passed on as it is: 200 × 100 is not enlarged to the 256 used for the
    // crop.
    EXPECT_EQ(sheet.fake.call(1).image, QSize(200, 100)) << "the whole picture";
}

TEST(TracePanel, OpensOnAnImportedDrawingForANewPageOnly)
{
    // The selected node is text, so the import is the only thing the panel can trace.
    Sheet sheet("t1");
    QJsonObject drawing = json(R"({"kind": "image", "name": "Sketch", "naturalWidth": 200, "naturalHeight": 100})");
    drawing.insert(QStringLiteral("src"), pictureSource());
    // Set before open(), because the panel settles what it traces when it is made.
    sheet.model.setTraceImport(drawing);
    TracePanel& panel = sheet.open();
    EXPECT_FALSE(panel.targetID());
    EXPECT_FALSE(shown(panel.newPageToggle(), panel));
    EXPECT_EQ(panel.hint()->text(), QStringLiteral("Trace the full image on a new page."));
    EXPECT_EQ(panel.insertButton()->text(), QStringLiteral("Create Vector Page"));
    ASSERT_TRUE(idle(panel));
    EXPECT_EQ(sheet.fake.call(0).image, QSize(200, 100));

    panel.insert();
    EXPECT_FALSE(sheet.model.showTrace());
    EXPECT_FALSE(sheet.model.traceImport()) << "closing drops the drawing";
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Vectorise image"));
    // After the insert the model's current page is the new one, named after the drawing.
    EXPECT_EQ(sheet.model.page().value(QLatin1StringView("name")).toString(), QStringLiteral("Sketch · Vector"));
}

TEST(TracePanel, WithNothingToTraceSaysSoAndOffersNoInsert)
{
    // The null pointer skips the selection in the constructor.
    Sheet sheet(nullptr);
    TracePanel& panel = sheet.open();
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.error(), QStringLiteral("Select a placed image first."));
    EXPECT_TRUE(shown(panel.errorLabel(), panel));
    EXPECT_EQ(panel.errorLabel()->text(), QStringLiteral("Select a placed image first."));
    EXPECT_FALSE(panel.insertButton()->isEnabled());
    EXPECT_EQ(sheet.fake.count(), 0);
}

TEST(TracePanel, StyleSegmentsSetTheTwoFlagsAndSwapThresholdForColours)
{
    Sheet sheet;
    TracePanel& panel = sheet.open();
    ASSERT_TRUE(idle(panel));
    // Neighbouring rows never name the same segment, so each later click is a real change. Going
    // from 1 back to 2 shows that both flags are written each time: colour goes off as centerline
    // comes on.
    const struct {
        int segment;
        bool colour;
        bool centerline;
    } cases[] = {{2, false, true}, {1, true, false}, {2, false, true}, {0, false, false}};
    for (const auto& c : cases) {
        panel.style()->button(c.segment)->click();
        EXPECT_EQ(panel.options().colour, c.colour) << c.segment;
        EXPECT_EQ(panel.options().centerline, c.centerline) << c.segment;
        EXPECT_EQ(shown(panel.colours(), panel), c.colour) << c.segment;
        EXPECT_EQ(shown(panel.threshold(), panel), !c.colour) << c.segment;
        EXPECT_TRUE(panel.busy()) << "a style traces at once";
    }
    ASSERT_TRUE(idle(panel));
    // The loop does not wait between clicks, so a later style may overtake an earlier one. The
    // test therefore looks at the last call and not at a fixed number of calls.
    EXPECT_EQ(sheet.fake.call(sheet.fake.count() - 1).options, panel.options());
}

TEST(TracePanel, TypedThresholdPercentIsStoredAsAFraction)
{
    Sheet sheet;
    TracePanel& panel = sheet.open();
    ASSERT_TRUE(idle(panel));
    type(panel.threshold()->editor(), QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(panel.options().threshold, 0.3);
    // 120 percent would be 1.2, so the stored value shows the upper limit of 0.95.
    type(panel.threshold()->editor(), QStringLiteral("120"));
    EXPECT_DOUBLE_EQ(panel.options().threshold, 0.95) << "clamped to the field's range";
}

TEST(TracePanel, ASliderRunTracesOnceAfterTheLastChange)
{
    Sheet sheet;
    TracePanel& panel = sheet.open();
    ASSERT_TRUE(idle(panel));
    ASSERT_EQ(sheet.fake.count(), 1);
    QSlider* slider = panel.smoothing()->slider();
    ASSERT_NE(slider, nullptr);
    // Ticks are taken as parts of the slider's own maximum, so the test does not depend on how
    // finely it is divided. No events are handled between the steps, which makes them one run.
    for (int tick : {slider->maximum() / 5, slider->maximum() / 3, slider->maximum() / 2, slider->maximum()}) {
        slider->setValue(tick);
        EXPECT_TRUE(panel.busy());
    }
    // The options follow each tick immediately; only the trace waits. The maximum tick stands for
    // 0.5.
    EXPECT_DOUBLE_EQ(panel.options().smoothing, 0.5);
    ASSERT_TRUE(idle(panel));
    ASSERT_EQ(sheet.fake.count(), 2) << "one trace for the whole run";
    EXPECT_DOUBLE_EQ(sheet.fake.call(1).options.smoothing, 0.5);
    ASSERT_TRUE(panel.result());
}

TEST(TracePanel, AResultThatArrivesAfterAnotherChangeIsDropped)
{
    // The gate is closed before opening, so the first trace is held inside the tracer while the
    // options change.
    Sheet sheet("photo", true);
    TracePanel& panel = sheet.open();
    // The change must come after the worker has entered the tracer. Earlier, it might simply
    // replace a trace that had not begun, and no late result would arise.
    ASSERT_TRUE(waitFor([&] { return sheet.fake.count() == 1; }));
    TraceOptions next = panel.options();
    next.detail = 512;
    panel.setOptions(next);
    sheet.fake.release(); // the first trace now finishes, for options no longer shown
    // Waits for a result rather than for idle. A wrongly kept first result would also end this
    // wait, and the fill checked below tells the two apart.
    ASSERT_TRUE(waitFor([&] { return panel.result().has_value(); }));
    ASSERT_EQ(sheet.fake.count(), 2);
    EXPECT_EQ(sheet.fake.call(1).options.detail, 512);
    // The frame is twice as wide as high, so a detail of 512 gives 512 × 256.
    EXPECT_EQ(sheet.fake.call(1).image, QSize(512, 256));
    EXPECT_EQ(panel.result()->shapes.first().fill, QStringLiteral("#000002")) << "the second trace's result";
}

TEST(TracePanel, AResultWithoutShapesCannotBeInserted)
{
    Sheet sheet;
    // Set before open() starts a worker, so the write needs no lock.
    sheet.fake.empty = true;
    TracePanel& panel = sheet.open();
    ASSERT_TRUE(idle(panel));
    EXPECT_EQ(panel.error(), QStringLiteral("No contours found. Increase the threshold or include white areas."));
    EXPECT_FALSE(panel.insertButton()->isEnabled());
    const QJsonObject before = sheet.model.document();
    // Called directly because the button is disabled: insert() itself must refuse too, and the
    // unchanged document shows that nothing was written.
    panel.insert();
    EXPECT_EQ(sheet.model.document(), before);
    EXPECT_TRUE(sheet.model.showTrace()) << "the sheet stays open";
}

TEST(TracePanel, InsertsOverThePlacedImageOrKeepsTheSheetWhenTheImageMoved)
{
    Sheet sheet;
    TracePanel& panel = sheet.open();
    ASSERT_TRUE(idle(panel));
    // Moves the photo from 100, 100 after its trace has finished. The result then belongs to an
    // older state of the node, and insert() must refuse it.
    sheet.model.position(QStringLiteral("photo"), 300, 300);
    panel.insert();
    EXPECT_EQ(panel.error(), QStringLiteral("The image changed. Select it and vectorise again."));
    EXPECT_EQ(panel.errorLabel()->text(), *panel.error());
    EXPECT_TRUE(sheet.model.showTrace());

    // A second model and panel, since the first now holds a changed image and an error.
    Sheet fresh;
    TracePanel& again = fresh.open();
    ASSERT_TRUE(idle(again));
    again.insert();
    EXPECT_FALSE(fresh.model.showTrace());
    EXPECT_EQ(fresh.model.undoLabel(), QStringLiteral("Vectorise image"));
    // The original stays in the document and is only hidden, while the selection moves to the
    // group made from the trace.
    EXPECT_TRUE(fresh.model.document()
                    .value(QLatin1StringView("photo"))
                    .toObject()
                    .value(QLatin1StringView("hidden"))
                    .toBool());
    ASSERT_TRUE(fresh.model.selection());
    EXPECT_TRUE(
        fresh.model.document().value(*fresh.model.selection()).toObject().value(QLatin1StringView("isGroup")).toBool());
}

TEST(TracePanel, AnAssetSourceIsBroughtIntoTheCacheFirst)
{
    // Answers that nothing is cached, so a load has to be asked for. It keeps only the latest
    // callback, which lets the test choose when the load ends and with what; text passed to it is
    // an error message.
    class Assets final : public AssetStore {
    public:
        QStringList started;
        std::function<void(std::optional<QString>)> pending;
        bool isCached(const QString&) const override { return false; }
        void load(const QString& reference, LiveLink*, std::function<void(std::optional<QString>)> done) override
        {
            started.append(reference);
            pending = std::move(done);
        }
    };
    const QString asset = QStringLiteral("brevant-asset:00000000-0000-4000-8000-000000000000:") + QString(64, u'a');

    {
        // The block ends before a store is registered, so this sheet runs entirely without one. An
        // asset that cannot be fetched must end in an error, not in a trace or an endless wait.
        Sheet unregistered;
        unregistered.model.patch(QJsonObject{{QStringLiteral("src"), asset}}, QStringLiteral("photo"),
                                 QStringLiteral("Change source"));
        TracePanel& panel = unregistered.open();
        ASSERT_TRUE(idle(panel));
        EXPECT_EQ(panel.error(), QStringLiteral("Could not read the image."));
        EXPECT_EQ(unregistered.fake.count(), 0);
    }

    Assets store;
    EditorServices::setAssetStore(&store);
    // Clears the registration even when an assertion leaves the test early. Locals go in reverse
    // order: the sheet first, then the registration, then the store it points to.
    struct Unregister {
        ~Unregister() { EditorServices::setAssetStore(nullptr); }
    } unregister;
    Sheet sheet;
    sheet.model.patch(QJsonObject{{QStringLiteral("src"), asset}}, QStringLiteral("photo"),
                      QStringLiteral("Change source"));
    const qsizetype loads = store.started.size(); // the model's own download of what it shows
    TracePanel& panel = sheet.open();
    // Only the difference matters: opening the panel adds exactly one load to those already
    // counted.
    ASSERT_EQ(store.started.size(), loads + 1);
    EXPECT_EQ(store.started.last(), asset);
    EXPECT_TRUE(panel.busy());
    store.pending(QStringLiteral("This image could not be downloaded."));
    EXPECT_FALSE(panel.busy());
    EXPECT_EQ(panel.error(), QStringLiteral("This image could not be downloaded."));
}

TEST(TracePanel, PreviewDrawsTheShapesOnAWhitePage)
{
    // The first shape fills the left half, x 0 to 20. The second, with its flag true, is an open
    // line at y 10 across the right half.
    const TraceResult result{
        40,
        20,
        {TracedShape{QStringLiteral("#000000"), QStringLiteral("M 0 0 L 20 0 L 20 20 L 0 20 Z"), false},
         TracedShape{QStringLiteral("#FF0000"), QStringLiteral("M 20 10 L 40 10"), true}}};
    // Node names count from zero, so "v-1" is the second shape, the one that is stroked and not
    // filled.
    const QJsonObject document = TracePreview::document(result);
    EXPECT_EQ(document.value(QLatin1StringView("v-1")).toObject().value(QLatin1StringView("strokeWidth")).toInt(), 1);
    EXPECT_FALSE(document.value(QLatin1StringView("v-1")).toObject().value(QLatin1StringView("fillEnabled")).toBool());
    // The default services are shared by the whole process, so they are kept and put back. That
    // happens before the next ASSERT, which could leave the test early.
    const PageRenderer::Services before = PageRenderer::defaultServices();
    PageRenderer::setDefaultServices(rendererServices());
    const QImage preview = TracePreview::render(result);
    PageRenderer::setDefaultServices(before);
    ASSERT_EQ(preview.size(), QSize(40, 20));
    // Pixel 10, 10 lies inside the filled half. Pixel 30, 3 lies seven rows above the one-wide
    // line, so only the page shows there.
    EXPECT_EQ(QColor(preview.pixel(10, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(preview.pixel(30, 3)), QColor(Qt::white));
}
