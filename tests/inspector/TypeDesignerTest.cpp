// The type designer on a document through the real story-lines script: generating,
// choosing, fine-tuning, opening on designed text, applying, cancelling and exporting.
#include "FileDialogs.h"
#include "InspectorTestSupport.h"

#include "inspector/InspectorFontPicker.h"
#include "inspector/TypeDesigner.h"
#include "text/Font.h"
#include "text/StoryLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// "t" is in an ordinary family, and its line break comes after the 24 characters the sample keeps.
// "d" is in a designed family and carries every value a recipe reads back. "r" is no text and
// serves to move the selection away.
const char* kTexts = R"({
  "t": {"kind": "text", "font": "DejaVu Sans", "size": 20, "weight": 400, "order": 1, "x": 10, "y": 10,
        "width": 300, "height": 100, "text": "A headline of forty characters\nand more"},
  "d": {"kind": "text", "font": "Vesk Pelo H5C9Q", "size": 40, "weight": 700, "spacing": 2, "leading": 1.4,
        "order": 2, "x": 10, "y": 200, "width": 300, "height": 100, "text": "Designed"},
  "r": {"kind": "rect", "order": 3, "x": 0, "y": 0, "width": 10, "height": 10}
})";

struct Designer {
    EditorModel model{pageDocument(kTexts)};
    // Closing may delete the panel, so the pointer is guarded and turns null when that happens.
    // Tests check it before they ask whether the panel is visible.
    QPointer<TypeDesigner> panel;
    explicit Designer(const char* selected)
    {
        model.setPageID(QStringLiteral("p1"));
        model.select(IdSet{QString::fromLatin1(selected)});
        // The panel is given the family the node is set in, which decides whether it opens empty
        // or on an existing design.
        const QString family = model.document().value(QString::fromLatin1(selected))[u"font"].toString();
        panel = new TypeDesigner(&model, family);
        panel->open(QRect(100, 100, 10, 10));
    }
    // Runs before the members are destroyed, so a panel that is still there goes before its model.
    // Deleting null does nothing.
    ~Designer() { delete panel.data(); }
    // Reads the stored document, while shown() reads the preview laid over it. Comparing the two
    // tells a previewed value from an applied one.
    QJsonObject node(const char* id) { return model.document().value(QString::fromLatin1(id)).toObject(); }
    QJsonObject shown(const char* id) { return model.previewValues().value(QString::fromLatin1(id)); }
};

} // namespace

TEST(TypeDesigner, ABlankBriefGeneratesNothing)
{
    Designer d("t");
    for (const char* brief : {"", "   ", "\n\t "}) {
        d.panel->briefField()->setText(QString::fromUtf8(brief));
        EXPECT_FALSE(d.panel->generateButton()->isEnabled()) << brief;
        // Emitted by hand so that the Return key's path is tried as well, which does not pass
        // through the disabled button.
        Q_EMIT d.panel->briefField()->returnPressed();
        EXPECT_TRUE(d.panel->options().isEmpty()) << brief;
    }
    EXPECT_EQ(d.panel->sample(), QStringLiteral("A headline of forty char")) << "24 characters, on one line";
}

TEST(TypeDesigner, GeneratingOffersThreeDesignsAndPreviewsTheFirst)
{
    Designer d("t");
    // The two leading spaces are deliberate: the comparison with StoryLines::design below holds
    // only if they are not trimmed.
    d.panel->briefField()->setText(QStringLiteral("  Soft, wide retro lettering"));
    d.panel->generate();
    ASSERT_EQ(d.panel->options().size(), 3);
    // The preview needs a chosen option, and a new set starts with the first.
    EXPECT_EQ(d.panel->index(), 0);
    const QString first = d.panel->options()[0].value(u"font").toString();
    EXPECT_TRUE(StoryLines::designed(first)) << first.toStdString();
    EXPECT_EQ(d.shown("t").value(u"font").toString(), first);
    EXPECT_EQ(d.node("t").value(u"font").toString(), QStringLiteral("DejaVu Sans")) << "only previewed";
    EXPECT_TRUE(d.panel->applyButton()->isEnabled());
    EXPECT_EQ(StoryLines::design(QStringLiteral("  Soft, wide retro lettering"), 0, {}), d.panel->options()[0])
        << "the brief is sent as typed";

    // A weight change on the second option asks for variation 1 with that option's keys.
    d.panel->select(1);
    // Copied before the slider moves, because the change replaces this option in the list.
    const QJsonObject second = d.panel->options()[1];
    // One tick is 100 units of weight: an option at 400 would become 500. The option must start
    // below the slider's end, since setValue would otherwise clamp and change nothing.
    d.panel->slider(QStringLiteral("weight"))->setValue(d.panel->slider(QStringLiteral("weight"))->value() + 1);
    // The expected request keeps the option's other keys, so changing the weight must not lose the
    // rest of the design.
    QJsonObject asked = second;
    asked.insert(QStringLiteral("weight"), second.value(u"weight").toDouble() + 100);
    EXPECT_EQ(d.panel->options()[1], StoryLines::design(d.panel->briefField()->text(), 1, asked));
    EXPECT_EQ(d.panel->options()[1].value(u"weight").toDouble(), second.value(u"weight").toDouble() + 100);
    EXPECT_EQ(d.shown("t").value(u"weight").toDouble(), second.value(u"weight").toDouble() + 100);
    // The adjustments belong to the option they were made on, so choosing another one empties
    // them.
    d.panel->select(0);
    EXPECT_TRUE(d.panel->controls().isEmpty()) << "another option starts over";
}

