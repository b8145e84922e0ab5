// New blank images: the sheet's size checks and preset coupling, the layer order on the page,
// the conditions that disable creation, engine failures shown in the sheet, and the new image
// opening for painting with its one paint layer.
#include "ForwardingEngine.h"
#include "core/BrevantError.h"
#include "model/ModelFixtures.h"
#include "raster/NewImage.h"
#include "raster/NewImagePanel.h"
#include "raster/PixelArchive.h"
#include "raster/RastrelSession.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// A page without layers, stored in the table under its key and carrying no id field of its own. A
// model built from it still needs setPageID before an image can be made.
const char* const kPage = R"({"p1": {"kind": "page", "width": 600, "height": 400}})";

// The engine's node, or a failure or a tampered node in its place.
class CanvasAnswer : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Takes precedence over tamper: when it is set, the call throws and the wrapped engine is not
    // asked at all.
    std::optional<QString> failure;
    // Edits the node that the wrapped engine really produced. Left empty, the node passes through
    // unchanged.
    std::function<void(QJsonObject&)> tamper;
    // One entry per call here and in options, appended together, so the same index in both lists
    // belongs to the same call.
    QList<QJsonObject> pages;
    QList<QJsonObject> options;

    QJsonObject imageCanvas(const QJsonObject& page, const QJsonObject& given) override
    {
        // The arguments are recorded before the failure check, so a test that makes the call fail
        // can still read what was passed.
        pages.append(page);
        options.append(given);
        if (failure)
            throw BrevantError(*failure);
        QJsonObject node = ForwardingEngine::imageCanvas(page, given);
        if (tamper)
            tamper(node);
        return node;
    }
};

