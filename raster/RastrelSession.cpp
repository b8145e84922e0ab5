#include "raster/RastrelSession.h"

#include "core/BrevantError.h"
#include "hosted/LiveConnection.h"
#include "raster/PaintLoupe.h"
#include "raster/PixelAssets.h"
#include "raster/TilePng.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>

#include <QCoro/QCoroTimer>

namespace brevant {

namespace {

LiveConnection* connectionOf(const EditorModel* model)
{
    return model ? dynamic_cast<LiveConnection*>(model->live().get()) : nullptr;
}

} // namespace

RastrelSession::RastrelSession(EditorModel* model, QString id, QJsonObject node, RastrelGPU gpu)
    : m_model(model),
      m_id(std::move(id)),
      m_gpu(std::move(gpu)),
      m_original(std::move(node)),
      m_importedBrushes(readBrushLibrary())
{
    if (model)
        m_brush = model->brush();
}

RastrelSession::~RastrelSession() = default;

QList<BrushSettings> RastrelSession::readBrushLibrary()
{
    return brevant::readBrushLibrary(brushLibraryPath()).brushes;
}

// Observers and published fields ---------------------------------------------------------------

void RastrelSession::setImageOnly(bool value)
{
    if (m_imageOnly == value)
        return;
    // Views that observe only the model (the commands, EditorModel::imageOnly) refresh too.
    const QPointer<EditorModel> owner = current() ? m_model : nullptr;
    if (owner)
        Q_EMIT owner->willChange();
    publish(m_imageOnly, value, &RastrelSession::imageOnlyChanged);
    if (owner)
        Q_EMIT owner->imageOnlyChanged();
}

void RastrelSession::setImageDirty(bool value) { publish(m_imageDirty, value, &RastrelSession::imageDirtyChanged); }

void RastrelSession::setBrush(const BrushSettings& value) { publish(m_brush, value, &RastrelSession::brushChanged); }

void RastrelSession::setTool(PaintTool tool)
{
    if (!publish(m_tool, tool, &RastrelSession::toolChanged))
        return;
    // The toolbar shows and restores the last tool of each group.
    if (std::find(PaintTools::selectionTools.begin(), PaintTools::selectionTools.end(), tool)
        != PaintTools::selectionTools.end())
        m_selectionTool = tool;
    if (std::find(PaintTools::colourTools.begin(), PaintTools::colourTools.end(), tool)
        != PaintTools::colourTools.end())
        m_colourTool = tool;
}

void RastrelSession::setSelectionValue(std::shared_ptr<const PaintSelection> selection)
{
    publish(m_selection, selection, &RastrelSession::selectionChanged);
}

void RastrelSession::setBrushColor(const QString& color)
{
    BrushSettings brush = m_brush;
    brush.color = color;
    setBrush(brush);
}

void RastrelSession::setTolerance(double value) { publish(m_tolerance, value, &RastrelSession::toleranceChanged); }

void RastrelSession::setSampleMerged(bool value)
{
    publish(m_sampleMerged, value, &RastrelSession::sampleMergedChanged);
}

void RastrelSession::setAlphaLock(bool value) { publish(m_alphaLock, value, &RastrelSession::alphaLockChanged); }

void RastrelSession::setGradientEnd(const QString& value)
{
    publish(m_gradientEnd, value, &RastrelSession::gradientEndChanged);
}

void RastrelSession::setMessage(const QString& message)
{
    publish(m_message, message, &RastrelSession::messageChanged);
}

// The session's place in the model ---------------------------------------------------------------

bool RastrelSession::current() const
{
    return m_model && m_model->pixelEditor().get() == static_cast<const RasterSession*>(this);
}

bool RastrelSession::readOnly() const { return !m_model || m_model->readOnly(); }

void RastrelSession::cancel()
{
    if (m_model && m_model->isImageDocument())
        return;
    if (m_draftPreview) {
        m_draftPreview->cancel();
        m_draftPreview.reset();
    }
    if (m_draftSent) {
        if (m_model)
            m_model->sendPresence(std::nullopt);
        m_draftSent = false;
    }
    if (m_inputTail)
        m_inputTail->cancel();
    if (m_stroke.open())
        m_stroke.end(true);
    // The model may hold the last reference.
    const std::shared_ptr<RastrelSession> keep = weak_from_this().lock();
    if (const QPointer<EditorModel> model = m_model) {
        model->setPixelEditor(nullptr);
        model->setTool(EditorTool::select);
    }
}

void RastrelSession::receivePainting(const QString& rastrel)
{
    // Remote paint is not merged into an open session: the painting stays as it is, and
    // the value the session opened from stays its base.
    (void)rastrel;
}

void RastrelSession::stepHistory(bool redo)
{
    enqueue([this, redo]() -> QCoro::Task<void> {
        m_gpu.undo(redo);
        changed();
        co_return;
    });
}

void RastrelSession::flushImageChanges()
{
    // Only image edits set imageDirty, and nothing here sets it: there is nothing to write.
}

void RastrelSession::changed()
{
    m_gpu.setNeedsDraw(true);
    setRevision(m_revision + 1);
}

// The work chain -------------------------------------------------------------------------------

void RastrelSession::enqueue(std::function<QCoro::Task<void>()> step)
{
    auto handle = std::make_shared<Cancellation>();
    m_inputTail = handle;
    m_chain.push_back({std::move(step), std::move(handle)});
    if (m_chainRunning)
        return;
    m_chainRunning = true;
    runChain(weak_from_this());
}

QCoro::Task<void> RastrelSession::runChain(std::weak_ptr<RastrelSession> weak)
{
    // Returns to the caller of enqueue() first: items never run inside it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    for (;;) {
        const std::shared_ptr<RastrelSession> self = weak.lock();
        if (!self)
            co_return;
        if (self->m_chain.empty()) {
            self->m_chainRunning = false;
            co_return;
        }
        WorkItem item = std::move(self->m_chain.front());
        self->m_chain.pop_front();
        // Skipped once the model is gone, the session is no longer its own, or the item was
        // cancelled.
        if (!self->current() || item.handle->isCancelled())
            continue;
        try {
            const QCoro::Task<void> running = item.step();
            co_await running;
        } catch (const BrevantError& error) {
            if (self->m_stroke.open())
                self->m_stroke.end(true);
            self->setMessage(error.message());
        }
    }
}

