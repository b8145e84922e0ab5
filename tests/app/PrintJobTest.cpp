/*
 * Follows a print job from printArtwork() to the end of the print panel. The fixture installs a
 * fake panel that keeps the PDF, the title and the callback, so a test decides when and how the
 * panel ends. The job and its preparing flag live in the model's PrintState, which idle() and
 * settle() read. Fake raster sessions, connections and raster exports set up the conditions that
 * allow, precede or stop a print. The last test also passes the job's PDF to the real system
 * panel.
 */
#include "output/PrintJob.h"

#include "app/PrintPanel.h"
#include "app/PrintPreparation.h"

#include "output/PrintSupport.h"
#include "core/BrevantError.h"
#include "output/DocumentPrint.h"
#include "output/PrintSubmission.h"

#include "canvas/ModelViews.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "model/ModelFixtures.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::test::documentFile;

namespace {

// Both pages are upright: 420 / 2 = 210 mm wide and 594 / 2 = 297 mm high, which is A4. Only "p"
// has a layer; "q" is empty and must still be printed.
const char* kTwoPages = R"({
  "p": {"kind": "page", "name": "One", "width": 420, "height": 594, "unitsPerMM": 2, "order": 0},
  "q": {"kind": "page", "name": "Two", "width": 420, "height": 594, "unitsPerMM": 2, "order": 1},
  "r": {"kind": "rect", "page": "p", "x": 10, "y": 10, "width": 100, "height": 100, "fill": "#FF0000", "order": 2}
})";

// The print panel as a test sees it: what it was opened with, and its end in the test's hands.
struct FakePanel {
    int opened = 0;
    QByteArray pdf;
    QString title;
    // Kept instead of called, so the job stays open until the test ends it: std::nullopt for a
    // normal end, a text for a failure.
    PrintPanel::Done done;

    PrintPanel panel()
    {
        // The function holds a pointer to this object, so it must not stay installed longer than
        // the fake lives; TearDown() puts the system panel back before the fixture's members go.
        return {[this](QWidget*, const QByteArray& bytes, const QString& name, PrintPanel::Done end) {
            ++opened;
            pdf = bytes;
            title = name;
            done = std::move(end);
        }};
    }
};

class SavingRaster : public test::FakeRaster {
public:
    int saves = 0;
    void ensureImageSaved(std::function<void(std::optional<QString>)> done) override
    {
        ++saves;
        // Answers before returning and without a failure, so a job that waits for the save can go
        // on at once.
        done(std::nullopt);
    }
};

class Connection : public test::FakeConnection {
public:
    // False at first, so a new connection stands for a hosted document whose content is not there
    // until a test says so.
    bool content = false;
    bool hasContent() const override { return content; }
};

class PreparedRasters : public RasterExport {
public:
    QSet<QString> pages;
    std::optional<QString> failure;
    void prepared(const QJsonObject& document, LiveLink*, const QSet<QString>& pageIDs, bool forPrinting,
                  std::function<void(QJsonObject, std::optional<QString>)> done) override
    {
        EXPECT_TRUE(forPrinting);
        pages = pageIDs;
        // The document goes back unchanged even when a failure is set, so the caller has to look
        // at the failure first.
        done(document, failure);
    }
};

