// Vectorise titles and the insertion of image traces, through the real engine.
#include "OperationFixtures.h"
#include "TranslatedScope.h"

#include "core/BrevantError.h"
#include "vector/ImageTracer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

const char* const kLayers = R"({
  "photo": {"kind": "image", "name": "Logo", "x": 100, "y": 50, "width": 300, "height": 150, "rotation": 30,
            "order": 2, "parentFrame": "box", "src": "data:image/png;base64,", "fit": "contain", "cropX": 10,
            "cropScale": 3, "groupID": "g", "groupName": "Pair", "opacity": 0.8},
  "photo2": {"kind": "image", "order": 3},
  "t1": {"kind": "text", "order": 4},
  "t2": {"kind": "text", "order": 5},
  "shape": {"kind": "rect", "order": 6},
  "box": {"kind": "rect", "isFrame": true, "x": 0, "y": 0, "width": 1000, "height": 800, "order": 1},
  "lockedImage": {"kind": "image", "locked": true},
  "hiddenImage": {"kind": "image", "hidden": true},
  "deletedImage": {"kind": "image", "deleted": true},
  "maskImage": {"kind": "image", "isMask": true},
  "part": {"kind": "image", "componentOwner": "instance"},
  "lockedFrame": {"kind": "rect", "isFrame": true, "locked": true},
  "inLocked": {"kind": "image", "parentFrame": "lockedFrame"},
  "hiddenFrame": {"kind": "rect", "isFrame": true, "hidden": true},
  "inHidden": {"kind": "text", "parentFrame": "hiddenFrame"},
  "elsewhere": {"kind": "image", "page": "p2"}
})";

std::unique_ptr<EditorModel> traceModel(const char* layers = kLayers)
{
    auto model = std::make_unique<EditorModel>(pageDocument(layers));
    model->choosePage(QStringLiteral("p1"), false);
    return model;
}

TraceResult traceOf(int width, int height, std::initializer_list<TracedShape> shapes)
{
    return TraceResult{width, height, QList<TracedShape>(shapes)};
}

const TracedShape kSquare{QStringLiteral("#112233"), QStringLiteral("M 0 0 L 10 0 L 10 10 L 0 10 Z"), false};

QJsonObject nodeNamed(const EditorModel& model, const QString& id) { return model.document().value(id).toObject(); }

// The one page the insertion added.
QString addedPage(const EditorModel& model)
{
    for (auto it = model.document().constBegin(); it != model.document().constEnd(); ++it)
        if (it.key() != u"p1" && it.key() != u"p2"
            && it->toObject().value(QLatin1StringView("kind")).toString() == u"page")
            return it.key();
    return {};
}

} // namespace

TEST(VectoriseTitle, NamesImagesAndTextAndRefusesTheRest)
{
    struct Case {
        std::initializer_list<const char*> ids;
        const char* english; // nullptr: none
        const char* danish;
    };
    const Case cases[] = {
        {{"photo"}, "Vectorise Image…", "Vektorisér billede…"},
        {{"t1"}, "Vectorise Text", "Vektorisér tekst"},
        {{"t1", "t2"}, "Vectorise Text", "Vektorisér tekst"},
        {{}, nullptr, nullptr},
        {{"photo", "t1"}, nullptr, nullptr},
        {{"photo", "photo2"}, nullptr, nullptr},
        {{"shape"}, nullptr, nullptr},
        {{"t1", "shape"}, nullptr, nullptr},
        {{"lockedImage"}, nullptr, nullptr},
        {{"hiddenImage"}, nullptr, nullptr},
        {{"deletedImage"}, nullptr, nullptr},
        {{"maskImage"}, nullptr, nullptr},
        {{"part"}, nullptr, nullptr},
        {{"inLocked"}, nullptr, nullptr},
        {{"inHidden"}, nullptr, nullptr},
        {{"elsewhere"}, nullptr, nullptr},
        {{"missing"}, nullptr, nullptr},
        {{"t1", "missing"}, nullptr, nullptr},
    };
    auto model = traceModel();
    for (const Case& c : cases) {
        IdSet set;
        for (const char* id : c.ids)
            set.insert(QString::fromUtf8(id));
        const QStringList names(set.begin(), set.end());
        const auto expect = [&](const char* language, const char* title) {
            const TranslatedScope scope({QString::fromLatin1(language)});
            const std::optional<QString> got = model->vectoriseTitle(set);
            if (title)
                EXPECT_EQ(got, QString::fromUtf8(title)) << language << " " << names.join(u',').toStdString();
            else
                EXPECT_EQ(got, std::nullopt) << language << " " << names.join(u',').toStdString();
        };
        expect("en-GB", c.english);
        expect("da-DK", c.danish);
    }
}

