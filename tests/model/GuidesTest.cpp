// Layout guide changes of the model: one "Artboard guides" patch of the page's settings
// as the engine normalises them, or nothing at all.
#include "ModelFixtures.h"

#include "pages/LayoutGuides.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// p1 stores no guides, so its first edit starts from nothing. p2 stores a partial text with an
// extra "name" key, and "locked" and "box" are targets that an edit must refuse.
const char* const kPages = R"({
  "p1": {"kind": "page", "order": 0, "width": 300, "height": 200},
  "p2": {"kind": "page", "order": 1, "width": 300, "height": 200,
         "layoutGuides": "{\"grid\":true,\"gridStep\":10,\"name\":\"kept\"}"},
  "locked": {"kind": "page", "order": 2, "width": 300, "height": 200, "locked": true},
  "box": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 10, "height": 10}
})";

// From now on every command the engine is sent is kept; sentCommands() reads them.
void recordCommands(EditorModel& model)
{
    // Replaces the engine's command function with a wrapper that keeps the parsed command and then
    // passes the text on, so commands still take effect. The braces keep `inner` local to one run.
    // Where the count matters, call this once per model: a second wrapper goes round the first and
    // both push to the same list.
    engineScript(model, QStringLiteral("var sentCommands = []; { const inner = nativeCommandChanges;"
                                       " nativeCommandChanges = (text) => { sentCommands.push(JSON.parse(text));"
                                       " return inner(text); }; }"));
}

QList<QJsonObject> sentCommands(EditorModel& model)
{
    // The list crosses from the script as JSON text; a script that gives no text reads as an empty
    // list.
    const std::optional<QString> text = engineScript(model, QStringLiteral("JSON.stringify(sentCommands)"));
    QList<QJsonObject> out;
    for (const QJsonValue& command : QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array())
        out.append(command.toObject());
    return out;
}

QString guidesOf(EditorModel& model, const char* page)
{
    return text(model.document().value(QString::fromLatin1(page)).toObject(), QLatin1StringView("layoutGuides"));
}

// The numbers are the width and height of the pages above; the tests expect the new vertical guide
// at 150, half of 300.
void addGuide(QJsonObject& settings) { GuideEdits::addRuler(settings, GuideEdits::RulerAxis::vertical, 300, 200); }

} // namespace

TEST(Guides, TheFirstEditStoresTheWholeNormalisedObjectWithSortedKeys)
{
    EditorModel model(documentFile(kPages));
    // The page has to be current before it is edited, since changeGuides refuses a page other than
    // the current one.
    model.choosePage(QStringLiteral("p1"), false);
    recordCommands(model);
    model.changeGuides(QStringLiteral("p1"), addGuide);

    const QList<QJsonObject> sent = sentCommands(model);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(QLatin1StringView("type")).toString(), u"patch");
    EXPECT_EQ(sent[0].value(QLatin1StringView("label")).toString(), u"Artboard guides");
    // Only the 150 comes from the edit. The other settings are filled in, because p1 had no stored
    // text, and the exact string also fixes the key order.
    EXPECT_EQ(guidesOf(model, "p1"),
              u"{\"bottom\":0,\"columnGap\":0,\"columns\":1,\"fitMargins\":true,\"grid\":false,\"gridStep\":20,"
              "\"guides\":true,\"horizontal\":[],\"left\":0,\"linked\":true,\"margins\":false,\"right\":0,"
              "\"rowGap\":0,\"rows\":1,\"top\":0,\"vertical\":[150]}");
    EXPECT_EQ(model.undoLabel(), u"Artboard guides");
}