// Replaces a field's text through key events, as a user would. QLineEdit::setText would not emit
// textEdited, so code listening for real typing would miss the change. An empty text sends no keys
// after the Backspace and leaves the field empty.
void type(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Opening an image goes on after the call that starts it, so this runs the event loop until the
// model's opening flag drops, for at most 20 seconds. A timeout returns false instead of hanging
// the test.
bool settle(EditorModel& model)
{
    QDeadlineTimer deadline(20000);
    while (model.openingPixelImage() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Reads the flag again instead of the deadline, so an opening that ends just as the time runs
    // out still counts as settled.
    return !model.openingPixelImage();
}

// Collects the keys of the image entries on whichever page they are. QJsonObject iterates in key
// order, and a value that is not an object reads as an empty one and is skipped.
QStringList imageIDs(const EditorModel& model)
{
    QStringList out;
    const QJsonObject& document = model.document();
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (it->toObject().value(u"kind"_s).toString() == u"image")
            out.append(it.key());
    return out;
}

} // namespace

TEST(NewImagePanel, SidesOutsideOneTo131072ShowTheHintAndDisableCreation)
{
    EditorModel model(documentFile(kPage));
    model.setPageID(u"p1"_s);
    NewImagePanel panel(&model, {});
    struct Case {
        const char* width;
        const char* height;
        bool valid;
    };
    // Each refused row has one bad side, so both fields are shown to be checked on their own. The
    // accepted rows come last and run on the same panel, which proves that the button comes back
    // and the hint goes away again after a refusal.
    const Case cases[] = {
        {"0", "2048", false}, {"-1", "2048", false},      {"131073", "2048", false},
        {"2048", "0", false}, {"2048", "131073", false},  {"", "2048", false},
        {"1", "1", true},     {"131072", "131072", true}, {"2048", "2048", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // The sides are typed one after the other, so a mixture of the old and new row exists in
        // between. The checks wait until both are in.
        type(panel.widthField(), QString::fromLatin1(c.width));
        type(panel.heightField(), QString::fromLatin1(c.height));
        EXPECT_EQ(panel.createButton()->isEnabled(), c.valid);
        // The panel is not shown in this test, so isVisible would be false for its children
        // whatever their state. isHidden tells whether the label itself was hidden.
        EXPECT_EQ(panel.hintLabel()->isHidden(), c.valid);
        // Checked in the accepted rows too: the label keeps its text while it is hidden.
        EXPECT_EQ(panel.hintLabel()->text(), u"Enter whole pixel dimensions from 1 to 131,072."_s);
    }
    // Bad sides are reported by the hint; the message label is kept for failures during creation.
    EXPECT_TRUE(panel.messageLabel()->isHidden());
    EXPECT_EQ(panel.widthField()->accessibleName(), u"Image width"_s);
    EXPECT_EQ(panel.heightField()->accessibleName(), u"Image height"_s);
    EXPECT_EQ(panel.nameField()->text(), u"Untitled Image"_s);
    // Qt takes a single ampersand in a button's text as the mark of a shortcut letter. Doubled, it
    // is drawn as one.
    EXPECT_EQ(panel.createButton()->text(), u"Create && Paint"_s) << "no mnemonic eats the ampersand";
}

TEST(NewImagePanel, PresetsSetTheSizeAndTypingASideMakesItCustom)
{
    EditorModel model(documentFile(kPage));
    model.setPageID(u"p1"_s);
    NewImagePanel panel(&model, {});
    // The picker's entries must match in text and order. The escapes are an em dash and a
    // multiplication sign.
    const QStringList labels{u"Square \u2014 2048 \u00d7 2048"_s, u"Landscape \u2014 3840 \u00d7 2160"_s,
                             u"A4 at 300 ppi \u2014 2480 \u00d7 3508"_s, u"Custom"_s};
    ASSERT_EQ(panel.sizePicker()->count(), labels.size());
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(panel.sizePicker()->itemText(i), labels[i]);
    EXPECT_EQ(panel.preset(), u"square"_s);
    EXPECT_EQ(panel.width(), 2048);

    panel.choosePreset(u"landscape"_s);
    EXPECT_EQ(panel.width(), 3840);
    EXPECT_EQ(panel.height(), 2160);
    // The width still equals the Landscape preset's, so one differing side is enough to leave the
    // preset.
    type(panel.heightField(), u"1000"_s);
    EXPECT_EQ(panel.preset(), u"custom"_s);
    EXPECT_EQ(panel.width(), 3840) << "the width is left alone";
    EXPECT_EQ(panel.height(), 1000);
    // A named preset overwrites both sides, including the height typed above.
    panel.choosePreset(u"square"_s);
    EXPECT_EQ(panel.width(), 2048);
    EXPECT_EQ(panel.height(), 2048);
    // Going through another preset first gives Custom sides to keep that are not the starting
    // ones. A4 is 210 × 297 mm, and 210 / 25.4 × 300 is about 2480, 297 / 25.4 × 300 about 3508.
    panel.choosePreset(u"print"_s);
    panel.choosePreset(u"custom"_s);
    EXPECT_EQ(panel.width(), 2480) << "Custom keeps the sides";
    EXPECT_EQ(panel.height(), 3508);
}

TEST(NewImage, TheNewLayerGoesAboveThePagesLayers)
{
    struct Case {
        const char* name;
        const char* table;
        double order;
    };
    // The expected order is one above the highest on the same page. Orders 0, 3 and 7 give 8: d
    // has no order and does not disturb the result, and the 40 of e belongs to another page. With
    // only -5 the answer is -4 and not 1, so the search for the highest must not start from 0 when
    // the page has layers.
    const Case cases[] = {
        {"no layers", kPage, 1},
        {"orders 0, 3, 7 and one without",
         R"({"p1": {"kind": "page", "width": 600, "height": 400},
             "a": {"kind": "rect", "page": "p1", "order": 0},
             "b": {"kind": "rect", "page": "p1", "order": 3},
             "c": {"kind": "rect", "page": "p1", "order": 7},
             "d": {"kind": "rect", "page": "p1"},
             "e": {"kind": "rect", "page": "other", "order": 40}})",
         8},
        {"only negative orders",
         R"({"p1": {"kind": "page", "width": 600, "height": 400},
             "a": {"kind": "rect", "page": "p1", "order": -5}})",
         -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(c.table));
        model.setPageID(u"p1"_s);
        // The panels and the tool start out opposite to what creation should leave behind, so the
        // checks further down cannot pass on defaults.
        model.setShowSidebar(false);
        model.setShowInspector(false);
        model.setShowComponentLibrary(true);
        model.setTool(EditorTool::rect);
        // Counts the requests to zoom to the selection. The comparison adds 0 for other kinds of
        // zoom, which therefore do not disturb the expected total of 1.
        int zooms = 0;
        QObject::connect(&model, &EditorModel::zoomRequested, &model, [&](EditorModel::ZoomAction action) {
            zooms += action.kind == EditorModel::ZoomAction::Kind::selection;
        });
        const std::optional<QString> id = createImageCanvas(model, u""_s, 300, 200);
        ASSERT_TRUE(id);
        // The ID has the form of a UUID in capitals, and the anchors rule out braces or anything
        // else around it.
        EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                        .match(*id)
                        .hasMatch());
        const QJsonObject node = model.document().value(*id).toObject();
        // A missing order would read as 0, which none of the cases expects, so this also proves
        // that the key is there.
        EXPECT_EQ(node.value(u"order"_s).toDouble(), c.order);
        EXPECT_EQ(node.value(u"page"_s).toString(), u"p1"_s);
        EXPECT_EQ(node.value(u"name"_s).toString(), u""_s) << "an empty name goes as it is";
        // A missing name would read as an empty string as well, so the key is checked separately.
        EXPECT_TRUE(node.contains(u"name"_s));
        EXPECT_EQ(model.selection(), id);
        EXPECT_EQ(model.tool(), EditorTool::select);
        EXPECT_TRUE(model.showSidebar());
        EXPECT_TRUE(model.showInspector());
        EXPECT_FALSE(model.showComponentLibrary());
        EXPECT_EQ(zooms, 1);
        EXPECT_EQ(model.undoLabel(), u"New image"_s);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
    }
}

