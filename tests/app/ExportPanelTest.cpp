/*
 * Checks the export sheet on two levels: ExportPanelState, which holds the choices, the checks and
 * the export itself, and ExportPanel, the widgets that show that state. An artwork export goes
 * from validation through the save dialog and raster preparation to a worker that writes the file;
 * an interchange export first runs a conversion for review and opens the dialog on a second press.
 * The tests replace the save dialog, the converter and the raster service with fakes that record
 * calls or wait until released, so they can look at the state in between. Artwork tests that write
 * files use a fixture with the renderer services, and the profile tests need the Ghostscript ICC
 * profiles installed on the system.
 */
#include "app/ExportPanel.h"
#include "output/OutputProfile.h"

#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "model/ModelFixtures.h"
#include "output/PrintSupport.h"

#include "FileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <tuple>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;
using brevant::test::documentFile;
using brevant::test::json;

namespace {

const QString kProfiles = u"/usr/share/color/icc/ghostscript/"_s;

// The page id has to name an entry of the table; "p" is the page that pageTable() makes.
std::unique_ptr<EditorModel> modelOf(const QJsonObject& table, const QString& pageID = u"p"_s)
{
    auto model = std::make_unique<EditorModel>(documentFile(table));
    model->setPageID(pageID);
    return model;
}

std::unique_ptr<EditorModel> modelOf(const char* table) { return modelOf(json(table)); }

// Makes a document with one page of 800 by 600 units at 2 units per millimetre, so 400 by 300 mm.
// Entries of `page` replace the defaults of the same key, since insert() overwrites. The title
// holds a slash so that file names made from it show how it is replaced.
QJsonObject pageTable(const QJsonObject& page)
{
    QJsonObject values{{u"kind"_s, u"page"_s}, {u"name"_s, u"Cover"_s}, {u"width"_s, 800},
                       {u"height"_s, 600},     {u"unitsPerMM"_s, 2},    {u"order"_s, 0}};
    for (auto it = page.constBegin(); it != page.constEnd(); ++it)
        values.insert(it.key(), *it);
    return {{u"project"_s, QJsonObject{{u"title"_s, u"Q3/Q4"_s}}}, {u"p"_s, values}};
}

QStringList labels(const QList<ExportPanelState::Row>& rows)
{
    QStringList out;
    for (const ExportPanelState::Row& row : rows)
        out.append(row.label);
    return out;
}

// A missing row is reported as a failure of its own. Returning false alone would let it pass for a
// disabled row in an EXPECT_FALSE.
bool enabledRow(const ExportPanelState& state, const QString& label)
{
    for (const ExportPanelState::Row& row : state.artworkRows())
        if (row.label == label)
            return row.enabled;
    ADD_FAILURE() << label.toStdString() << " is not shown";
    return false;
}

// The save dialog as a test sees it: how often it opened, what it proposed, and the answer.
struct FakeSave {
    int opened = 0;
    QString proposed;
    QString filter;
    // Empty by default, which stands for a dialog that the user cancels.
    std::optional<QString> answer;

    ExportPanelState::SaveChooser chooser()
    {
        // The function keeps a pointer to this object, so the FakeSave must stay where it is for
        // as long as the state may open the dialog.
        return [this](const QString& name, const QString& files) {
            ++opened;
            proposed = name;
            filter = files;
            return answer;
        };
    }
};

// A conversion that ends when the test says so.
struct HeldConversion {
    int started = 0;
    std::shared_ptr<QPromise<void>> release;
    InterchangeExport result;

    ExportPanelState::Preparer preparer()
    {
        // This lambda only forwards to a member coroutine. If it were a coroutine itself, its
        // captures would live in the closure and not in the coroutine frame, and would have to
        // outlive the suspended run.
        return [this](ExportFileType, QJsonObject, QString, std::shared_ptr<LiveLink>) { return run(); };
    }
    QCoro::Task<InterchangeExport> run()
    {
        ++started;
        // Each run gets a new promise, so finish() releases the latest one. Before the first run
        // `release` is null and finish() must not be called.
        release = std::make_shared<QPromise<void>>();
        QFuture<void> done = release->future();
        release->start();
        co_await done;
        // Read after the wait, so a test may still change `result` until it calls finish().
        co_return result;
    }
    void finish()
    {
        release->finish();
        // The waiting coroutine is resumed through the event loop. Without this the caller would
        // still find the state busy after finish().
        QCoreApplication::processEvents();
    }
};

// With `loss` the issue is one that the user has to accept before saving; otherwise it is plain
// information.
InterchangeExport converted(bool loss)
{
    InterchangeExport result;
    result.data = "PK-bytes";
    result.fileExtension = u"pptx"_s;
    result.report.counts = {2, 7};
    result.report.issues.append({u"blend"_s, u"Blend modes become normal."_s, u"r"_s, loss ? u"loss"_s : u"info"_s});
    return result;
}

// A file that cannot be opened gives the same empty result as an empty file. Tests that need the
// content assert that it is not empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure. The file is closed by the destructor, so its content is
    // complete when the function has returned.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(ExportPanelState, ImageDocumentOpensOnPngAtOriginalPixels)
{
    const auto model = modelOf(R"({
      "project": {"documentType": "image", "title": "Photo"},
      "p": {"kind": "page", "name": "Photo", "width": 1200, "height": 800, "dpi": 72, "order": 0}
    })");
    ExportPanelState state(model.get());
    EXPECT_TRUE(state.fileType() == ExportFileType::artwork(ExportKind::png));
    EXPECT_EQ(state.options().kind, ExportKind::png);
    // The dpi of 72 in the document is not taken over: an image document starts at 96 ppi, the
    // entry that stands for its original pixels.
    EXPECT_EQ(state.options().dpi, 96);
    EXPECT_EQ(state.options().paper, u"current");
    // Follows from the page, which is wider (1200) than high (800).
    EXPECT_TRUE(state.options().landscape);
    EXPECT_EQ(state.paperEntries().constFirst().label, u"Image size");
    EXPECT_EQ(state.resolutionEntries().constFirst().label, u"96 ppi · Original pixels");
    state.setFileType(ExportFileType::artwork(ExportKind::pdf));
    // An image document has no choice of pages, even as a PDF, where other documents offer it.
    EXPECT_FALSE(labels(state.artworkRows()).contains(u"All pages · preserve individual sizes"_s));
}

