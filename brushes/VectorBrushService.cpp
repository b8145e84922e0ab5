/*
 * Adapts the brush functions to the VectorBrushes interface, converting types at the border and
 * keeping no state between calls. The width profile leaves as a flat list and comes back into
 * outline() in the same form, where it is paired again for rendering. A stencil obtained from
 * sprayStencil() can be passed to insertStroke(), which repacks its two fields for insertBrush.
 */
#include "brushes/VectorBrushService.h"

#include "brushes/SprayStencil.h"
#include "brushes/VectorBrush.h"
#include "brushes/VectorBrushInsertion.h"
#include "model/EditorModel.h"
#include "vector/VectorEditing.h"

#include <QLatin1StringView>

namespace brevant {

namespace {

class VectorBrushService final : public VectorBrushes {
public:
    VectorSubpath centerline(const QList<BrushSample>& samples, const BrushSettings& brush) const override
    {
        return VectorBrush::centerline(samples, brush);
    }

    // t and w of each sample in turn.
    QList<double> profile(const QList<BrushSample>& samples) const override
    {
        // Two samples with profile [0, 0.4] and [1, 0.8] become 0, 0.4, 1, 0.8; outline() relies
        // on this order.
        QList<double> flat;
        const VectorBrush::Profile pairs = VectorBrush::profile(samples);
        flat.reserve(pairs.size() * 2);
        for (const auto& [t, w] : pairs) {
            flat.append(t);
            flat.append(w);
        }
        return flat;
    }

    QList<VectorSubpath> outline(const QPainterPath& centre, const BrushSettings& brush,
                                 const QList<double>& profile) const override
    {
        VectorBrush::Profile pairs;
        pairs.reserve(profile.size() / 2);
        // Testing i + 1 drops an unpaired last value instead of reading past the end: five numbers
        // give two pairs.
        for (qsizetype i = 0; i + 1 < profile.size(); i += 2)
            pairs.append({profile[i], profile[i + 1]});
        return VectorBrush::render(centre, brush, pairs, 0);
    }

    void insertStroke(EditorModel& model, const QList<BrushSample>& samples, const BrushSettings& brush,
                      const std::optional<BrushStencil>& stencil) override
    {
        std::optional<SprayStencil> clip;
        if (stencil)
            clip = SprayStencil{stencil->paths, stencil->outline};
        insertBrush(model, samples, brush, clip);
    }

    std::optional<BrushStencil> sprayStencil(EditorModel& model, const QJsonArray& shapes) override
    {
        const QJsonValue paths =
            model.session().vector(VectorRequest::sprayStencil(shapes)).value(QLatin1StringView("paths"));
        if (!paths.isArray() || paths.toArray().isEmpty())
            return std::nullopt;
        const QJsonArray entries = paths.toArray();
        // One entry that is not an object rejects the whole answer, so a stencil is never made
        // from part of the shapes.
        for (const QJsonValue& entry : entries)
            if (!entry.isObject())
                return std::nullopt;
        const SprayStencil made = SprayStencil::make(entries);
        return BrushStencil{made.paths, made.outline};
    }
};

} // namespace

VectorBrushes& vectorBrushService()
{
    // Built on the first call; C++ guarantees that this happens once even when threads race for
    // it.
    static VectorBrushService service;
    return service;
}

} // namespace brevant
