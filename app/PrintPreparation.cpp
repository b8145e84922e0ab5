/*
 * Shows a small rounded overlay while a print job prepares. All decisions on visibility and text
 * are made in follow, which runs once at construction and again whenever the print state's
 * preparing flag or job changes. Cancel only asks the current job to stop; the overlay goes away
 * when the state changes in answer.
 */
#include "app/PrintPreparation.h"

#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "output/PrintJob.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace brevant {

PrintPreparation::PrintPreparation(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    m_spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 10);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(new QLabel(QStringLiteral("Preparing to print…")), 0, Qt::AlignVCenter);
    m_pages = new QLabel;
    row->addWidget(m_pages, 0, Qt::AlignVCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The model may be gone by the time of the click, and the job is looked up then rather
        // than kept, so the click reaches the current one.
        if (!m_model)
            return;
        if (ArtworkPrintJob* job = ArtworkPrintJob::of(*m_model))
            job->cancel();
    });
    if (m_model) {
        const PrintState& print = featureState<PrintState>(*m_model);
        connect(&print, &PrintState::preparingPrintChanged, this, &PrintPreparation::follow);
        connect(&print, &PrintState::printJobChanged, this, &PrintPreparation::follow);
    }
    follow();
}

void PrintPreparation::place()
{
    if (!parentWidget())
        return;
    // Centred by the size hint: 300 wide in a parent of 1000 lands at x = 350.
    const QSize size = sizeHint();
    move((parentWidget()->width() - size.width()) / 2, (parentWidget()->height() - size.height()) / 2);
    resize(size);
    raise();
}

void PrintPreparation::follow()
{
    ArtworkPrintJob* job = m_model ? ArtworkPrintJob::of(*m_model) : nullptr;
    const bool shown = job && featureState<PrintState>(*m_model).preparingPrint();
    // The old job's connection goes first, so the label follows one job at a time. Disconnecting
    // an empty connection does no harm.
    disconnect(m_progress);
    m_pages->clear();
    if (shown) {
        // A page count of 0 leaves the label empty instead of showing "0 of 0".
        const auto update = [this, job] {
            m_pages->setText(job->pageCount() > 0
                                 ? QStringLiteral("%1 of %2").arg(job->pagesDone()).arg(job->pageCount())
                                 : QString());
        };
        m_progress = connect(job, &ArtworkPrintJob::progressed, this, update);
        // Fills the label now instead of waiting for the job's next progress signal.
        update();
    }
    setVisible(shown);
    if (shown)
        place();
}

void PrintPreparation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.setBrush(material);
    // The half-pixel inset keeps the outline inside the widget, where it is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace brevant