TEST(ExportPanelState, PageResolutionAndItsDocumentEntry)
{
    // The resolution is kept between 72 and 600 and rounded to a whole number: 40 becomes 72, 1000
    // becomes 600 and 150.5 becomes 151. A page without dpi gets 150.
    const struct {
        QJsonValue dpi;
        int resolution;
        const char* first;
    } rows[] = {
        {40, 72, "72 ppi · Screen"},        {1000, 600, "600 ppi · Document"},
        {150.5, 151, "151 ppi · Document"}, {QJsonValue::Undefined, 150, "72 ppi · Screen"},
        {200, 200, "200 ppi · Document"},   {150, 150, "72 ppi · Screen"},
        {300, 300, "72 ppi · Screen"},
    };
    for (const auto& row : rows) {
        // An undefined value means that the key is left out altogether, not stored as null.
        const QJsonObject page = row.dpi.isUndefined() ? QJsonObject() : QJsonObject{{u"dpi"_s, row.dpi}};
        const auto model = modelOf(pageTable(page));
        ExportPanelState state(model.get());
        EXPECT_EQ(state.pageResolution(), row.resolution) << row.first;
        EXPECT_EQ(state.options().dpi, row.resolution);
        EXPECT_EQ(state.resolutionEntries().constFirst().label, QString::fromUtf8(row.first));
        // 72, 150 and 300 are the fixed entries. Any other page resolution is added in front of
        // them as the "Document" entry, which makes four.
        EXPECT_EQ(state.resolutionEntries().size(),
                  row.resolution == 72 || row.resolution == 150 || row.resolution == 300 ? 3 : 4);
    }
}

TEST(ExportPanelState, PressPresetAndBack)
{
    const auto model = modelOf(pageTable({{u"dpi"_s, 200}}));
    ExportPanelState state(model.get());
    EXPECT_EQ(labels(state.artworkRows()), QStringList({u"Preset"_s, u"Crop marks"_s, u"Include document bleed"_s,
                                                        u"All pages · preserve individual sizes"_s, u"Paper size"_s}));
    EXPECT_TRUE(enabledRow(state, u"Paper size"_s));
    // A paper is chosen first to see that the press preset takes it back: afterwards the size is
    // "current" again.
    state.change([](ExportOptions& options) { options.paper = u"A4"_s; });
    state.setPress(true);
    EXPECT_TRUE(state.options().includeBleed);
    EXPECT_EQ(state.options().dpi, 300);
    EXPECT_EQ(state.options().paper, u"current");
    EXPECT_EQ(
        labels(state.artworkRows()),
        QStringList({u"Preset"_s, u"Output intent"_s, u"Crop marks"_s, u"Allow raster pages for complex effects"_s,
                     u"Include document bleed"_s, u"All pages · preserve individual sizes"_s, u"Paper size"_s}));
    // The row stays in the list but is disabled, because a press file keeps the size of the page.
    EXPECT_FALSE(enabledRow(state, u"Paper size"_s));
    EXPECT_TRUE(state.kindNote()->startsWith(u"Embeds the printer’s CMYK profile"));
    state.setPress(false);
    // Leaving the preset does not bring back the A4 chosen before it. Bleed goes off, the
    // resolution returns to the 200 ppi of the page and the paper stays "current".
    EXPECT_FALSE(state.options().includeBleed);
    EXPECT_EQ(state.options().dpi, 200);
    EXPECT_EQ(state.options().paper, u"current");
    state.change([](ExportOptions& options) { options.allPages = true; });
    // Pages that keep their individual sizes leave no common paper to choose, so the row is
    // disabled here without the press preset as well.
    EXPECT_FALSE(enabledRow(state, u"Paper size"_s));
}

TEST(ExportPanelState, OrientationOnlyForAPaperPreset)
{
    const auto model = modelOf(pageTable({}));
    ExportPanelState state(model.get());
    state.setFileType(ExportFileType::artwork(ExportKind::png));
    EXPECT_EQ(labels(state.artworkRows()),
              QStringList({u"Include document bleed"_s, u"Paper size"_s, u"Resolution"_s, u"Image size"_s}));
    // 400 mm / 25.4 × 150 ppi = 2362.2 and 300 mm / 25.4 × 150 ppi = 1771.7, each rounded to the
    // nearest pixel.
    EXPECT_EQ(state.imageSize(), u"2362 × 1772 px");
    state.change([](ExportOptions& options) { options.paper = u"A4"_s; });
    // With "current" the page gives the orientation itself, so the row appears only once a paper
    // is chosen.
    EXPECT_TRUE(labels(state.artworkRows()).contains(u"Orientation"_s));
    EXPECT_EQ(state.proposedName(), u"Cover-A4.png");
}

TEST(ExportPanelState, ImageSizeOfAPageWithoutSize)
{
    const auto model = modelOf(pageTable({{u"width"_s, 0}, {u"height"_s, 0}}));
    ExportPanelState state(model.get());
    // Without a size there is nothing to compute, and a dash is shown in place of "0 × 0 px".
    EXPECT_EQ(state.imageSize(), u"—");
}

