// The pencil's brush strip offscreen (the colour well, the settings popover's sliders, the
// style shared with the position menu) and the raster session's brush widgets built through
// their registration.
#include "brushes/BrushControls.h"
#include "brushes/BrushPreviewRenderer.h"
#include "canvas/CanvasControlRegion.h"
#include "core/Settings.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "raster/BrushWidgets.h"
#include "render/Colour.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace brevant;

namespace {

// Previews answered by a stand-in, waited for before each test ends.
struct QuickPreviews {
    // Puts in a renderer that ignores its settings and returns an 8 by 8 black image, so no test
    // here depends on real brush drawing.
    QuickPreviews()
    {
        BrushPreviewRenderer::setRenderer([](const BrushSettings&, bool) -> std::optional<QImage> {
            QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            return image;
        });
    }
    ~QuickPreviews()
    {
        BrushPreviewRenderer::cacheSize();
        QApplication::processEvents();
        BrushPreviewRenderer::setRenderer({});
        BrushPreviewRenderer::cacheSize();
        QApplication::processEvents();
    }
};

struct StripFixture {
    QuickPreviews previews;
    EditorModel model{
        brevant::test::documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    std::unique_ptr<BrushControls> strip;

    StripFixture()
    {
        // The style lives in the settings, outside any one strip, so a choice stored by an earlier
        // test has to go before the strip is constructed.
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey));
        strip = std::make_unique<BrushControls>(&model, CanvasToolbarEdge::bottom);
        strip->show();
    }
    ~StripFixture()
    {
        // The strip holds a pointer to the model, so it goes first. Objects it left to deleteLater
        // are then deleted by hand, as no event loop is running to do it.
        strip.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Settings::remove(QString::fromLatin1(ToolbarPlacement::kBrushStyleKey));
    }
};

// sRGB's transfer curve, which Display P3 shares.
double linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// The inverse of linear(). The two branches meet at the same point: 0.0031308 * 12.92 is about
// 0.04045, the threshold used there.
double encoded(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

} // namespace

TEST(BrushControlsStrip, HoldsTheLibraryRailsColourAndSettings)
{
    StripFixture f;
    EXPECT_TRUE(f.strip->libraryButton()->vector());
    ASSERT_NE(f.strip->toolbarControls()->sizeRail(), nullptr);
    EXPECT_EQ(f.strip->toolbarControls()->amountRail()->title(), QStringLiteral("Brush opacity"));
    EXPECT_EQ(f.strip->colourWell()->accessibleName(), QStringLiteral("Colour"));
    EXPECT_EQ(f.strip->settingsButton()->toolTip(), QStringLiteral("Brush settings"));
    // A drag on the size rail writes the whole brush to the model.
    BrushSettings before = f.model.brush();
    f.strip->toolbarControls()->sizeRail()->step(4);
    EXPECT_GT(f.model.brush().size, before.size);
    // Copying the new size into the old brush leaves size out of the comparison, so the equality
    // below fails if the drag altered any other field.
    before.size = f.model.brush().size;
    EXPECT_EQ(f.model.brush(), before);
}