TEST(TypeDesigner, CancelRestoresAndApplyIsOneStep)
{
    {
        Designer d("t");
        d.panel->briefField()->setText(QStringLiteral("soft"));
        d.panel->generate();
        // Makes sure there is a preview to take back; without one the check after close() would
        // prove nothing.
        ASSERT_FALSE(d.model.previewValues().isEmpty());
        d.panel->close();
        EXPECT_TRUE(d.model.previewValues().isEmpty());
        EXPECT_EQ(d.node("t").value(u"font").toString(), QStringLiteral("DejaVu Sans"));
    }
    {
        Designer d("t");
        d.panel->briefField()->setText(QStringLiteral("soft"));
        d.panel->generate();
        // Read before apply(), which closes the panel and may delete it.
        const QJsonObject chosen = d.panel->recipe();
        d.panel->apply();
        EXPECT_TRUE(d.panel.isNull() || !d.panel->isVisible()) << "Apply closes the panel";
        EXPECT_EQ(d.node("t").value(u"font").toString(), chosen.value(u"font").toString());
        EXPECT_EQ(d.model.undoLabel(), QStringLiteral("Change font"));
        // A single undo must bring the old family back, so all the values of the design have to go
        // in as one change.
        d.model.undo();
        EXPECT_EQ(d.node("t").value(u"font").toString(), QStringLiteral("DejaVu Sans"));
    }
    {
        Designer d("t");
        d.panel->briefField()->setText(QStringLiteral("soft"));
        d.panel->generate();
        // Choosing another node ends the panel in the same way as cancelling, with the preview
        // withdrawn.
        d.model.select(IdSet{QStringLiteral("r")});
        EXPECT_TRUE(d.panel.isNull() || !d.panel->isVisible()) << "a selection change closes the panel";
        EXPECT_TRUE(d.model.previewValues().isEmpty());
    }
}

TEST(TypeDesigner, DesignedTextOpensAsItsOneDesignWithoutPreview)
{
    Designer d("d");
    ASSERT_EQ(d.panel->options().size(), 1);
    // The recipe is read back from the node's own values. Tracking is relative to the size: 2 / 40
    // × 1000 = 50.
    const QJsonObject recipe = d.panel->recipe();
    EXPECT_EQ(recipe.value(u"font").toString(), QStringLiteral("Vesk Pelo H5C9Q"));
    EXPECT_EQ(recipe.value(u"weight").toDouble(), 700);
    EXPECT_EQ(recipe.value(u"tracking").toDouble(), 50) << "2 points at 40 is 50 thousandths";
    EXPECT_EQ(recipe.value(u"leading").toDouble(), 1.4);
    EXPECT_TRUE(d.model.previewValues().isEmpty());
    EXPECT_FALSE(d.panel->generateButton()->isEnabled());
}

