// A page's "layoutGuides" text as documents and peers hand it over, shown by the guide tools
// of the selected page and by the settings popover of each kind. Building and refreshing
// never crash; the counters stay within 1 to 100, every value field shows a finite number in
// the user's locale, adding a ruler guide is offered only up to 127 on its axis, and the rows
// of the ruler guides match the settings' positions.
#include "canvas/ArtboardGuideTools.h"
#include "canvas/GuideSettings.h"
#include "model/EditorModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 200},
                                                               {QStringLiteral("height"), 100},
                                                               {QStringLiteral("order"), 0},
                                                               {QStringLiteral("layoutGuides"), raw}}}};
    EditorModel model(QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                {QStringLiteral("version"), 1},
                                                {QStringLiteral("document"), table}})
                          .toJson(QJsonDocument::Compact));
    model.choosePage(QStringLiteral("p1"), false);
    ArtboardGuideTools tools(&model, CanvasToolbarEdge::bottom);
    for (const GuideKind kind : GuideKinds::all) {
        GuideSettings settings(model, QStringLiteral("p1"), kind);
        settings.refresh();
        for (const char* title : {"Spacing", "Top", "Right", "Bottom", "Left", "Column gutter", "Row gutter"})
            if (QLineEdit* field = settings.field(QString::fromLatin1(title))) {
                bool ok = false;
                check(std::isfinite(QLocale().toDouble(field->text(), &ok)) && ok);
            }
        if (kind != GuideKind::guides)
            continue;
        for (const GuideEdits::Axis axis : {GuideEdits::Axis::columns, GuideEdits::Axis::rows}) {
            const int value = settings.counter(axis)->value();
            check(value >= 1 && value <= 100);
        }
        const struct {
            GuideEdits::RulerAxis axis;
            const char* key;
        } axes[] = {{GuideEdits::RulerAxis::vertical, "vertical"}, {GuideEdits::RulerAxis::horizontal, "horizontal"}};
        for (const auto& entry : axes) {
            const qsizetype count = settings.settings().value(QLatin1StringView(entry.key)).toArray().size();
            check(settings.removeButtons(entry.axis).size() == count);
            check(settings.addButton(entry.axis)->isEnabled() == (count <= GuideSettings::kMaxRulers));
        }
    }
    return 0;
}
