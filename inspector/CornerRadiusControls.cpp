/*
 * Reads the corner radii of the selected shapes, lays previewed values over them, and edits them
 * through a checkbox and one or four number fields. The free functions work out the state afresh
 * from the model on every call, and the widget keeps only the preview values and the fields it has
 * built. Model previews arrive in followPreview, which stores the relevant ones and calls refresh;
 * refresh then sets the checkbox, rebuilds the fields if needed and has each field read its value
 * again. Edits go straight to the model, and a slider drag is bracketed by the begin and end scrub
 * calls.
 */
#include "inspector/CornerRadiusControls.h"

#include "inspector/ComponentControls.h"

#include "core/NodeAccess.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "vector/CornerGeometry.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace brevant {
namespace CornerRadius {

namespace {

// The targets in ascending id order (the node table's order).
QList<std::pair<QString, QJsonObject>> targets(EditorModel& model)
{
    QList<std::pair<QString, QJsonObject>> out;
    const NodeTable& design = model.designTargets();
    for (auto it = design.constBegin(); it != design.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (CornerGeometry::supported(node))
            out.append({it.key(), node});
    }
    // The explicit sort settles which target comes first, and value() shows that target's radius
    // for the whole selection.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Takes the node by value, so the preview keys replace those of a copy and the model's node stays
// as it is.
QJsonObject overlaid(QJsonObject node, const QJsonObject& preview)
{
    for (auto it = preview.constBegin(); it != preview.constEnd(); ++it)
        node.insert(it.key(), *it);
    return node;
}

} // namespace

// The limit is half the shorter side, taken over all targets. Targets of 200 by 80 and 60 by 100
// give 40 and 30, so the limit is 30.
Summary summary(EditorModel& model)
{
    Summary out;
    std::optional<double> smallest;
    for (const auto& [id, node] : targets(model)) {
        out.any = true;
        out.independent = out.independent || flag(node, QLatin1StringView("independentCorners"));
        const double half = std::max(
            std::min(number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0)) / 2,
            0.0);
        smallest = std::min(smallest.value_or(half), half);
    }
    // The floor keeps the slider range from being empty when there are no targets or one of them
    // has a zero side.
    out.limit = std::max(smallest.value_or(0), 0.001);
    return out;
}

double value(EditorModel& model, const NodeValues& preview, std::optional<int> corner)
{
    const auto all = targets(model);
    if (all.isEmpty())
        return 0;
    const auto& [id, node] = all.first();
    return CornerGeometry::requestedRadii(overlaid(node, preview.value(id)))[corner.value_or(0)];
}

// Radii are compared exactly and the search stops at the first difference. With no targets or a
// single one the answer is false.
bool mixed(EditorModel& model, const NodeValues& preview, std::optional<int> corner)
{
    if (!preview.isEmpty())
        return false;
    std::optional<double> first;
    for (const auto& [id, node] : targets(model)) {
        const double radius = CornerGeometry::requestedRadii(node)[corner.value_or(0)];
        if (first && *first != radius)
            return true;
        first = radius;
    }
    return false;
}

} // namespace CornerRadius

CornerRadiusControls::CornerRadiusControls(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_section = new InspectorSection(QStringLiteral("Corners"), false, true, this);
    layout->addWidget(m_section);
    m_independent = new QCheckBox(QStringLiteral("Independent corners"), m_section->rows());
    // This fires on any change of the check state, so refresh() has to block signals when it sets
    // the box from the model.
    connect(m_independent, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model)
            m_model->setIndependentCorners(on);
    });
    m_section->addRow(m_independent);
    m_fields = new QWidget(m_section->rows());
    auto* fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    m_section->addRow(m_fields);
    m_section->setUpdater([this] { refresh(); });
    if (model)
        connect(model, &EditorModel::localPreviewChanged, this, &CornerRadiusControls::followPreview);
}

