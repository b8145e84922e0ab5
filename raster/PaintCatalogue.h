#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace brevant {

// The smaller raster catalogues. The raw value of each case is both its stable identifier and
// its English title; allCases keeps the order menus and stored values rely on.

namespace detail {

// The case of `cases` whose title in `titles` equals `raw` exactly (no folding, no trimming).
template <typename Enum, std::size_t N>
std::optional<Enum> caseFromTitle(const std::array<Enum, N>& cases, const std::array<const char*, N>& titles,
                                  QStringView raw)
{
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QLatin1StringView(titles[i]))
            return cases[i];
    return std::nullopt;
}

} // namespace detail

// How the smudge tool moves paint.
enum class SmudgeMode { pull, mix, soften, heal, clone };

namespace SmudgeModes {
inline constexpr std::array<SmudgeMode, 5> allCases{SmudgeMode::pull, SmudgeMode::mix, SmudgeMode::soften,
                                                    SmudgeMode::heal, SmudgeMode::clone};
inline constexpr std::array<const char*, 5> titles{"Pull", "Mix", "Soften", "Heal", "Clone Stamp"};
inline QString rawValue(SmudgeMode mode) { return QString::fromLatin1(titles[static_cast<int>(mode)]); }
inline std::optional<SmudgeMode> fromRawValue(QStringView raw) { return detail::caseFromTitle(allCases, titles, raw); }
// What the dab shader reads in place of the dab colour while smudging: x the share of the drag
// step taken from behind the dab, y the sideways mixing, z the mode (2 heal, 3 clone, below 1.5
// smudge), w 1.
inline std::array<float, 4> transport(SmudgeMode mode)
{
    switch (mode) {
    case SmudgeMode::pull: return {1, 0, 0, 1};
    case SmudgeMode::mix: return {0.44f, 0.6f, 0, 1};
    case SmudgeMode::soften: return {0, 1, 0, 1};
    case SmudgeMode::heal: return {0, 0, 2, 1};
    case SmudgeMode::clone: return {0, 0, 3, 1};
    }
    return {1, 0, 0, 1};
}
} // namespace SmudgeModes

// How a new selection region meets the current selection.
enum class PaintCombine { replace, add, subtract, intersect };

namespace PaintCombines {
inline constexpr std::array<PaintCombine, 4> allCases{PaintCombine::replace, PaintCombine::add, PaintCombine::subtract,
                                                      PaintCombine::intersect};
inline constexpr std::array<const char*, 4> titles{"Replace", "Add", "Subtract", "Intersect"};
inline QString rawValue(PaintCombine mode) { return QString::fromLatin1(titles[static_cast<int>(mode)]); }
inline std::optional<PaintCombine> fromRawValue(QStringView raw)
{
    return detail::caseFromTitle(allCases, titles, raw);
}
} // namespace PaintCombines

// One painted copy of a mirrored stroke: a factor of −1 mirrors across the middle of the image
// on that axis (x becomes width − x, y becomes height − y).
struct PaintFlip {
    double sx = 1;
    double sy = 1;
    friend bool operator==(const PaintFlip&, const PaintFlip&) = default;
};

// Mirrored painting.
enum class PaintSymmetry { none, horizontal, vertical, quad };

namespace PaintSymmetries {
inline constexpr std::array<PaintSymmetry, 4> allCases{PaintSymmetry::none, PaintSymmetry::horizontal,
                                                       PaintSymmetry::vertical, PaintSymmetry::quad};
inline constexpr std::array<const char*, 4> titles{"Off", "Left and Right", "Top and Bottom", "Four Ways"};
inline QString rawValue(PaintSymmetry symmetry) { return QString::fromLatin1(titles[static_cast<int>(symmetry)]); }
inline std::optional<PaintSymmetry> fromRawValue(QStringView raw)
{
    return detail::caseFromTitle(allCases, titles, raw);
}
// One entry per painted copy, the unmirrored copy first.
inline QList<PaintFlip> flips(PaintSymmetry symmetry)
{
    switch (symmetry) {
    case PaintSymmetry::none: return {{1, 1}};
    case PaintSymmetry::horizontal: return {{1, 1}, {-1, 1}};
    case PaintSymmetry::vertical: return {{1, 1}, {1, -1}};
    case PaintSymmetry::quad: return {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    }
    return {{1, 1}};
}
} // namespace PaintSymmetries

// The pixel actions of the raster editing session.
enum class PaintAction { fill, clear, copy, cut, flipX, flipY, gradient, move, bulge, perspective };

namespace PaintActions {
inline constexpr std::array<PaintAction, 10> allCases{
    PaintAction::fill,  PaintAction::clear,    PaintAction::copy, PaintAction::cut,   PaintAction::flipX,
    PaintAction::flipY, PaintAction::gradient, PaintAction::move, PaintAction::bulge, PaintAction::perspective};
inline constexpr std::array<const char*, 10> titles{
    "Fill", "Clear", "Copy to New Layer", "Cut to New Layer", "Flip Horizontally", "Flip Vertically", "Gradient",
    "Move", "Bulge", "Perspective"};
inline QString rawValue(PaintAction action) { return QString::fromLatin1(titles[static_cast<int>(action)]); }
inline std::optional<PaintAction> fromRawValue(QStringView raw) { return detail::caseFromTitle(allCases, titles, raw); }
} // namespace PaintActions

} // namespace brevant
