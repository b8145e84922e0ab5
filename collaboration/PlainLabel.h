#pragma once

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QToolButton>

namespace brevant::collaboration {

// Names, messages and values in these views come from the server and other people, so a
// label shows them as typed, never as rich text.
inline QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The bold title at the head of a publication sheet.
inline QLabel* sheetTitle(const QString& text, QWidget* parent)
{
    QLabel* title = plainLabel(text, parent);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    return title;
}

// A row of checkable segments of equal width under one exclusive group, segment i with id i;
// the row carries the name tests and assistive tools find it by.
inline QWidget* segmentedControl(const QStringList& titles, const QString& name, const QString& accessibleName,
                                 QButtonGroup* group, QWidget* parent)
{
    auto* control = new QWidget(parent);
    control->setObjectName(name);
    control->setAccessibleName(accessibleName);
    auto* segments = new QHBoxLayout(control);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    group->setExclusive(true);
    for (int i = 0; i < int(titles.size()); ++i) {
        auto* segment = new QToolButton(control);
        segment->setText(titles[i]);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(segment, i);
        segments->addWidget(segment);
    }
    return control;
}

} // namespace brevant::collaboration
