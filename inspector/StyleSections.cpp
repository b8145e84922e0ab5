// The design inspector's paint, shape, alignment and arrange sections and the column of
// several selected layers, as the inspector view places them.
#include "inspector/AlignmentControls.h"
#include "inspector/CornerRadiusControls.h"
#include "inspector/FillStyleControls.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "inspector/MultiInspectorControls.h"
#include "inspector/SelectionArrangeControls.h"
#include "inspector/ShapeStyleControls.h"
#include "inspector/StrokeStyleControls.h"
#include "model/EditorModel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// Returns a container with a vertical layout and no margins of its own, so the parts stacked in it
// line up with sections placed straight into the form. `spacing` is the gap between the parts,
// which callers add through layout().
QWidget* column(QWidget* parent, int spacing)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A section around a body that keeps itself current and decides its own enabled state.
template <typename Body> InspectorSection* bodySection(const QString& title, bool expanded, Body* body, QWidget* parent)
{
    auto* section = new InspectorSection(title, false, expanded, parent);
    // Callers build the body without a parent, before the section exists. It moves under rows()
    // here, and from then on Qt deletes it together with the section.
    body->setParent(section->rows());
    section->addRow(body);
    section->setUpdater([body] { body->refresh(); });
    return section;
}

} // namespace

QWidget* InspectorParts::fillSection(InspectorView& view, bool page, std::function<void()>& update)
{
    auto* fill = new FillStyleControlsView(view.model(), page, view.content());
    // `update` is an out parameter that the caller runs to bring the section up to date. It
    // captures the widget by plain pointer, so it must not run after the widget is deleted; the
    // other builders hand theirs over on the same terms.
    update = [fill] { fill->refresh(); };
    return fill;
}

QWidget* InspectorParts::strokeSection(InspectorView& view, std::function<void()>& update)
{
    // Built on the first call and shared by later ones. The view gets its own copy, so the set is
    // never changed here.
    static const QSet<QString> kinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("image"),
                                     QStringLiteral("path")};
    auto* stroke = new StrokeStyleControlsView(view.model(), kinds, view.content());
    update = [stroke] { stroke->refresh(); };
    return stroke;
}

QWidget* InspectorParts::alignmentSection(InspectorView& view, std::function<void()>& update)
{
    InspectorSection* section =
        bodySection(QStringLiteral("Alignment"), true, new AlignmentControlsView(view.model()), view.content());
    update = [section] { section->refresh(); };
    return section;
}

QWidget* InspectorParts::arrangeSection(InspectorView& view, std::function<void()>& update)
{
    // Folded until the user opens it.
    InspectorSection* section =
        bodySection(QStringLiteral("Arrange"), false, new SelectionArrangeControls(view.model()), view.content());
    update = [section] { section->refresh(); };
    return section;
}

QWidget* InspectorParts::shapeStyleSection(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    QWidget* shapes = column(view.content(), 16);
    auto* corners = new CornerRadiusControls(model, shapes);
    shapes->layout()->addWidget(corners);
    InspectorSection* editing =
        bodySection(QStringLiteral("Path editing"), false, new PathEditingControls(model), shapes);
    auto* vector = new InspectorSection(QStringLiteral("Vector"), false, true, shapes);
    vector->addRow(new VectorConversionControls(model, vector->rows()));
    shapes->layout()->addWidget(editing);
    shapes->layout()->addWidget(vector);
    // The three parts are built once and stay alive; each run decides anew which of them show,
    // because the selection may have changed since the last one.
    update = [model, shapes, corners, editing, vector] {
        using ShapeStyleControls::Section;
        // Read once per run, so that the visibility decisions below all rest on the same state of
        // the model. `section` is a single value, so path editing and vector never show together,
        // while `corners` is tested on its own.
        const ShapeStyleControls::Column parts = ShapeStyleControls::column(*model);
        const Section shown = parts.section;
        corners->setVisible(parts.corners);
        if (parts.corners)
            corners->refresh();
        editing->setVisible(shown == Section::pathEditing);
        vector->setVisible(shown == Section::vector);
        // The vector section has no updater, so its enabled state is set here: a read-only
        // document turns its rows off.
        vector->setRowsEnabled(!model->readOnly());
        if (shown == Section::pathEditing)
            editing->refresh();
        // Nothing to show takes no room in the form.
        shapes->setVisible(parts.corners || shown != Section::none);
    };
    return shapes;
}

QWidget* InspectorParts::pathShapesSection(InspectorView& view, std::function<void()>& update)
{
    auto* controls = new MultiInspectorControls(view.model(), QStringLiteral("shapes"), view.content());
    update = [controls] { controls->rebuild(); };
    return controls;
}

QWidget* InspectorParts::multiSelectionStyles(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    QWidget* styles = column(view.content(), 16);
    auto* mask = new QPushButton(styles);
    QObject::connect(mask, &QPushButton::clicked, mask, [model] { model->makeShapeMask(); });
    auto* shared = new MultiInspectorControls(model, QStringLiteral("design"), styles);
    // Both are filled by the builder calls below and then copied into `update`. That lambda has to
    // be made after them: an earlier copy would be empty, and calling an empty std::function
    // throws.
    std::function<void()> alignmentUpdate;
    std::function<void()> arrangeUpdate;
    QWidget* alignment = alignmentSection(view, alignmentUpdate);
    QWidget* arrange = arrangeSection(view, arrangeUpdate);
    // The casts give the braced list one element type, without which the loop would not compile.
    // List order is screen order, and the two sections move here from view.content(), where their
    // builders put them.
    for (QWidget* part : {static_cast<QWidget*>(mask), static_cast<QWidget*>(shared), alignment, arrange}) {
        part->setParent(styles);
        styles->layout()->addWidget(part);
    }
    update = [model, mask, alignmentUpdate, arrangeUpdate] {
        // No title means there is no mask action to offer, so the button is hidden rather than
        // shown blank.
        const std::optional<QString> title = model->maskActionTitle();
        mask->setText(title.value_or(QString()));
        mask->setVisible(title.has_value());
        alignmentUpdate();
        arrangeUpdate();
    };
    return styles;
}

} // namespace brevant
