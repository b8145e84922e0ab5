/*
 * Binds one numeric key of a node to a NumericField through callbacks that read with value() and
 * write to the editor model. While a drag runs, m_tracking is set and value() answers from
 * m_trackingValue, so the field shows the dragged number whatever the model holds. Otherwise the
 * number comes from the configured source or the selected node. The slider works in stored units
 * and the text field in shown units, with the multiplier between them.
 */
#include "inspector/ValueSlider.h"

#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QVBoxLayout>

#include <limits>

namespace brevant {

ValueSlider::ValueSlider(EditorModel* model, Config config, QWidget* parent)
    : QWidget(parent), m_model(model), m_config(std::move(config))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 3);

    // For an open-ended range the product can overflow to infinity, so both ends are held at the
    // largest finite double.
    constexpr double greatest = std::numeric_limits<double>::max();
    const ValueRange input = m_config.inputRange.value_or(m_config.range);
    const double lower = std::max(input.lower * m_config.multiplier, -greatest);
    const double upper = std::min(input.upper * m_config.multiplier, greatest);
    const QString title = m_config.title;

    NumericField::Slider slider;
    slider.read = [this] { return value(); };
    slider.write = [this](double v) {
        if (!m_model)
            return;
        if (m_tracking) {
            m_trackingValue = v;
            m_model->preview(QJsonObject{{m_config.key, v}});
        } else {
            m_model->patch(QJsonObject{{m_config.key, v}}, m_config.targetID,
                           QStringLiteral("Change ") + m_config.title.toLower());
        }
    };
    slider.range = m_config.range;
    slider.multiplier = m_config.multiplier;
    slider.editingChanged = [this](bool editing) { editingChanged(editing); };

    m_field = new NumericField(
        NumericField::Options{title, ValueRange{lower, upper}, m_config.suffix, std::nullopt, std::nullopt},
        [this] { return value() * m_config.multiplier; },
        [this](double v) {
            // The field hands over a shown number: with a multiplier of 100, a typed 50 is stored
            // as 0.5.
            if (m_model)
                m_model->patch(QJsonObject{{m_config.key, v / m_config.multiplier}}, m_config.targetID,
                               QStringLiteral("Change ") + m_config.title);
        },
        this, std::move(slider));
    layout->addWidget(m_field);
}

// The field is a child widget, deleted only after this object's members are gone, and its
// callbacks use those members, so gestures end here.
ValueSlider::~ValueSlider() { m_field->endGestures(); }

double ValueSlider::value() const
{
    if (m_tracking)
        return m_trackingValue;
    if (m_config.source) {
        if (const std::optional<QJsonObject> node = m_config.source())
            return number(*node, m_config.key, m_config.defaultValue);
        return m_config.defaultValue;
    }
    if (m_model) {
        if (const std::optional<QString>& id = m_model->selection()) {
            const NodeTable& shown = m_model->visibleDocument();
            const auto it = shown.constFind(*id);
            if (it != shown.constEnd())
                return number(it->toObject(), m_config.key, m_config.defaultValue);
        }
    }
    return m_config.defaultValue;
}

void ValueSlider::refresh() { m_field->refresh(); }

void ValueSlider::editingChanged(bool editing)
{
    if (editing == m_tracking)
        return;
    if (editing) {
        // Read before m_tracking is set, since value() would otherwise return the number left from
        // the previous drag.
        m_trackingValue = value();
        m_tracking = true;
        if (m_model)
            m_model->beginInteraction(m_config.targetID);
        return;
    }
    m_tracking = false;
    if (m_model)
        m_model->commitInteraction(QStringLiteral("Change ") + m_config.title.toLower());
}

} // namespace brevant