TEST(NewImage, CreationIsDisabledWhileItCannotGoOnThePage)
{
    // A live connection in the viewer role is what makes the model read-only for this case.
    const auto viewer = [](EditorModel& model) {
        auto connection = std::make_shared<FakeConnection>();
        connection->currentRole = u"viewer"_s;
        model.setLive(connection);
    };
    struct Case {
        const char* name;
        const char* table;
        // Left empty where the table alone brings about the condition.
        std::function<void(EditorModel&)> arrange;
    };
    // The project entry makes this an image document by its documentType, with imageID naming the
    // image that the document is about.
    const char* const imageDocument = R"({"p1": {"kind": "page", "width": 600, "height": 400},
        "img": {"kind": "image", "page": "p1"},
        "project": {"kind": "project", "documentType": "image", "imageID": "img"}})";
    // Each row upsets one condition on a model that starts with p1 as its page. The fourth last
    // column entry may replace the page afterwards, as the row with the page that does not exist
    // does.
    const Case cases[] = {
        {"a session open", kPage, [](EditorModel& m) { m.setPixelEditorValue(std::make_shared<FakeRaster>()); }},
        {"a session opening", kPage, [](EditorModel& m) { m.setOpeningPixelImage(true); }},
        {"an image document", imageDocument, {}},
        {"read-only", kPage, viewer},
        {"no such page", kPage, [](EditorModel& m) { m.setPageID(u"gone"_s); }},
        {"a deleted page", R"({"p1": {"kind": "page", "deleted": true}})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(c.table));
        model.setPageID(u"p1"_s);
        // Runs before the panel is built, so the button must be right from the start and not just
        // after a change. An empty function tests false; calling it would throw.
        if (c.arrange)
            c.arrange(model);
        NewImagePanel panel(&model, {});
        EXPECT_FALSE(canCreateImageCanvas(model));
        EXPECT_FALSE(panel.createButton()->isEnabled());
        // The function is also called directly, past the disabled button. It must refuse by
        // itself: no ID, no alert and an unchanged document.
        const QJsonObject before = model.document();
        EXPECT_EQ(createImageCanvas(model, u"Sketch"_s, 64, 64), std::nullopt);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_EQ(model.document(), before);
    }
}

