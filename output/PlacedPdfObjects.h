#pragma once
// The objects of a placed PDF as qpdf reads them: pages, their boxes and their content
// as operator text. A file of its own, with nothing of the application's C++20 headers,
// because qpdf's headers build as C++17 only with clang and this standard library.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace brevant::PlacedPdf {

inline constexpr int kMaxPages = 128;
inline constexpr double kMinSide = 1;
inline constexpr double kMaxSide = 20000;
inline constexpr double kMaxScale = 300.0 / 72.0; // 300 ppi
inline constexpr int kMaxPixels = 4096; // on the longer side
inline constexpr qint64 kPagePngLimit = 11534336;
inline constexpr qint64 kPngBudget = 100663296;
// Conversion stops once the document holds more converted objects than this.
inline constexpr int kConvertedLimit = 1499;
inline constexpr qsizetype kContentLimit = 1000000;

// Raw content-stream bytes as ASCII operator text: literal strings become upper-case
// hexadecimal strings, comments single spaces. None for an escape the text form cannot
// carry (\n \r \t \b \f), a string left open, or a byte beyond ASCII.
std::optional<QByteArray> normalisedStream(QByteArrayView bytes);

struct Box {
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;
};

// The crop box within the media box and the rotation; width and height as shown.
struct PageGeometry {
    Box crop;
    int rotation = 0; // 0, 90, 180 or 270
    double width = 0;
    double height = 0;
};

// An opened file. Every call may throw a std::exception for a damaged object.
class Objects {
public:
    Objects(const QByteArray& data, const QString& name);
    ~Objects();
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    int pageCount() const;
    PageGeometry geometry(int index);
    // The page's content as operator text for the converter, with the fonts it selects
    // in `fonts` (their BaseFont) and `encodings` (the encodings they name); none when
    // the page uses anything the rebuild cannot show.
    std::optional<QByteArray> pathContent(int index, QJsonObject& fonts, QJsonObject& encodings);
    // The file as qpdf writes it, for a renderer that cannot read the original.
    QByteArray rewritten();

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace brevant::PlacedPdf
