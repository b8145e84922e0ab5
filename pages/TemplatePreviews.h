#pragma once

#include "pages/TemplateArtwork.h"
#include "pages/TemplateCatalogue.h"

#include <QHash>
#include <QImage>
#include <QObject>

#include <functional>
#include <optional>

namespace brevant {

// The pictures of the templates, one per catalogue entry, kept for the life of the
// process under the template id: a placeholder drawn here for blank, custom-size and
// image templates, the rendered first page for every other one. The catalogue is finite,
// so the store is too (about 1.2 MB per rendered picture); cards and gallery tiles draw
// the one image scaled and keep no copies of it. Main thread.
class TemplatePreviewCache : public QObject {
public:
    static TemplatePreviewCache& shared();

    // A store of its own whose renders go to `artwork`.
    explicit TemplatePreviewCache(TemplateArtwork& artwork);

    // The stored picture, if any; never renders.
    std::optional<QImage> readyImage(const TemplateStyle& style) const;

    // The picture for the style, delivered to `done` (a null image when none can be made):
    // at once when it is stored or is a placeholder, otherwise once the artwork has
    // rendered it, unless `receiver` is gone by then. A cancelled request renders nothing;
    // a render already running still completes and its picture is stored. A request that
    // yields nothing stores nothing, so the next one tries again.
    void image(const TemplateStyle& style, const RenderCancellation& cancellation, QObject* receiver,
               std::function<void(const QImage&)> done);

    // The picture drawn for blank, custom-size and image templates: white, for image
    // templates a checkerboard, and the template's symbol, 260 points on the long side at
    // scale 2. A null image without a page format.
    static QImage placeholder(const TemplateStyle& style);
    // Whether the style gets a placeholder rather than a rendered picture.
    static bool usesPlaceholder(const TemplateStyle& style);
    // The placeholder's symbol: "paintbrush.fill", "ruler" or "plus".
    static QString placeholderSymbol(const TemplateStyle& style);

private:
    TemplateArtwork& m_artwork;
    QHash<QString, QImage> m_images;
};

} // namespace brevant