class PrintJob : public ::testing::Test {
public:
    void SetUp() override
    {
        PrintPanel::install(fake.panel());
        window.resize(400, 300);
        canvas = new QWidget(&window);
        canvas->setFocusPolicy(Qt::StrongFocus);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override
    {
        PrintPanel::install(systemPrintPanel());
        // Tests register a local PreparedRasters by its address, which must not stay registered
        // for the next test.
        EditorServices::setRasterExport(nullptr);
    }

    std::unique_ptr<EditorModel> model(const char* table = kTwoPages)
    {
        auto made = std::make_unique<EditorModel>(documentFile(table));
        // Makes the fixture's canvas the one that belongs to this model; the focus checks after a
        // job rely on it.
        ModelViews::of(*made).cursorCanvas = canvas;
        return made;
    }
    bool idle(const EditorModel& m)
    {
        // The state is looked up without being created, and a model that has none counts as idle.
        // Both parts are needed, because the job outlasts the preparing flag while the panel is
        // open.
        const PrintState* print = findFeatureState<PrintState>(m);
        return !print || (!print->printJob() && !print->preparingPrint());
    }
    // Runs events until the job ended or its panel opened.
    void settle(EditorModel& m)
    {
        // An open panel ends the wait as well, so a test that runs several jobs must set opened
        // back to 0, or the next wait returns at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return idle(m) || fake.opened > 0; }, 60000));
    }

    FakePanel fake;
    QWidget window;
    QWidget* canvas = nullptr;

private:
    brevant::testing::WithRendererServices m_services;
};

} // namespace

TEST_F(PrintJob, WhenPrintingIsPossible)
{
    struct Case {
        const char* what;
        const char* table;
        std::function<void(EditorModel&)> setUp;
        bool possible;
    };
    const char* image = R"({"project": {"kind": "project", "documentType": "image"},
                            "p": {"kind": "page", "width": 100, "height": 100}})";
    // A page drops out only when "deleted" is the boolean true, so the text "yes" leaves it
    // printable. A raster session allows printing in an image document but not in a layered one,
    // and a hosted connection must have its content first.
    const Case cases[] = {
        {"a document with pages", kTwoPages, {}, true},
        {"the only page deleted", R"({"p": {"kind": "page", "deleted": true}, "r": {"kind": "rect"}})", {}, false},
        {"a page deleted in words only", R"({"p": {"kind": "page", "deleted": "yes"}})", {}, true},
        {"an image document with its raster session", image,
         [](EditorModel& m) { m.setPixelEditor(std::make_shared<SavingRaster>()); }, true},
        {"a layered document with a raster session", kTwoPages,
         [](EditorModel& m) { m.setPixelEditor(std::make_shared<SavingRaster>()); }, false},
        {"hosted without content", kTwoPages, [](EditorModel& m) { m.setLive(std::make_shared<Connection>()); }, false},
        {"hosted with content", kTwoPages,
         [](EditorModel& m) {
             auto connection = std::make_shared<Connection>();
             connection->content = true;
             m.setLive(connection);
         },
         true},
        {"a connection that is not hosted", kTwoPages,
         [](EditorModel& m) {
             auto connection = std::make_shared<Connection>();
             // The content flag stays false here, so only the missing host can make printing
             // possible.
             connection->isHosted = false;
             m.setLive(connection);
         },
         true},
    };
    for (const Case& c : cases) {
        auto m = model(c.table);
        // Calling an empty std::function throws, and the rows with {} leave their model as it was
        // built.
        if (c.setUp)
            c.setUp(*m);
        EXPECT_EQ(canPrintArtwork(*m), c.possible) << c.what;
    }
}

