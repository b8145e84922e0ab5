// The Design tab of a group, offscreen on a real model and engine.
#include "inspector/GroupInspector.h"

#include "InspectorTestSupport.h"
#include "canvas/ImageCropEditing.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// One group for each case. The role "other" is neither main nor instance, so that group is treated
// as a plain one. Its maskID is present but empty, which must count as having no mask.
const char* const kGroups = R"({
  "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "name": "Badge",
           "x": 0, "y": 0, "width": 100, "height": 50, "order": 1},
  "m1": {"kind": "rect", "parentFrame": "main", "width": 100, "height": 50, "order": 2},
  "inst": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "instance", "componentID": "main",
           "x": 200, "y": 0, "width": 100, "height": 50, "order": 3},
  "group": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "other", "x": 0, "y": 200,
            "width": 200, "height": 100, "order": 4, "maskID": ""},
  "g1": {"kind": "rect", "parentFrame": "group", "x": 0, "y": 200, "width": 200, "height": 100, "order": 5}
})";

// Collects the labels of the buttons a user could see. isVisibleTo() judges visibility relative to
// the view, so it doesn't depend on windows further up. Buttons without text are skipped. The
// order is that of findChildren, so the expected lists have to follow it.
QStringList shownButtons(QWidget& view)
{
    QStringList out;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->isVisibleTo(&view) && !b->text().isEmpty())
            out.append(b->text());
    return out;
}

} // namespace

TEST(GroupInspector, EachRoleOffersItsActions)
{
    EditorModel model(pageDocument(kGroups));
    GroupInspector view(&model);
    view.show();
    // The name field is offered for the main component alone; an instance or plain group hides it.
    const struct {
        const char* id;
        const char* title;
        bool name;
        QStringList buttons;
    } cases[] = {
        {"main", "Main component", true, {u"Insert another instance"_qs, u"Select contents"_qs}},
        {"inst", "Instance", false, {u"Select contents"_qs}},
        {"group", "Group", false, {u"Create component"_qs, u"Ungroup"_qs, u"Select contents"_qs}},
    };
    for (const auto& c : cases) {
        model.select(IdSet{QString::fromLatin1(c.id)});
        // The view is told its node by id. The selection is a separate state in the model, so the
        // test sets both.
        view.refresh(QString::fromLatin1(c.id));
        EXPECT_EQ(view.roleSection()->heading()->text(), QString::fromLatin1(c.title)) << c.id;
        EXPECT_EQ(view.nameField()->isVisibleTo(&view), c.name) << c.id;
        QStringList shown = shownButtons(*view.roleSection());
        EXPECT_EQ(shown, c.buttons) << c.id;
        EXPECT_FALSE(view.maskSection()->isVisibleTo(&view)) << "an empty maskID shows no mask section";
    }

    model.select(IdSet{u"main"_qs});
    view.refresh(u"main"_qs);
    view.nameField()->setFocus();
    view.nameField()->selectAll();
    // No Return follows: each typed letter already renames the component in the document.
    QTest::keyClicks(view.nameField(), QStringLiteral("Seal"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Rename component"));
    EXPECT_EQ(model.document().value(u"main").toObject().value(u"name").toString(), QStringLiteral("Seal"));

    // A width keeps the group's proportions.
    model.select(IdSet{u"group"_qs});
    view.refresh(u"group"_qs);
    NumericField* width = nullptr;
    // The size fields are found by their title. If none matches, the pointer stays null and the
    // assertion stops the test before it is used.
    for (NumericField* f : view.findChildren<NumericField*>())
        if (f->options().title == u"W")
            width = f;
    ASSERT_TRUE(width);
    // The group is 200 by 100, so halving its width to 100 has to halve its height to 50.
    type(width->editor(), QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(model.document().value(u"group").toObject().value(u"height").toDouble(), 50);
}

TEST(GroupInspector, RepositionImageEntersCropModeOnTheMaskedImage)
{
    // The group names its mask through maskID. Its two children are the mask shape and the photo,
    // so the button has to choose the photo.
    const char* const masked = R"({
      "group": {"kind": "rect", "isFrame": true, "isGroup": true, "x": 0, "y": 0, "width": 200, "height": 100,
                "order": 1, "maskID": "shape"},
      "shape": {"kind": "ellipse", "parentFrame": "group", "isMask": true, "width": 200, "height": 100, "order": 2},
      "photo": {"kind": "image", "parentFrame": "group", "width": 200, "height": 100, "order": 3}
    })";
    EditorModel model(pageDocument(masked));
    // The handler is static and shared by all group inspectors, so it is reset at the end of the
    // test to keep it from reaching others.
    GroupInspector::setReposition([](EditorModel& m, const QString& id) { beginImageCrop(m, id); });
    GroupInspector view(&model);
    view.show();
    model.select(IdSet{u"group"_qs});
    view.refresh(u"group"_qs);
    QPushButton* reposition = nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == u"Reposition Image" && b->isVisibleTo(&view))
            reposition = b;
    ASSERT_TRUE(reposition);
    reposition->click();
    // The click on the group's button moves both the edited image and the selection to the photo,
    // away from the group.
    EXPECT_EQ(model.editingImageID(), std::optional<QString>(u"photo"_qs));
    EXPECT_EQ(model.selectionIDs(), IdSet{u"photo"_qs});
    EXPECT_FALSE(model.cropMovesFrame());
    GroupInspector::setReposition({});
}
