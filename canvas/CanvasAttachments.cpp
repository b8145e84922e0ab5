/*
 * Collects attachment factories in one process-wide list and runs them in order for each canvas
 * that asks.
 */
#include "canvas/CanvasAttachments.h"

namespace brevant {

namespace {

std::vector<CanvasAttachmentFactory>& factories()
{
    // Built on first use, so registering from another file's static initialiser works in whatever
    // order those run.
    static std::vector<CanvasAttachmentFactory> registered;
    return registered;
}

} // namespace

void registerCanvasAttachment(CanvasAttachmentFactory factory)
{
    if (factory)
        factories().push_back(std::move(factory));
}

std::vector<std::unique_ptr<CanvasAttachment>> makeCanvasAttachments(CanvasView& canvas)
{
    std::vector<std::unique_ptr<CanvasAttachment>> made;
    // A factory may return null to give this canvas no attachment.
    for (const CanvasAttachmentFactory& factory : factories()) {
        if (std::unique_ptr<CanvasAttachment> attachment = factory(canvas))
            made.push_back(std::move(attachment));
    }
    return made;
}

} // namespace brevant
