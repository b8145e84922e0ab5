// The settings of one raster layer over an open session: which controls each kind of layer
// shows, the undo steps each control leaves, writes dropped while saving or for a gone layer,
// the film seed and the bounded name.
#include "raster/ImageLayerSettings.h"
#include "raster/SessionFixtures.h"
#include "raster/ToneCurveEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// A model with one open session holding a plain paint layer. The model is declared before the
// session, so it is destroyed after it.
struct Painting {
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    QString paint;

    Painting()
    {
        RastrelGPU gpu(300, 300);
        // The id is kept before the document is moved into the session, and the tests use it to
        // find the layer again.
        paint = gpu.addLayer(u"Paint"_s);
        session = openSession(model, std::move(gpu));
    }
    // Draining happens in the destructor body, while both the session and the model still exist.
    // Views declared after the painting in a test are gone by then.
    ~Painting() { drain(*session); }
    RastrelGPU& gpu() { return session->gpu(); }
    // The pointer is dereferenced unchecked, so the id must belong to a layer in the document.
    PixelLayer& layer(const QString& id) { return *gpu().layer(id); }
    // The film goes straight into the document, not through the view. It lands on top, which is
    // why its id is read from the last layer.
    QString addFilm(FilmEffect effect)
    {
        gpu().addFilm(effect);
        return gpu().layers().last().id;
    }
};

// isVisibleTo() tells whether the widget would show if the view did. Most tests here never show
// the view, and isVisible() would then be false for every control.
bool shown(QWidget* widget, QWidget* view) { return widget->isVisibleTo(view); }

} // namespace

