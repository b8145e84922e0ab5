/*
 * Writes the skeleton of a PDF file straight to a device: header, numbered objects, page tree,
 * cross-reference table and trailer. Each object's byte offset is noted as it starts, and finish
 * turns those offsets into the table, so all output has to pass through write, which counts the
 * bytes. Errors do not interrupt the caller; they set a flag that silences further output and
 * becomes an exception in finish. A number may be reserved early and used in references, but its
 * object must be written once before finish.
 */
#include "pdf/PdfDocument.h"

#include "core/BrevantError.h"

#include <QIODevice>

#include <lcms2.h>
#include <zlib.h>

#include <charconv>
#include <cmath>

namespace brevant {

namespace {

bool regularNameByte(unsigned char c)
{
    // The number sign is printable but begins an escape inside a name, so it has to be escaped
    // itself.
    if (c <= 0x20 || c >= 0x7f || c == '#')
        return false;
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%': return false;
    default: return true;
    }
}

QByteArray deflated(QByteArrayView data, PdfDocument::Effort effort)
{
    z_stream z{};
    if (deflateInit(&z, effort == PdfDocument::Effort::least ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    // With a buffer of the bound's size, one call with Z_FINISH can take the whole input. A result
    // other than Z_STREAM_END is returned as empty, which writeStream treats as a failure.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray();
}

// Little CMS's sRGB profile, with its creation date cleared so that every file made
// from it is the same byte for byte.
QByteArray srgbProfile()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        // The first call, without a buffer, only asks for the size; the second one fills the
        // buffer.
        if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
            out.resize(qsizetype(size));
            if (!cmsSaveProfileToMem(profile, out.data(), &size))
                out.clear();
        }
        if (profile)
            cmsCloseProfile(profile);
        // The ICC header keeps the creation date in bytes 24 to 35.
        if (out.size() >= 36)
            std::fill(out.begin() + 24, out.begin() + 36, '\0');
        return out;
    }();
    return bytes;
}

} // namespace

void appendPdfNumber(QByteArray& out, double value, int decimals)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0,
                                      std::chars_format::fixed, decimals);
    // Fixed notation of a huge value does not fit the buffer: 1e70 alone needs 71 digits. Such a
    // number is written as 0.
    if (error != std::errc()) {
        out += '0';
        return;
    }
    // At four decimals 12.5 arrives as 12.5000 and leaves as 12.5, and 3.0000 loses its point too.
    // Without a point nothing is cut, so the zeros of 100 are kept.
    char* dot = std::find(buffer, end, '.');
    if (dot != end) {
        while (end > dot + 1 && end[-1] == '0')
            --end;
        if (end == dot + 1)
            end = dot;
    }
    // A small negative value such as -0.00001 rounds to -0.0000 and has been trimmed to -0 by now.
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
        out += '0';
        return;
    }
    out.append(buffer, end - buffer);
}

QByteArray pdfNumber(double value, int decimals)
{
    QByteArray out;
    appendPdfNumber(out, value, decimals);
    return out;
}

