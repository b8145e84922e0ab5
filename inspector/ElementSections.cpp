// The "Frame", "Transform" and "Appearance" sections of one element.
#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "inspector/AngleField.h"
#include "inspector/ComponentControls.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace brevant {

QWidget* InspectorParts::frameSection(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Frame"), false, true, view.content());
    const InspectorBinding<bool> clip = view.flag(QStringLiteral("clipContents"), true);
    auto* clipBox = new QCheckBox(QStringLiteral("Clip contents"), section->rows());
    QObject::connect(clipBox, &QCheckBox::toggled, clipBox, [clip](bool on) { clip.set(on); });
    section->addRow(ComponentProperty::wrap(clipBox, QStringLiteral("clipContents")));

    auto* buttons = new QWidget(section->rows());
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* selectContents = new QPushButton(QStringLiteral("Select contents"), buttons);
    QObject::connect(selectContents, &QPushButton::clicked, selectContents,
                     [model, &view] { model->select(model->descendants(view.target())); });
    auto* release = new QPushButton(QStringLiteral("Release frame"), buttons);
    QObject::connect(release, &QPushButton::clicked, release, [model, &view] { model->releaseFrame(view.target()); });
    row->addWidget(selectContents);
    row->addWidget(release);
    row->addStretch(1);
    section->addRow(buttons);

    section->setUpdater([clipBox, clip] {
        const QSignalBlocker blocker(clipBox);
        clipBox->setChecked(clip.get());
    });
    update = [section] { section->refresh(); };
    return section;
}

QWidget* InspectorParts::transformSection(InspectorView& view, std::function<void()>& update)
{
    using namespace NodeKeys;
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Transform"), false, true, view.content());
    QList<NumericField*> fields;

    // Each field of a pair gets its own gutter, so the dot marks the key it edits.
    const auto pair = [&](const std::array<QString, 2>& titles, const std::array<QString, 2>& keys, ValueRange range,
                          const std::array<InspectorBinding<double>, 2>& bindings) {
        auto* box = new NumericFieldPair(section->rows());
        for (int i = 0; i < 2; ++i) {
            auto* field = new NumericField(NumericField::Options{titles[i], range, {}, {}, {}}, bindings[i].get,
                                           bindings[i].set, box);
            static_cast<QHBoxLayout*>(box->layout())->addWidget(ComponentProperty::wrap(field, keys[i]), 1);
            fields.append(field);
        }
        section->addRow(box);
    };
    pair({QStringLiteral("X"), QStringLiteral("Y")}, {QStringLiteral("x"), QStringLiteral("y")},
         ValueRange{-20000, 20000}, {view.number(kX, 0), view.number(kY, 0)});
    const auto size = [&view, model](QLatin1StringView key, bool width) {
        return InspectorBinding<double>{[&view, key] { return number(view.node(), key, 0); },
                                        [&view, model, width](const double& value) {
                                            model->resize(view.target(), width ? std::optional(value) : std::nullopt,
                                                          width ? std::nullopt : std::optional(value),
                                                          view.keepAspect());
                                        }};
    };
    pair({QStringLiteral("W"), QStringLiteral("H")}, {QStringLiteral("width"), QStringLiteral("height")},
         ValueRange{1, 20000}, {size(kWidth, true), size(kHeight, false)});

    auto* keep = new QCheckBox(QStringLiteral("Constrain proportions"), section->rows());
    QObject::connect(keep, &QCheckBox::toggled, keep, [&view](bool on) { view.setKeepAspect(on); });
    section->addRow(keep);

    auto* rotation = new AngleField(
        QStringLiteral("Rotation"), [&view] { return number(view.node(), kRotation, 0); },
        [&view, model](double degrees) { setInspectorRotation(*model, degrees, view.target()); }, section->rows());
    section->addRow(ComponentProperty::wrap(rotation, QStringLiteral("rotation")));

    section->setUpdater([fields, keep, rotation, &view] {
        for (NumericField* field : fields)
            field->refresh();
        const QSignalBlocker blocker(keep);
        keep->setChecked(view.keepAspect());
        rotation->refresh();
    });
    update = [section] { section->refresh(); };
    return section;
}

QWidget* InspectorParts::appearanceSection(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Appearance"), false, true, view.content());
    auto* opacity = new NumericField(
        NumericField::Options{QStringLiteral("Opacity"), ValueRange{0, 100}, QStringLiteral("%"), {}, {}},
        [&view] { return number(view.node(), QLatin1StringView("opacity"), 1) * 100; },
        [&view, model](double value) {
            model->patch(QJsonObject{{QStringLiteral("opacity"), value / 100}}, view.target(),
                         QStringLiteral("Change opacity"));
        },
        section->rows());
    section->addRow(ComponentProperty::wrap(opacity, QStringLiteral("opacity")));
    section->setUpdater([opacity] { opacity->refresh(); });
    update = [section] { section->refresh(); };
    return section;
}

} // namespace brevant
