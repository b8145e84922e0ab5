/*
 * Reduces a name to its initial and paints it on a disc, in static functions that other widgets
 * can call without creating a badge, as the comment pin does.
 */
#include "collaboration/CommentAvatar.h"

#include <QPainter>
#include <QTextBoundaryFinder>

namespace brevant::collaboration {

CommentAvatar::CommentAvatar(const QString& name, QWidget* parent) : QWidget(parent), m_text(initial(name))
{
    setFixedSize(kSide, kSide);
}

void CommentAvatar::setName(const QString& name)
{
    const QString text = initial(name);
    // "Ann" and "alice" both give "A", so changing between them needs no repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QString CommentAvatar::initial(const QString& name)
{
    // A cluster, not a UTF-16 unit: the first unit may be half of an emoji, or a letter
    // whose accent follows it.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = clusters.toNextBoundary();
    // An empty name has no further boundary and toNextBoundary returns -1; the badge is then a
    // disc without text.
    if (end <= 0)
        return {};
    return name.left(end).toUpper();
}

void CommentAvatar::paint(QPainter& painter, const QRectF& square, const QString& text, const QPalette& palette)
{
    // Callers may go on drawing with the same painter, so its pen, brush, font and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Highlight));
    painter.drawEllipse(square);
    if (!text.isEmpty()) {
        QFont font = painter.font();
        font.setPointSizeF(11);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, text);
    }
    painter.restore();
}

void CommentAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    paint(painter, QRectF(rect()), m_text, palette());
}

} // namespace brevant::collaboration