TEST(NewImagePanel, EngineFailuresShowInTheSheetAndNotAsTheWindowsAlert)
{
    struct Case {
        const char* name;
        std::optional<QString> failure;
        std::function<void(QJsonObject&)> tamper;
        QString shown;
    };
    // The first row throws, and its sentence must appear word for word. In the others the engine
    // answers, but the node's natural size is not the one asked for: 1 instead of the preset's
    // 2048, or no height at all. Such a node is refused with the general sentence.
    const Case cases[] = {
        {"the engine's sentence",
         u"The page is full; remove a layer and try again."_s,
         {},
         u"The page is full; remove a layer and try again."_s},
        {"a node of another size", std::nullopt, [](QJsonObject& node) { node.insert(u"naturalWidth"_s, 1); },
         u"Could not create image canvas."_s},
        {"a node without its size", std::nullopt, [](QJsonObject& node) { node.remove(u"naturalHeight"_s); },
         u"Could not create image canvas."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(kPage));
        model.setPageID(u"p1"_s);
        // The wrapper has to be in place, with its answers set, before the click, because
        // imageCanvas reads them when it is called.
        auto& engine = brevant_test::wrapEngine<CanvasAnswer>(model.session());
        engine.failure = c.failure;
        engine.tamper = c.tamper;
        int dismissed = 0;
        NewImagePanel panel(&model, [&] { ++dismissed; });
        ASSERT_TRUE(panel.createButton()->isEnabled());
        // The refusal arrives within the click itself, so the results are read at once without
        // running the event loop.
        QTest::mouseClick(panel.createButton(), Qt::LeftButton);
        EXPECT_EQ(panel.message(), c.shown);
        EXPECT_EQ(panel.messageLabel()->text(), c.shown);
        EXPECT_FALSE(panel.messageLabel()->isHidden());
        EXPECT_EQ(model.errorMessage(), std::nullopt) << "no alert";
        EXPECT_EQ(dismissed, 0);
        // The refused node must not have reached the document, and no opening may be left pending,
        // as that would keep creation disabled.
        EXPECT_TRUE(imageIDs(model).isEmpty());
        EXPECT_FALSE(model.openingPixelImage());
    }
}

TEST(NewImagePanel, OptionsCarryThePageTheNameAsTypedAndTheSize)
{
    EditorModel model(documentFile(kPage));
    model.setPageID(u"p1"_s);
    auto& engine = brevant_test::wrapEngine<CanvasAnswer>(model.session());
    // The failure ends the creation once the arguments are recorded, so no image is opened and
    // there is nothing to wait for.
    engine.failure = u"stop"_s;
    NewImagePanel panel(&model, {});
    type(panel.nameField(), u"  Mural "_s);
    panel.choosePreset(u"print"_s);
    panel.create();
    ASSERT_EQ(engine.options.size(), 1);
    // Whole objects are compared, so an extra or missing key fails too. The blanks around the name
    // must survive.
    EXPECT_EQ(engine.options[0], json(R"({"pageID": "p1", "name": "  Mural ", "width": 2480, "height": 3508,
                                          "order": 1})"));
    // The page's table entry has no id, so the caller must have added it to the object it passes
    // to the engine.
    EXPECT_EQ(engine.pages[0].value(u"id"_s).toString(), u"p1"_s);
    EXPECT_EQ(engine.pages[0].value(u"kind"_s).toString(), u"page"_s);
}