TEST(ExportPanelState, ValidationBeforeTheSaveDialog)
{
    // 8 m wide at 300 ppi is far past the raster limit; SVG has no such limit.
    const auto model = modelOf(pageTable({{u"width"_s, 16000}, {u"height"_s, 16000}, {u"dpi"_s, 300}}));
    ExportPanelState state(model.get());
    FakeSave save;
    state.setSaveChooser(save.chooser());
    state.setFileType(ExportFileType::artwork(ExportKind::png));
    state.exportFile();
    EXPECT_EQ(save.opened, 0);
    EXPECT_EQ(
        state.error().value_or(QString()),
        u"This size exceeds the current raster export limit. Choose a lower resolution, or SVG for vector artwork.");
    state.setFileType(ExportFileType::artwork(ExportKind::svg));
    state.exportFile();
    // The dialog opens for SVG on the same page. FakeSave has no answer, so nothing is written and
    // the count is the only trace.
    EXPECT_EQ(save.opened, 1);
    EXPECT_EQ(save.proposed, u"Cover-current.svg");
    state.setFileType(ExportFileType::artwork(ExportKind::pdf));
    state.setPress(true);
    state.exportFile();
    // Still 1 from the SVG export: the missing profile is reported before the user is asked for a
    // file name.
    EXPECT_EQ(save.opened, 1);
    EXPECT_EQ(state.error().value_or(QString()), u"Choose your printer’s CMYK ICC profile.");
}

TEST(ExportPanelState, ACancelledSaveDialogChangesNothing)
{
    const auto model = modelOf(pageTable({}));
    ExportPanelState state(model.get());
    FakeSave save;
    state.setSaveChooser(save.chooser());
    int changes = 0;
    QObject::connect(&state, &ExportPanelState::changed, [&] { ++changes; });
    // The chooser returns no name. A cancelled dialog is not an error, so the state has to look as
    // it did before the press, with no message and the button ready for another try.
    state.exportFile();
    EXPECT_EQ(save.opened, 1);
    EXPECT_EQ(save.proposed, u"Cover-current.pdf");
    EXPECT_EQ(save.filter, u"PDF (*.pdf)");
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.error());
    EXPECT_FALSE(state.exported());
    EXPECT_EQ(state.mainButtonTitle(), u"Export…");
    EXPECT_TRUE(state.mainButtonEnabled());
}

