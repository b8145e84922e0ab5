// Adding a breakpoint from the editor model: one undo step that makes a page of the
// current page's family at its device's size.
#include "ModelFixtures.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The source page is 1440 by 1024, which matches none of the expected sizes, so a page that merely
// copied its source's size would fail.
constexpr const char* kPages = R"({
  "s": {"kind": "page", "order": 0, "name": "Home", "width": 1440, "height": 1024},
  "r": {"kind": "rect", "page": "s", "x": 1340, "y": 10, "width": 90, "height": 40, "rdX": "end"}
})";

// Collects the pages whose rdSource names the given page. The source has no rdSource here, so one
// added breakpoint gives a list of one.
QList<QString> family(EditorModel& model, const QString& source)
{
    QList<QString> ids;
    for (const LayerItem& page : model.pages())
        if (page.values.value(QLatin1StringView("rdSource")).toString() == source)
            ids.append(page.id);
    return ids;
}

} // namespace

TEST(Breakpoints, AddingMakesOneStepOfTheFamilyAtTheDevicesSize)
{
    struct Case {
        int preset;
        double width;
        double height;
        double madeWidth;
        double madeHeight;
    };
    // Presets 1 and 4 are given 393 by 852 but yield 430 by 932 and 1280 by 800, so the preset's
    // size wins. With -1 the passed 640 by 480 is used.
    for (const Case c : {Case{1, 393, 852, 430, 932}, Case{4, 393, 852, 1280, 800}, Case{-1, 640, 480, 640, 480}}) {
        EditorModel model(documentFile(kPages));
        model.choosePage(QStringLiteral("s"), false);
        const QJsonObject before = model.document();
        model.addBreakpoint(c.preset, c.width, c.height);
        EXPECT_FALSE(model.errorMessage());
        const QList<QString> made = family(model, QStringLiteral("s"));
        ASSERT_EQ(made.size(), 1) << c.preset;
        // The new id must be upper-case hex in groups of 8, 4, 4, 4 and 12.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(made[0]).hasMatch())
            << made[0].toStdString();
        const QJsonObject page = model.document().value(made[0]).toObject();
        EXPECT_EQ(page.value(QStringLiteral("width")).toDouble(), c.madeWidth) << c.preset;
        EXPECT_EQ(page.value(QStringLiteral("height")).toDouble(), c.madeHeight) << c.preset;
        EXPECT_EQ(model.pageID(), QStringLiteral("s")) << "the current page stays";
        EXPECT_EQ(model.undoLabel(), QStringLiteral("Add breakpoint"));
        // One undo must restore the whole document, so the page and everything added with it form
        // a single step.
        model.command(json(R"({"type": "undo"})"));
        EXPECT_EQ(model.document(), before);
    }
}