TEST(Guides, AnEditThatChangesNothingSubmitsNothing)
{
    EditorModel model(documentFile(kPages));
    model.choosePage(QStringLiteral("p2"), false);
    recordCommands(model);
    // The stored text is not yet in the normalised form: the first edit writes it.
    const auto showGrid = [](QJsonObject& s) { GuideEdits::setShown(s, GuideKind::grid, true); };
    model.changeGuides(QStringLiteral("p2"), showGrid);
    ASSERT_EQ(sentCommands(model).size(), 1);
    const QString stored = guidesOf(model, "p2");
    // Normalising keeps a key it has no default for, and does not reset the stored step of 10 to
    // the default 20.
    EXPECT_TRUE(stored.contains(u"\"name\":\"kept\"")) << stored.toStdString();
    EXPECT_TRUE(stored.contains(u"\"gridStep\":10")) << stored.toStdString();
    // The text is normalised by now, so setting the same value again and an edit that does nothing
    // both end in the stored text, and the count of commands stays at 1.
    model.changeGuides(QStringLiteral("p2"), showGrid);
    model.changeGuides(QStringLiteral("p2"), [](QJsonObject&) {});
    EXPECT_EQ(sentCommands(model).size(), 1);
    EXPECT_EQ(guidesOf(model, "p2"), stored);
}

TEST(Guides, EditsOfAnotherPageALockedPageANonPageOrAReadOnlyDocumentAreRefused)
{
    // Each row fails for one reason: p2 is not the current page, "locked" is current but locked,
    // "box" is current but a rectangle, and p1 would be accepted if the role were not viewer.
    const struct {
        const char* current;
        const char* target;
        bool viewer;
    } cases[] = {
        {"p1", "p2", false},
        {"locked", "locked", false},
        {"box", "box", false},
        {"p1", "p1", true},
    };
    for (const auto& c : cases) {
        EditorModel model(documentFile(kPages));
        model.choosePage(QString::fromLatin1(c.current), false);
        if (c.viewer) {
            auto viewer = std::make_shared<FakeConnection>();
            viewer->currentRole = QStringLiteral("viewer");
            model.setLive(viewer);
        }
        recordCommands(model);
        model.changeGuides(QString::fromLatin1(c.target), addGuide);
        EXPECT_TRUE(sentCommands(model).isEmpty()) << c.target;
        // A refusal is silent: no command and no message for the user either.
        EXPECT_FALSE(model.errorMessage()) << c.target;
    }
}

TEST(Guides, ADamagedStoredTextIsRepairedByTheNextEdit)
{
    // The first three texts do not give an object at all: cut off, an array, a bare string. The
    // last is an object whose values have the wrong types, so it has to be mended setting by
    // setting.
    for (const char* damaged : {"{", "[1,2]", "\"grid\"", "{\"columns\":\"many\",\"vertical\":7}"}) {
        QJsonObject table = json(kPages);
        QJsonObject page = table.value(QLatin1StringView("p1")).toObject();
        page.insert(QStringLiteral("layoutGuides"), QString::fromLatin1(damaged));
        table.insert(QStringLiteral("p1"), page);
        EditorModel model(documentFile(table));
        model.choosePage(QStringLiteral("p1"), false);
        model.changeGuides(QStringLiteral("p1"), addGuide);
        const QJsonObject stored = QJsonDocument::fromJson(guidesOf(model, "p1").toUtf8()).object();
        // The 7 is dropped rather than kept beside the new guide, and "many" falls back to one
        // column.
        EXPECT_EQ(stored.value(QLatin1StringView("vertical")).toArray(), QJsonArray{150}) << damaged;
        EXPECT_EQ(stored.value(QLatin1StringView("columns")), 1) << damaged;
    }
}

TEST(Guides, AnEngineWithoutGuidesChangesNothing)
{
    EditorModel model(documentFile(kPages));
    model.choosePage(QStringLiteral("p1"), false);
    for (const char* engine : {"nativeLayoutGuides = () => { throw 'Broken.'; };", "nativeLayoutGuides = () => '[]';",
                               "nativeLayoutGuides = () => '{\"settings\":[]}';"}) {
        // The three replacements fail at different depths: the call throws, the reply is an array,
        // and the reply is an object whose settings are an array. Each one must stop the edit
        // before a command is sent.
        engineScript(model, QString::fromLatin1(engine));
        recordCommands(model);
        model.changeGuides(QStringLiteral("p1"), addGuide);
        EXPECT_TRUE(sentCommands(model).isEmpty()) << engine;
        EXPECT_EQ(guidesOf(model, "p1"), QString()) << engine;
    }
}