TEST(ExportPanelState, ProposedNames)
{
    // Slashes and colons become hyphens, so "10:30 a/b" on A3 gives "10-30 a-b-A3.png". Without a
    // paper there is no suffix at all.
    const struct {
        const char* base;
        std::optional<QString> paper;
        const char* extension;
        const char* name;
    } rows[] = {
        {"Cover", u"current"_s, "pdf", "Cover-current.pdf"},
        {"Q3/Q4", std::nullopt, "pptx", "Q3-Q4.pptx"},
        {"10:30 a/b", u"A3"_s, "png", "10-30 a-b-A3.png"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            ExportPanelState::proposedName(QString::fromUtf8(row.base), row.paper, QString::fromUtf8(row.extension)),
            QString::fromUtf8(row.name));
}

TEST(ExportPanelState, TheSaveDialogProposesTheTargetsName)
{
    // A single page is named after the page plus its paper, a PDF of all pages after the document
    // title without a paper. The fallbacks are "Artwork" for a page without a name and "Untitled"
    // for a document without a title.
    const struct {
        ExportKind kind;
        bool allPages;
        const char* paper;
        bool named; // the page has a name, the document a title
        const char* proposed;
    } rows[] = {
        {ExportKind::pdf, false, "current", true, "Cover-current.pdf"},
        {ExportKind::pdf, true, "current", true, "Q3-Q4.pdf"},
        {ExportKind::pdf, true, "A4", true, "Q3-Q4.pdf"},
        {ExportKind::pdf, true, "current", false, "Untitled.pdf"},
        {ExportKind::pdf, false, "A4", false, "Artwork-A4.pdf"},
        // Every page goes into a PDF only; the other kinds write the current page.
        {ExportKind::png, true, "A4", true, "Cover-A4.png"},
        {ExportKind::svg, true, "current", true, "Cover-current.svg"},
    };
    for (const auto& row : rows) {
        QJsonObject table = pageTable({});
        if (!row.named) {
            table.remove(u"project"_s);
            // The value taken from the table is a copy, so the changed page has to be inserted
            // again.
            QJsonObject page = table.value(u"p"_s).toObject();
            page.remove(u"name"_s);
            table.insert(u"p"_s, page);
        }
        const auto model = modelOf(table);
        ExportPanelState state(model.get());
        FakeSave save;
        state.setSaveChooser(save.chooser());
        state.setFileType(ExportFileType::artwork(row.kind));
        state.change([&](ExportOptions& options) {
            options.allPages = row.allPages;
            options.paper = QString::fromUtf8(row.paper);
        });
        EXPECT_EQ(state.proposedName(), QString::fromUtf8(row.proposed));
        // proposedName() and the name handed to the dialog are checked separately, since the user
        // sees the second one.
        state.exportFile();
        EXPECT_EQ(save.opened, 1) << row.proposed;
        EXPECT_EQ(save.proposed, QString::fromUtf8(row.proposed));
    }
}

TEST(ExportPanelState, RefusalsThatTheDocumentDecidesComeBeforeTheSaveDialog)
{
    const QByteArray cmyk = fileBytes(kProfiles + u"default_cmyk.icc"_s);
    // Stops here when the profiles are not installed; otherwise the press rows would fail with a
    // message about something else.
    ASSERT_FALSE(cmyk.isEmpty());
    // The blur is what needs compositing. The page is only a first value and is replaced by
    // effectsOn in each row.
    const QJsonObject blurred{{u"kind"_s, u"rect"_s}, {u"page"_s, u"q"_s}, {u"width"_s, 10},
                              {u"height"_s, 10},      {u"blur"_s, 4},      {u"order"_s, 1}};
    const QString composite = u" requires compositing. Allow raster pages or simplify its effects."_s;
    const QString limit = u"Compositing at 300 ppi exceeds the page limit. Simplify the effects."_s;
    // An effect stops a press export only if it is on a page that will be written: one on page q
    // matters with all pages chosen and is ignored when p alone is exported. The message names the
    // page with the effect.
    const struct {
        const char* name;
        QString effectsOn; // the page whose rectangle is blurred
        double width; // of the current page, in units of half a millimetre
        bool press;
        bool allowComposite;
        bool allPages;
        QString refusal; // none: the dialog opens
    } rows[] = {
        {"press page with an effect", u"p"_s, 800, true, false, false, u"Cover"_s + composite},
        {"raster pages allowed", u"p"_s, 800, true, true, false, {}},
        {"proof", u"p"_s, 800, false, false, false, {}},
        {"effect on another page", u"q"_s, 800, true, false, false, {}},
        {"effect on another page, all pages", u"q"_s, 800, true, false, true, u"Back"_s + composite},
        {"a composite past the pixel limit", u"p"_s, 4000, true, true, false, limit},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The last row makes the page 4000 by 3000 units, so 2000 by 1500 mm. At 300 ppi that is
        // about 23622 by 17717 pixels, against 4724 by 3543 for the usual 800 by 600.
        QJsonObject table = pageTable({{u"width"_s, row.width}, {u"height"_s, row.width * 3 / 4}});
        table.insert(u"q"_s, QJsonObject{{u"kind"_s, u"page"_s},
                                         {u"name"_s, u"Back"_s},
                                         {u"width"_s, 800},
                                         {u"height"_s, 600},
                                         {u"unitsPerMM"_s, 2},
                                         {u"order"_s, 1}});
        QJsonObject effect = blurred;
        effect.insert(u"page"_s, row.effectsOn);
        table.insert(u"r"_s, effect);
        const auto model = modelOf(table);
        ExportPanelState state(model.get());
        FakeSave save;
        state.setSaveChooser(save.chooser());
        state.setPress(row.press);
        state.change([&](ExportOptions& options) {
            // Without a profile a press export would already be refused for that reason and never
            // reach the check of the effects.
            options.profile = cmyk;
            options.allowComposite = row.allowComposite;
            options.allPages = row.allPages;
        });
        state.exportFile();
        EXPECT_EQ(save.opened, row.refusal.isEmpty() ? 1 : 0);
        EXPECT_EQ(state.error().value_or(QString()), row.refusal);
        EXPECT_FALSE(state.busy());
    }
}

TEST(ExportPanel, ReopeningOnTheSameDocumentShowsTheLastChoices)
{
    const QString profile = kProfiles + u"default_cmyk.icc"_s;
    // The tuple holds copies of the values, so two sets of options can be compared after the panel
    // they came from is gone. An option added later has to be listed here to be covered.
    const auto fields = [](const ExportOptions& o) {
        return std::tuple(o.paper, o.landscape, o.kind, o.dpi, o.allPages, o.press, o.includeBleed, o.cropMarks,
                          o.profile, o.profileName, o.allowComposite);
    };
    const struct {
        const char* name;
        std::function<void(ExportPanelState&)> choose;
    } rows[] = {
        {"proof marks and pages",
         [](ExportPanelState& state) {
             state.change([](ExportOptions& options) {
                 options.cropMarks = true;
                 options.includeBleed = true;
                 options.allPages = true;
             });
         }},
        {"press with a profile, then a refused one",
         [&](ExportPanelState& state) {
             state.setPress(true);
             state.importProfile(profile);
             state.change([](ExportOptions& options) { options.allowComposite = true; });
             // The refused RGB profile leaves an error in the state but keeps the CMYK one. The
             // reopened panel must show the profile without the message.
             state.importProfile(kProfiles + u"default_rgb.icc"_s);
         }},
        {"raster at a chosen size",
         [](ExportPanelState& state) {
             state.setFileType(ExportFileType::artwork(ExportKind::tiff));
             state.change([](ExportOptions& options) {
                 options.dpi = 300;
                 options.paper = u"A4"_s;
                 options.landscape = false;
             });
         }},
        {"interchange target", [](ExportPanelState& state) { state.setFileType(ExportFileType::illustrator()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto model = modelOf(pageTable({}));
        const auto other = modelOf(pageTable({}));
        ExportOptions chosen;
        ExportFileType type = ExportFileType::artwork(ExportKind::pdf);
        {
            // The panel and its state are destroyed at the end of this block, so whatever the next
            // panel shows was kept outside both.
            ExportPanel panel(model.get(), nullptr);
            row.choose(panel.state());
            chosen = panel.state().options();
            type = panel.state().fileType();
        }
        {
            ExportPanel again(model.get(), nullptr);
            EXPECT_TRUE(fields(again.state().options()) == fields(chosen));
            EXPECT_TRUE(again.state().fileType() == type);
            // The position in the picker is the position in ExportFileType::choices(), so the two
            // lists must keep the same order.
            EXPECT_EQ(again.fileTypePicker()->currentIndex(), ExportFileType::choices().indexOf(type));
            EXPECT_EQ(again.presetPicker()->currentIndex(), chosen.press ? 1 : 0);
            EXPECT_FALSE(again.state().error()) << "messages belong to the sheet that showed them";
        }
        // This model has the same content but is another object. It gets the defaults, so choices
        // are not shared between documents that merely look alike.
        ExportPanel elsewhere(other.get(), nullptr);
        const ExportOptions& fresh = elsewhere.state().options();
        EXPECT_TRUE(elsewhere.state().fileType() == ExportFileType::artwork(ExportKind::pdf));
        EXPECT_EQ(fresh.paper, u"current");
        // The page has no dpi of its own, hence the default of 150.
        EXPECT_EQ(fresh.dpi, 150);
        EXPECT_TRUE(fresh.landscape);
        EXPECT_FALSE(fresh.press || fresh.cropMarks || fresh.includeBleed || fresh.allPages || fresh.allowComposite);
        EXPECT_FALSE(fresh.profile);
    }
}

TEST(ExportPanelState, SvgNoteFollowsVisibleLayersOnly)
{
    const struct {
        QJsonValue hidden;
        bool raster;
    } rows[] = {{true, false}, {1, false}, {false, true}, {0, true}, {u"yes"_s, true}, {QJsonValue::Undefined, true}};
    // true and 1 hide the layer. false, 0, a missing key and the string "yes" leave it visible,
    // and a visible blur turns the effects into a raster proof.
    for (const auto& row : rows) {
        QJsonObject table = pageTable({});
        QJsonObject blurred{{u"kind"_s, u"rect"_s}, {u"page"_s, u"p"_s}, {u"x"_s, 0},    {u"y"_s, 0},
                            {u"width"_s, 10},       {u"height"_s, 10},   {u"blur"_s, 4}, {u"order"_s, 1}};
        if (!row.hidden.isUndefined())
            blurred.insert(u"hidden"_s, row.hidden);
        table.insert(u"r"_s, blurred);
        const auto model = modelOf(table);
        ExportPanelState state(model.get());
        state.setFileType(ExportFileType::artwork(ExportKind::svg));
        EXPECT_EQ(state.rasterSVG(), row.raster) << row.hidden.toVariant().toString().toStdString();
        EXPECT_EQ(
            *state.kindNote(),
            row.raster
                ? u"Effects are exported as a raster proof inside the SVG."_s
                : u"Shapes and paths remain vectors; text stays text, its fonts embedded. Readers that ignore embedded "
                  u"fonts need them installed."_s);
    }
}

TEST(ExportPanelState, InterchangeReviewsFirstThenSaves)
{
    QTemporaryDir dir;
    const auto model = modelOf(pageTable({}));
    ExportPanelState state(model.get());
    FakeSave save;
    save.answer = dir.filePath(u"deck.pptx"_s);
    state.setSaveChooser(save.chooser());
    HeldConversion conversion;
    // The report contains a loss, so the result must be accepted before it can be saved.
    conversion.result = converted(true);
    state.setPreparer(conversion.preparer());
    state.setFileType(ExportFileType::powerPoint());
    EXPECT_EQ(state.mainButtonTitle(), u"Review Export");

    // The first press starts the conversion and not the save dialog, because the user is to see
    // the report before choosing a file.
    state.exportFile();
    EXPECT_EQ(save.opened, 0);
    EXPECT_EQ(conversion.started, 1);
    EXPECT_TRUE(state.busy());
    EXPECT_FALSE(state.mainButtonEnabled());
    conversion.finish();
    ASSERT_TRUE(state.prepared());
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.mainButtonTitle(), u"Export…");
    EXPECT_FALSE(state.mainButtonEnabled());
    // A call that goes round the disabled button must be refused too, quietly: no dialog and no
    // error.
    state.exportFile();
    EXPECT_EQ(save.opened, 0);
    EXPECT_FALSE(state.error());

    state.setAccepted(true);
    EXPECT_TRUE(state.mainButtonEnabled());
    state.exportFile();
    EXPECT_EQ(save.opened, 1);
    // The name comes from the document title, with the slash replaced and no paper, as an
    // interchange file holds the document and not a paper format.
    EXPECT_EQ(save.proposed, u"Q3-Q4.pptx");
    // The file is written after exportFile() has returned, so the result can be read only once
    // busy() is false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, 10000));
    EXPECT_EQ(state.exported().value_or(QString()), u"Saved deck.pptx");
    EXPECT_EQ(fileBytes(*save.answer), "PK-bytes");
    // Saving does not use up the review; the same result could be saved again until the document
    // changes.
    EXPECT_TRUE(state.prepared());

    // An edit after the review discards it, and every new review starts unaccepted.
    model->setRevision(model->revision() + 1);
    EXPECT_FALSE(state.prepared());
    EXPECT_FALSE(state.accepted());
    EXPECT_FALSE(state.exported());
    EXPECT_EQ(state.mainButtonTitle(), u"Review Export");
}

TEST(ExportPanelState, EditsDuringTheReviewDropItsResult)
{
    const struct {
        const char* name;
        std::function<void(EditorModel&)> edit;
    } rows[] = {
        {"revision", [](EditorModel& model) { model.setRevision(model.revision() + 1); }},
        {"page", [](EditorModel& model) { model.setPageID(u"q"_s); }},
    };
    for (const auto& row : rows) {
        QJsonObject table = pageTable({});
        // Gives the "page" row a second page that really exists to switch to.
        table.insert(u"q"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 10}, {u"height"_s, 10}, {u"order"_s, 1}});
        const auto model = modelOf(table);
        ExportPanelState state(model.get());
        HeldConversion conversion;
        conversion.result = converted(false);
        state.setPreparer(conversion.preparer());
        state.setFileType(ExportFileType::illustrator());
        state.exportFile();
        // The edit comes while the conversion is still held. The result that arrives afterwards
        // belongs to the older artwork, so it is dropped and the user is told to review again.
        row.edit(*model);
        conversion.finish();
        EXPECT_FALSE(state.busy()) << row.name;
        EXPECT_FALSE(state.prepared()) << row.name;
        EXPECT_EQ(state.error().value_or(QString()),
                  u"Artwork changed during preparation. Review the updated export again.")
            << row.name;
    }
}

TEST(ExportPanelState, AFailedReviewShowsTheConvertersSentence)
{
    const auto model = modelOf(pageTable({}));
    ExportPanelState state(model.get());
    state.setPreparer(
        [](ExportFileType, QJsonObject, QString, std::shared_ptr<LiveLink>) -> QCoro::Task<InterchangeExport> {
            throw BrevantError(u"The converter stopped."_s);
            // Never reached, but it makes the lambda a coroutine. The exception is then kept in
            // the task and thrown where the task is awaited, as with a real converter, and not
            // from the call itself.
            co_return InterchangeExport();
        });
    state.setFileType(ExportFileType::photoshop());
    state.exportFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, 10000));
    EXPECT_EQ(state.error().value_or(QString()), u"The converter stopped.");
    // No result was prepared, so the next press starts a new review.
    EXPECT_EQ(state.mainButtonTitle(), u"Review Export");
}