TEST(VectoriseTitle, NoneOnALockedPageOrAReadOnlyOrImageDocument)
{
    auto locked = traceModel(R"({"p1": {"kind": "page", "width": 100, "height": 100, "locked": true},
                                 "photo": {"kind": "image", "page": "p1"}})");
    EXPECT_EQ(locked->vectoriseTitle(ids({"photo"})), std::nullopt);

    auto viewer = traceModel();
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    viewer->setLive(connection);
    EXPECT_EQ(viewer->vectoriseTitle(ids({"photo"})), std::nullopt);

    auto image = traceModel(R"({"project": {"kind": "project", "documentType": "image", "imageID": "photo"},
                                "photo": {"kind": "image"}})");
    EXPECT_EQ(image->vectoriseTitle(ids({"photo"})), std::nullopt);
}

TEST(InsertTrace, SizesTheNewPageToTheTraceWithin594By840)
{
    struct Case {
        int width, height;
        double pageWidth, pageHeight;
    };
    const Case cases[] = {{1000, 500, 594, 297}, {500, 1000, 420, 840}, {100, 100, 594, 594}, {1, 5000, 1, 840}};
    for (const Case& c : cases) {
        auto model = traceModel();
        model->select(IdSet{QStringLiteral("photo")});
        model->insertTrace(traceOf(c.width, c.height, {kSquare}));
        const QJsonObject page = nodeNamed(*model, addedPage(*model));
        EXPECT_NEAR(page.value(QLatin1StringView("width")).toDouble(), c.pageWidth, 1e-9) << c.width << "×" << c.height;
        EXPECT_NEAR(page.value(QLatin1StringView("height")).toDouble(), c.pageHeight, 1e-9)
            << c.width << "×" << c.height;
    }
}

TEST(InsertTrace, AddsAPageTheHiddenOriginalAndOnePathPerShapeInOneStep)
{
    auto model = traceModel();
    model->select(IdSet{QStringLiteral("photo")});
    model->setInspectorSection(QStringLiteral("Effects"));
    const QJsonObject before = model->document();
    const TracedShape line{QStringLiteral("#445566"), QStringLiteral("M 0 5 L 297 5"), true};
    const TracedShape dot{QStringLiteral("#778899"), QStringLiteral("M 1 1 L 3 1 L 3 3 Z"), false};
    model->insertTrace(traceOf(297, 420, {kSquare, line, dot}));

    const QString page = addedPage(*model);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(page).hasMatch()) << page.toStdString();
    const QJsonObject pageNode = nodeNamed(*model, page);
    EXPECT_EQ(pageNode.value(QLatin1StringView("name")).toString(), QStringLiteral("Logo · Vector"));
    EXPECT_EQ(pageNode.value(QLatin1StringView("format")).toString(), QStringLiteral("Custom"));
    EXPECT_EQ(pageNode.value(QLatin1StringView("order")).toDouble(), 2) << "after the two live pages";
    EXPECT_EQ(pageNode.value(QLatin1StringView("width")).toDouble(), 594);

    const QJsonObject original = nodeNamed(*model, page + QStringLiteral("-original"));
    EXPECT_EQ(original.value(QLatin1StringView("hidden")).toBool(), true);
    EXPECT_EQ(original.value(QLatin1StringView("name")).toString(), QStringLiteral("Original · Logo"));
    EXPECT_EQ(original.value(QLatin1StringView("src")).toString(), QStringLiteral("data:image/png;base64,"));
    EXPECT_EQ(original.value(QLatin1StringView("fit")).toString(), QStringLiteral("cover"));
    EXPECT_EQ(original.value(QLatin1StringView("cropX")).toDouble(), 50);
    EXPECT_EQ(original.value(QLatin1StringView("cropScale")).toDouble(), 1);
    EXPECT_EQ(original.value(QLatin1StringView("opacity")).toDouble(), 0.8);
    for (const char* key : {"parentFrame", "groupID", "groupName"})
        EXPECT_FALSE(original.contains(QLatin1StringView(key))) << key;
    EXPECT_EQ(QRectF(original.value(QLatin1StringView("x")).toDouble(),
                     original.value(QLatin1StringView("y")).toDouble(),
                     original.value(QLatin1StringView("width")).toDouble(),
                     original.value(QLatin1StringView("height")).toDouble()),
              QRectF(0, 0, 594, 840));
    EXPECT_EQ(original.value(QLatin1StringView("rotation")).toDouble(), 0);
    EXPECT_EQ(original.value(QLatin1StringView("order")).toDouble(), 0);

    for (int i = 0; i < 3; ++i) {
        const QJsonObject path = nodeNamed(*model, page + QStringLiteral("-colour-") + QString::number(i));
        ASSERT_EQ(path.value(QLatin1StringView("kind")).toString(), QStringLiteral("path")) << i;
        EXPECT_EQ(path.value(QLatin1StringView("order")).toDouble(), i + 1);
        EXPECT_TRUE(
            path.value(QLatin1StringView("name")).toString().startsWith(QStringLiteral("Vector %1 · #").arg(i + 1)));
        EXPECT_EQ(path.value(QLatin1StringView("pathWidth")).toDouble(), 297);
        EXPECT_EQ(path.value(QLatin1StringView("pathHeight")).toDouble(), 420);
        EXPECT_EQ(path.value(QLatin1StringView("fillRule")).toString(), QStringLiteral("evenodd"));
    }
    // A centre line is stroked one traced pixel wide: 594 units over 297 pixels.
    const QJsonObject centre = nodeNamed(*model, page + QStringLiteral("-colour-1"));
    EXPECT_EQ(centre.value(QLatin1StringView("strokeWidth")).toDouble(), 2);
    EXPECT_EQ(centre.value(QLatin1StringView("fillEnabled")).toBool(), false);
    const QJsonObject filled = nodeNamed(*model, page + QStringLiteral("-colour-0"));
    EXPECT_EQ(filled.value(QLatin1StringView("strokeWidth")).toDouble(), 0);
    EXPECT_EQ(filled.value(QLatin1StringView("fillEnabled")).toBool(), true);

    EXPECT_EQ(model->pageID(), page);
    EXPECT_EQ(model->selectionIDs(), IdSet{page + QStringLiteral("-colour-0")});
    EXPECT_EQ(model->inspectorSection(), QStringLiteral("Design"));
    expectOneUndoableStep(*model, before, "Vectorise image");
}

