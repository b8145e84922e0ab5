// A window showing one section of the brush editor over a brush with every part present, for
// looking at the rows on screen: brush_editor_window SECTION [vector]. Not a test and not
// installed.
#include "brushes/BrushDynamicsControls.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

using namespace brevant;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: brush_editor_window SECTION [vector]\n", stderr);
        return 2;
    }
    const QString section = arguments[1];
    const bool vector = arguments.size() > 2 && arguments[2] == QLatin1String("vector");

    BrushSettings brush = BrushSettings::studioInk();
    BrushDynamics dynamics;
    dynamics.size = {QStringLiteral("fade"), 40, 0.25, 0.3};
    dynamics.scatter.jitter = 2.5;
    dynamics.color.background = QStringLiteral("#3A6EA5");
    dynamics.color.purity = -0.4;
    dynamics.texture = BrushDynamics::Texture{
        BrushTip{8, 8, QByteArray(64, '\x80')}, 1.5, 0.6, 100, 100, true, false, QStringLiteral("multiply"), {}};
    dynamics.dual = BrushDynamics::Dual{};
    dynamics.dual->shape.size = 24;
    dynamics.dual->count = 3;
    brush.dynamics = dynamics;

    QWidget window;
    window.setWindowTitle(section);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new BrushDynamicsControls(
        {[&brush] { return brush; }, [&brush](const BrushSettings& next) { brush = next; }}, section, vector, &window);
    layout->addWidget(view);
    layout->addStretch(1);
    window.resize(340, 640);
    window.show();
    return QApplication::exec();
}