TEST(TypeDesigner, ExportWritesTheFontOrSaysWhyNot)
{
    QTemporaryDir folder;
    QString suggested;
    // A copy of the current chooser, because chooseFile() returns the stored function itself and
    // the next statement overwrites it.
    const auto before = TypeDesigner::chooseFile();
    // Takes the place of the dialog: it records the proposed name and answers with a path in the
    // temporary folder. It refers to locals of this test, so it must not stay installed beyond
    // them.
    TypeDesigner::chooseFile() = [&](QWidget*, const QString& name) {
        suggested = name;
        return folder.filePath(QStringLiteral("design.ttf"));
    };
    {
        Designer d("t");
        d.panel->briefField()->setText(QStringLiteral("wide"));
        d.panel->generate();
        const QJsonObject recipe = d.panel->recipe();
        d.panel->exportFont();
        // An empty message is how the panel reports that the file was written.
        EXPECT_TRUE(d.panel->message().isEmpty()) << d.panel->message().toStdString();
        EXPECT_EQ(suggested, TypeDesigner::suggestedName(recipe));
        QFile file(folder.filePath(QStringLiteral("design.ttf")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes, TypeDesigner::fontFile(recipe).value_or(QByteArray()));
        EXPECT_TRUE(StoryLines::loadDesignedFont(QString::fromLatin1(bytes.toBase64()), 12)) << "loads in FreeType";
    }
    TypeDesigner::chooseFile() = before;

    // A weight is passed on as it stands; the suggested name drops its fraction.
    const QJsonObject fractional{{QStringLiteral("font"), QStringLiteral("Vesk Tolm H5C9Q")},
                                 {QStringLiteral("weight"), 400.7}};
    // Asks the script directly with the unrounded 400.7. The file below must match this answer, so
    // rounding the weight on the way would show.
    const auto answer = StoryLines::current().call("typeBase64", {QStringLiteral("Vesk Tolm H5C9Q"), 400.7});
    ASSERT_TRUE(answer && answer->isString());
    EXPECT_EQ(TypeDesigner::fontFile(fractional), QByteArray::fromBase64(answer->toString().toLatin1()));
    // The fraction is cut off and not rounded, since 400.7 gives 400 and not 401.
    EXPECT_EQ(TypeDesigner::suggestedName(fractional), QStringLiteral("Vesk Tolm H5C9Q-400"));
    // No file, so no dialog, for a failed design or a family that is not designed.
    EXPECT_FALSE(TypeDesigner::fontFile({}));
    EXPECT_FALSE(TypeDesigner::fontFile(QJsonObject{{QStringLiteral("font"), QStringLiteral("DejaVu Sans")}}));
}

TEST(TypeDesigner, TheButtonSitsUnderTheFontRowAndFollowsReadOnly)
{
    EditorModel model(pageDocument(kTexts));
    InspectorFontPicker picker(&model);
    picker.setFamily(QStringLiteral("DejaVu Sans"));
    ASSERT_NE(picker.designButton(), nullptr);
    EXPECT_EQ(picker.designButton()->text(), QStringLiteral("Design a font…"));
    EXPECT_TRUE(picker.designButton()->isEnabled());
    // A viewer connection makes the model read-only. The assertion follows settle() because the
    // role has to reach the model first.
    model.setLive(std::make_shared<RoleConnection>(QStringLiteral("viewer")));
    settle();
    ASSERT_TRUE(model.readOnly());
    // The family is set again, so the button is checked after a refresh of the picker and not
    // after the role change alone.
    picker.setFamily(QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(picker.designButton()->isEnabled());
}

TEST(TypeDesigner, TheSaveDialogOpensInTheLastFolderUsed)
{
    // Declared first so that the folders it provides last through both dialogs.
    const dialogs::OwnHome home;
    const QString chosen = home.folder(QStringLiteral("fonts"));
    using dialogs::canonical;
    // The answer has to be prepared before the chooser runs. The returned record is filled in when
    // the dialog opens, so it is read only afterwards.
    auto seen = dialogs::answerNext(chosen + QStringLiteral("/Design.ttf"));
    const QString file = TypeDesigner::chooseFile()(nullptr, QStringLiteral("Design.ttf"));
    EXPECT_EQ(seen->folder, canonical(home.documents)) << "never the working folder";
    EXPECT_EQ(seen->proposed, "Design.ttf");
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Design.ttf"));
    // Both sides are made canonical, so two spellings of the same folder still compare equal.
    EXPECT_EQ(canonical(QFileInfo(file).absolutePath()), canonical(chosen));

    // No value stands for a cancelled dialog, which the chooser reports as an empty path. This one
    // opens where the first file was chosen.
    seen = dialogs::answerNext(std::nullopt);
    EXPECT_TRUE(TypeDesigner::chooseFile()(nullptr, QStringLiteral("Design.ttf")).isEmpty());
    EXPECT_EQ(seen->folder, canonical(chosen));
}
