#pragma once

#include "render/LruCache.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace brevant {

// Decoded images shared by several renderers on their own threads (the page tiles of a
// canvas), so that a picture shown on many pages is decoded and held once. Lookups and
// insertions take a short lock; decoding happens outside it.
class DecodedImageCache {
public:
    explicit DecodedImageCache(qint64 costLimit = 512ll * 1024 * 1024) : cache_(costLimit) { }
    std::optional<QImage> find(const QString& text)
    {
        std::lock_guard lock(mutex_);
        if (const QImage* hit = cache_.find(text))
            return *hit;
        return std::nullopt;
    }
    void insert(const QString& text, const QImage& image)
    {
        std::lock_guard lock(mutex_);
        cache_.insert(text, image, qint64(image.sizeInBytes()));
    }
    qint64 totalCost() const
    {
        std::lock_guard lock(mutex_);
        return cache_.totalCost();
    }
    qsizetype count() const
    {
        std::lock_guard lock(mutex_);
        return cache_.count();
    }

private:
    mutable std::mutex mutex_;
    LruCache<QImage> cache_;
};

// Turns the source text of an image node ("src", "maskSrc") into upright pixels. Exactly
// three forms are read: an inline "data:" URI (strict Base64 after the first comma), a
// "brevant-asset:" reference looked up in the local asset cache, and the sample
// "assets/forest.jpg" of the application's resources. Node text never becomes a file
// path or a URL. Decoded images are kept in an LRU bounded by their decoded bytes.
class ImageSources {
public:
    // Bytes of a well-formed asset reference held by the local asset cache, or nothing
    // (not fetched yet). The renderer never fetches.
    using AssetLookup = std::function<std::optional<QByteArray>(const QString& reference)>;

    static constexpr qint64 kDecodedCostLimit = 512ll * 1024 * 1024;

    explicit ImageSources(qint64 costLimit = kDecodedCostLimit);

    void setAssetLookup(AssetLookup lookup) { assets_ = std::move(lookup); }
    // Keeps decoded images in a cache shared with other renderers instead of its own.
    void share(std::shared_ptr<DecodedImageCache> shared) { shared_ = std::move(shared); }
    const std::shared_ptr<DecodedImageCache>& shared() const { return shared_; }

    // The decoded image (premultiplied ARGB32, sRGB), or a null image. Failures are not
    // stored, so the next call tries again.
    QImage source(const QString& text);

    // The bytes a source text names, by the first matching form.
    std::optional<QByteArray> bytesOf(const QString& text) const;

    // "brevant-asset:", a lower-case UUID, ":", 64 lower-case hexadecimal digits.
    static bool isAssetReference(QStringView text);
    // Decodes image bytes with the orientation applied: PNG, JPEG, GIF, TIFF, WebP and
    // BMP, told by their signature, and HEIC/HEIF through libheif; nothing else (no SVG,
    // whose links would read local files). Images over 16,000 pixels a side or of 100,000,000 pixels or
    // more are refused before their pixels are decoded.
    static QImage decode(const QByteArray& bytes);

    qsizetype decodeCount() const { return decodes_; }
    const LruCache<QImage>& cache() const { return cache_; }

private:
    LruCache<QImage> cache_;
    std::shared_ptr<DecodedImageCache> shared_;
    AssetLookup assets_;
    qsizetype decodes_ = 0;
};

} // namespace brevant