TEST(LayerSettings, EachFilmShowsItsOwnControlsAndNeverTheLayerOnes)
{
    struct Case {
        FilmEffect effect;
        bool size;
        bool shuffle;
    };
    // The columns are size and shuffle. A light leak has a size but no shuffle button, so the two
    // are checked separately.
    const Case cases[] = {{FilmEffect::fade, false, false},     {FilmEffect::mono, false, false},
                          {FilmEffect::vignette, false, false}, {FilmEffect::lightLeak, true, false},
                          {FilmEffect::grain, true, true},      {FilmEffect::dust, true, true},
                          {FilmEffect::retro, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(film::rawValue(c.effect).toStdString());
        Painting painting;
        ImageLayerSettings view(painting.session.get(), painting.addFilm(c.effect));
        EXPECT_TRUE(shown(view.nameField(), &view));
        EXPECT_TRUE(shown(view.strengthSlider(), &view));
        EXPECT_TRUE(shown(view.filmHint(), &view));
        EXPECT_EQ(shown(view.sizeRow(), &view), c.size);
        EXPECT_EQ(shown(view.shuffleButton(), &view), c.shuffle);
        EXPECT_FALSE(shown(view.plainBlock(), &view));
        EXPECT_TRUE(view.filmBlock()->isEnabled());
    }
}

TEST(LayerSettings, StrengthIsTheOpacityAndSizeShowsOneWhenAbsent)
{
    Painting painting;
    const QString grain = painting.addFilm(FilmEffect::grain);
    // Written before the view is built, so the readout shows what the view loads from the layer
    // and not the result of a signal.
    painting.layer(grain).opacity = 0.75f;
    ImageLayerSettings view(painting.session.get(), grain);
    EXPECT_EQ(view.strengthReadout()->text(), QLocale().toString(75) + QLocale().percent());
    // Before the slider is touched, the size reads 1.00 followed by the multiplication sign.
    EXPECT_EQ(view.sizeReadout()->text(), QLocale().toString(1.0, 'f', 2) + QChar(0x00D7));

    view.sizeSlider()->setValue(view.sizeSlider()->maximum());
    // Moving the slider stores a scale in the layer, and the top of its range is 5.
    ASSERT_TRUE(painting.layer(grain).filmScale);
    EXPECT_FLOAT_EQ(*painting.layer(grain).filmScale, 5.0f);
    // The slider counts thousandths, so 200 is an opacity of 0.2.
    view.strengthSlider()->setValue(200);
    EXPECT_FLOAT_EQ(painting.layer(grain).opacity, 0.2f);
}

TEST(LayerSettings, ShuffleAlwaysChangesTheSeed)
{
    // The new seed is the old one plus the random number, wrapped at 65,536, and an absent seed
    // counts as 0. So 40000 + 30000 = 70000 wraps to 4464. An added number from 1 to 65,535 cannot
    // lead back to the old seed, while 0 or 65,536 would.
    EXPECT_EQ(ImageLayerSettings::shuffledSeed(std::nullopt, 1), 1);
    EXPECT_EQ(ImageLayerSettings::shuffledSeed(std::nullopt, 65535), 65535);
    EXPECT_EQ(ImageLayerSettings::shuffledSeed(65535, 1), 0);
    EXPECT_EQ(ImageLayerSettings::shuffledSeed(40000, 30000), 4464);

    Painting painting;
    const QString dust = painting.addFilm(FilmEffect::dust);
    // With no stored seed the sum starts at 0, so the fixed random number 1234 must come out
    // unchanged as the seed.
    painting.layer(dust).filmSeed.reset();
    ImageLayerSettings view(painting.session.get(), dust);
    view.setRandomSource([] { return 1234; });
    // The history is compared with its size at this point, so whatever adding the film recorded
    // does not matter.
    const qsizetype steps = painting.gpu().history().size();
    view.shuffleButton()->click();
    EXPECT_EQ(painting.layer(dust).filmSeed, 1234);
    EXPECT_EQ(painting.gpu().history().size(), steps + 1) << "one undo step per press";

    // The default source stays inside 1…65,535.
    ImageLayerSettings plain(painting.session.get(), dust);
    // The source is random here, so fifty presses sample the rule: the seed differs from the one
    // before and stays from 0 to 65,535.
    for (int i = 0; i < 50; ++i) {
        const int before = painting.layer(dust).filmSeed.value_or(0);
        plain.shuffleButton()->click();
        const int after = *painting.layer(dust).filmSeed;
        EXPECT_NE(after, before);
        EXPECT_GE(after, 0);
        EXPECT_LT(after, 65536);
    }
}

TEST(LayerSettings, TheLockDisablesOnlyTheFilmBlock)
{
    Painting painting;
    const QString grain = painting.addFilm(FilmEffect::grain);
    painting.layer(grain).locked = true;
    // Both layers are locked before their views are built. The film view must disable its block,
    // while the plain view keeps its name and opacity controls usable.
    painting.layer(painting.paint).locked = true;
    ImageLayerSettings film(painting.session.get(), grain);
    EXPECT_FALSE(film.filmBlock()->isEnabled());
    ImageLayerSettings paint(painting.session.get(), painting.paint);
    EXPECT_TRUE(paint.plainBlock()->isEnabled());
    EXPECT_TRUE(paint.nameField()->isEnabled());
    EXPECT_TRUE(paint.opacitySlider()->isEnabled());
}

TEST(LayerSettings, AnOpacityDragIsOneUndoStep)
{
    Painting painting;
    ImageLayerSettings view(painting.session.get(), painting.paint);
    QSlider* slider = view.opacitySlider();
    EXPECT_EQ(slider->value(), 1000);
    // Holding the slider down marks the start of a drag. The sixteen values from 950 to 200 that
    // follow must fold into one history entry.
    slider->setSliderDown(true);
    for (int value = 950; value >= 200; value -= 50)
        slider->setValue(value);
    slider->setSliderDown(false);
    EXPECT_FLOAT_EQ(painting.layer(painting.paint).opacity, 0.2f);
    EXPECT_EQ(view.opacityReadout()->text(), QLocale().toString(20) + QLocale().percent());
    ASSERT_EQ(painting.gpu().history().size(), 1);

    // The argument false means undo. The slider has to follow the layer back to 1000 without being
    // touched.
    painting.session->stepHistory(false);
    ASSERT_TRUE(drain(*painting.session));
    EXPECT_FLOAT_EQ(painting.layer(painting.paint).opacity, 1.0f);
    EXPECT_EQ(slider->value(), 1000) << "the view shows the undone value";

    // A keyboard step outside a drag is a step of its own.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(painting.gpu().history().size(), 1);
    EXPECT_LT(painting.layer(painting.paint).opacity, 1.0f);
}

TEST(LayerSettings, NamesTakeNoStepAndPickersOneEach)
{
    Painting painting;
    ImageLayerSettings view(painting.session.get(), painting.paint);
    // The view is shown because the name is typed with real key events. The text lands after the
    // existing name, giving "PaintSky".
    view.show();
    QTest::keyClicks(view.nameField(), u"Sky"_s);
    EXPECT_EQ(painting.layer(painting.paint).name, u"PaintSky"_s);
    EXPECT_TRUE(painting.gpu().history().isEmpty());

    // activated() stands for a choice by the user, and setting the index from code does not send
    // it. Emitting it by hand does not move the picker either, so the text "Lighten" checked below
    // shows that the view refreshed itself from the layer.
    Q_EMIT view.blendPicker()->activated(1);
    Q_EMIT view.blendPicker()->activated(5);
    EXPECT_EQ(painting.layer(painting.paint).blend, u"lighten"_s);
    EXPECT_EQ(painting.gpu().history().size(), 2);
    EXPECT_EQ(view.blendPicker()->currentText(), u"Lighten"_s);
}

TEST(LayerSettings, RolesShowTheirGroupsAndKeepTheCurves)
{
    Painting painting;
    PixelLayer& layer = painting.layer(painting.paint);
    layer.role = u"tone"_s;
    pixelcurve::Curves curves = pixelcurve::empty();
    // The points go into the second channel, so a role change that reset the curves would show as
    // a difference below.
    curves[1] = {{0, 0}, {0.3f, 0.1f}, {0.7f, 0.9f}, {1, 1}};
    layer.curves = curves;
    layer.shadows = 0.2f;
    ImageLayerSettings view(painting.session.get(), painting.paint);
    EXPECT_TRUE(shown(view.toneGroup(), &view));
    EXPECT_FALSE(shown(view.maskHint(), &view));
    EXPECT_EQ(view.rolePicker()->currentIndex(), 4);

    // Entry 3 is the role with the mask hint and entry 4 is tone. Going there and back hides the
    // tone controls for a while, but the layer must keep its curves and shadows. Each choice is
    // one history entry.
    Q_EMIT view.rolePicker()->activated(3);
    EXPECT_TRUE(shown(view.maskHint(), &view));
    EXPECT_FALSE(shown(view.toneGroup(), &view));
    Q_EMIT view.rolePicker()->activated(4);
    EXPECT_EQ(painting.layer(painting.paint).curves, curves);
    EXPECT_FLOAT_EQ(painting.layer(painting.paint).shadows, 0.2f);
    EXPECT_EQ(painting.gpu().history().size(), 2);

    // Values outside the lists leave the pickers empty and show neither group.
    painting.layer(painting.paint).role = u"Tone"_s;
    painting.layer(painting.paint).blend = u"hue"_s;
    // The two fields were written directly to the layer, which the view cannot notice, so the
    // session has to announce the change.
    painting.session->changed();
    EXPECT_EQ(view.rolePicker()->currentIndex(), -1);
    EXPECT_EQ(view.blendPicker()->currentIndex(), -1);
    EXPECT_FALSE(shown(view.toneGroup(), &view));
    EXPECT_FALSE(shown(view.maskHint(), &view));
}

TEST(LayerSettings, TheCurveEditorWritesThroughTheLayerWithOneStepPerDrag)
{
    Painting painting;
    painting.layer(painting.paint).role = u"tone"_s;
    ImageLayerSettings view(painting.session.get(), painting.paint);
    ToneCurveEditor* editor = view.curveEditor();
    const QSizeF area(140, ToneCurveEditor::areaHeight);
    // The channel is chosen before the drag, so the point goes into list 1 and list 0 stays empty.
    editor->setChannel(1);
    editor->move({70, 67}, area);
    // The second move continues the same drag. It shifts the point made by the first one, so the
    // channel holds three points and not four.
    editor->move({80, 40}, area);
    // Ending the drag closes the undo step, and the point stays selected, which keeps the delete
    // button enabled.
    editor->endDrag();
    const auto& curves = painting.layer(painting.paint).curves;
    ASSERT_TRUE(curves);
    EXPECT_TRUE(curves->at(0).isEmpty());
    ASSERT_EQ(curves->at(1).size(), 3);
    EXPECT_EQ(painting.gpu().history().size(), 1);
    EXPECT_TRUE(editor->deleteButton()->isEnabled());

    // Another layer is a fresh editor: first channel, nothing selected.
    const QString other = painting.gpu().addLayer(u"Other"_s);
    painting.layer(other).role = u"tone"_s;
    // The same editor widget is reused for the new layer, so the pointer stays good and its
    // channel and selection have to be reset in place.
    view.setLayerID(other);
    EXPECT_EQ(editor->edits().channel(), 0);
    EXPECT_FALSE(editor->edits().selected());
}

TEST(LayerSettings, WritesWhileSavingOrForAGoneLayerAreDropped)
{
    Painting painting;
    ImageLayerSettings view(painting.session.get(), painting.paint);
    const qint64 revision = painting.session->revision();
    painting.session->setSaving(true);
    Q_EMIT view.blendPicker()->activated(2);
    // The slider itself moves to 100 although the layer refuses the value. Once saving ends, the
    // view must put it back to 1000.
    view.opacitySlider()->setValue(100);
    view.nameField()->setText(u"x"_s);
    // setText() does not send textEdited(), so the signal is emitted by hand to stand in for
    // typing.
    Q_EMIT view.nameField()->textEdited(u"x"_s);
    EXPECT_EQ(painting.layer(painting.paint).blend, u"normal"_s);
    EXPECT_FLOAT_EQ(painting.layer(painting.paint).opacity, 1.0f);
    EXPECT_EQ(painting.layer(painting.paint).name, u"Paint"_s);
    EXPECT_TRUE(painting.gpu().history().isEmpty());
    EXPECT_EQ(painting.session->revision(), revision);
    painting.session->setSaving(false);
    EXPECT_EQ(view.opacitySlider()->value(), 1000) << "the stored value shows again";

    // An id that no layer has leaves the view without an index and hides its controls.
    view.setLayerID(u"gone"_s);
    EXPECT_FALSE(view.index());
    EXPECT_FALSE(shown(view.nameField(), &view));
    // A binding for a missing layer reads as the fallback given here, 0.5, and not as the opacity
    // of some other layer. Writing through it does nothing.
    const auto binding = view.value<float>([](PixelLayer& l) -> float& { return l.opacity; }, 0.5f, true);
    EXPECT_FLOAT_EQ(binding.get(), 0.5f);
    binding.set(0.1f);
    EXPECT_TRUE(painting.gpu().history().isEmpty());
    EXPECT_EQ(painting.session->revision(), revision);
}

TEST(LayerSettings, ALongNameIsCutToFiveHundredTwelveClusters)
{
    Painting painting;
    ImageLayerSettings view(painting.session.get(), painting.paint);
    view.show();
    QString pasted;
    // The pasted text has 600 clusters in 1,200 code units. Cutting at 512 clusters leaves 1,024
    // units; a limit counted in code units would keep just 256 of the accented letters.
    for (int i = 0; i < 600; ++i)
        pasted += u"e\u0301"_s; // one cluster of two code units
    view.nameField()->setText(pasted);
    Q_EMIT view.nameField()->textEdited(pasted);
    EXPECT_EQ(painting.layer(painting.paint).name.size(), 1024);
    // The field has to show the cut name as well, or it would differ from what the layer stores.
    EXPECT_EQ(view.nameField()->text().size(), 1024);
    EXPECT_EQ(ImageLayerSettings::boundedName(u"short"_s), u"short"_s);
}
