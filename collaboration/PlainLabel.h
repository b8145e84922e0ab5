#pragma once

#include <QLabel>

namespace brevant::collaboration {

// Names, messages and values in these views come from the server and other people, so a
// label shows them as typed, never as rich text.
inline QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace brevant::collaboration
