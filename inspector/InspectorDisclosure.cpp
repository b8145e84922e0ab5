#include "inspector/InspectorDisclosure.h"

#include "text/Font.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace brevant {

InspectorDisclosure::InspectorDisclosure(const QString& title, bool active, bool expanded,
                                         InspectorSectionState* sections, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_localExpanded(expanded)
    , m_sections(sections)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_heading = new InspectorHeading(
        title, [this] { return this->expanded(); }, [this](bool value) { setExpanded(value); }, true, this);
    m_heading->setActive(active);
    layout->addWidget(m_heading);
    m_rows = new InspectorRows;
    m_body = new InspectorFoldBody(m_rows, 8, this->expanded(), this);
    layout->addWidget(m_body);
    if (m_sections)
        connect(m_sections, &InspectorSectionState::changed, this, [this](const QString& key) {
            if (key == m_title)
                apply();
        });
}

bool InspectorDisclosure::expanded() const
{
    if (m_sections)
        if (const std::optional<bool> stored = m_sections->isExpanded(m_title))
            return *stored;
    return m_localExpanded;
}

void InspectorDisclosure::setExpanded(bool expanded)
{
    if (m_sections) {
        m_sections->setExpanded(expanded, m_title);
        return;
    }
    m_localExpanded = expanded;
    apply();
}

void InspectorDisclosure::setActive(bool active)
{
    m_heading->setActive(active);
}

void InspectorDisclosure::reset(bool active, bool expanded)
{
    m_localExpanded = expanded;
    setActive(active);
    apply();
}

void InspectorDisclosure::apply()
{
    m_body->setExpanded(expanded());
    m_heading->sync();
}

BrevantPanelColumns::BrevantPanelColumns(QWidget* parent)
    : QWidget(parent)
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
    std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return families;
}

} // namespace brevant