QByteArray pdfName(QByteArrayView name)
{
    QByteArray out("/");
    out.reserve(name.size() + 1);
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (regularNameByte(c)) {
            out += ch;
        } else {
            // The name "A B" becomes /A#20B.
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

QByteArray pdfTextString(const QString& text)
{
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (ascii) {
        QByteArray out("(");
        for (QChar c : text) {
            if (c == u'(' || c == u')' || c == u'\\')
                out += '\\';
            out += char(c.unicode());
        }
        out += ')';
        return out;
    }
    QByteArray out("<FEFF");
    static const char hex[] = "0123456789ABCDEF";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Surrogates are written one by one, which is what UTF-16 asks for: U+1F600 gives
        // D83DDE00.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 15];
    }
    out += '>';
    return out;
}

PdfDocument::PdfDocument(QIODevice* device, const QString& title, const QString& creator)
    : m_device(device), m_title(title), m_creator(creator)
{
    // The second line's high bytes mark the file as binary for transfer programs.
    write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    // These become objects 1 and 2. Pages name the page tree as their parent long before finish
    // writes it, so its number must exist from the start.
    m_catalogObject = reserveObject();
    m_pagesObject = reserveObject();
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::write(QByteArrayView bytes)
{
    // After the first failure nothing more is written, so the position stays at the last complete
    // write and callers need no checks of their own.
    if (m_failed || bytes.isEmpty())
        return;
    if (!m_device || m_device->write(bytes.data(), bytes.size()) != bytes.size()) {
        m_failed = true;
        return;
    }
    m_position += bytes.size();
}

int PdfDocument::reserveObject()
{
    // The number is the list's length after the append, so numbering starts at 1 and 0 is free to
    // mean "none" in the lookups.
    m_offsets.append(-1);
    return int(m_offsets.size());
}

void PdfDocument::beginObject(int number)
{
    // A number that was not reserved, or whose object has already begun, fails the whole document:
    // a second offset would leave the first object unreachable.
    if (number < 1 || number > m_offsets.size() || m_offsets[number - 1] >= 0) {
        m_failed = true;
        return;
    }
    m_offsets[number - 1] = m_position;
    write(QByteArray::number(number) + " 0 obj\n");
}

void PdfDocument::writeObject(int number, QByteArrayView body)
{
    beginObject(number);
    write(body);
    write("\nendobj\n");
}

int PdfDocument::addObject(QByteArrayView body)
{
    const int number = reserveObject();
    writeObject(number, body);
    return number;
}

void PdfDocument::writeStream(int number, QByteArrayView entries, QByteArrayView data, bool compress, Effort effort)
{
    QByteArray packed;
    if (compress) {
        packed = deflated(data, effort);
        if (packed.isEmpty() && !data.isEmpty())
            m_failed = true;
    }
    const QByteArrayView bytes = compress ? QByteArrayView(packed) : data;
    beginObject(number);
    QByteArray head("<<");
    head += entries;
    if (compress)
        head += " /Filter /FlateDecode";
    // The length counts the bytes as stored, after packing. The line break before endstream is not
    // part of it.
    head += " /Length " + QByteArray::number(bytes.size()) + " >>\nstream\n";
    write(head);
    write(bytes);
    write("\nendstream\nendobj\n");
}

int PdfDocument::addStream(QByteArrayView entries, QByteArrayView data, bool compress, Effort effort)
{
    const int number = reserveObject();
    writeStream(number, entries, data, compress, effort);
    return number;
}

int PdfDocument::sharedObject(QByteArrayView body)
{
    const QByteArray key = body.toByteArray();
    // A missing key gives 0, which is no object's number.
    if (const int known = m_shared.value(key))
        return known;
    const int number = addObject(body);
    m_shared.insert(key, number);
    return number;
}

int PdfDocument::srgbColourSpace()
{
    if (m_srgb)
        return m_srgb;
    const QByteArray profile = srgbProfile();
    if (profile.isEmpty())
        m_failed = true;
    // The profile is a stream of its own, and the colour space is a small array that refers to it.
    // Keeping the array's number makes later calls reuse both.
    const int stream = addStream(" /N 3 /Alternate /DeviceRGB", profile);
    m_srgb = addObject("[/ICCBased " + QByteArray::number(stream) + " 0 R]");
    return m_srgb;
}

void PdfDocument::addPage(const QSizeF& size, QByteArrayView resources, int contents)
{
    QByteArray page("<< /Type /Page /Parent ");
    page += QByteArray::number(m_pagesObject) + " 0 R /MediaBox [0 0 " + pdfNumber(size.width()) + ' '
            + pdfNumber(size.height()) + "] /Resources ";
    page += resources;
    page += " /Contents " + QByteArray::number(contents) + " 0 R >>";
    m_pages.append(addObject(page));
}

void PdfDocument::finish()
{
    if (m_finished)
        return;
    // Set before anything is written, so a second call does nothing, even after the first one
    // threw.
    m_finished = true;
    // Parts still add objects here, so they must be finished before the offsets are listed.
    for (const auto& [type, part] : m_parts)
        part->finish();
    QByteArray kids;
    for (int page : m_pages) {
        if (!kids.isEmpty())
            kids += ' ';
        kids += QByteArray::number(page) + " 0 R";
    }
    writeObject(m_pagesObject,
                "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(m_pages.size()) + " >>");
    writeObject(m_catalogObject, "<< /Type /Catalog /Pages " + QByteArray::number(m_pagesObject) + " 0 R >>");
    const int info = addObject("<< /Title " + pdfTextString(m_title) + " /Creator " + pdfTextString(m_creator) + " >>");
    const qint64 xref = m_position;
    // The count includes entry 0, the head of the free list, which has no object. Each entry takes
    // exactly 20 bytes, as readers seek by that size: offset 15 becomes "0000000015 00000 n " and
    // a line break.
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (qint64 offset : m_offsets) {
        // A number was reserved but its object was not written; the table could not point anywhere
        // for it.
        if (offset < 0) {
            m_failed = true;
            break;
        }
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
        table += entry;
    }
    write(table);
    write("trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root "
          + QByteArray::number(m_catalogObject) + " 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n"
          + QByteArray::number(xref) + "\n%%EOF\n");
    if (m_failed)
        throw BrevantError(QStringLiteral("The PDF could not be written."));
}

} // namespace brevant
