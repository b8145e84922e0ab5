// The editor's two columns while an image is painted, with the application's services: the
// sidebar shows the image layers panel of the open session and the inspector the raster
// inspector, and both give their places back when the session ends.
#include "app/LayerSidebar.h"
#include "app/Services.h"
#include "inspector/InspectorView.h"
#include "raster/RastrelInspector.h"
#include "raster/RastrelLayers.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

TEST(PaintingColumns, TheSidebarAndTheInspectorShowTheRasterPanelsWhilePainting)
{
    registerServices();
    EditorModel model(documentFile(sessionTable()));
    LayerSidebar sidebar(&model);
    InspectorView inspector(&model);
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::pagesAndLayers);
    auto session = openSession(model, RastrelGPU(64, 64));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::raster);
    EXPECT_EQ(sidebar.shownWidget()->findChildren<RastrelLayers*>().size(), 1);
    auto* raster = qobject_cast<RastrelInspector*>(inspector.rasterInspector());
    ASSERT_NE(raster, nullptr);
    EXPECT_TRUE(raster->layersVisible());
    model.setPixelEditorValue(nullptr);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(sidebar.shownMode(), LayerSidebar::Mode::pagesAndLayers);
    EXPECT_EQ(inspector.rasterInspector(), nullptr);
    drain(*session);
}