namespace {

// Raster preparation that ends when the test says so.
class HeldRasters : public RasterExport {
public:
    // Empty until the export asks for its rasters. Calling an empty std::function throws, which is
    // why the test asserts it first.
    std::function<void()> release;
    QSet<QString> pages;
    void prepared(const QJsonObject& document, LiveLink*, const QSet<QString>& pageIDs, bool forPrinting,
                  std::function<void(QJsonObject, std::optional<QString>)> done) override
    {
        // Rasters are requested for printing even by an ordinary PDF without the press preset.
        EXPECT_TRUE(forPrinting);
        pages = pageIDs;
        // Captures copies of the document and the callback, since the references passed in need
        // not live until the release. The document is handed back unchanged.
        release = [document, done] { done(document, std::nullopt); };
    }
};

// Makes pages p0, p1 and so on, each 420 by 594 units, so 210 by 297 mm, with 40 ellipses. A book
// of 40 pages has 1600 of them, which gives a cancellation time to arrive while pages are still
// being written.
QJsonObject pages(int count)
{
    QJsonObject table{{u"project"_s, QJsonObject{{u"title"_s, u"Book"_s}}}};
    for (int i = 0; i < count; ++i) {
        const QString id = u"p%1"_s.arg(i);
        table.insert(id, QJsonObject{{u"kind"_s, u"page"_s},
                                     {u"name"_s, u"Spread"_s},
                                     {u"width"_s, 420},
                                     {u"height"_s, 594},
                                     {u"unitsPerMM"_s, 2},
                                     {u"order"_s, i}});
        for (int n = 0; n < 40; ++n)
            table.insert(u"%1-r%2"_s.arg(id).arg(n), QJsonObject{{u"kind"_s, u"ellipse"_s},
                                                                 {u"page"_s, id},
                                                                 {u"x"_s, 5 * n},
                                                                 {u"y"_s, 7 * n},
                                                                 {u"width"_s, 80},
                                                                 {u"height"_s, 60},
                                                                 {u"fill"_s, u"#3366CC"_s},
                                                                 {u"order"_s, n + 1}});
    }
    return table;
}

class ArtworkExport : public ::testing::Test {
public:
    // A test may have set a pointer to one of its local objects, which is gone by now. Clearing it
    // here keeps the next test from using it.
    void TearDown() override { EditorServices::setRasterExport(nullptr); }