TEST_F(PrintJob, AJobRunsOnceAndEndsWithThePanel)
{
    auto m = model();
    auto input = std::make_shared<test::FakeTextInput>();
    m->setActiveTextInput(input);
    auto raster = std::make_shared<SavingRaster>();
    PreparedRasters rasters;
    EditorServices::setRasterExport(&rasters);
    canvas->setFocus();
    printArtwork(*m);
    EXPECT_EQ(input->finished, 1) << "typing ends first";
    // No event has run since the call, so printArtwork() must have set the flag and the job before
    // it returned.
    EXPECT_TRUE(featureState<PrintState>(*m).preparingPrint());
    const std::shared_ptr<CancellableTask> job = featureState<PrintState>(*m).printJob();
    ASSERT_TRUE(job);
    EXPECT_FALSE(canPrintArtwork(*m));
    printArtwork(*m);
    EXPECT_EQ(featureState<PrintState>(*m).printJob(), job) << "a second call changes nothing";

    // Built when the job is already under way, so the overlay has to read the present state and
    // not only wait for changes.
    PrintPreparation overlay(m.get(), &window);
    EXPECT_TRUE(overlay.isVisibleTo(&window));
    settle(*m);
    ASSERT_EQ(fake.opened, 1);
    // The empty page "q" is asked for too: the whole document is prepared, not only the pages with
    // layers.
    EXPECT_EQ(rasters.pages, (QSet<QString>{QStringLiteral("p"), QStringLiteral("q")}));
    EXPECT_FALSE(featureState<PrintState>(*m).preparingPrint()) << "the panel is open";
    EXPECT_EQ(featureState<PrintState>(*m).printJob(), job);
    EXPECT_FALSE(overlay.isVisibleTo(&window));
    EXPECT_FALSE((window.focusWidget() == canvas));

    // The PDF document reads from the buffer as it needs to, so the buffer is declared first and
    // destroyed last.
    QBuffer buffer(&fake.pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    EXPECT_EQ(pdf.pageCount(), 2);
    EXPECT_EQ(fake.title, m->title());

    fake.done(std::nullopt);
    EXPECT_TRUE(idle(*m));
    EXPECT_FALSE(m->errorMessage());
    EXPECT_TRUE((window.focusWidget() == canvas)) << "the canvas has the keys again";
    fake.done(QStringLiteral("late")); // ends nothing twice
    EXPECT_FALSE(m->errorMessage());
    EXPECT_TRUE(canPrintArtwork(*m));
}

TEST_F(PrintJob, AnImageDocumentSavesItsRasterEditsFirst)
{
    auto m = model(R"({"project": {"kind": "project", "documentType": "image"},
                       "p": {"kind": "page", "width": 100, "height": 100}})");
    auto raster = std::make_shared<SavingRaster>();
    m->setPixelEditor(raster);
    printArtwork(*m);
    settle(*m);
    // The session's immediate answer lets the job go on, so one save and one opened panel are
    // expected.
    EXPECT_EQ(raster->saves, 1);
    EXPECT_EQ(fake.opened, 1);
}

TEST_F(PrintJob, EndingsWithoutAPanel)
{
    struct Case {
        const char* what;
        const char* table;
        std::function<void(EditorModel&, PrintJob&)> during; // right after printArtwork
        std::optional<QString> message;
    };
    // A data URL whose bytes are no readable PNG. The layer has a name because the message quotes
    // it.
    const char* broken = R"({"p": {"kind": "page", "name": "One", "width": 100, "height": 100},
      "i": {"kind": "image", "name": "Photo", "page": "p", "width": 10, "height": 10, "src": "data:image/png;base64,AAAA"}})";
    // It has "rastrel" but no "src" picture to draw instead, and this test registers no raster
    // export that could supply one.
    const char* unflattened = R"({"p": {"kind": "page", "width": 100, "height": 100},
      "i": {"kind": "image", "page": "p", "width": 10, "height": 10, "rastrel": "tiles"}})";
    const Case cases[] = {
        {"Cancel", kTwoPages,
         [](EditorModel& m, PrintJob&) {
             PrintPreparation overlay(&m);
             // The click takes effect directly, so the overlay has to be hidden before any further
             // event runs.
             overlay.findChild<QPushButton*>()->click();
             EXPECT_TRUE(overlay.isHidden());
         },
         std::nullopt},
        {"the window closed", kTwoPages, [](EditorModel&, PrintJob& test) { test.window.hide(); }, std::nullopt},
        {"a broken image",
         broken,
         {},
         QStringLiteral("The layer “Photo” can’t be drawn because its image can’t be read.")},
        {"an unflattened raster image",
         unflattened,
         {},
         QStringLiteral("Could not prepare an image on this page. Check the original image and try again.")},
    };
    for (const Case& c : cases) {
        // The row that closes the window leaves it hidden, and the next row needs it shown again.
        window.show();
        auto m = model(c.table);
        canvas->setFocus();
        printArtwork(*m);
        // Rows that fail must start a job too; their error is found during preparation and not by
        // the call itself.
        ASSERT_TRUE(featureState<PrintState>(*m).printJob()) << c.what;
        if (c.during)
            c.during(*m, *this);
        settle(*m);
        QTest::qWait(50); // a cancelled build's late answer changes nothing
        EXPECT_TRUE(idle(*m)) << c.what;
        // The count is never reset in this loop, since no row may open a panel.
        EXPECT_EQ(fake.opened, 0) << c.what;
        EXPECT_EQ(m->errorMessage(), c.message) << c.what;
        // A hidden window is left out, as the focus goes back to the canvas only where the window
        // is still in use.
        if (window.isVisible()) {
            EXPECT_TRUE((window.focusWidget() == canvas)) << c.what;
        }
    }
}

