/*
 * Keeps a foldable group in step with a single stored choice, and adds a column layout and a
 * sorted font list. Changes to the fold go into the choice first, and apply() then brings body and
 * heading in line with it.
 */
#include "inspector/InspectorDisclosure.h"

#include "text/Font.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace brevant {

InspectorDisclosure::InspectorDisclosure(const QString& title, bool active, bool expanded,
                                         InspectorSectionState* sections, QWidget* parent)
    : QWidget(parent), m_choice{title, expanded, sections}
{
    // The getter may be used this early because m_choice is set up in the initialiser list.
    const InspectorFoldParts parts = InspectorFoldParts::make(
        this, title, active, 8, this->expanded(), [this] { return this->expanded(); },
        [this](bool value) { setExpanded(value); });
    m_heading = parts.heading;
    m_rows = parts.rows;
    m_body = parts.body;
    m_choice.follow(this, [this] { apply(); });
}

bool InspectorDisclosure::expanded() const { return m_choice.expanded(); }

void InspectorDisclosure::setExpanded(bool expanded)
{
    if (m_choice.store(expanded))
        apply();
}

void InspectorDisclosure::setActive(bool active) { m_heading->setActive(active); }

void InspectorDisclosure::reset(bool active, bool expanded)
{
    // Written directly rather than through store(), and followed by an unconditional apply(), so
    // the widgets are brought in line even if the value did not change.
    m_choice.local = expanded;
    setActive(active);
    apply();
}

void InspectorDisclosure::apply()
{
    m_body->setExpanded(expanded());
    m_heading->sync();
}

BrevantPanelColumns::BrevantPanelColumns(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
}

void BrevantPanelColumns::addColumn(QWidget* column)
{
    static_cast<QHBoxLayout*>(layout())->addWidget(column, 0, Qt::AlignTop);
}

QStringList BrevantPlatform::fontFamilies()
{
    QStringList families = Fonts::families();
    // Capitals sort before small letters, so "Zed" comes before "arial".
    std::sort(families.begin(), families.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return families;
}

} // namespace brevant
