// A layer that no exporter can draw refuses every export with one sentence naming it.
#include "output/DocumentPrint.h"
#include "output/PrintExport.h"

#include "core/BrevantError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// QBuffer writes straight into bytes, so the encoded picture stays in memory, where the tests can
// cut or patch it before it becomes a data URL.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString dataURL(const QByteArray& bytes) { return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64()); }

// A small gradient picture whose pixels do not compress to nothing.
QImage picture()
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
    return image;
}

// A well-formed PNG whose header (with its checksum) claims 30,000 × 30,000 pixels.
QByteArray oversizedPNG()
{
    QByteArray bytes = png(QImage(1, 1, QImage::Format_RGB32));
    // Signature (8), length (4), "IHDR" (4), then width and height.
    qToBigEndian<quint32>(30000, bytes.data() + 16);
    qToBigEndian<quint32>(30000, bytes.data() + 20);
    // A PNG checksum covers a chunk's type and data but not its length: 4 bytes of "IHDR" and 13
    // of data make 17, starting at offset 12, and the checksum follows at 12 + 17 = 29. Left
    // stale, it would give a reader a second reason to refuse the file, apart from the size under
    // test.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + 12), 17));
    qToBigEndian<quint32>(crc, bytes.data() + 29);
    return bytes;
}

QString segments(int count)
{
    // "M0 0" takes 4 characters and each " L0 0" takes 5, so 100,001 segments come to 500,009
    // characters, which fit the reserved space.
    QString path = u"M0 0"_s;
    path.reserve(5 + count * 5);
    for (int i = 0; i < count; ++i)
        path += u" L0 0"_s;
    return path;
}

// A page with a sound rectangle and the layer "Hostile" made of `fields`.
QJsonObject documentWith(const QJsonObject& fields)
{
    QJsonObject layer =
        object(R"({"name": "Hostile", "page": "p", "x": 10, "y": 10, "width": 50, "height": 40, "order": 2})");
    // Insert replaces a key that is already there, so `fields` can override the defaults above as
    // well as add to them. Order 2 puts the layer after the rectangle, which has order 1.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        layer.insert(it.key(), it.value());
    return QJsonObject{
        {u"p"_s, object(R"({"kind": "page", "name": "Cover", "width": 200, "height": 200, "fill": "#FFFFFF"})")},
        {u"r"_s, object(R"({"kind": "rect", "name": "Box", "page": "p", "width": 20, "height": 20,
                            "fill": "#FF0000", "order": 1})")},
        {u"h"_s, layer},
    };
}

QJsonObject pathLayer(const QString& path)
{
    return QJsonObject{{u"kind"_s, u"path"_s}, {u"path"_s, path}, {u"fill"_s, u"#00FF00"_s}};
}

QJsonObject imageLayer(const QString& source) { return QJsonObject{{u"kind"_s, u"image"_s}, {u"src"_s, source}}; }

// Each writes the document to the path, or throws: every export kind, then printing,
// which goes through the print PDF.
using Exporter = std::function<void(const QJsonObject&, const QString&)>;

// The list is built on first use and then shared. Its order is a contract with exporterName: the
// export kinds come first, in the order of ExportKinds::all(), and printing takes the one index
// after them.
const QList<Exporter>& exporters()
{
    static const QList<Exporter> made = [] {
        QList<Exporter> list;
        for (const ExportKind kind : ExportKinds::all()) {
            // The kind is captured by value because the loop variable is gone by the time the
            // exporter runs.
            list.append([kind](const QJsonObject& document, const QString& path) {
                ExportOptions options;
                options.kind = kind;
                options.paper = u"current"_s;
                options.dpi = 72;
                PrintExporter::write(document, u"p"_s, options, path);
            });
        }
        list.append([](const QJsonObject& document, const QString& path) {
            // The PDF is made before the file is opened. If making it throws, no file appears,
            // which is what the refusal test checks for.
            const QByteArray pdf = ArtworkPrintPDF::make(document, u"Print"_s);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(pdf);
        });
        return list;
    }();
    return made;
}

std::string exporterName(int index)
{
    const QList<ExportKind>& kinds = ExportKinds::all();
    return index < kinds.size() ? ExportKinds::rawValue(kinds[index]).toStdString() : "print";
}

} // namespace

TEST(LayerRefusal, EveryExporterRefusesALayerItCannotDrawByName)
{
    QByteArray truncated = png(picture());
    // Half the bytes still start with a valid signature and header, so the picture announces its
    // size but its pixel data breaks off.
    truncated.truncate(truncated.size() / 2);
    const QString path = u"The layer “Hostile” can’t be drawn because its path data can’t be read."_s;
    const QString image = u"The layer “Hostile” can’t be drawn because its image can’t be read."_s;
    const QString mask = u"The layer “Hostile” can’t be drawn because its image mask can’t be read."_s;
    const struct {
        const char* what;
        QJsonObject layer;
        QString message;
    } cases[] = {
        {"a coordinate of 1e38", pathLayer(u"M0 0 L1e38 0 L0 10 Z"_s), path},
        {"100,001 segments", pathLayer(segments(100001)), path},
        {"a truncated PNG", imageLayer(dataURL(truncated)), image},
        {"a 30,000 × 30,000 PNG", imageLayer(dataURL(oversizedPNG())), image},
        {"a file URL", imageLayer(u"file:///etc/passwd"_s), image},
        {"a broken image mask",
         QJsonObject{{u"kind"_s, u"rect"_s}, {u"maskType"_s, u"image"_s}, {u"maskSrc"_s, dataURL(truncated)}}, mask},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QJsonObject document = documentWith(c.layer);
        for (int i = 0; i < exporters().size(); ++i) {
            SCOPED_TRACE(std::string(c.what) + " → " + exporterName(i));
            const QString file = dir.filePath(u"out-%1"_s.arg(i));
            // The message stays empty when an exporter does not throw, so a missing refusal fails
            // the comparison below just as a wrong sentence does.
            QString message;
            try {
                exporters()[i](document, file);
            } catch (const BrevantError& error) {
                message = error.message();
            }
            EXPECT_EQ(message.toStdString(), c.message.toStdString());
            // The cases share one folder and the same names out-0, out-1 and so on. Nothing is
            // removed in between, so a file wrongly written for one case also fails the later
            // cases of that exporter.
            EXPECT_FALSE(QFile::exists(file)) << "nothing is written";
        }
    }
}

TEST(LayerRefusal, SoundAndHiddenLayersExportEverywhere)
{
    const QJsonObject sound = imageLayer(dataURL(png(picture())));
    // This is the path the test above expects to be refused. Hiding the layer must be enough to
    // let the page through, since a hidden layer need not be drawn.
    QJsonObject hidden = pathLayer(segments(100001));
    hidden.insert(u"hidden"_s, true);
    QTemporaryDir dir;
    for (const QJsonObject& layer : {sound, hidden, pathLayer(u"M0 0 L50 0 L50 40 Z"_s)}) {
        const QJsonObject document = documentWith(layer);
        for (int i = 0; i < exporters().size(); ++i) {
            SCOPED_TRACE(exporterName(i));
            const QString file = dir.filePath(u"out-%1"_s.arg(i));
            // All three layers write to the same names, and a file left by the previous layer
            // would satisfy the size check below.
            QFile::remove(file);
            EXPECT_NO_THROW(exporters()[i](document, file));
            // QFileInfo gives size 0 for a file that does not exist, so this catches a missing
            // file as well as an empty one.
            EXPECT_GT(QFileInfo(file).size(), 0);
        }
    }
}
