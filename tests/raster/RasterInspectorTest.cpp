// The raster inspector over sessions opened directly, offscreen: the rows each tool shows, the
// brush opacity read as 1 when absent, the selection commands, the image layer section only
// while the layers panel is off screen, and the inspector view hosting it for the open session.
#include "inspector/InspectorRows.h"
#include "inspector/InspectorView.h"
#include "raster/FilmEffectMenu.h"
#include "raster/ImageLayerSettings.h"
#include "raster/PaintSelection.h"
#include "raster/PaintToolOptions.h"
#include "raster/RastrelInspector.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Several passes, because handling one event can post another, such as a queued rebuild. Each pass
// is limited to about 2 ms, so a steady stream of events cannot hold the test.
void turn()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// Opens a 300 by 200 image with one active paint layer as the model's pixel editor. The model is
// declared first, so it is destroyed after the session handle.
struct Painting {
    Painting() : model(documentFile(sessionTable()))
    {
        RastrelGPU gpu(300, 200);
        layer = gpu.addLayer(u"Paint"_s);
        gpu.setActiveID(layer);
        // The image moves into the session here, so tests reach it through session->gpu() from now
        // on.
        session = openSession(model, std::move(gpu));
    }
    ~Painting()
    {
        // Queued events and the session's outstanding work finish while session and model both
        // still exist; only then is the editor closed.
        turn();
        drain(*session);
        model.setPixelEditorValue(nullptr);
    }
    EditorModel model;
    std::shared_ptr<RastrelSession> session;
    QString layer;
};

// The inspector's rows, top to bottom, by what they are.
QStringList rows(const RastrelInspector& inspector)
{
    QStringList out;
    // Direct children only, so the editors and labels inside a row are not counted as rows. The
    // order is that of the child list, not of positions on screen.
    for (QWidget* child : inspector.content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Asks isHidden and not isVisible: the inspector is never shown here, so isVisible would
        // be false for every child.
        if (child->isHidden())
            continue;
        // The specific row types are tried before plain labels and frames, and whatever is left is
        // named by its object name, which is where brush-name and selection-commands come from.
        if (auto* field = qobject_cast<NumericField*>(child))
            out.append(field->options().title);
        else if (auto* row = qobject_cast<InspectorValueRow*>(child))
            out.append(row->titleLabel()->text());
        else if (qobject_cast<PaintToolOptions*>(child))
            out.append(u"options"_s);
        else if (qobject_cast<FilmEffectMenu*>(child))
            out.append(u"effects"_s);
        else if (qobject_cast<ImageLayerSettings*>(child))
            out.append(u"settings"_s);
        else if (auto* label = qobject_cast<QLabel*>(child))
            out.append(label->text());
        else if (auto* frame = qobject_cast<QFrame*>(child); frame && frame->frameShape() == QFrame::HLine)
            out.append(u"divider"_s);
        else
            out.append(child->objectName());
    }
    return out;
}

} // namespace

TEST(RasterInspector, EachToolShowsTheRowsItUses)
{
    const QStringList brush{u"brush-name"_s, u"Size"_s, u"Opacity"_s};
    const QStringList flowHardness{u"Flow"_s, u"Hardness"_s};
    const QStringList options{u"options"_s};
    const QStringList selection{u"options"_s, u"selection-commands"_s};
    struct Case {
        PaintTool tool;
        QStringList shown;
    };
    const Case cases[] = {
        {PaintTool::paint, brush + flowHardness + QStringList{u"Colour"_s} + options},
        {PaintTool::smudge, brush + options},
        {PaintTool::erase, brush + flowHardness + options},
        {PaintTool::line, brush + flowHardness + QStringList{u"Colour"_s} + options},
        {PaintTool::sample, QStringList{u"Colour"_s} + options},
        {PaintTool::bucket, QStringList{u"Colour"_s, u"Opacity"_s} + options},
        {PaintTool::gradient, QStringList{u"Start Colour"_s, u"Opacity"_s} + options},
        {PaintTool::move, selection},
        {PaintTool::lasso, selection},
        {PaintTool::rectangle, selection},
        {PaintTool::ellipse, selection},
        {PaintTool::wand, selection},
    };
    const QStringList layerSection{u"divider"_s, u"Image Layer"_s, u"effects"_s, u"settings"_s};
    Painting painting;
    // Both inspectors watch one session and differ only in whether the layers panel counts as on
    // screen; only the one without the panel adds the layer section.
    RastrelInspector withPanel(painting.session.get(), true);
    RastrelInspector withoutPanel(painting.session.get(), false);
    EXPECT_EQ(withPanel.objectName(), u"paint-inspector"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(PaintTools::rawValue(c.tool).toStdString());
        // No events are processed between this and the checks, so the inspectors must rebuild
        // their rows within the call. For smudge the first shows four rows and the second eight.
        painting.session->setTool(c.tool);
        EXPECT_EQ(rows(withPanel), c.shown);
        EXPECT_EQ(rows(withoutPanel), c.shown + layerSection);
        EXPECT_EQ(withPanel.toolTitle()->text(), PaintTools::rawValue(c.tool));
    }
    EXPECT_EQ(withPanel.imageSize()->text(), u"300 \u00D7 200 px"_s);
}