    QTemporaryDir dir;
    FakeSave save;

private:
    // Lives as long as the fixture, so the renderer services are there for the whole test body and
    // the teardown.
    brevant::testing::WithRendererServices m_services;
};

} // namespace

TEST_F(ArtworkExport, WritesThePageAndSaysSo)
{
    const auto model = modelOf(pages(2), u"p1"_s);
    ExportPanelState state(model.get());
    save.answer = dir.filePath(u"out.pdf"_s);
    state.setSaveChooser(save.chooser());
    state.exportFile();
    // exportFile() returns while the export is still under way, so the busy state can be seen
    // before the wait.
    EXPECT_TRUE(state.busy());
    EXPECT_TRUE(state.cancellable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, 60000));
    EXPECT_FALSE(state.error());
    EXPECT_EQ(state.exported().value_or(QString()), u"Saved out.pdf");
    // Only the PDF signature is checked, enough to tell that a document was written to the chosen
    // path.
    EXPECT_TRUE(fileBytes(*save.answer).startsWith("%PDF-"));
}

TEST_F(ArtworkExport, ACancelDuringPreparationWritesNothing)
{
    HeldRasters rasters;
    EditorServices::setRasterExport(&rasters);
    const auto model = modelOf(pages(3), u"p1"_s);
    ExportPanelState state(model.get());
    save.answer = dir.filePath(u"kept.pdf"_s);
    // The target already exists, so the test can tell an untouched file from one that was emptied
    // or replaced.
    ASSERT_TRUE(writeFile(*save.answer, "before"));
    state.setSaveChooser(save.chooser());
    state.change([](ExportOptions& options) { options.allPages = true; });
    state.exportFile();
    // The export has passed the dialog and is now waiting for its rasters, the moment that the
    // cancellation is meant to hit.
    ASSERT_TRUE(rasters.release);
    EXPECT_EQ(rasters.pages, QSet<QString>({u"p0"_s, u"p1"_s, u"p2"_s}));
    state.cancel();
    // The service answers although the export was cancelled. The late callback must end the busy
    // state without starting to write.
    rasters.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, 10000));
    EXPECT_FALSE(state.error());
    EXPECT_FALSE(state.exported());
    EXPECT_EQ(fileBytes(*save.answer), "before");
}