TEST_F(PrintJob, AFailedRasterPreparationIsTheMessage)
{
    PreparedRasters rasters;
    rasters.failure = QStringLiteral("Use Share → Export to prepare the original Rastrel image tiles.");
    EditorServices::setRasterExport(&rasters);
    auto m = model();
    printArtwork(*m);
    settle(*m);
    EXPECT_TRUE(idle(*m));
    // The text must arrive word for word, although prepared() handed over a usable document along
    // with it.
    EXPECT_EQ(m->errorMessage(), rasters.failure);
}

TEST_F(PrintJob, AWindowShowingASheetPrintsNothing)
{
    auto m = model();
    auto* sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    printArtwork(*m);
    EXPECT_TRUE(idle(*m));
    // reject() closes the sheet but does not delete it, so the second call shows that only an open
    // sheet blocks printing, not the mere existence of a dialog.
    sheet->reject();
    printArtwork(*m);
    EXPECT_TRUE(featureState<PrintState>(*m).printJob());
    settle(*m);
}

TEST_F(PrintJob, ThePanelTurnsToLandscapeForAWideFirstPage)
{
    for (const bool wide : {true, false}) {
        // 594 × 420 units at 2 per mm is 297 × 210 mm, wider than high, so landscape; the other
        // page has the sides swapped and stays portrait.
        auto m = model(wide ? R"({"p": {"kind": "page", "width": 594, "height": 420, "unitsPerMM": 2}})"
                            : R"({"p": {"kind": "page", "width": 420, "height": 594, "unitsPerMM": 2}})");
        printArtwork(*m);
        settle(*m);
        ASSERT_EQ(fake.opened, 1);
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // failure. After Cancel the outer one is set and the inner one is empty.
        std::optional<std::optional<QString>> ended;
        systemPrintPanel().open(&window, fake.pdf, QStringLiteral("Wide"),
                                [&](std::optional<QString> failure) { ended = failure; });
        auto* dialog = window.findChild<QPrintDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->printer()->pageLayout().orientation(), wide ? QPageLayout::Landscape : QPageLayout::Portrait);
        EXPECT_EQ(dialog->printer()->docName(), QStringLiteral("Wide"));
        dialog->reject();
        ASSERT_TRUE(ended);
        EXPECT_FALSE(*ended) << "the panel's own Cancel is no failure";
        // Otherwise findChild() in the second round could return this dialog with its landscape
        // layout.
        delete dialog;
        // Ends the job that the fake panel still holds open; the reset after it makes the next
        // settle() wait for a new panel.
        fake.done(std::nullopt);
        fake.opened = 0;
    }
    std::optional<std::optional<QString>> ended;
    systemPrintPanel().open(&window, QByteArray("not a PDF"), QStringLiteral("Bad"),
                            [&](std::optional<QString> failure) { ended = failure; });
    // No event has run since open(), so unreadable bytes must be reported before it returns.
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, QStringLiteral("Could not read the print preview."));
}
