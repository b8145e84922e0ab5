// Which image an image document edits, and the one kind of command it lets through.
#include "model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// `values` is any JSON value, not just an object, so that a test can also build a patch whose
// values are an array.
QJsonObject patchOf(const char* id, const QJsonValue& values)
{
    return QJsonObject{{u"type"_s, u"patch"_s},
                       {u"id"_s, QString::fromUtf8(id)},
                       {u"values"_s, values},
                       {u"label"_s, u"Paint image"_s}};
}

// A page, the image "img", a second image "other" and a rectangle, with the given project node.
QJsonObject documentWith(const QJsonObject& project, const QJsonObject& image = {})
{
    QJsonObject table = json(R"({
      "p1": {"kind": "page", "width": 100, "height": 100},
      "other": {"kind": "image", "page": "p1", "src": "data:other"},
      "r": {"kind": "rect", "page": "p1"}})");
    QJsonObject img = json(R"({"kind": "image", "page": "p1", "src": "data:old"})");
    // Fields given in `image` replace or extend those of the default image: {"kind": "Image"}
    // overwrites the kind, while {"deleted": true} adds a key.
    for (auto it = image.constBegin(); it != image.constEnd(); ++it)
        img.insert(it.key(), *it);
    table.insert(u"img"_s, img);
    // An empty project leaves the node out of the table altogether, which is how the "no project
    // node" row is made.
    if (!project.isEmpty())
        table.insert(u"project"_s, project);
    return table;
}

const QJsonObject kImageProject = json(R"({"kind": "project", "documentType": "image", "imageID": "img"})");

} // namespace

TEST(ImageDocument, TheImageIsOnlyTheNamedLiveImageNode)
{
    // The two answers are separate. isImageDocument follows from a documentType of exactly
    // "image", even when the project node has no kind; imageDocumentID also needs an id that leads
    // to an undeleted node of kind "image". So a document can be an image document and still have
    // no image.
    struct Case {
        const char* name;
        QJsonObject project;
        QJsonObject image;
        bool isImageDocument;
        std::optional<QString> imageID;
    };
    const Case cases[] = {
        {"the named image", kImageProject, {}, true, QStringLiteral("img")},
        {"no project node", {}, {}, false, std::nullopt},
        {"Image in the wrong case", json(R"({"documentType": "Image", "imageID": "img"})"), {}, false, std::nullopt},
        {"no document type", json(R"({"imageID": "img"})"), {}, false, std::nullopt},
        // No fallback to another image of the document.
        {"no imageID", json(R"({"documentType": "image"})"), {}, true, std::nullopt},
        {"an empty imageID", json(R"({"documentType": "image", "imageID": ""})"), {}, true, std::nullopt},
        {"a missing target", json(R"({"documentType": "image", "imageID": "gone"})"), {}, true, std::nullopt},
        {"a non-image target", json(R"({"documentType": "image", "imageID": "r"})"), {}, true, std::nullopt},
        {"a deleted target", kImageProject, json(R"({"deleted": true})"), true, std::nullopt},
        {"a target of kind Image", kImageProject, json(R"({"kind": "Image"})"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(documentWith(c.project, c.image)));
        EXPECT_EQ(model.isImageDocument(), c.isImageDocument);
        EXPECT_EQ(model.imageDocumentID(), c.imageID);
        // Such a document must not fall back to ordinary editing. Both patches carry only a src,
        // which would be accepted for the right image, and the revision stays at the 1 it has
        // after loading.
        if (c.isImageDocument && !c.imageID) {
            // Without its image, nothing reaches the document.
            model.command(patchOf("img", QJsonObject{{u"src"_s, u"data:new"_s}}));
            model.command(patchOf("other", QJsonObject{{u"src"_s, u"data:new"_s}}));
            EXPECT_EQ(model.revision(), 1);
        }
    }
}

TEST(ImageDocument, OnlyPaintingPatchesOfTheImageReachTheEngine)
{
    // `reaches` means the command raises the revision from 1 to 2. The accepted rows are patches
    // of "img" whose values hold nothing beyond src, naturalWidth, naturalHeight and rastrel; an
    // empty object qualifies too and still counts as a revision. One further key, such as name,
    // refuses the whole patch instead of being filtered out. A transaction is refused even when
    // its only change is the src of "img".
    struct Case {
        const char* name;
        QJsonObject command;
        bool readOnly;
        bool reaches;
    };
    const Case cases[] = {
        {"src and natural width", patchOf("img", QJsonObject{{u"src"_s, u"data:new"_s}, {u"naturalWidth"_s, 40}}),
         false, true},
        {"all four",
         patchOf("img", json(R"({"src": "data:n", "naturalWidth": 4, "naturalHeight": 3, "rastrel": "{}"})")), false,
         true},
        {"empty values", patchOf("img", QJsonObject{}), false, true},
        {"with name", patchOf("img", QJsonObject{{u"src"_s, u"data:new"_s}, {u"name"_s, u"Renamed"_s}}), false, false},
        {"another node", patchOf("other", QJsonObject{{u"src"_s, u"data:new"_s}}), false, false},
        {"values that are no object", patchOf("img", QJsonArray{u"src"_s}), false, false},
        {"no values", QJsonObject{{u"type"_s, u"patch"_s}, {u"id"_s, u"img"_s}, {u"label"_s, u"Paint image"_s}}, false,
         false},
        {"Patch in the wrong case",
         QJsonObject{{u"type"_s, u"Patch"_s}, {u"id"_s, u"img"_s}, {u"values"_s, QJsonObject{}}}, false, false},
        {"add", json(R"({"type": "add", "id": "n", "values": {"kind": "rect", "page": "p1"}, "label": "Add"})"), false,
         false},
        {"transaction",
         json(R"({"type": "transaction", "label": "T", "changes": [{"id": "img", "key": "src", "value": "x"}]})"),
         false, false},
        {"read-only", patchOf("img", QJsonObject{{u"src"_s, u"data:new"_s}}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(documentWith(kImageProject)));
        if (c.readOnly) {
            auto connection = std::make_shared<FakeConnection>();
            connection->currentRole = QStringLiteral("viewer");
            model.setLive(connection);
            // The patch in this row is otherwise acceptable, so the model must really be read-only
            // for the refusal to prove anything.
            ASSERT_TRUE(model.readOnly());
        }
        // Compared after a refusal, so that a change which left the revision alone would show as
        // well.
        const QJsonObject before = model.document();
        model.command(c.command);
        EXPECT_EQ(model.revision(), c.reaches ? 2 : 1);
        if (!c.reaches) {
            EXPECT_EQ(model.document(), before);
        }
    }
}
