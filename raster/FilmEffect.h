#pragma once

#include "pages/TemplateCatalogue.h"

#include <QString>
#include <array>
#include <optional>

namespace brevant {

// The film effects of tone layers, in the order of their kind numbers (grain 1 … lightLeak 7).
enum class FilmEffect { grain, dust, retro, fade, mono, vignette, lightLeak };

namespace film {

struct Entry {
    FilmEffect effect;
    const char* raw;
    const char* english;
    const char* danish;
    float strength;
    bool scalable;
    bool randomised;
};

inline constexpr std::array<Entry, 7> catalogue{{
    {FilmEffect::grain, "grain", "Grain", "Korn", 0.42f, true, true},
    {FilmEffect::dust, "dust", "Dust", "St\u00f8v", 0.8f, true, true},
    {FilmEffect::retro, "retro", "Retro", "Retro", 0.85f, true, true},
    {FilmEffect::fade, "fade", "Fade", "Falmede farver", 0.85f, false, false},
    {FilmEffect::mono, "mono", "Black & White", "Sort-hvid", 1.0f, false, false},
    {FilmEffect::vignette, "vignette", "Vignette", "Vignet", 0.6f, false, false},
    {FilmEffect::lightLeak, "lightLeak", "Light Leak", "Lysindfald", 0.85f, true, false},
}};

inline const Entry& entry(FilmEffect effect) { return catalogue[size_t(effect)]; }

inline std::array<FilmEffect, 7> allCases()
{
    std::array<FilmEffect, 7> all{};
    for (size_t i = 0; i < catalogue.size(); ++i)
        all[i] = catalogue[i].effect;
    return all;
}

inline QString rawValue(FilmEffect effect) { return QString::fromLatin1(entry(effect).raw); }

// The effect of a stored name; none for a name that is not in the catalogue.
inline std::optional<FilmEffect> fromRawValue(const QString& raw)
{
    for (const Entry& each : catalogue) {
        if (raw == QLatin1String(each.raw))
            return each.effect;
    }
    return std::nullopt;
}

inline QString title(FilmEffect effect)
{
    const Entry& each = entry(effect);
    static const bool danish = TemplateStyle::language() == QLatin1String("da");
    return QString::fromUtf8(danish ? each.danish : each.english);
}

// The film has a pattern size.
inline bool scalable(FilmEffect effect) { return entry(effect).scalable; }
// The film's pattern depends on its seed and can be re-rolled.
inline bool randomised(FilmEffect effect) { return entry(effect).randomised; }
inline float defaultStrength(FilmEffect effect) { return entry(effect).strength; }
// The kind number the compositing kernel takes.
inline int kind(FilmEffect effect) { return int(effect) + 1; }

} // namespace film
} // namespace brevant
