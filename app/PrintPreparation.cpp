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

PrintPreparation::PrintPreparation(EditorModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    spinner_ = new QProgressBar;
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(60, 10);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(new QLabel(QStringLiteral("Preparing to print…")), 0, Qt::AlignVCenter);
    pages_ = new QLabel;
    row->addWidget(pages_, 0, Qt::AlignVCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (!model_)
            return;
        if (ArtworkPrintJob* job = ArtworkPrintJob::of(*model_))
            job->cancel();
    });
    if (model_) {
        const PrintState& print = featureState<PrintState>(*model_);
        connect(&print, &PrintState::preparingPrintChanged, this, &PrintPreparation::follow);
        connect(&print, &PrintState::printJobChanged, this, &PrintPreparation::follow);
    }
    follow();
}

void PrintPreparation::place()
{
    if (!parentWidget())
        return;
    const QSize size = sizeHint();
    move((parentWidget()->width() - size.width()) / 2, (parentWidget()->height() - size.height()) / 2);
    resize(size);
    raise();
}

void PrintPreparation::follow()
{
    ArtworkPrintJob* job = model_ ? ArtworkPrintJob::of(*model_) : nullptr;
    const bool shown = job && featureState<PrintState>(*model_).preparingPrint();
    disconnect(progress_);
    pages_->clear();
    if (shown) {
        const auto update = [this, job] {
            pages_->setText(job->pageCount() > 0
                                ? QStringLiteral("%1 of %2").arg(job->pagesDone()).arg(job->pageCount())
                                : QString());
        };
        progress_ = connect(job, &ArtworkPrintJob::progressed, this, update);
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
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace brevant
