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

} // namespace brevant::collaboration
