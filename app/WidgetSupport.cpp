/*
 * Builds the muted labels and bare columns that widgets share, and merges repeated requests for a
 * step into one zero-delay timer call.
 */
#include "app/WidgetSupport.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace brevant {

QColor secondaryColour(const QPalette& palette, QPalette::ColorRole role)
{
    QColor colour = palette.color(role);
    colour.setAlphaF(0.6);
    return colour;
}

QVBoxLayout* flatColumn(QWidget* owner)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QLabel* secondaryLabel(const QString& text, int pixels, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    makeSecondary(label);
    return label;
}

void makeSecondary(QLabel* label)
{
    // The alpha is set, not multiplied, so styling a label twice does not fade it further.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColour(palette));
    label->setPalette(palette);
}

void DeferredStep::request()
{
    if (m_queued || !m_owner)
        return;
    m_queued = true;
    QTimer::singleShot(0, m_owner, [this] {
        // Cleared before the step runs, so a request made inside the step queues another run.
        m_queued = false;
        m_step();
    });
}

} // namespace brevant