void CornerRadiusControls::followPreview()
{
    if (!m_model)
        return;
    NodeValues corners;
    const QStringList& keys = CornerGeometry::properties();
    const NodeValues& overlay = m_model->previewValues();
    for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it)
        if (std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return it->contains(key); }))
            corners.insert(it.key(), *it);
    // With nothing held and nothing new there is nothing to redraw. When a preview has just ended,
    // m_preview is still filled, so one last refresh runs and brings back the stored radii.
    if (corners.isEmpty() && m_preview.isEmpty())
        return;
    m_preview = corners;
    refresh();
}

void CornerRadiusControls::refresh()
{
    if (!m_model)
        return;
    const CornerRadius::Summary summary = CornerRadius::summary(*m_model);
    m_section->setRowsEnabled(!m_model->readOnly());
    {
        // Without the blocker, showing the model's state would emit toggled and write it back
        // through setIndependentCorners.
        const QSignalBlocker blocker(m_independent);
        m_independent->setChecked(summary.independent);
    }
    showFields(summary.independent, summary.limit);
    for (NumericField* field : std::as_const(m_shown))
        field->refresh();
}

void CornerRadiusControls::showFields(bool independent, double limit)
{
    // Keeps the existing fields while mode and limit stay the same, so a refresh in the middle of
    // a slider drag doesn't delete the slider in use. Before the first call m_made is empty and
    // equals no pair, so the fields are built.
    if (m_made == std::pair{independent, limit})
        return;
    // Open gestures are ended while the fields still exist. Deleting the wrappers then deletes the
    // fields too, so m_shown must be cleared before anything walks it again.
    for (NumericField* field : std::as_const(m_shown))
        field->endGestures();
    qDeleteAll(m_wrappers);
    m_wrappers.clear();
    m_shown.clear();
    m_made = std::pair{independent, limit};
    QList<std::pair<QString, std::optional<int>>> fields;
    if (independent)
        fields = {{QStringLiteral("Top left"), 0},
                  {QStringLiteral("Top right"), 1},
                  {QStringLiteral("Bottom right"), 2},
                  {QStringLiteral("Bottom left"), 3}};
    else
        fields = {{QStringLiteral("Radius"), std::nullopt}};
    for (const auto& [title, corner] : fields) {
        const auto read = [this, corner] { return m_model ? CornerRadius::value(*m_model, m_preview, corner) : 0.0; };
        const auto write = [this, corner](double radius) {
            if (m_model)
                m_model->setCornerRadius(radius, corner);
        };
        // The slider stops at the limit, while the typed range below has practically no upper end,
        // so a larger radius can still be entered. The callback's flag tells the start of a drag
        // from its end.
        NumericField::Slider slider{read, write, ValueRange{0, limit}, 1, [this](bool started) {
                                        if (!m_model)
                                            return;
                                        if (started)
                                            m_model->beginNumericScrub();
                                        else
                                            m_model->endNumericScrub(QStringLiteral("Change corner radius"));
                                    }};
        auto* field = new NumericField(
            NumericField::Options{title, ValueRange{0, std::numeric_limits<double>::max()}, {}, {}, {}}, read, write,
            m_fields, slider);
        field->setMixed([this, corner] { return m_model && CornerRadius::mixed(*m_model, m_preview, corner); });
        static const QStringList cornerKeys{QStringLiteral("radiusTopLeft"), QStringLiteral("radiusTopRight"),
                                            QStringLiteral("radiusBottomRight"), QStringLiteral("radiusBottomLeft")};
        // The wrapper gets the key that the field edits: corner 2 maps to radiusBottomRight, and
        // the single field to radius. The order of cornerKeys must therefore match the corner
        // numbers above.
        QWidget* wrapped = ComponentProperty::wrap(field, corner ? cornerKeys[*corner] : QStringLiteral("radius"));
        m_fields->layout()->addWidget(wrapped);
        m_wrappers.append(wrapped);
        m_shown.append(field);
    }
}

} // namespace brevant