TEST_F(ArtworkExport, ACancelledFortyPageExportLeavesNoFile)
{
    // Runs once with a new file and once over an existing one: a cancelled export must neither
    // leave a partial file nor damage the old one.
    for (const bool existing : {false, true}) {
        const auto model = modelOf(pages(40), u"p0"_s);
        ExportPanelState state(model.get());
        save.answer = dir.filePath(existing ? u"existing.pdf"_s : u"new.pdf"_s);
        if (existing) {
            ASSERT_TRUE(writeFile(*save.answer, "before"));
        }
        state.setSaveChooser(save.chooser());
        state.change([](ExportOptions& options) { options.allPages = true; });
        QString progress;
        // Cancels at the first page that is reported, so the worker has already begun. cancel() is
        // called from within the changed signal here and has to cope with that.
        QObject::connect(&state, &ExportPanelState::changed, [&] {
            if (state.busy() && state.progressText().startsWith(u"Page ")) {
                progress = state.progressText();
                state.cancel();
            }
        });
        state.exportFile();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy(); }, 60000));
        // Also fails when no page was ever reported, because progress is then still empty.
        EXPECT_TRUE(progress.endsWith(u" of 40")) << progress.toStdString();
        EXPECT_FALSE(state.error());
        EXPECT_FALSE(state.exported());
        if (existing) {
            EXPECT_EQ(fileBytes(*save.answer), "before");
        } else {
            EXPECT_FALSE(QFile::exists(*save.answer));
        }
    }
}

TEST_F(ArtworkExport, ClosingThePanelStopsTheExport)
{
    const auto model = modelOf(pages(40), u"p0"_s);
    save.answer = dir.filePath(u"closed.pdf"_s);
    {
        auto* panel = new ExportPanel(model.get(), nullptr);
        panel->state().setSaveChooser(save.chooser());
        panel->state().change([](ExportOptions& options) { options.allPages = true; });
        panel->state().exportFile();
        // The panel is never shown, so isVisible() would be false for all of its children.
        // isVisibleTo() tells whether the button would appear with the panel.
        EXPECT_TRUE(panel->cancelButton()->isVisibleTo(panel));
        EXPECT_FALSE(panel->closeButton()->isEnabled());
        // Deleted while the export runs. The model and the folder stay alive, so the worker is the
        // one thing left to end.
        delete panel;
    }
    // The worker stops at its next check and commits nothing.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what the worker may have queued, now that the panel is gone, before the file is
    // looked for.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(*save.answer));
}

TEST_F(ArtworkExport, TheFileDialogsOpenInTheLastFolderUsed)
{
    // Declared first, so the home folder of the test is still in place when the panel is
    // destroyed.
    const dialogs::OwnHome home;
    const QString chosen = home.folder(u"print/proofs"_s);
    const auto model = modelOf(pageTable({}));
    ExportPanel panel(model.get(), nullptr);
    using dialogs::canonical;

    // Has to be set before the click, as it answers the next dialog that opens. This one is
    // cancelled.
    auto seen = dialogs::answerNext(std::nullopt);
    panel.mainButton()->click();
    ASSERT_TRUE(seen->answered);
    EXPECT_EQ(seen->folder, canonical(home.documents)) << "never the working folder";
    EXPECT_EQ(seen->proposed, "Cover-current.pdf");

    seen = dialogs::answerNext(chosen + u"/Cover.pdf"_s);
    panel.mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.state().busy(); }, 60000));
    // The cancelled dialog has changed nothing: this one opened in the documents folder again. The
    // folder of the saved file counts from the next dialog on.
    EXPECT_EQ(seen->folder, canonical(home.documents));
    EXPECT_EQ(panel.state().exported().value_or(QString()), u"Saved Cover.pdf");

    seen = dialogs::answerNext(std::nullopt);
    panel.mainButton()->click();
    EXPECT_EQ(seen->folder, canonical(chosen));
    seen = dialogs::answerNext(std::nullopt);
    // The profile button belongs to the press preset, so that is selected first.
    panel.presetPicker()->setCurrentIndex(1);
    panel.profileButton()->click();
    EXPECT_EQ(seen->folder, canonical(chosen)) << "the profile chooser too";
}

TEST(OutputProfile, OnlyCmykProfilesUpToTheLimit)
{
    QTemporaryDir dir;
    const QByteArray cmyk = fileBytes(kProfiles + u"default_cmyk.icc"_s);
    ASSERT_FALSE(cmyk.isEmpty());
    QByteArray padded = cmyk;
    // Zero bytes after a real profile bring it to exactly the limit and leave it readable. One
    // byte more is refused for its size, so the two files test both sides of the limit.
    padded.resize(OutputProfile::kLimit, '\0');
    ASSERT_TRUE(writeFile(dir.filePath(u"exact.icc"_s), padded));
    padded.append('\0');
    ASSERT_TRUE(writeFile(dir.filePath(u"over.icc"_s), padded));
    ASSERT_TRUE(writeFile(dir.filePath(u"text.icc"_s), "not a profile"));

    const QString cmykMessage = u"Choose a CMYK output profile."_s;
    const QString sizeMessage = u"Choose an ICC profile up to 16 MB."_s;
    // A missing file and a folder get the message about the size, while a readable file that is
    // not a CMYK profile, even plain text, gets the one about the kind.
    const struct {
        QString path;
        QString failure;
    } rows[] = {
        {kProfiles + u"default_cmyk.icc"_s, {}},          {dir.filePath(u"exact.icc"_s), {}},
        {dir.filePath(u"over.icc"_s), sizeMessage},       {kProfiles + u"default_rgb.icc"_s, cmykMessage},
        {kProfiles + u"default_gray.icc"_s, cmykMessage}, {dir.filePath(u"text.icc"_s), cmykMessage},
        {dir.filePath(u"missing.icc"_s), sizeMessage},    {dir.path(), sizeMessage},
    };
    for (const auto& row : rows) {
        // Stays empty when read() does not throw, which is how the accepted rows are told apart.
        QString failure;
        try {
            const QByteArray bytes = OutputProfile::read(row.path);
            EXPECT_LE(bytes.size(), OutputProfile::kLimit);
        } catch (const BrevantError& error) {
            failure = error.message();
        }
        EXPECT_EQ(failure, row.failure) << row.path.toStdString();
    }
}

