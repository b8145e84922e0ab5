#pragma once

// Whether this build runs under AddressSanitizer and UndefinedBehaviorSanitizer (scripts/test
// --sanitize, which builds with both), for the few tests that measure the process itself: its
// resident memory holds the shadow and the quarantine of freed blocks, its work runs several
// times slower, and the checks need file descriptors of their own.
namespace brevant::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizers = true;
#else
inline constexpr bool kSanitizers = false;
#endif
#else
inline constexpr bool kSanitizers = false;
#endif

// A time-out in milliseconds for this build: the plain build's, longer under the sanitizers.
constexpr int scaledTimeout(int ms) { return kSanitizers ? ms * 4 : ms; }

} // namespace brevant::test
