/*
 * Stands in for the raster session in memory: a tool under test reads its settings and layers from
 * here, and its results are read back through counters and stored values. Work handed to `enqueue`
 * waits in a deque until a zero-delay timer starts the runner, which awaits the steps one after
 * another. A test therefore fills `images` and `loupe` first, drives the tool, then calls
 * `settle`, since queued steps need the event loop to turn. A `BrevantError` from a step ends up
 * in `message()` instead of reaching the test.
 */
#pragma once

#include "core/BrevantError.h"
#include "raster/PaintSelection.h"
#include "raster/PaintSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <cstring>
#include <deque>

namespace brevant::testing {

// The raster editing session as the raster tools see it, for tests: the chain runs its steps
// in order on the main thread, and `ensure` loads tile sources from a table of images.
class FakePaintSession : public PaintSession {
public:
    FakePaintSession(int width, int height) : m_gpu(width, height) { m_gpu.addLayer(QStringLiteral("Layer 1")); }

    RastrelGPU& gpu() override { return m_gpu; }
    QPointer<EditorModel> model() const override { return m_model; }
    bool current() const override { return m_current; }
    bool readOnly() const override { return m_readOnly; }
    PaintTool tool() const override { return m_tool; }
    void setTool(PaintTool tool) override { m_tool = tool; }
    std::shared_ptr<const PaintSelection> selection() const override { return m_selection; }
    void setSelectionValue(std::shared_ptr<const PaintSelection> selection) override
    {
        m_selection = std::move(selection);
        ++selectionChanges;
    }
    const BrushSettings& brush() const override { return m_brush; }
    void setBrushColor(const QString& color) override { m_brush.color = color; }
    double tolerance() const override { return m_tolerance; }
    bool sampleMerged() const override { return m_sampleMerged; }
    bool alphaLock() const override { return m_alphaLock; }
    QString gradientEnd() const override { return m_gradientEnd; }
    void setMessage(const QString& message) override { m_message = message; }

    void enqueue(std::function<QCoro::Task<void>()> step) override
    {
        m_steps.push_back(std::move(step));
        // The flag is raised here and not in `run`, so two calls in a row, before the timer fires,
        // give one runner and two waiting steps. A second runner would let steps overlap.
        if (m_running)
            return;
        m_running = true;
        // `m_context` ties the shot to this object: if the session is destroyed before the event
        // loop turns, Qt drops the call and the captured `this` is not used.
        QTimer::singleShot(0, &m_context, [this] { run(); });
    }

    QCoro::Task<void> ensure(QSet<PixelTile> keys, bool includeHidden) override
    {
        for (const PixelTile& key : keys)
            for (PixelLayer& layer : m_gpu.layers()) {
                if (!layer.visible && !includeHidden)
                    continue;
                // A layer without a source for the key is skipped, not treated as a failure; the
                // key may belong to another layer.
                const auto source = layer.sources.constFind(key);
                if (source == layer.sources.constEnd())
                    continue;
                // An unknown source name yields a null image, so a test provokes the read error by
                // leaving its entry out of the table.
                const QImage image = images.value(source.value());
                if (image.isNull())
                    throw BrevantError(QStringLiteral("Cannot read image tile."));
                // The size has to be checked before the copy below, which reads `side` full rows;
                // a smaller image would be read past its end.
                if (image.size() != QSize(TileBuffer::side, TileBuffer::side))
                    throw BrevantError(QStringLiteral("Invalid Rastrel tile dimensions."));
                const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
                TileRef tile = m_gpu.texture();
                for (int row = 0; row < TileBuffer::side; ++row)
                    std::memcpy(tile->bits() + row * TileBuffer::rowBytes, pixels.constScanLine(row),
                                TileBuffer::rowBytes);
                layer.tiles.insert(key, std::move(tile));
                // As an import leaves it: the composite of the tile is out of date.
                m_gpu.dirty().insert(key);
            }
        co_return;
    }

    void changed() override { ++changes; }

    QCoro::Task<PaintLoupePixels> pickPixels(const PaintPick& pick) override
    {
        // Recorded before the check, so a pick that fails is listed too.
        picks.append(pick);
        if (!loupe)
            throw BrevantError(QStringLiteral("Unable to sample the image."));
        co_return *loupe;
    }

    // Runs the event loop until the chain is idle; false after ten seconds.
    bool settle()
    {
        QDeadlineTimer deadline(10000);
        while (m_running && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !m_running;
    }

    const QString& message() const { return m_message; }
    void setTolerance(double tolerance) { m_tolerance = tolerance; }

    // Tile sources and the images they decode to.
    QHash<QString, QImage> images;
    std::optional<PaintLoupePixels> loupe;
    QList<PaintPick> picks;
    int changes = 0;
    int selectionChanges = 0;

private:
    QCoro::Task<void> run()
    {
        while (!m_steps.empty()) {
            // The step is moved into a local so its captures outlive each suspension of the
            // coroutine, and popped first so that it may enqueue more: those land at the back and
            // this same loop reaches them.
            std::function<QCoro::Task<void>()> step = std::move(m_steps.front());
            m_steps.pop_front();
            try {
                co_await step();
            } catch (const BrevantError& error) {
                // A failed step does not stop the chain; the next one still runs, and a later
                // error replaces this message.
                m_message = error.message();
            }
        }
        m_running = false;
    }

    RastrelGPU m_gpu;
    QObject m_context;
    // Nothing here assigns it, so `model()` gives a null pointer.
    QPointer<EditorModel> m_model;
    bool m_current = true;
    bool m_readOnly = false;
    PaintTool m_tool = PaintTool::paint;
    std::shared_ptr<const PaintSelection> m_selection;
    BrushSettings m_brush = BrushSettings::studioInk();
    double m_tolerance = 0.1;
    bool m_sampleMerged = false;
    bool m_alphaLock = false;
    QString m_gradientEnd = QStringLiteral("#FFFFFF");
    QString m_message;
    std::deque<std::function<QCoro::Task<void>()>> m_steps;
    bool m_running = false;
};

} // namespace brevant::testing
