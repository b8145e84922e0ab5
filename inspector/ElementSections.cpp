// The "Frame", "Transform" and "Appearance" sections of one element.
#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "inspector/AngleField.h"
#include "inspector/ComponentControls.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "vector/StrokeGeometry.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace brevant {

namespace {

// The drawn outline in the node's box: a path's curve, the box itself for other nodes and
// on an axis where the curve has no extent.
QRectF outlineBounds(const QJsonObject& node)
{
    // The box starts at 0, 0 because outlines are measured from the node's own corner, not from
    // the page.
    const QRectF box(0, 0, number(node, NodeKeys::kWidth, 0), number(node, NodeKeys::kHeight, 0));
    if (text(node, NodeKeys::kKind) != u"path")
        return box;
    const QRectF curve = StrokeGeometry::bounds(node);
    // Each axis is decided alone. A level line of width 80 has no height, so it keeps its own left
    // and width but takes top and height from the box.
    const bool across = curve.width() > 0;
    const bool down = curve.height() > 0;
    return QRectF(across ? curve.left() : box.left(), down ? curve.top() : box.top(),
                  across ? curve.width() : box.width(), down ? curve.height() : box.height());
}

} // namespace

// The handlers keep a reference to the view and ask it for its target when clicked, so the view
// must outlive the section. The caller gets the refresh closure through update.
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
        // Setting the box from the node would otherwise emit toggled and write the value straight
        // back through the binding.
        const QSignalBlocker blocker(clipBox);
        clipBox->setChecked(clip.get());
    });
    update = [section] { section->refresh(); };
    return section;
}

// Builds the position, size, proportion and rotation rows. The bindings read the view's node on
// each call instead of keeping a copy, so they follow the node as it changes. The pair helper
// captures locals by reference and is used only while this function runs.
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
            // The equal stretch of 1 gives both fields of a pair the same share of the row.
            static_cast<QHBoxLayout*>(box->layout())->addWidget(ComponentProperty::wrap(field, keys[i]), 1);
            // Collected so that the updater can refresh all four number fields; a field left out
            // would keep showing an old value.
            fields.append(field);
        }
        section->addRow(box);
    };
    // Position and size are those of the drawn outline: a path's curve may lie inside its
    // box, which is made round its control points. X and Y move that outline to the value;
    // W and H scale the node about its outline's top left so the outline gets the value.
    const InspectorBinding<double> position[] = {view.number(kX, 0), view.number(kY, 0)};
    // Converts between the stored position and the outline's. With x at 100 and a curve that
    // starts 12 inside its box, the field shows 112, and entering 150 stores 138. For nodes other
    // than paths the offset is 0.
    const auto place = [&view, position](bool horizontal) {
        return InspectorBinding<double>{
            [&view, horizontal, position] {
                const QRectF shown = outlineBounds(view.node());
                return position[horizontal ? 0 : 1].get() + (horizontal ? shown.left() : shown.top());
            },
            [&view, horizontal, position](const double& value) {
                // The outline is measured again at the moment of writing, so the offset taken away
                // is that of the node as it is now.
                const QRectF shown = outlineBounds(view.node());
                position[horizontal ? 0 : 1].set(value - (horizontal ? shown.left() : shown.top()));
            }};
    };
    pair({QStringLiteral("X"), QStringLiteral("Y")}, {QStringLiteral("x"), QStringLiteral("y")},
         ValueRange{-20000, 20000}, {place(true), place(false)});
    // The field shows the outline's extent, but the model resizes the box, so the setter has to
    // convert. The key and the flag must name the same axis.
    const auto size = [&view, model](QLatin1StringView key, bool width) {
        return InspectorBinding<double>{[&view, width] {
                                            const QRectF shown = outlineBounds(view.node());
                                            return width ? shown.width() : shown.height();
                                        },
                                        [&view, model, key, width](const double& value) {
                                            const QJsonObject node = view.node();
                                            const QRectF shown = outlineBounds(node);
                                            const double box = number(node, key, 0);
                                            const double now = width ? shown.width() : shown.height();
                                            // The box is scaled by the factor the outline needs:
                                            // with a box of 120 and an outline of 90, entering 180
                                            // gives a box of 240. When both are equal the value is
                                            // used as it is, and a zero extent is kept out of the
                                            // division.
                                            const double to = now > 0 && now != box ? box * value / now : value;
                                            // Only the edited side is passed, the other stays
                                            // empty, and the view's proportion setting goes along
                                            // with it. The outline's top left is the point the
                                            // scaling starts from.
                                            model->resize(view.target(), width ? std::optional(to) : std::nullopt,
                                                          width ? std::nullopt : std::optional(to), view.keepAspect(),
                                                          shown.topLeft());
                                        }};
    };
    pair({QStringLiteral("W"), QStringLiteral("H")}, {QStringLiteral("width"), QStringLiteral("height")},
         ValueRange{1, 20000}, {size(kWidth, true), size(kHeight, false)});

    auto* keep = new QCheckBox(QStringLiteral("Constrain proportions"), section->rows());
    // The choice is kept by the view, not in the node, so toggling it changes nothing in the
    // document.
    QObject::connect(keep, &QCheckBox::toggled, keep, [&view](bool on) { view.setKeepAspect(on); });
    section->addRow(keep);

    // Shows the node's stored angle, 0 when it has none, and sends edits to the view's current
    // target.
    auto* rotation = new AngleField(
        QStringLiteral("Rotation"), [&view] { return number(view.node(), kRotation, 0); },
        [&view, model](double degrees) { setInspectorRotation(*model, degrees, view.target()); }, section->rows());
    section->addRow(ComponentProperty::wrap(rotation, QStringLiteral("rotation")));

    // The list is captured by value, but it holds plain pointers, so the updater must not run
    // after the fields are deleted.
    section->setUpdater([fields, keep, rotation, &view] {
        for (NumericField* field : fields)
            field->refresh();
        // Blocks the toggle handler while the view's own setting is shown, since it would
        // otherwise call setKeepAspect.
        const QSignalBlocker blocker(keep);
        keep->setChecked(view.keepAspect());
        rotation->refresh();
    });
    update = [section] { section->refresh(); };
    return section;
}

// Opacity is stored as a fraction and shown in percent: 0.35 reads as 35, and entering 50 stores
// 0.5. A node without the key shows 100.
QWidget* InspectorParts::appearanceSection(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Appearance"), false, true, view.content());
    auto* opacity = new NumericField(
        NumericField::Options{QStringLiteral("Opacity"), ValueRange{0, 100}, QStringLiteral("%"), {}, {}},
        [&view] { return number(view.node(), QLatin1StringView("opacity"), 1) * 100; },
        [&view, model](double value) {
            // The patch carries this one key for the view's current target, together with the name
            // of the change.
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