std::shared_ptr<Cancellation> RastrelSession::after(std::chrono::milliseconds delay,
                                                    std::function<void(RastrelSession&)> action)
{
    auto handle = std::make_shared<Cancellation>();
    waitThenRun(weak_from_this(), delay, handle, std::move(action));
    return handle;
}

QCoro::Task<void> RastrelSession::waitThenRun(std::weak_ptr<RastrelSession> weak, std::chrono::milliseconds delay,
                                              std::shared_ptr<Cancellation> handle,
                                              std::function<void(RastrelSession&)> action)
{
    co_await QCoro::sleepFor(delay);
    if (handle->isCancelled())
        co_return;
    if (const std::shared_ptr<RastrelSession> self = weak.lock())
        action(*self);
}

// Tiles ----------------------------------------------------------------------------------------

QCoro::Task<void> RastrelSession::ensure(QSet<PixelTile> keys, bool includeHidden)
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    for (const PixelTile& key : keys) {
        for (qsizetype index = 0; index < m_gpu.layers().size(); ++index) {
            const PixelLayer& layer = m_gpu.layers().at(index);
            if ((!layer.visible && !includeHidden) || layer.tiles.contains(key))
                continue;
            const auto source = layer.sources.constFind(key);
            if (source == layer.sources.constEnd())
                continue;
            const QString layerID = layer.id;
            const QString text = source.value();
            const QCoro::Task<QByteArray> loading = PixelAssets::load(text, connectionOf(m_model));
            const QByteArray bytes = co_await loading;
            if (weak.expired())
                co_return;
            const QImage image = TilePng::decode(bytes);
            // The layer list may have changed while the bytes loaded.
            PixelLayer* target = m_gpu.layer(layerID);
            if (!target || target->tiles.contains(key) || target->sources.value(key) != text)
                continue;
            const auto position = std::find_if(m_gpu.layers().cbegin(), m_gpu.layers().cend(),
                                               [&](const PixelLayer& each) { return each.id == layerID; });
            const int at = int(position - m_gpu.layers().cbegin());
            m_gpu.importImage(image, at, key.x * TileBuffer::side, key.y * TileBuffer::side);
        }
    }
}

QCoro::Task<PaintLoupePixels> RastrelSession::pickPixels(const PaintPick& pick)
{
    // Only the painting is read here; the layout below it has no sampler yet.
    if (!pick.image)
        throw BrevantError(RastrelGPU::sampleMessage);
    const QPointF point(*pick.image);
    const QCoro::Task<void> loading = ensure(m_gpu.keys(PaintLoupePixels::region(point)), false);
    co_await loading;
    const QCoro::Task<PaintLoupePixels> reading = m_gpu.loupePixels(point);
    co_return co_await reading;
}

} // namespace brevant
