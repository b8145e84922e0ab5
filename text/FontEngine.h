#pragma once

// The per-thread loaded faces behind Font values. Private to the text library.

#include "text/Font.h"

#include <hb.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <unordered_map>

namespace brevant::detail {

struct LoadedFace {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr; // scaled to font units
    double upem = 1000;
    double ascender = 0, descender = 0, xHeight = 0, underlinePosition = 0, underlineThickness = 0;
    bool colour = false;
    std::unordered_map<quint32, Outline> outlines; // in font units
    std::unordered_map<quint32, double> advances; // in font units, unshaped
    std::shared_ptr<const QByteArray> data; // the bytes FreeType reads, for faces made in memory
};

// The calling thread's loaded face for a font; nullptr when the file cannot be read.
LoadedFace* loadedFace(const Font& font);

} // namespace brevant::detail
