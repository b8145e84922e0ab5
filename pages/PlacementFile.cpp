#include "pages/PlacementFile.h"

#include "core/BrevantError.h"
#include "render/ImageSources.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

QString refusal() { return QStringLiteral("Choose a supported image smaller than 50 MB."); }

[[noreturn]] void refuse() { throw BrevantError(refusal()); }

[[noreturn]] void readFailed(const QString& path, const QString& reason)
{
    throw BrevantError(QStringLiteral("The file “%1” could not be read: %2.").arg(QFileInfo(path).fileName(), reason));
}

// Reads at most kByteLimit bytes, so a huge or endless file (a device, a pipe) never
// fills memory. A plain read rather than a mapping: a mapped file that another program
// truncates would crash the process on access.
QByteArray readBounded(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        readFailed(path, file.errorString());
    const qint64 reported = file.size();
    if (reported >= PlacementFile::kByteLimit)
        refuse();
    QByteArray bytes;
    bytes.reserve(qsizetype(reported) + 1);
    constexpr qint64 chunk = 1 << 20;
    while (bytes.size() < PlacementFile::kByteLimit) {
        const qsizetype old = bytes.size();
        const qint64 want = std::min(chunk, PlacementFile::kByteLimit - old);
        bytes.resize(old + qsizetype(want));
        const qint64 got = file.read(bytes.data() + old, want);
        if (got < 0)
            readFailed(path, file.errorString());
        bytes.resize(old + qsizetype(got));
        if (got == 0)
            break;
    }
    return bytes;
}

// The type from the content, never from the name. HEIF containers are told apart by
// their brands (HEVC-coded "image/heic", others "image/heif"); everything else goes
// through the shared MIME database's content rules.
QString detectedType(const QByteArray& bytes)
{
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp") {
        const char* type = heif_get_file_mime_type(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                   int(std::min<qsizetype>(bytes.size(), 1 << 16)));
        if (type && *type)
            return QString::fromLatin1(type);
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForData(bytes);
    return type.isValid() ? type.name() : QString();
}

QImage previewOf(const QImage& image)
{
    if (image.isNull())
        return {};
    const int w = image.width();
    const int h = image.height();
    const int side = PlacementFile::kThumbnailSide;
    if (std::max(w, h) <= side)
        return image;
    // Keep at least one pixel across, however thin the picture.
    const QSize fitted = w >= h ? QSize(side, std::max(1, int(qint64(h) * side / w)))
                                : QSize(std::max(1, int(qint64(w) * side / h)), side);
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Whole pixels by truncation; a value that is not a finite size counts as 0.
qint64 whole(double value) { return std::isfinite(value) && value > 0 && value < 1e15 ? qint64(value) : 0; }

QString baseName(const QString& path)
{
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot > 0 ? file.left(dot) : file;
}

} // namespace

const QStringList& PlacementFile::acceptedTypes()
{
    static const QStringList types{
        QStringLiteral("image/png"),  QStringLiteral("image/jpeg"), QStringLiteral("image/tiff"),
        QStringLiteral("image/heic"), QStringLiteral("image/heif"), QStringLiteral("image/webp"),
        QStringLiteral("image/gif"),
    };
    return types;
}

PlacementFile::PlacementFile(const QString& path)
{
    QByteArray read = readBounded(path);
    if (read.size() >= kByteLimit)
        refuse();
    const QString type = detectedType(read);
    if (!acceptedTypes().contains(type))
        refuse();
    // The renderer's decoder: orientation applied, and pictures it could never draw are
    // refused from their headers, before any pixel is decoded.
    const QImage decoded = ImageSources::decode(read);
    if (decoded.isNull())
        refuse();
    bytes = std::move(read);
    mime = type;
    name = baseName(path);
    size = QSizeF(decoded.size());
    m_preview = previewOf(decoded);
}

QString PlacementFile::dataUrl() const
{
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

QJsonObject PlacementFile::values(const std::optional<QString>& source) const
{
    return QJsonObject{
        {QStringLiteral("src"), source ? *source : dataUrl()},
        {QStringLiteral("naturalWidth"), whole(size.width())},
        {QStringLiteral("naturalHeight"), whole(size.height())},
        {QStringLiteral("name"), name},
    };
}

PreparedPlacementImage PlacementFile::prepared(const std::optional<QString>& source) const
{
    PreparedPlacementImage result{values(source), std::nullopt};
    QImage preview = m_preview.isNull() ? previewOf(ImageSources::decode(bytes)) : m_preview;
    if (!preview.isNull())
        result.thumbnail = std::move(preview);
    return result;
}

} // namespace brevant
