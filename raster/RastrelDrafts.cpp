// The live draft shown to collaborators while the painting is not yet saved: a thumbnail of the
// whole composite, at most 96 pixels a side and 43,008 bytes of PNG, sent as this participant's
// presence preview. Changes coalesce into one draft 125 ms after the first; nothing is made
// during a stroke or a move, so a draft shows the state after the last finished one.
#include "core/BrevantError.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QFuture>
#include <QImageWriter>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <new>

#include <QCoro/QCoroFuture>

namespace brevant {

QSize RastrelSession::draftSize(QSize size)
{
    const int longest = std::max(size.width(), size.height());
    if (longest <= 0)
        return QSize(1, 1);
    if (longest <= draftSide)
        return size;
    // ⌊length × 96 / longest⌋ in whole numbers: the longer side is exactly 96.
    const auto side = [longest](int length) { return std::max(1, int(qint64(length) * draftSide / longest)); };
    return QSize(side(size.width()), side(size.height()));
}

QByteArray RastrelSession::draftPng(const QImage& thumbnail)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "png");
    if (!writer.write(thumbnail))
        return {};
    return bytes;
}

void RastrelSession::queueDraft()
{
    if (m_draftPreview)
        return;
    if (qint64(m_gpu.width()) * qint64(m_gpu.height()) > draftPixelLimit)
        return;
    if (!m_model || m_model->peers().isEmpty())
        return;
    const std::shared_ptr<LiveLink> link = m_model->live();
    if (!link || !link->hosted())
        return;
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    if (weak.expired())
        return;
    auto handle = std::make_shared<Cancellation>();
    m_draftPreview = handle;
    runDraft(weak, link, std::move(handle));
}

bool RastrelSession::draftReady(const std::shared_ptr<LiveLink>& link) const
{
    if (!link || !m_model || m_model->live() != link || !current() || m_saving || m_model->readOnly())
        return false;
    if (m_gpu.movement() || m_gpu.painting())
        return false;
    for (const PixelLayer& layer : m_gpu.layers()) {
        if (!layer.visible)
            continue;
        for (auto it = layer.sources.cbegin(); it != layer.sources.cend(); ++it) {
            if (!layer.tiles.contains(it.key()))
                return false;
        }
    }
    return true;
}

QCoro::Task<void> RastrelSession::runDraft(std::weak_ptr<RastrelSession> weak, std::weak_ptr<LiveLink> link,
                                           std::shared_ptr<Cancellation> handle)
{
    Sleep sleep;
    if (const std::shared_ptr<RastrelSession> self = weak.lock())
        sleep = self->m_sleep;
    else
        co_return;
    const QCoro::Task<void> sleeping = sleep(draftDelay);
    co_await sleeping;

    std::shared_ptr<RastrelSession> self = weak.lock();
    if (!self || handle->isCancelled())
        co_return;
    // However the draft ends from here, the next change may queue another.
    const auto done = [&weak, &handle]() {
        if (const std::shared_ptr<RastrelSession> session = weak.lock()) {
            if (session->m_draftPreview == handle)
                session->m_draftPreview.reset();
        }
    };
    if (!self->draftReady(link.lock())) {
        done();
        co_return;
    }
    QImage composite;
    try {
        composite = self->m_gpu.flattened();
    } catch (const BrevantError&) {
    } catch (const std::bad_alloc&) {
    }
    if (composite.isNull()) {
        done();
        co_return;
    }
    // Scaling and encoding run on a worker; the session is not held meanwhile.
    const QSize size = draftSize(composite.size());
    const DraftEncoder encoder = self->m_draftEncoder;
    self.reset();
    QFuture<QByteArray> encoding = QtConcurrent::run([composite, size, encoder]() -> QByteArray {
        try {
            QImage thumbnail = composite.size() == size
                                   ? composite
                                   : composite.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (thumbnail.isNull())
                return {};
            if (thumbnail.format() != QImage::Format_RGBA8888_Premultiplied)
                thumbnail = thumbnail.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            return encoder(thumbnail);
        } catch (const std::bad_alloc&) {
            return {};
        }
    });
    const QByteArray png = co_await encoding;

    self = weak.lock();
    if (!self)
        co_return;
    // A withdrawal while the PNG was made: a draft sent now would stay shown.
    if (handle->isCancelled())
        co_return;
    done();
    const std::shared_ptr<LiveLink> connection = link.lock();
    if (png.isEmpty() || png.size() > draftBytesLimit)
        co_return;
    // Only the participant's own connection, while this session is still the open one.
    if (!connection || !self->m_model || self->m_model->live() != connection || !self->current()
        || self->m_model->readOnly())
        co_return;
    QJsonObject record = self->m_model->presenceSnapshot(std::nullopt);
    record.insert(QStringLiteral("selection"), self->m_id);
    record.insert(QStringLiteral("preview"),
                  QJsonObject{{QStringLiteral("id"), self->m_id},
                              {QStringLiteral("paintPNG"), QString::fromLatin1(png.toBase64())}});
    connection->presence(record);
    self->m_draftSent = true;
}

void RastrelSession::clearDraft()
{
    if (m_draftPreview) {
        m_draftPreview->cancel();
        m_draftPreview.reset();
    }
    if (!m_draftSent)
        return;
    // Ordinary presence replaces both draft keys at the peers: its "preview" is null (or the
    // running interaction's) and "selection" is the model's own.
    if (m_model)
        m_model->sendPresence(std::nullopt);
    m_draftSent = false;
}

} // namespace brevant
