/*
 * Shows one stored colour text as the button's icon and lets a click replace it through a dialog;
 * setHex redraws without emitting, so a host that sets the colour does not hear it back.
 */
#include "app/PageColourPicker.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace brevant {

PageColourPicker::PageColourPicker(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("PageColourPicker"));
    setAccessibleName(QStringLiteral("Background"));
    setToolTip(QStringLiteral("Background layer up to the bleed edge"));
    setIconSize(QSize(36, 18));
    connect(this, &QToolButton::clicked, this, &PageColourPicker::choose);
    setHex(m_hex);
}

QColor PageColourPicker::colour() const
{
    const QColor colour(m_hex);
    return colour.isValid() ? colour : QColor(Qt::white);
}

void PageColourPicker::setHex(const QString& hex)
{
    m_hex = hex;
    QPixmap swatch(iconSize() * devicePixelRatioF());
    swatch.setDevicePixelRatio(devicePixelRatioF());
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(colour());
    // The half-pixel inset keeps the 1-wide outline whole: a 36 by 18 icon gets a rectangle from
    // 0.5 to 35.5 across and 0.5 to 17.5 down.
    painter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QSizeF(iconSize()) - QSizeF(1, 1)), 4, 4);
    painter.end();
    setIcon(QIcon(swatch));
}

void PageColourPicker::choose()
{
    // Closing deletes the dialog and the QPointer then reads null, so a click raises the open one
    // or builds a new one.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    m_dialog = new QColorDialog(colour(), this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setWindowTitle(QStringLiteral("Background"));
    connect(m_dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
        const QString hex = chosen.name(QColor::HexRgb).toUpper();
        setHex(hex);
        Q_EMIT hexChanged(hex);
    });
    m_dialog->open();
}

} // namespace brevant