TEST(InsertTrace, TracesTheImportedImageBeforeTheSelection)
{
    auto model = traceModel();
    model->select(IdSet{QStringLiteral("t1")});
    model->setTraceImport(json(R"({"kind": "image", "name": "Sketch", "src": "data:image/png;base64,",
                                   "naturalWidth": 40, "naturalHeight": 20})"));
    model->insertTrace(traceOf(40, 20, {kSquare}));
    const QString page = addedPage(*model);
    EXPECT_EQ(nodeNamed(*model, page).value(QLatin1StringView("name")).toString(), QStringLiteral("Sketch · Vector"));
    EXPECT_EQ(nodeNamed(*model, page + QStringLiteral("-original")).value(QLatin1StringView("naturalWidth")).toDouble(),
              40);
}

TEST(InsertTrace, InsertsNothingWhenItCannotApply)
{
    struct Case {
        const char* what;
        const char* selection;
        TraceResult result;
        bool readOnly;
    };
    const Case cases[] = {
        {"no shapes", "photo", traceOf(10, 10, {}), false},
        {"no width", "photo", traceOf(0, 10, {kSquare}), false},
        {"no height", "photo", traceOf(10, 0, {kSquare}), false},
        {"no image selected", "t1", traceOf(10, 10, {kSquare}), false},
        {"read-only", "photo", traceOf(10, 10, {kSquare}), true},
    };
    for (const Case& c : cases) {
        auto model = traceModel();
        auto connection = std::make_shared<FakeConnection>();
        connection->currentRole = QStringLiteral("owner");
        if (c.readOnly) {
            model->setLive(connection);
            connection->currentRole = QStringLiteral("viewer");
        }
        model->select(IdSet{QString::fromUtf8(c.selection)});
        const QJsonObject before = model->document();
        model->insertTrace(c.result);
        EXPECT_EQ(model->document(), before) << c.what;
        EXPECT_FALSE(model->canUndo()) << c.what;
    }
}

