/*
 * Shows a capsule that reports an image upload or a pending image placement and offers to cancel
 * it. The constructor builds the items once; follow then runs there and on each connected model
 * signal, reading the model again and setting texts and visibility together. An upload takes
 * precedence: placing() is false while there is upload progress, so the two groups of items do not
 * appear together. FixedDigitsLabel measures and paints with the same two helpers, which keeps its
 * size hint and its drawing in step.
 */
#include "canvas/ImagePlacementBar.h"

#include "canvas/GridPlacement.h"
#include "canvas/ImagePlacement.h"
#include "canvas/SymbolIcon.h"
#include "model/EditorModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace brevant {

namespace {

// The cell width given to every digit, so a changing number does not make the bar jitter. If 1 is
// 5 wide and 8, the widest, is 7, both 11 and 88 take 14.
double digitWidth(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
    return widest;
}

double advance(const QFontMetricsF& metrics, QChar c, double digit)
{
    return c.isDigit() ? digit : metrics.horizontalAdvance(c);
}

QToolButton* cancelButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(QStringLiteral("xmark.circle"), parent->palette().color(QPalette::ButtonText), 16,
                               QStringLiteral("Cancel")));
    button->setToolTip(QStringLiteral("Cancel"));
    button->setAccessibleName(QStringLiteral("Cancel"));
    return button;
}

} // namespace

FixedDigitsLabel::FixedDigitsLabel(QWidget* parent) : QWidget(parent) { }

void FixedDigitsLabel::setText(const QString& text)
{
    // follow sets every text on each signal; an unchanged one stops here and causes no new layout
    // or repaint.
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize FixedDigitsLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double digit = digitWidth(metrics);
    double width = 0;
    for (const QChar c : m_text)
        width += advance(metrics, c, digit);
    // Rounded up, since cutting the fraction off could clip the last character.
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
}

void FixedDigitsLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    const double digit = digitWidth(metrics);
    // drawText takes the baseline, not the top, so the ascent is added to the top of the
    // vertically centred line.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    double x = 0;
    for (const QChar c : m_text) {
        const double width = advance(metrics, c, digit);
        // A digit sits in the middle of its cell.
        const double inset = c.isDigit() ? (width - metrics.horizontalAdvance(c)) / 2 : 0;
        painter.drawText(QPointF(x + inset, baseline), QString(c));
        x += width;
    }
}

ImagePlacementBar::ImagePlacementBar(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    // Ties the bar's size to the row's size hint, so it grows and shrinks as items appear and
    // vanish.
    row->setSizeConstraint(QLayout::SetFixedSize);

    m_busy = new QProgressBar(this);
    // An empty range makes QProgressBar show a busy animation instead of a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(32, 6);
    m_progress = new FixedDigitsLabel(this);
    m_cancelUpload = cancelButton(this);
    connect(m_cancelUpload, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->cancelImageUpload();
    });

    m_photo = new QLabel(this);
    m_photo->setPixmap(
        symbolIcon(QStringLiteral("photo.on.rectangle"), palette().color(QPalette::WindowText), 16).pixmap(16, 16));
    m_count = new FixedDigitsLabel(this);
    m_hint = new QLabel(QString::fromUtf8(kHint), this);
    QFont callout = m_hint->font();
    // The hint is one point smaller than the default font; the lower bound keeps the size
    // positive, as setPointSizeF requires.
    callout.setPointSizeF(std::max(1.0, callout.pointSizeF() - 1));
    m_hint->setFont(callout);
    m_grid = new FixedDigitsLabel(this);
    m_gridButton = new QPushButton(QStringLiteral("Grid…"), this);
    connect(m_gridButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            ImagePlacements::showPlacementSettings(*m_model);
    });
    m_cancelPlacement = cancelButton(this);
    connect(m_cancelPlacement, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->setPlacement(nullptr);
    });

    for (QWidget* item : std::initializer_list<QWidget*>{m_busy, m_progress, m_cancelUpload, m_photo, m_count, m_hint,
                                                         m_grid, m_gridButton, m_cancelPlacement})
        row->addWidget(item, 0, Qt::AlignVCenter);
    // Without a model nothing is connected, and the call to follow below leaves the bar hidden.
    if (m_model)
        for (auto signal : {&EditorModel::imageUploadProgressChanged, &EditorModel::placementChanged,
                            &EditorModel::placementGridChanged})
            connect(m_model, signal, this, &ImagePlacementBar::follow);
    follow();
}

bool ImagePlacementBar::uploading() const { return m_model && m_model->imageUploadProgress().has_value(); }

bool ImagePlacementBar::placing() const { return !uploading() && m_model && m_model->placement(); }

QString ImagePlacementBar::progressText() const { return m_progress->text(); }

QString ImagePlacementBar::countText() const { return m_count->text(); }

QString ImagePlacementBar::gridText() const { return m_grid->text(); }

QList<QWidget*> ImagePlacementBar::shownItems() const
{
    QList<QWidget*> shown;
    for (QWidget* item : std::initializer_list<QWidget*>{m_busy, m_progress, m_cancelUpload, m_photo, m_count, m_hint,
                                                         m_grid, m_gridButton, m_cancelPlacement})
        if (!item->isHidden())
            shown.append(item);
    return shown;
}

void ImagePlacementBar::follow()
{
    const bool upload = uploading();
    const bool pending = placing();
    // Both flags are true only with a model, so the pointer needs no further test where they guard
    // it.
    m_progress->setText(upload ? *m_model->imageUploadProgress() : QString());
    m_count->setText(pending ? QString::number(m_model->placement()->items.size()) : QString());
    const DragGrid grid = m_model ? m_model->placementGrid() : DragGrid{};
    // The grid text appears from two cells up: 3 columns and 1 row read as 3 × 1, while a single
    // cell shows nothing.
    const bool several = pending && grid.columns * grid.rows >= 2;
    m_grid->setText(several ? QStringLiteral("%1 × %2").arg(grid.columns).arg(grid.rows) : QString());
    for (QWidget* item : std::initializer_list<QWidget*>{m_busy, m_progress, m_cancelUpload})
        item->setVisible(upload);
    for (QWidget* item : std::initializer_list<QWidget*>{m_photo, m_count, m_hint, m_gridButton, m_cancelPlacement})
        item->setVisible(pending);
    m_grid->setVisible(several);
    setVisible(upload || pending);
    // Hidden items take no room in the row, so the size is settled after all visibility changes
    // and before the signal, letting listeners read the final size.
    adjustSize();
    Q_EMIT contentChanged();
}

void ImagePlacementBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit inside the edge, the one-unit border lies wholly within the widget and is not
    // cut off. A corner radius of half the height then makes the ends round.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(material);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

} // namespace brevant
