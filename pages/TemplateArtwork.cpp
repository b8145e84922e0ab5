/*
 * Turns a template style into a picture of its first page: the style becomes a creation request,
 * the engine answers with a document table, and the renderer composes "page-1" from it. Both ways
 * in, render() which waits and request() which queues, end in renderHere() on the serial queue, so
 * engine() and renderer() can change their members without a lock. A null image stands for failure
 * and cancellation alike, so a caller cannot tell which of them happened.
 */
#include "pages/TemplateArtwork.h"

#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/NodeAccess.h"
#include "core/SerialQueue.h"
#include "render/PageRenderer.h"

#include <QUuid>

#include <algorithm>

namespace brevant {

namespace {
constexpr double kLongSide = 640;
const QString kPage = QStringLiteral("page-1");
} // namespace

TemplateArtwork& TemplateArtwork::shared()
{
    // Lives until the process ends, with its context and renderer.
    static TemplateArtwork* const artwork = new TemplateArtwork;
    return *artwork;
}

TemplateArtwork::TemplateArtwork()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.brevant.template-artwork")))
{
}

TemplateArtwork::~TemplateArtwork()
{
    // The context and the renderer belong to the queue's thread.
    m_queue->sync([this] {
        m_core.reset();
        m_renderer.reset();
    });
}

QJsonObject TemplateArtwork::creationRequest(const TemplateStyle& style, const CanvasPreset& size)
{
    return QJsonObject{{QStringLiteral("style"), style.authoringStyle()},
                       {QStringLiteral("language"), TemplateStyle::language()},
                       {QStringLiteral("preset"), size.json()},
                       {QStringLiteral("booklet"), style.isBooklet()},
                       {QStringLiteral("pageCount"), 8}};
}

double TemplateArtwork::previewScale(const QJsonObject& page)
{
    // For a page of 210 by 297 the scale is 640 / 297, about 2.155, which gives a picture of about
    // 452.5 by 640 pixels.
    return kLongSide / std::max(number(page, QStringLiteral("width"), 1), number(page, QStringLiteral("height"), 1));
}

QImage TemplateArtwork::render(const TemplateStyle& style, const RenderCancellation& cancellation)
{
    // The captured references stay valid because sync() holds the caller until the work has
    // returned; request() copies its arguments instead, since its caller may have left by then.
    return m_queue->sync([&] { return renderHere(style, cancellation); });
}

void TemplateArtwork::request(const TemplateStyle& style, const RenderCancellation& cancellation, QObject* receiver,
                              std::function<void(const QImage&)> done)
{
    m_queue->async([this, style, cancellation] { return renderHere(style, cancellation); }, receiver,
                   [done = std::move(done)](const QImage& image) { done(image); });
}

CoreBridge* TemplateArtwork::engine()
{
    // The flag is raised before the attempt and consulted only while there is no context, so after
    // a failed start later calls return null without trying again.
    if (!m_core && !m_engineTried.exchange(true)) {
        try {
            m_core = std::make_unique<CoreBridge>(std::nullopt,
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        } catch (const BrevantError&) {
            // Remembered: every later preview goes without a picture.
        }
    }
    return m_core.get();
}

PageRenderer& TemplateArtwork::renderer()
{
    // A renderer made before the application installed its services would draw every
    // later preview without text; it is made again once they are there.
    if (!m_renderer || (!m_rendererHasArtwork && PageRenderer::defaultServices().drawArtwork)) {
        m_renderer = std::make_unique<PageRenderer>(false);
        // Read from the renderer itself and not from the defaults, so the flag tells what this
        // renderer was made with.
        m_rendererHasArtwork = bool(m_renderer->services().drawArtwork);
        m_rendererMade.store(true);
    }
    return *m_renderer;
}

QImage TemplateArtwork::renderHere(const TemplateStyle& style, const RenderCancellation& cancellation)
{
    // Cancellation is checked between the steps; once composition() has started, the picture is
    // finished even if the request is cancelled meanwhile.
    if (cancellation.isCancelled())
        return {};
    const std::optional<CanvasPreset> size = style.size();
    if (!size)
        return {};
    CoreBridge* core = engine();
    if (!core || cancellation.isCancelled())
        return {};
    QJsonObject table;
    try {
        table = core->templateDocument(creationRequest(style, *size));
    } catch (const BrevantError&) {
        return {};
    }
    const QJsonValue page = table.value(kPage);
    if (!page.isObject() || cancellation.isCancelled())
        return {};
    const std::optional<RenderImage> picture =
        renderer().composition(table, kPage, previewScale(page.toObject()), false);
    if (!picture || picture->isEmpty())
        return {};
    return picture->toImage(picture->extent());
}

} // namespace brevant