TEST(BrushControlsStrip, ColourWellWritesUpperCaseSrgb)
{
    StripFixture f;
    f.strip->colourWell()->click();
    QColorDialog* dialog = f.strip->colourDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // The channels include the hex digits a to d, so a lower case result would not match the
    // string expected below.
    dialog->setCurrentColor(QColor(0x12, 0xab, 0xcd));
    dialog->accept();
    EXPECT_EQ(f.model.brush().color, QStringLiteral("#12ABCD"));

    // A Display P3 colour is converted to sRGB first, checked against the published
    // primaries' matrix.
    const double p3[3] = {0.8, 0.4, 0.2};
    // Rows give sRGB red, green and blue; columns take linear P3 red, green and blue. Each row
    // sums to 1 within rounding, so white and greys stay as they are.
    const double matrix[3][3] = {
        {1.2249401, -0.2249404, 0}, {-0.0420569, 1.0420571, 0}, {-0.0196376, -0.0786361, 1.0982735}};
    f.strip->chooseColour(QColor::fromRgbF(float(p3[0]), float(p3[1]), float(p3[2])),
                          QColorSpace(QColorSpace::DisplayP3));
    const QString written = f.model.brush().color;
    // A hash and six digits, with no alpha pair. Asserted because the parsing below relies on this
    // form.
    ASSERT_EQ(written.size(), 7);
    EXPECT_EQ(written, written.toUpper());
    const QColor got = colorFromHex(written);
    for (int c = 0; c < 3; ++c) {
        double l = 0;
        for (int k = 0; k < 3; ++k)
            l += matrix[c][k] * linear(p3[k]);
        // The matrix holds only for linear light, hence the decoding before it and the encoding
        // here. For red, 0.8 and 0.4 decode to about 0.604 and 0.133, which mix to 0.710 and
        // encode to about 219, against 204 unconverted. The clamp covers P3 colours outside sRGB,
        // whose mix falls below 0 or above 1.
        const double expected = encoded(std::clamp(l, 0.0, 1.0)) * 255;
        const int channel = c == 0 ? got.red() : c == 1 ? got.green() : got.blue();
        // The tolerance leaves room for rounding to whole channel values and for the matrix's
        // limited digits.
        EXPECT_NEAR(channel, expected, 1.5) << c;
    }
    EXPECT_NE(written, QStringLiteral("#CC6633")); // not written unconverted
}

TEST(BrushControlsStrip, SettingsSlidersReachBothEnds)
{
    StripFixture f;
    f.strip->settingsButton()->click();
    ASSERT_TRUE(f.strip->showDynamics());
    EXPECT_EQ(f.strip->popover()->width(), 240);
    EXPECT_TRUE(f.strip->popover()->windowFlags().testFlag(Qt::Popup));
    // Pointers to members in the order of the slider rows, so that row 0 is checked against
    // pressure, row 1 against stabilize and row 2 against taper.
    const std::array<double BrushSettings::*, 3> fields{&BrushSettings::pressure, &BrushSettings::stabilize,
                                                        &BrushSettings::taper};
    for (int row = 0; row < 3; ++row) {
        QSlider* slider = f.strip->slider(row);
        ASSERT_NE(slider, nullptr);
        // QSlider signals only when its value changes. Going to the minimum and then the maximum
        // guarantees a change for the second step, wherever the slider began.
        slider->setValue(slider->minimum());
        EXPECT_EQ(f.model.brush().*fields[std::size_t(row)], 0.0) << row;
        slider->setValue(slider->maximum());
        EXPECT_EQ(f.model.brush().*fields[std::size_t(row)], 1.0) << row;
    }
    EXPECT_EQ(f.strip->slider(0)->accessibleName(), QStringLiteral("Pressure"));
    EXPECT_EQ(f.strip->slider(1)->accessibleName(), QStringLiteral("Stabilization"));
    EXPECT_EQ(f.strip->slider(2)->accessibleName(), QStringLiteral("Taper"));
    // Dismissing the popover clears the flag.
    f.strip->popover()->close();
    // Runs pending deleteLater calls now, so that the checks below see the state after the
    // popover's teardown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f.strip->showDynamics());
    EXPECT_FALSE(f.strip->settingsButton()->isChecked());
}

TEST(BrushControlsStrip, StyleChoicesChangeTheRailsBothWays)
{
    StripFixture f;
    f.model.setTool(EditorTool::pencil);
    ToolbarBrushControls* controls = f.strip->toolbarControls();
    EXPECT_EQ(controls->style(), BrushControlStyle::sliders);
    f.strip->setShowDynamics(true);
    ASSERT_NE(f.strip->stylePicker(), nullptr);
    f.strip->stylePicker()->box()->setCurrentIndex(1);
    EXPECT_EQ(controls->style(), BrushControlStyle::circles);
    EXPECT_EQ(controls->sizeRail()->size(), QSize(36, 36));

    // The canvas strip's position menu offers the same choice.
    QWidget host;
    CanvasControlRegion region(&f.model, &host, {.toolbarEdge = CanvasToolbarEdge::bottom});
    // The test owns the menu. Being declared after the region and the host, it is deleted before
    // them.
    std::unique_ptr<QMenu> menu(region.positionMenu());
    QAction* sliders = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Sliders"))
            sliders = action;
    ASSERT_NE(sliders, nullptr);
    EXPECT_FALSE(sliders->isChecked());
    // The choice travels the other way here: made in the menu, it must reach both the strip's
    // rails and the picker's box in the open popover.
    sliders->trigger();
    EXPECT_EQ(controls->style(), BrushControlStyle::sliders);
    EXPECT_EQ(controls->sizeRail()->size(), QSize(84, 36));
    EXPECT_EQ(f.strip->stylePicker()->box()->currentText(), QStringLiteral("Sliders"));
}

