#pragma once
// Reading a pixel archive for comparison: two readers agree when they give the same archive with
// the same bits in every float (so that -0 and 0 are told apart), or the same sentence.
#include "core/BrevantError.h"
#include "raster/PixelArchive.h"

#include <QList>
#include <QString>

#include <cstring>
#include <optional>

namespace brevant::testing {

struct Reading {
    std::optional<PixelArchive> archive;
    QString failure;
    QList<quint32> floats;
    friend bool operator==(const Reading&, const Reading&) = default;
};

template <typename Read> Reading reading(Read read)
{
    Reading out;
    try {
        out.archive = read();
    } catch (const BrevantError& error) {
        out.failure = error.message();
        return out;
    }
    const auto bits = [&](float value) {
        quint32 word;
        std::memcpy(&word, &value, sizeof word);
        out.floats.append(word);
    };
    for (const PixelArchive::Layer& layer : out.archive->layers) {
        bits(layer.opacity);
        for (const std::optional<float>& each : {layer.shadows, layer.highlights, layer.midpoint, layer.filmScale})
            bits(each.value_or(-1.f));
        for (const auto& channel : layer.curves.value_or(PixelArchive::StoredCurves{}))
            for (const auto& point : channel)
                for (float number : point)
                    bits(number);
    }
    return out;
}

} // namespace brevant::testing