TEST(OutputProfile, TheImportKeepsTheOptionsOnFailure)
{
    const auto model = modelOf(pageTable({}));
    ExportPanelState state(model.get());
    state.setPress(true);
    state.importProfile(kProfiles + u"default_cmyk.icc"_s);
    EXPECT_FALSE(state.error());
    EXPECT_EQ(state.options().profileName, u"default_cmyk.icc");
    ASSERT_TRUE(state.options().profile);
    // A copy of the bytes, to compare with after the refused import. The ASSERT above is needed
    // because an empty optional must not be dereferenced.
    const QByteArray kept = *state.options().profile;
    state.importProfile(kProfiles + u"default_rgb.icc"_s);
    EXPECT_EQ(state.error().value_or(QString()), u"Choose a CMYK output profile.");
    EXPECT_EQ(state.options().profileName, u"default_cmyk.icc");
    // Name and bytes are checked together: a changed name beside the old profile would mislead the
    // user.
    EXPECT_EQ(*state.options().profile, kept);
}

TEST(ExportPanel, RowsFollowTheStateAndTextsStayPlain)
{
    QJsonObject table = pageTable({{u"name"_s, u"<b>Cover</b>"_s}});
    const auto model = modelOf(table);
    ExportPanel panel(model.get(), nullptr);
    EXPECT_TRUE(panel.rowShown(panel.presetPicker()));
    EXPECT_FALSE(panel.rowShown(panel.profileButton()));
    EXPECT_FALSE(panel.rowShown(panel.resolutionPicker()));
    // Index 1 is the press preset. It brings up the profile row and locks the paper.
    panel.presetPicker()->setCurrentIndex(1);
    EXPECT_TRUE(panel.rowShown(panel.profileButton()));
    EXPECT_EQ(panel.profileButton()->text(), u"Choose ICC Profile…");
    EXPECT_FALSE(panel.paperPicker()->isEnabled());
    // These numbers are positions in ExportFileType::choices(); a change of that order changes
    // what the indexes 1, 5 and 6 select here and in the next test.
    panel.fileTypePicker()->setCurrentIndex(1);
    EXPECT_TRUE(panel.rowShown(panel.resolutionPicker()));
    EXPECT_EQ(panel.imageSizeLabel()->text(), panel.state().imageSize());
    // The entries carry their resolution as data, so the entry is found by its value and not by
    // its place or text.
    panel.resolutionPicker()->setCurrentIndex(panel.resolutionPicker()->findData(72));
    EXPECT_EQ(panel.state().options().dpi, 72);
    // 400 mm / 25.4 × 72 ppi = 1133.9 and 300 mm / 25.4 × 72 ppi = 850.4, rounded to whole pixels.
    EXPECT_EQ(panel.imageSizeLabel()->text(), u"1134 × 850 px");
    panel.state().importProfile(u"/nonexistent/<i>x</i>.icc"_s);
    // Markup in a file name must be shown as typed. QLabel would otherwise guess the format from
    // the text.
    EXPECT_EQ(panel.statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel.statusLabel()->text(), u"Choose an ICC profile up to 16 MB.");
    EXPECT_EQ(panel.mainButton()->text(), u"Export…");
    panel.fileTypePicker()->setCurrentIndex(5);
    EXPECT_EQ(panel.mainButton()->text(), u"Review Export");
    // An interchange format has no preset, so the row goes away when such a type is selected.
    EXPECT_FALSE(panel.rowShown(panel.presetPicker()));
}

TEST(ExportPanel, TheConversionReviewListsTheReport)
{
    const auto model = modelOf(pageTable({}));
    ExportPanel panel(model.get(), nullptr);
    HeldConversion conversion;
    conversion.result = converted(true);
    // One of each, to check that the summary uses the singular.
    conversion.result.report.counts = {1, 1};
    conversion.result.report.issues.append({u"font"_s, u"<b>Fonts</b> are replaced."_s, u"t"_s, u"info"_s});
    panel.state().setPreparer(conversion.preparer());
    panel.fileTypePicker()->setCurrentIndex(6);
    // The conversion is held, so the next lines see the panel in the middle of the work, with its
    // button locked.
    panel.mainButton()->click();
    EXPECT_FALSE(panel.mainButton()->isEnabled());
    EXPECT_EQ(panel.progressLabel()->text(), u"Preparing…");
    conversion.finish();
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        if (label->isVisibleTo(&panel) && !label->text().isEmpty())
            texts.append(label->text());
    EXPECT_TRUE(texts.contains(u"1 page · 1 object"_s));
    EXPECT_TRUE(texts.contains(u"Blend modes become normal."_s));
    EXPECT_TRUE(texts.contains(u"<b>Fonts</b> are replaced."_s));
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        if (label->text().startsWith(u"<b>Fonts")) {
            // text() returns the source with its tags in either case, so the format has to be
            // checked to know that they are not rendered.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(panel.mainButton()->text(), u"Export…");
    // The loss in the report keeps the button disabled until the box below is ticked.
    EXPECT_FALSE(panel.mainButton()->isEnabled());
    QCheckBox* accept = nullptr;
    // Found by its caption, as the panel may hold other check boxes.
    for (QCheckBox* box : panel.findChildren<QCheckBox*>()) {
        if (box->text() == u"Export with these changes")
            accept = box;
    }
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(accept->isVisibleTo(&panel));
    accept->click();
    EXPECT_TRUE(panel.mainButton()->isEnabled());
}
