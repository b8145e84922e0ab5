/*
 * Covers an image document while no pixel editor is open, showing a still picture, an open button
 * or a progress display, and starts the editor once the document is ready. Model and live link
 * signals request a refresh(), which derives the whole state anew and schedules the opening when
 * readiness is gained. The host also flushes the painting's pending changes when it is hidden or
 * destroyed, or when the window or application goes inactive.
 */
#include "raster/ImageDocumentHost.h"

#include "core/NodeAccess.h"
#include "hosted/LiveConnection.h"
#include "hosted/SessionServices.h"
#include "model/EditorModel.h"
#include "raster/PixelEditing.h"
#include "render/PageRenderer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brevant {

namespace {
constexpr int kPicturePadding = 32;
}

void openImageDocument(EditorModel& model)
{
    const std::optional<QString> id = model.imageDocumentID();
    // An editor that is open or being opened ends the call here, so the button and the scheduled
    // opening can both call this without starting a second one.
    if (!id || model.readOnly() || model.pixelEditor() || model.openingPixelImage())
        return;
    model.setShowComponentLibrary(false);
    beginPixelEditing(model, *id, true);
}

bool ImageDocumentHost::ready(const EditorModel& model)
{
    if (!model.isImageDocument() || model.readOnly())
        return false;
    const std::shared_ptr<LiveLink> live = model.live();
    // Only a hosted document has to wait for its content; without a live link, or with one that
    // isn't hosted, the document counts as ready at once.
    if (!live || !live->hosted())
        return true;
    return live->hasContent();
}

ImageDocumentHost::ImageDocumentHost(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    m_open = new QPushButton(openText, this);
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_model)
            openImageDocument(*m_model);
    });
    column->addWidget(m_open, 0, Qt::AlignCenter);
    m_busy = new QWidget(this);
    auto* busy = new QVBoxLayout(m_busy);
    busy->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(m_busy);
    // An empty range makes the bar a busy indicator, as no progress figure is available.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    m_status = new QLabel(m_busy);
    m_status->setAlignment(Qt::AlignCenter);
    busy->addWidget(m_progress, 0, Qt::AlignCenter);
    busy->addWidget(m_status, 0, Qt::AlignCenter);
    column->addWidget(m_busy, 0, Qt::AlignCenter);

    if (m_model)
        connect(m_model, &EditorModel::willChange, this, [this] { m_refreshSoon.request(); });
    // The application going inactive or to the background; the window's own deactivation
    // comes through changeEvent.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            flush();
    });
    refresh();
}

ImageDocumentHost::~ImageDocumentHost() { flush(); }

void ImageDocumentHost::flush()
{
    if (!m_model)
        return;
    // The cast gives null when no editor is open or the editor isn't a SavedPainting, so flushing
    // is then a no-op.
    if (auto* painting = dynamic_cast<SavedPainting*>(m_model->pixelEditor().get()))
        painting->flushImageChanges();
}

void ImageDocumentHost::watch(const std::shared_ptr<LiveLink>& live)
{
    // An expired link locks to null, so it equals a null `live` and returns early as well. For a
    // different link the old connection is dropped first, so that only the current link requests
    // refreshes.
    if (m_watched.lock() == live)
        return;
    disconnect(m_liveConnection);
    m_watched = live;
    // The snapshot's arrival sets hasContent without necessarily changing the model.
    if (auto* connection = dynamic_cast<LiveConnection*>(live.get()))
        m_liveConnection = connect(connection, &LiveConnection::changed, this, [this] { m_refreshSoon.request(); });
}

// Needs a non-null m_model, which refresh() checks before calling. The decoded image is kept for
// as long as the source string stays the same.
QImage ImageDocumentHost::stillPicture()
{
    const std::optional<QString> id = m_model->imageDocumentID();
    if (!id)
        return {};
    const QJsonObject node = m_model->document().value(*id).toObject();
    const QString source = text(node, QLatin1StringView("src"));
    // A null result isn't treated as cached: the same source is tried again on each refresh, so a
    // picture that reaches the asset cache later can still appear.
    if (source != m_pictureSource || m_decoded.isNull()) {
        m_pictureSource = source;
        // A fresh renderer's sources: inline data and the local asset cache, never a fetch.
        ImageSources sources;
        sources.setAssetLookup(PageRenderer::defaultServices().assets);
        m_decoded = source.isEmpty() ? QImage() : sources.source(source);
    }
    return m_decoded;
}

// Recomputes everything from the model, so it can be called at any time and in any order. Without
// a model, outside an image document or with a pixel editor open, the state stays empty.
void ImageDocumentHost::refresh()
{
    State state = State::empty;
    m_picture = QImage();
    bool nowReady = false;
    if (m_model) {
        watch(m_model->live());
        nowReady = ready(*m_model);
        if (m_model->isImageDocument() && !m_model->pixelEditor()) {
            if (m_model->readOnly())
                m_picture = stillPicture();
            // The order matters: a decoded picture wins over the other states. A read-only
            // document is never ready, so without a picture it shows loading and can't reach the
            // open button.
            if (!m_picture.isNull())
                state = State::picture;
            else if (!m_model->openingPixelImage() && nowReady)
                state = State::openButton;
            else
                state = m_model->readOnly() ? State::loading : State::opening;
        }
    }
    m_state = state;
    m_open->setVisible(state == State::openButton);
    m_busy->setVisible(state == State::loading || state == State::opening);
    m_status->setText(state == State::loading ? loadingText : openingText);
    // Empty, the host lets the editor below take every input.
    setAttribute(Qt::WA_TransparentForMouseEvents, state == State::empty);
    update();

    // The opening runs when the host is shown ready and whenever it turns ready, not again
    // while it stays ready (a failed opening leaves "Open Image" to try again).
    const bool turnedReady = nowReady && !m_wasReady && isVisible();
    // Recorded only while visible. If the document turns ready while the host is hidden,
    // m_wasReady stays false, and the refresh on showing still sees the change and starts the
    // opening.
    if (isVisible())
        m_wasReady = nowReady;
    if (turnedReady)
        scheduleOpening();
}

void ImageDocumentHost::scheduleOpening()
{
    // Runs from the event loop rather than inside refresh(), which may itself be running in a show
    // event. The conditions are tested again because they can change before then, and the timer is
    // dropped if the host is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (m_model && isVisible() && ready(*m_model))
            openImageDocument(*m_model);
    });
}

void ImageDocumentHost::paintEvent(QPaintEvent*)
{
    if (m_state == State::empty)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QColor veil = palette().color(QPalette::PlaceholderText);
    veil.setAlphaF(0.08f);
    painter.fillRect(rect(), veil);
    if (m_state != State::picture || m_picture.isNull())
        return;
    const QRectF area = QRectF(rect()).adjusted(kPicturePadding, kPicturePadding, -kPicturePadding, -kPicturePadding);
    // A widget of 64 pixels or less in either direction has no room left inside the padding.
    if (area.isEmpty())
        return;
    // Fits the picture into the area with its proportions kept, enlarging small ones too. A host
    // of 864 × 664 has an area of 800 × 600; a 1600 × 800 picture becomes 800 × 400 with its
    // top-left corner at (32, 132).
    const QSizeF size = QSizeF(m_picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

void ImageDocumentHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Cleared before refresh(), so that a document which is already ready counts as newly ready
    // and opens each time the host is shown.
    m_wasReady = false;
    refresh();
}

void ImageDocumentHost::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_wasReady = false;
    flush();
}

void ImageDocumentHost::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event arrives on gaining activation as well as on losing it; only the loss flushes.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        flush();
}

} // namespace brevant
