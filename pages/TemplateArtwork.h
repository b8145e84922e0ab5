#pragma once

#include "pages/TemplateCatalogue.h"

#include <QImage>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace brevant {

class CoreBridge;
class PageRenderer;
class SerialQueue;

// The cancellation flag of one preview request: copies share the flag, so the requester
// keeps one and the queued work checks another. Safe on any thread.
class RenderCancellation {
public:
    RenderCancellation() : m_flag(std::make_shared<std::atomic_bool>(false)) { }
    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// Renders the first page of a template's document for its preview. One process-wide
// object owns a private engine context and a page renderer, both made on first use on
// its own serial queue and used only there, so renders run one at a time off the main
// thread; only requests and images cross. An engine context that fails to start is
// remembered and never made again.
class TemplateArtwork {
public:
    static TemplateArtwork& shared();

    // An object of its own (the application uses shared()).
    TemplateArtwork();
    ~TemplateArtwork();
    TemplateArtwork(const TemplateArtwork&) = delete;
    TemplateArtwork& operator=(const TemplateArtwork&) = delete;

    // The first page of the style's document, 640 pixels on its long side, or a null
    // image: without a page format, without an engine context, when the engine fails or
    // answers without "page-1", when the composition fails, or when cancelled before the
    // work, once the context is ready or before composing. Runs on the queue; a caller on
    // another thread waits for it.
    QImage render(const TemplateStyle& style, const RenderCancellation& cancellation);

    // The same, queued: `done` runs with the image on the thread that made this object,
    // unless `receiver` is gone by then.
    void request(const TemplateStyle& style, const RenderCancellation& cancellation, QObject* receiver,
                 std::function<void(const QImage&)> done);

    // The engine request of a style's preview: its authoring style, the catalogue
    // language, the page format's settings, whether it is a booklet, and 8 pages.
    static QJsonObject creationRequest(const TemplateStyle& style, const CanvasPreset& size);
    // Pixels per page unit that put 640 pixels on the long side of a page node (a missing
    // width or height counts as 1).
    static double previewScale(const QJsonObject& page);

    // Whether an engine context was tried, and whether the renderer was made (for the
    // owner's checks; any thread).
    bool engineTried() const { return m_engineTried.load(); }
    bool rendererMade() const { return m_rendererMade.load(); }

private:
    QImage renderHere(const TemplateStyle& style, const RenderCancellation& cancellation);
    CoreBridge* engine();
    PageRenderer& renderer();

    std::unique_ptr<SerialQueue> m_queue;
    // Queue-confined.
    std::unique_ptr<CoreBridge> m_core;
    std::unique_ptr<PageRenderer> m_renderer;
    bool m_rendererHasArtwork = false;
    std::atomic_bool m_engineTried{false};
    std::atomic_bool m_rendererMade{false};
};

} // namespace brevant