TEST(InsertPlacedTrace, LaysTheArtworkOverTheImageAndSelectsIt)
{
    auto model = traceModel();
    model->select(IdSet{QStringLiteral("photo")});
    const QJsonObject source = *model->selected();
    const QJsonObject before = model->document();
    const TracedShape whole{QStringLiteral("#000000"), QStringLiteral("M 0 0 L 200 0 L 200 100 L 0 100 Z"), false};
    model->insertPlacedTrace(traceOf(200, 100, {whole, kSquare}), QStringLiteral("photo"), source);

    EXPECT_EQ(nodeNamed(*model, QStringLiteral("photo")).value(QLatin1StringView("hidden")).toBool(), true);
    ASSERT_EQ(model->selectionIDs().size(), 1 + 2) << "the artwork with its paths";
    const QString output = *model->selection();
    const QJsonObject group = nodeNamed(*model, output);
    EXPECT_TRUE(group.value(QLatin1StringView("isGroup")).toBool());
    EXPECT_EQ(group.value(QLatin1StringView("parentFrame")).toString(), QStringLiteral("box"));
    const QJsonObject path = nodeNamed(*model, output + QStringLiteral("-colour-0"));
    // The trace of the visible crop spans the image's frame exactly.
    const std::optional<QRectF> traced = model->bounds(IdSet{output + QStringLiteral("-colour-0")});
    const std::optional<QRectF> image = model->bounds(IdSet{QStringLiteral("photo")});
    ASSERT_TRUE(traced && image);
    EXPECT_NEAR(traced->left(), image->left(), 1e-6);
    EXPECT_NEAR(traced->top(), image->top(), 1e-6);
    EXPECT_NEAR(traced->width(), image->width(), 1e-6);
    EXPECT_NEAR(traced->height(), image->height(), 1e-6);
    EXPECT_EQ(path.value(QLatin1StringView("rotation")).toDouble(), 30);
    EXPECT_EQ(model->inspectorSection(), QStringLiteral("Design"));
    expectOneUndoableStep(*model, before, "Vectorise image");
}

TEST(InsertPlacedTrace, RefusesWhenTheImageOrTheSelectionChanged)
{
    const QString changed = QStringLiteral("The image changed. Select it and vectorise again.");
    struct Case {
        const char* what;
        std::function<void(EditorModel&)> change;
    };
    const Case cases[] = {
        {"moved", [](EditorModel& m) { m.position(QStringLiteral("photo"), 10, 10); }},
        {"resized", [](EditorModel& m) { m.resize(QStringLiteral("photo"), 20, std::nullopt, false); }},
        {"deselected", [](EditorModel& m) { m.select(IdSet{QStringLiteral("t1")}); }},
        {"joined",
         [](EditorModel& m) {
             m.select(ids({"photo", "photo2"}));
         }},
        {"locked",
         [](EditorModel& m) {
             m.patch(QJsonObject{{QStringLiteral("locked"), true}}, QStringLiteral("photo"), QStringLiteral("Lock"));
         }},
        {"read-only",
         [](EditorModel& m) {
             auto connection = std::make_shared<FakeConnection>();
             connection->currentRole = QStringLiteral("viewer");
             m.setLive(connection);
         }},
    };
    for (const Case& c : cases) {
        auto model = traceModel();
        model->select(IdSet{QStringLiteral("photo")});
        const QJsonObject source = *model->selected();
        c.change(*model);
        const QJsonObject before = model->document();
        try {
            model->insertPlacedTrace(traceOf(10, 10, {kSquare}), QStringLiteral("photo"), source);
            ADD_FAILURE() << c.what << ": nothing was refused";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), changed) << c.what;
        }
        EXPECT_EQ(model->document(), before) << c.what;
    }
}

TEST(InsertPlacedTrace, PassesOnWhatTheEngineRefusesAndChangesNothing)
{
    struct Case {
        const char* what;
        const char* bridge; // none: the real one
        TraceResult result;
        const char* message;
    };
    const Case cases[] = {
        {"no change list", "() => JSON.stringify({})", traceOf(10, 10, {kSquare}), "Could not create paths."},
        {"changes of another type", "() => JSON.stringify({changes: 3})", traceOf(10, 10, {kSquare}),
         "Could not create paths."},
        {"unreadable path", nullptr,
         traceOf(10, 10, {TracedShape{QStringLiteral("#000000"), QStringLiteral("M 0"), false}}),
         "The path data of this layer could not be read."},
        {"changes that make no artwork", "() => JSON.stringify({changes: []})", traceOf(10, 10, {kSquare}),
         "Could not create paths."},
    };
    for (const Case& c : cases) {
        auto model = traceModel();
        if (c.bridge)
            replaceEngineGlobal(*model, "vectorBridge", c.bridge);
        model->select(IdSet{QStringLiteral("photo")});
        const QJsonObject source = *model->selected();
        const QJsonObject before = model->document();
        try {
            model->insertPlacedTrace(c.result, QStringLiteral("photo"), source);
            ADD_FAILURE() << c.what << ": nothing was refused";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.what;
        }
        EXPECT_EQ(model->document(), before) << c.what;
        EXPECT_EQ(model->selectionIDs(), IdSet{QStringLiteral("photo")}) << c.what;
    }
}