TEST(RasterInspector, TheLayerSectionEditsTheActiveLayer)
{
    Painting painting;
    RastrelInspector inspector(painting.session.get(), false);
    ASSERT_NE(inspector.layerSettings(), nullptr);
    EXPECT_EQ(inspector.layerSettings()->layerID(), painting.layer);
    // The new layer becomes the active one, and after the queued events have run the existing
    // inspector must point its settings at it.
    painting.session->addPaintLayer();
    turn();
    EXPECT_EQ(inspector.layerSettings()->layerID(), painting.session->gpu().activeID());
    const qsizetype layers = painting.session->gpu().layers().size();
    // Picking an effect adds exactly one layer to the image.
    inspector.effectMenu()->choose(FilmEffect::fade);
    EXPECT_EQ(painting.session->gpu().layers().size(), layers + 1);
}

TEST(RasterInspector, BrushOpacityReadsOneWhenAbsentAndBothOpacityRowsWriteIt)
{
    BrushSettings brush = BrushSettings::studioInk();
    // Opacity is optional in the brush, and an absent value has to read as fully opaque, not as
    // zero.
    brush.opacity.reset();
    EXPECT_DOUBLE_EQ(RastrelInspector::opacity(brush), 1.0);
    brush.opacity = 0.3;
    EXPECT_DOUBLE_EQ(RastrelInspector::opacity(brush), 0.3);

    Painting painting;
    brush.opacity.reset();
    painting.session->setBrush(brush);
    // Covers both places the row appears: among the brush rows for paint, and on its own for the
    // bucket.
    for (PaintTool tool : {PaintTool::paint, PaintTool::bucket}) {
        SCOPED_TRACE(PaintTools::rawValue(tool).toStdString());
        painting.session->setTool(tool);
        RastrelInspector inspector(painting.session.get(), true);
        NumericField* opacity = nullptr;
        for (NumericField* field : inspector.content()->findChildren<NumericField*>(Qt::FindDirectChildrenOnly))
            if (field->options().title == u"Opacity"_s)
                opacity = field;
        ASSERT_NE(opacity, nullptr);
        // The field shows percent while the brush stores a fraction, so absent reads as 100 and
        // typing 40 must store 0.4.
        EXPECT_DOUBLE_EQ(opacity->shownValue(), 100);
        opacity->editor()->setText(u"40"_s);
        // Setting the text from code clears the line edit's modified flag, so the flag is raised
        // and the signal emitted by hand to imitate a user's edit.
        opacity->editor()->setModified(true);
        Q_EMIT opacity->editor()->editingFinished();
        ASSERT_TRUE(painting.session->brush().opacity.has_value());
        EXPECT_DOUBLE_EQ(*painting.session->brush().opacity, 0.4);
        // Takes the opacity away again, so the second tool also starts from an absent value and
        // not from 0.4.
        brush.opacity.reset();
        painting.session->setBrush(brush);
    }
    // Brush settings belong to the session, so editing them leaves the document without an undo
    // step.
    EXPECT_FALSE(painting.model.canUndo());
}

