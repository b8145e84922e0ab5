// Vectorising the selection through the registered context menu features.
#include "canvas/VectorEditing.h"

#include "model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The three nodes stand for the three outcomes: "photo" is offered and opens the trace sheet, the
// locked "pinned" is refused, and "label" is turned into curves directly.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "photo": {"kind": "image", "page": "p1", "order": 1, "x": 0, "y": 0, "width": 40, "height": 20},
  "pinned": {"kind": "image", "page": "p1", "order": 2, "locked": true},
  "label": {"kind": "text", "page": "p1", "order": 3, "x": 0, "y": 200, "width": 200, "height": 60, "text": "A"}
})";

// Keeps the registration to one test. The features and the shape editing sit in static services,
// so the destructor sets both to null; otherwise a later test in the same process would still find
// them.
struct Registered {
    Registered() { registerVectorEditing(); }
    ~Registered()
    {
        EditingServices::setContextMenuFeatures(nullptr);
        EditorServices::setShapeEditing(nullptr);
    }
};

std::unique_ptr<EditorModel> modelWith(const char* selection)
{
    auto model = std::make_unique<EditorModel>(documentFile(kDocument));
    model->choosePage(QStringLiteral("p1"), false);
    model->select(IdSet{QString::fromUtf8(selection)});
    return model;
}

} // namespace

TEST(Vectorise, AnImageOpensTheTraceSheetOnItAfterEndingInPlaceEditing)
{
    Registered registered;
    auto model = modelWith("photo");
    // An earlier import is put in place so that the check for an empty traceImport() below has
    // something to clear.
    model->setTraceImport(json(R"({"kind": "image", "src": "earlier"})"));
    model->setEditingImageID(QStringLiteral("photo"));
    auto input = std::make_shared<FakeTextInput>();
    // The fake counts how often it is finished, which shows that the command ends text input
    // exactly once.
    model->setActiveTextInput(input);

    // The title is asked for twice, from the free function and through the model, and both must
    // agree; the second assertion makes sure that they don't agree on nothing, as *title is read
    // further down.
    const std::optional<QString> title = vectoriseTitle(*model, model->selectionIDs());
    ASSERT_EQ(title, model->vectoriseTitle(model->selectionIDs()));
    ASSERT_TRUE(title);
    EditingServices::contextMenuFeatures()->vectoriseSelection(*model);
    EXPECT_EQ(input->finished, 1);
    EXPECT_EQ(model->editingImageID(), std::nullopt);
    EXPECT_TRUE(model->showTrace());
    EXPECT_FALSE(model->traceImport()) << "the sheet traces the selection, not the earlier drawing";

    const QList<ContextAction> actions = model->contextActions();
    EXPECT_TRUE(actions.contains(ContextAction{*title, QStringLiteral("vectorise")}));
}

TEST(Vectorise, WhatCannotBeVectorisedHereIsNeitherOfferedNorDone)
{
    Registered registered;
    for (const char* selection : {"pinned"}) {
        auto model = modelWith(selection);
        EXPECT_EQ(vectoriseTitle(*model, model->selectionIDs()), std::nullopt) << selection;
        // The action is run by its id although the menu doesn't offer it, so the refusal must lie
        // in the action itself and not just in the missing menu entry.
        const QJsonObject before = model->document();
        model->contextAction(QStringLiteral("vectorise"));
        EXPECT_FALSE(model->showTrace()) << selection;
        EXPECT_EQ(model->document(), before) << selection;
        for (const ContextAction& action : model->contextActions())
            EXPECT_NE(action.id, QStringLiteral("vectorise")) << selection;
    }
}

TEST(Vectorise, TextTurnsIntoCurvesInOneStep)
{
    Registered registered;
    auto model = modelWith("label");
    const std::optional<QString> title = vectoriseTitle(*model, model->selectionIDs());
    ASSERT_TRUE(title);
    EXPECT_EQ(title, model->vectoriseTitle(model->selectionIDs()));
    const QJsonObject before = model->document();
    model->contextAction(QStringLiteral("vectorise"));
    EXPECT_FALSE(model->showTrace());
    int curves = 0;
    // The new node is found by its kind and the ending of its name. Exactly one must match, so a
    // conversion that leaves several paths fails as well.
    for (auto it = model->document().begin(); it != model->document().end(); ++it) {
        const QJsonObject node = it.value().toObject();
        if (node.value(u"kind").toString() == u"path" && node.value(u"name").toString().endsWith(u" · Curves"))
            ++curves;
    }
    EXPECT_EQ(curves, 1) << model->errorMessage().value_or(QString()).toStdString();
    // One undo must bring back the whole table, so adding the curves and whatever becomes of the
    // text have to share a single step.
    model->undo();
    EXPECT_EQ(model->document(), before) << "one undo step";
}
