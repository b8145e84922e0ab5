/*
 * Gives each shared key one compile-time spelling: a mistyped constant fails to compile, while a
 * mistyped string would just read as a missing key.
 */
#pragma once

#include <QLatin1StringView>

// The node keys that the editing code reads and writes across features.
namespace brevant::NodeKeys {

// Each view points at a string literal, which lives as long as the program, so copies stay valid;
// the Key parameter of number, text and flag takes them without building a QString.
inline constexpr QLatin1StringView kKind{"kind"};
inline constexpr QLatin1StringView kPage{"page"};
inline constexpr QLatin1StringView kOrder{"order"};
inline constexpr QLatin1StringView kX{"x"};
inline constexpr QLatin1StringView kY{"y"};
inline constexpr QLatin1StringView kWidth{"width"};
inline constexpr QLatin1StringView kHeight{"height"};
inline constexpr QLatin1StringView kRotation{"rotation"};
inline constexpr QLatin1StringView kHidden{"hidden"};
inline constexpr QLatin1StringView kLocked{"locked"};
inline constexpr QLatin1StringView kDeleted{"deleted"};
inline constexpr QLatin1StringView kParentFrame{"parentFrame"};
inline constexpr QLatin1StringView kIsFrame{"isFrame"};
inline constexpr QLatin1StringView kIsGroup{"isGroup"};
inline constexpr QLatin1StringView kGroupID{"groupID"};
inline constexpr QLatin1StringView kIsMask{"isMask"};
inline constexpr QLatin1StringView kMaskID{"maskID"};
inline constexpr QLatin1StringView kComponentOwner{"componentOwner"};

} // namespace brevant::NodeKeys