TEST(BrushControlsStrip, PencilSettingsShowTheStrip)
{
    QuickPreviews previews;
    // Registration has to come first, since the picker is then reached only through
    // BrushPickerRegion and not by constructing the strip directly.
    BrushControls::install();
    EditorModel model{
        brevant::test::documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    QWidget parent;
    ASSERT_TRUE(BrushPickerRegion::hasToolbarPicker());
    QWidget* made = BrushPickerRegion::makeToolbarPicker(model, CanvasToolbarEdge::left, &parent);
    auto* strip = qobject_cast<BrushControls*>(made);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->toolbarControls()->edge(), CanvasToolbarEdge::left);
    // On a side edge the 84 by 36 slider stands upright. This size belongs to the sliders style,
    // which a strip shows when no style is stored.
    EXPECT_EQ(strip->toolbarControls()->sizeRail()->size(), QSize(36, 84));
}

TEST(BrushWidgetsRegistration, RasterHostBuildsTheThreeWidgets)
{
    QuickPreviews previews;
    BrushControls::install();
    BrushWidgets* widgets = RasterServices::brushWidgets();
    ASSERT_NE(widgets, nullptr);
    EditorModel model{
        brevant::test::documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    BrushSettings brush = BrushSettings::presets().front();
    brush.color = QStringLiteral("#112233");
    double strength = 0.3;
    QWidget host;
    // The raster widgets read and write the brush through these two closures, which refer to the
    // local variable. It is declared before the host, so it outlives the widgets parented there.
    const auto get = [&] { return brush; };
    const auto set = [&](const BrushSettings& b) { brush = b; };

    auto* button =
        qobject_cast<BrushLibraryButton*>(widgets->libraryButton(get, set, BrushSettings::presets(), &model, &host));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->vector());
    // The library is asked for only once the button is showing it.
    button->setShowing(true);
    ASSERT_NE(button->library(), nullptr);
    EXPECT_NE(button->library()->importButton(), nullptr);
    EXPECT_EQ(button->library()->importButton()->text(), QStringLiteral("Import…"));
    button->setShowing(false);

    auto* smudge = qobject_cast<ToolbarBrushControls*>(widgets->toolbarControls(
        &model, get, set, BrushWidgets::Strength{[&] { return strength; }, [&](double v) { strength = v; }},
        PaintTool::smudge, CanvasToolbarEdge::bottom, &host));
    ASSERT_NE(smudge, nullptr);
    EXPECT_EQ(smudge->amountRail()->title(), QStringLiteral("Smudge strength"));
    // Two steps down take 0.3 to 0.25, so one step is 0.025. The result arrives through the
    // strength setter, not the brush, and the tolerance allows only for floating point error.
    smudge->amountRail()->step(-2);
    EXPECT_NEAR(strength, 0.25, 1e-12);

    // With no strength closures, and a tool that fills rather than strokes, there is no size rail
    // and the amount rail stands for opacity.
    auto* bucket = qobject_cast<ToolbarBrushControls*>(
        widgets->toolbarControls(&model, get, set, std::nullopt, PaintTool::bucket, CanvasToolbarEdge::top, &host));
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->sizeRail(), nullptr);
    EXPECT_EQ(bucket->amountRail()->title(), QStringLiteral("Opacity"));

    EXPECT_NE(qobject_cast<BrushStylePicker*>(widgets->stylePicker(&host)), nullptr);
}