TEST(RasterInspector, SizeIsClampedAndItsSliderStopsAt200)
{
    Painting painting;
    RastrelInspector inspector(painting.session.get(), true);
    NumericField* size = nullptr;
    for (NumericField* field : inspector.content()->findChildren<NumericField*>(Qt::FindDirectChildrenOnly))
        if (field->options().title == u"Size"_s)
            size = field;
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->options().suffix, u"px"_s);
    ASSERT_TRUE(size->sliderRange().has_value());
    // The slider ends at 200, but a typed size may go beyond it, up to the clamp tested below.
    EXPECT_DOUBLE_EQ(size->sliderRange()->upper, 200);
    // One value above the range, one below and one inside it: 5000 becomes 4096, 0 becomes 0.1,
    // and 37 is stored as typed.
    for (const auto& [typed, stored] : {std::pair{u"5000"_s, 4096.0}, {u"0"_s, 0.1}, {u"37"_s, 37.0}}) {
        size->editor()->setText(typed);
        size->editor()->setModified(true);
        Q_EMIT size->editor()->editingFinished();
        EXPECT_DOUBLE_EQ(painting.session->brush().size, stored);
    }
}

TEST(RasterInspector, SelectionCommandsNeedASelectionToInvertOrDeselect)
{
    Painting painting;
    // The command buttons exist only for tools that show the selection rows, such as this one.
    painting.session->setTool(PaintTool::rectangle);
    RastrelInspector inspector(painting.session.get(), true);
    ASSERT_NE(inspector.selectAllButton(), nullptr);
    EXPECT_TRUE(inspector.selectAllButton()->isEnabled());
    EXPECT_FALSE(inspector.invertButton()->isEnabled());
    EXPECT_FALSE(inspector.deselectButton()->isEnabled());
    inspector.selectAllButton()->click();
    // The selection is not there as soon as the click returns: the session's work has to finish,
    // and then the queued updates reach the buttons.
    drain(*painting.session);
    turn();
    ASSERT_NE(painting.session->selection(), nullptr);
    EXPECT_TRUE(inspector.invertButton()->isEnabled());
    EXPECT_TRUE(inspector.deselectButton()->isEnabled());
    // Counted after selecting everything, so the comparison below measures the deselect alone,
    // which takes effect within the click.
    const qsizetype steps = std::as_const(painting.session->gpu()).history().size();
    inspector.deselectButton()->click();
    EXPECT_EQ(painting.session->selection(), nullptr);
    EXPECT_EQ(std::as_const(painting.session->gpu()).history().size(), steps) << "deselecting takes no undo step";
    EXPECT_FALSE(inspector.invertButton()->isEnabled());
    EXPECT_FALSE(inspector.deselectButton()->isEnabled());
}

TEST(RasterInspector, TheInspectorViewHostsItWhileAnImageIsPainted)
{
    // The factory is shared by all inspector views, so it is cleared at the end to keep it from
    // reaching other tests. The inner block destroys the view and the session before that happens.
    InspectorView::setRasterInspector(&RastrelInspector::hosted);
    struct Case {
        bool sidebar;
        bool interfaceHidden;
        bool layersVisible;
    };
    // All four combinations: the layers panel counts as visible only with the sidebar shown and
    // the interface not hidden.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
    {
        Painting painting;
        // Declared after the painting, so it is destroyed before the model it points to.
        InspectorView view(&painting.model);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.sidebar << c.interfaceHidden);
            painting.model.setShowSidebar(c.sidebar);
            painting.model.setInterfaceHidden(c.interfaceHidden);
            turn();
            // Fetched again for each case, because a pointer from before the change might no
            // longer be the hosted inspector.
            auto* inspector = qobject_cast<RastrelInspector*>(view.rasterInspector());
            ASSERT_NE(inspector, nullptr);
            EXPECT_EQ(inspector->layersVisible(), c.layersVisible);
            EXPECT_EQ(inspector->layerSettings() != nullptr, !c.layersVisible);
        }
        auto* inspector = view.rasterInspector();
        EXPECT_TRUE(inspector->isEnabled());
        // Saving locks the whole inspector at once, without waiting for events, and ending the
        // save unlocks it the same way.
        painting.session->setSaving(true);
        EXPECT_FALSE(inspector->isEnabled());
        painting.session->setSaving(false);
        EXPECT_TRUE(inspector->isEnabled());
        // Closing the image makes the view let go of its inspector once events have run, so the
        // pointer fetched above must not be used after this.
        painting.model.setPixelEditorValue(nullptr);
        turn();
        EXPECT_EQ(view.rasterInspector(), nullptr);
    }
    InspectorView::setRasterInspector({});
}
