/*
 * Paints a symbol or letter on a transparent pixmap and then recolours it through its alpha, so
 * the colours inside the SVG do not matter, only its coverage.
 */
#include "canvas/SymbolIcon.h"

#include "core/Resource.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace brevant {

QIcon symbolIcon(const QString& name, const QColor& tint, int pointSize, const QString& fallback)
{
    const QString file = Resource::folder() + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
    const bool found = QFileInfo::exists(file);
    if (!found && fallback.isEmpty())
        return {};
    // At ratio 2 a 16 point icon gets 32 pixels a side. The pixmap learns the ratio only after
    // painting, so all drawing above that step is in raw pixels.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    const int side = qRound(pointSize * ratio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (found) {
        QIcon(file).paint(&painter, QRect(0, 0, side, side));
    } else {
        QFont font = painter.font();
        font.setPixelSize(qMax(1, side * 3 / 4));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QString text = fallback.left(1).toUpper();
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, text);
    }
    // SourceIn keeps the tint only where something was painted.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, side, side), tint);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}

} // namespace brevant
