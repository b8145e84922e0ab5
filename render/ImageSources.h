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
    explicit DecodedImageCache(qint64 costLimit = 512ll * 1024 * 1024) : m_cache(costLimit) { }
    std::optional<QImage> find(const QString& text)
    {
        std::lock_guard lock(m_mutex);
        if (const QImage* hit = m_cache.find(text))
            return *hit;
        return std::nullopt;
    }
    void insert(const QString& text, const QImage& image)
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(text, image, qint64(image.sizeInBytes()));
    }
    qint64 totalCost() const
    {
        std::lock_guard lock(m_mutex);
        return m_cache.totalCost();
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_cache.count();
    }

private:
    mutable std::mutex m_mutex;
    LruCache<QImage> m_cache;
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

    void setAssetLookup(AssetLookup lookup) { m_assets = std::move(lookup); }
    // Keeps decoded images in a cache shared with other renderers instead of its own.
    void share(std::shared_ptr<DecodedImageCache> shared) { m_shared = std::move(shared); }
    const std::shared_ptr<DecodedImageCache>& shared() const { return m_shared; }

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
    // The raster format of the bytes, told by their signature, for the one Qt reader that
    // decodes it ("png", "jpeg", "gif", "tiff", "webp", "bmp"), or empty. Nothing else is
    // read: whatever image plugins happen to be installed, a document's picture never goes
    // through a vector or container reader (SVG would load the files its links name).
    static QByteArray rasterFormat(QByteArrayView bytes);

    qsizetype decodeCount() const { return m_decodes; }
    const LruCache<QImage>& cache() const { return m_cache; }

private:
    LruCache<QImage> m_cache;
    std::shared_ptr<DecodedImageCache> m_shared;
    AssetLookup m_assets;
    qsizetype m_decodes = 0;
};

} // namespace brevant
