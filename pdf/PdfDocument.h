#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

class QIODevice;

namespace brevant {

// A number for a content stream or a dictionary: fixed notation with at most `decimals`
// places, trailing zeros dropped, never "-0"; what is not finite is written as 0.
QByteArray pdfNumber(double value, int decimals = 4);
// The same, appended to `out` (the form content streams are written in).
void appendPdfNumber(QByteArray& out, double value, int decimals = 4);
// A name object ("/Name"), with every byte outside the regular printable characters
// written as #xx.
QByteArray pdfName(QByteArrayView name);
// A text string: a literal string when every character is printable ASCII (which
// PDFDocEncoding shares), else UTF-16BE with its byte order mark, in hexadecimal.
QByteArray pdfTextString(const QString& text);

// What a file writes once, at its end, from what all of its pages used (the embedded
// fonts): made from the document on first use and finished before the page tree.
class PdfFilePart {
public:
    virtual ~PdfFilePart() = default;
    virtual void finish() = 0;
};

// The file structure of a PDF: numbered objects written to a device as they are made,
// a flat page tree, the document information, a classic cross-reference table and a
// trailer. Nothing is dated and no ID is written, so the same calls give the same bytes.
// Pages are written one at a time, so a long document never holds all of them.
class PdfDocument {
public:
    // Writes the header at once; `device` must be open for writing and outlive this.
    PdfDocument(QIODevice* device, const QString& title, const QString& creator);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // A number for an object written later with writeObject or writeStream.
    int reserveObject();
    void writeObject(int number, QByteArrayView body);
    int addObject(QByteArrayView body);
    // A stream object; `entries` are the dictionary's entries other than /Length and
    // /Filter. Compressed streams are Flate. Data that packs poorly anyway (font programs)
    // is compressed with the least effort: more saves little there and costs twice the time.
    enum class Effort { standard, least };
    void writeStream(int number, QByteArrayView entries, QByteArrayView data, bool compress = true,
                     Effort effort = Effort::standard);
    int addStream(QByteArrayView entries, QByteArrayView data, bool compress = true, Effort effort = Effort::standard);
    // An object written once per file: the same body gives the same number.
    int sharedObject(QByteArrayView body);

    // The [/ICCBased …] colour space of sRGB (Little CMS's built-in profile), written on
    // first use.
    int srgbColourSpace();
    // The image object already written under this key, or 0.
    int image(quint64 key) const { return m_images.value(key); }
    void rememberImage(quint64 key, int number) { m_images.insert(key, number); }
    // The image object already written with these pixels (a digest of them), or 0: the
    // same picture decoded again for another page is not written again.
    int imageWithPixels(const QByteArray& digest) const { return m_imagePixels.value(digest); }
    void rememberImagePixels(const QByteArray& digest, int number) { m_imagePixels.insert(digest, number); }

    // The file's one part of type `Part` (a PdfFilePart constructed from the document),
    // made on first use; parts are finished in the order they were made.
    template <class Part> Part& part()
    {
        for (const auto& [type, made] : m_parts)
            if (*type == typeid(Part))
                return static_cast<Part&>(*made);
        m_parts.emplace_back(&typeid(Part), std::make_unique<Part>(*this));
        return static_cast<Part&>(*m_parts.back().second);
    }

    // A page with only a media box (0, 0, size); `resources` is a dictionary.
    void addPage(const QSizeF& size, QByteArrayView resources, int contents);
    int pageCount() const { return int(m_pages.size()); }

    // Writes the page tree, the information, the catalogue, the cross-reference table and
    // the trailer. Throws a BrevantError when writing failed at any point.
    void finish();
    bool finished() const { return m_finished; }

private:
    void write(QByteArrayView bytes);
    void beginObject(int number);

    QIODevice* m_device;
    qint64 m_position = 0;
    bool m_failed = false;
    bool m_finished = false;
    QString m_title;
    QString m_creator;
    QList<qint64> m_offsets; // by object number − 1; −1 while reserved
    QList<int> m_pages;
    int m_pagesObject = 0;
    int m_catalogObject = 0;
    int m_srgb = 0;
    QHash<QByteArray, int> m_shared;
    QHash<quint64, int> m_images;
    QHash<QByteArray, int> m_imagePixels;
    std::vector<std::pair<const std::type_info*, std::unique_ptr<PdfFilePart>>> m_parts;
};

} // namespace brevant