TEST(NewImagePanel, CreateAndPaintClosesTheSheetAndOpensOnePaintLayer)
{
    EditorModel model(documentFile(kPage));
    model.setPageID(u"p1"_s);
    int dismissed = 0;
    NewImagePanel panel(&model, [&] { ++dismissed; });
    panel.choosePreset(u"custom"_s);
    type(panel.widthField(), u"300"_s);
    type(panel.heightField(), u"200"_s);
    // Space presses a push button from the keyboard, so this goes through the button's own click
    // handling and not through a direct call of create.
    QTest::keyClick(panel.createButton(), Qt::Key_Space);
    // Checked before the event loop runs: the sheet closes as soon as the image is made and does
    // not wait for it to open.
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    // The cast gives null if there is no editor or if it is of another type, which the next line
    // catches before the session is used.
    const auto session = std::dynamic_pointer_cast<RastrelSession>(model.pixelEditor());
    ASSERT_TRUE(session);
    const QStringList images = imageIDs(model);
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(session->id(), images[0]);
    EXPECT_FALSE(session->imageOnly());
    RastrelGPU& gpu = session->gpu();
    EXPECT_EQ(gpu.width(), 300);
    EXPECT_EQ(gpu.height(), 200);
    ASSERT_EQ(gpu.layers().size(), 1) << "no Original image under it";
    EXPECT_EQ(gpu.layers().at(0).name, u"Paint layer"_s);
    EXPECT_FALSE(gpu.layers().at(0).locked);
    EXPECT_TRUE(gpu.layers().at(0).sources.isEmpty());
    // Holds as soon as either the button or the model refuses another image while this session is
    // open.
    EXPECT_FALSE(panel.createButton()->isEnabled() && canCreateImageCanvas(model));
}

TEST(NewImage, TheEnginesArchivePassesTheSessionsValidation)
{
    EditorModel model(documentFile(kPage));
    const QJsonObject page = json(R"({"id": "p1", "kind": "page", "width": 600, "height": 400})");
    // The smallest size, the longest side in each direction, and the sizes of two presets.
    for (const auto& [width, height] : {std::pair{1, 1}, {131072, 1}, {1, 131072}, {2480, 3508}, {3840, 2160}}) {
        SCOPED_TRACE(width);
        const QJsonObject node = model.session().imageCanvas(page, QJsonObject{{u"pageID"_s, u"p1"_s},
                                                                               {u"name"_s, u"n"_s},
                                                                               {u"width"_s, width},
                                                                               {u"height"_s, height},
                                                                               {u"order"_s, 1}});
        // The node carries the archive as text in its rastrel field, and decode takes the bytes of
        // that text.
        const PixelArchive archive = PixelArchive::decode(node.value(u"rastrel"_s).toString().toUtf8());
        EXPECT_NO_THROW(archive.validate());
        EXPECT_EQ(archive.width, width);
        EXPECT_EQ(archive.height, height);
        ASSERT_EQ(archive.layers.size(), 1);
        EXPECT_EQ(archive.layers[0].role, u"paint"_s);
        // The node's width and height are its size on the page. They may exceed neither the page
        // nor the image's own pixels: 2480 × 3508 has to fit into 600 × 400, while 1 × 1 must not
        // be enlarged.
        EXPECT_LE(node.value(u"width"_s).toDouble(), std::min(600, width));
        EXPECT_LE(node.value(u"height"_s).toDouble(), std::min(400, height));
    }
    // The engine's refusals reach the caller as its sentence.
    try {
        // The options name p2 while the page object is p1, and the engine must refuse that
        // disagreement by throwing. ADD_FAILURE is reached only if it does not.
        model.session().imageCanvas(
            page,
            QJsonObject{
                {u"pageID"_s, u"p2"_s}, {u"name"_s, u""_s}, {u"width"_s, 10}, {u"height"_s, 10}, {u"order"_s, 1}});
        ADD_FAILURE() << "another page was taken";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(),
                  u"The image can only be added to the current page; choose the page and try again."_s);
    }
}
