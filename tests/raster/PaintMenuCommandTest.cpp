// The application menu's view switch of a painting session: its title follows the isolated
// view, it is disabled while saving, absent for image documents and without a session, and it
// flips the session's flag.
#include "app/CommandTable.h"
#include "raster/SessionFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

TEST(PaintMenuCommand, TitleEnablementAndVisibility)
{
    const Command* command = CommandTable::find(u"canvas.isolateImage"_s);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->state);
    struct Case {
        bool imageDocument;
        bool session;
        bool imageOnly;
        bool saving;
        QString title;
        bool enabled;
        bool visible;
    };
    const Case cases[] = {
        {false, false, false, false, u"Isolate Image"_s, false, false},
        {false, true, false, false, u"Isolate Image"_s, true, true},
        {false, true, true, false, u"Return to Layout"_s, true, true},
        {false, true, false, true, u"Isolate Image"_s, false, true},
        {true, true, true, false, u"Isolate Image"_s, false, false},
    };
    for (const Case& c : cases) {
        EditorModel model(documentFile(sessionTable(c.imageDocument)));
        std::shared_ptr<RastrelSession> session;
        if (c.session) {
            session = openSession(model, RastrelGPU(64, 64));
            session->setImageOnly(c.imageOnly);
            session->setSaving(c.saving);
        }
        const CommandState state = command->state(CommandContext{&model});
        EXPECT_EQ(state.title, c.title);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.visible, c.visible);
        if (session) {
            // It flips the flag only when enabled.
            command->run(CommandContext{&model});
            EXPECT_EQ(session->imageOnly(), c.enabled ? !c.imageOnly : c.imageOnly);
            session->setSaving(false);
            model.setPixelEditorValue(nullptr);
        }
    }
}
