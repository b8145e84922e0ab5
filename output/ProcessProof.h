#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

namespace brevant {

// A CMYK printer profile ready for previews: the profile's bytes and the two transforms
// every preview uses, from sRGB into its inks and back, made once when it is loaded.
// Both transforms keep no cache, so rows may be converted on several threads at once.
class ProofProfile {
public:
    // Nothing when the bytes are not a CMYK profile or Little CMS cannot convert with it.
    static std::shared_ptr<const ProofProfile> load(const QByteArray& bytes);
    ~ProofProfile();
    ProofProfile(const ProofProfile&) = delete;
    ProofProfile& operator=(const ProofProfile&) = delete;

    const QByteArray& bytes() const { return m_bytes; }
    void* toInks() const { return m_toInks; }
    void* fromInks() const { return m_fromInks; }

private:
    ProofProfile() = default;
    QByteArray m_bytes;
    void* m_toInks = nullptr;
    void* m_fromInks = nullptr;
};

// A rendered page as a press would print it through a CMYK profile.
namespace ProcessProof {
// Plates: 0 the composite, 1 to 4 cyan, magenta, yellow and black.
inline constexpr int kPlates = 5;
// W × H × 4 ink bytes (C, M, Y, K) of the image over paper: each pixel's colour converted
// and laid on blank paper by its alpha. With `black`, opaque pure black prints on the
// black plate alone. Empty when the image is empty.
QByteArray separate(const QImage& source, const ProofProfile& profile, bool black);
// The composite as its inks look (plate 0), or one plate as a grey image, darker where
// more ink: 255 minus that channel. Throws a BrevantError with the sentence for the user
// for a missing profile, a plate outside 0 to 4, or an image that cannot be made.
QImage image(const QImage& source, const ProofProfile* profile, int plate, bool black);
} // namespace ProcessProof

} // namespace brevant
