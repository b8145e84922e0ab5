/*
 * Reads a PDF through qpdf and hands out, page by page, its geometry and its content as plain
 * operator text. Objects keeps the parsed file; pathContent unpacks a page's streams under a size
 * limit, has normalisedStream reduce them to ASCII, then walks the tokens, recording fonts and
 * replacing ICC-based colours with sRGB ones made by Little CMS. Whatever falls outside the small
 * subset it handles makes it return none instead of partial text. qpdf reads from the caller's
 * bytes without copying them, so they must outlive the Objects built on them.
 */
#include "output/PlacedPdfObjects.h"

#include <QHash>
#include <QJsonArray>
#include <QLatin1StringView>

#include <lcms2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace brevant::PlacedPdf {

namespace {

using L = QLatin1StringView;

// The limits below bound the work one page can cause. Passing one of them makes the page's content
// come back as none, never cut short.
constexpr int kMaxStreams = 128;
constexpr qsizetype kFontNameLimit = 128;
constexpr int kFontEntries = 128;
// Counts colour settings, not spaces: a page that selects the same space twice uses up two.
constexpr int kColourConversions = 1024;
constexpr int kIccSpaces = 32;
// Applies to the profile after unpacking, not to its compressed size in the file.
constexpr size_t kProfileLimit = 4194304;

// Not derived from std::exception, so only a catch-all handler such as the one in plainData stops
// it.
struct TooLong { };

// Collects a stream's bytes and gives up (throwing) past its limit, so that a small
// compressed stream cannot unpack into more than the page may hold.
class LimitedSink final : public Pipeline {
public:
    LimitedSink(std::string& out, size_t limit) : Pipeline("limited", nullptr), m_out(out), m_limit(limit) { }
    void write(unsigned char const* data, size_t length) override
    {
        // The string starts empty and is never filled past the limit, so this unsigned subtraction
        // cannot wrap. With a limit of 10 and 8 bytes held, 2 more fit and 3 throw.
        if (length > m_limit - m_out.size())
            throw TooLong{};
        m_out.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override { }

private:
    // Belongs to the caller, so the string must outlive the sink.
    std::string& m_out;
    size_t m_limit;
};

// The stream's data with every filter removed, at most `limit` bytes; none when a filter
// is one qpdf leaves in place at the general level (images' own codings), fails, or the
// data is longer.
std::optional<std::string> plainData(QPDFObjectHandle stream, size_t limit)
{
    std::string out;
    LimitedSink sink(out, limit);
    try {
        bool attempted = false;
        // A true result is not enough: when no filtering was attempted, the bytes that arrived are
        // still in their coded form.
        if (!stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false) || !attempted)
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return out;
}

// ---- ICC-based colour ----

struct IccSpace {
    // Takes over the transform and deletes it in the destructor. Copying is forbidden because two
    // owners would delete it twice.
    IccSpace(cmsHTRANSFORM made, int count, bool cmyk) : transform(made), components(count), inks(cmyk) { }
    ~IccSpace() { cmsDeleteTransform(transform); }
    IccSpace(const IccSpace&) = delete;
    IccSpace& operator=(const IccSpace&) = delete;

    // sRGB components of the colour, each within 0 to 1; none when the transform fails.
    std::optional<std::array<double, 3>> srgb(const double* values) const
    {
        // Four is enough because iccSpace makes transforms for one, three or four components only.
        double in[4];
        for (int i = 0; i < components; ++i)
            in[i] = inks ? values[i] * 100 : values[i]; // Little CMS takes inks in percent
        // Starting from NaN means that a transform which writes nothing fails the finite test
        // below instead of passing as black.
        double out[3] = {std::nan(""), std::nan(""), std::nan("")};
        cmsDoTransform(transform, in, out, 1);
        std::array<double, 3> result;
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(out[i]))
                return std::nullopt;
            // clamp lets -0.0 through because it does not compare below 0. Adding 0.0 turns it
            // into +0.0, which appendShortest writes as "0".
            result[size_t(i)] = std::clamp(out[i], 0.0, 1.0) + 0.0; // never "-0"
        }
        return result;
    }

    cmsHTRANSFORM transform;
    int components;
    bool inks;
};

// The profile's own colour space decides the number of components. Spaces other than grey, RGB and
// CMYK leave it at 0, so no transform is made and the result is null.
std::shared_ptr<IccSpace> iccSpace(const std::string& profileData)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileData.data(), cmsUInt32Number(profileData.size()));
    if (!profile)
        return nullptr;
    cmsUInt32Number format = 0;
    int components = 0;
    switch (cmsGetColorSpace(profile)) {
    case cmsSigGrayData:
        format = TYPE_GRAY_DBL;
        components = 1;
        break;
    case cmsSigRgbData:
        format = TYPE_RGB_DBL;
        components = 3;
        break;
    case cmsSigCmykData:
        format = TYPE_CMYK_DBL;
        components = 4;
        break;
    default: break;
    }
    cmsHTRANSFORM transform = nullptr;
    if (components) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform = cmsCreateTransform(profile, format, srgb, TYPE_RGB_DBL, cmsGetHeaderRenderingIntent(profile), 0);
        cmsCloseProfile(srgb);
    }
    // Little CMS transforms do not need their profiles once made, so both are closed here whether
    // or not the transform succeeded.
    cmsCloseProfile(profile);
    if (!transform)
        return nullptr;
    return std::make_shared<IccSpace>(transform, components, components == 4);
}

// The ICC-based space a colour-space resource names, built once per page.
class PageColours {
public:
    explicit PageColours(QPDFObjectHandle dictionary) : m_dictionary(dictionary) { }

    // The pointer stays good as long as this object lives: the cache holds shared pointers, so
    // growing it does not move the spaces. Null means the name cannot be used, and the caller then
    // gives up the page.
    const IccSpace* profile(const std::string& name)
    {
        if (const auto found = m_cache.constFind(name); found != m_cache.constEnd())
            return found->get();
        if (!m_dictionary.isDictionary() || m_cache.size() >= kIccSpaces)
            return nullptr;
        QPDFObjectHandle entry = m_dictionary.getKey(name);
        if (!entry.isArray() || entry.getArrayNItems() < 2)
            return nullptr;
        QPDFObjectHandle kind = entry.getArrayItem(0);
        QPDFObjectHandle stream = entry.getArrayItem(1);
        if (!kind.isNameAndEquals("/ICCBased") || !stream.isStream())
            return nullptr;
        const std::optional<std::string> data = plainData(stream, kProfileLimit);
        if (!data)
            return nullptr;
        std::shared_ptr<IccSpace> space = iccSpace(*data);
        if (!space)
            return nullptr;
        // Only spaces that work are stored, so the limit above counts those alone.
        m_cache.insert(name, space);
        return space.get();
    }

private:
    QPDFObjectHandle m_dictionary;
    QHash<std::string, std::shared_ptr<IccSpace>> m_cache;
};

// ---- the content text ----

bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0'; }

// The tokens are views into the text, which must outlive them. "/F1 12 Tf" gives three; brackets
// do not split, so "[1 2]" gives "[1" and "2]".
std::vector<QByteArrayView> tokensOf(QByteArrayView text)
{
    std::vector<QByteArrayView> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isWhite(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isWhite(text[i]))
            ++i;
        if (i > start)
            tokens.push_back(text.sliced(start, i - start));
    }
    return tokens;
}

// The whole token must be a number: "0.5" passes and "0.5]" does not. from_chars takes no leading
// plus, which PDF allows, so it is dropped first. It does read "inf" and "nan", so callers have to
// test for finite values.
std::optional<double> numberOf(QByteArrayView token)
{
    if (token.startsWith('+'))
        token = token.sliced(1);
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size())
        return std::nullopt;
    return value;
}

// to_chars writes the fewest digits that read back as the same double and ignores the locale. The
// longest such text has 24 characters, so the buffer is large enough.
void appendShortest(QByteArray& out, double value)
{
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end - buffer : 0);
}

// Keeps the leading slash, because qpdf's dictionary keys include it.
std::string nameKey(QByteArrayView token) { return std::string(token.data(), size_t(token.size())); }

// Only simple fonts pass. A composite font fails on its subtype, and an encoding given as a
// dictionary of differences fails because it is not one of the three names. A missing encoding is
// accepted, and pathContent then records none.
bool acceptedFont(QPDFObjectHandle font)
{
    if (!font.isDictionary())
        return false;
    QPDFObjectHandle base = font.getKey("/BaseFont");
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (!base.isName() || !subtype.isName())
        return false;
    if (!subtype.isNameAndEquals("/Type1") && !subtype.isNameAndEquals("/TrueType"))
        return false;
    if (!font.hasKey("/Encoding"))
        return true;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    return encoding.isNameAndEquals("/WinAnsiEncoding") || encoding.isNameAndEquals("/MacRomanEncoding")
           || encoding.isNameAndEquals("/StandardEncoding");
}

// The page's content as operator text for the converter, with the fonts it selects
// recorded in `fonts` (their BaseFont) and `encodings` (the encodings they name); none
// when the page uses anything the rebuild cannot show.
std::optional<QByteArray> pathContent(QPDFPageObjectHelper& page, QJsonObject& fonts, QJsonObject& encodings)
{
    QPDFObjectHandle dictionary = page.getObjectHandle();
    QPDFObjectHandle contents = dictionary.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) {
        streams.push_back(contents);
    } else if (contents.isArray()) {
        const int count = contents.getArrayNItems();
        if (count < 1 || count > kMaxStreams)
            return std::nullopt;
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle item = contents.getArrayItem(i);
            if (!item.isStream())
                return std::nullopt;
            streams.push_back(item);
        }
    } else {
        return std::nullopt;
    }
    QByteArray raw;
    for (QPDFObjectHandle& stream : streams) {
        // All streams share one allowance: with a limit of 100 bytes and 70 already joined, the
        // next may unpack to 30. A longer one returns none, so the difference never becomes
        // negative.
        const std::optional<std::string> data = plainData(stream, size_t(PlacedPdf::kContentLimit - raw.size()));
        if (!data)
            return std::nullopt;
        raw.append(data->data(), qsizetype(data->size()));
    }
    const std::optional<QByteArray> text = PlacedPdf::normalisedStream(raw);
    if (!text)
        return std::nullopt;
    // Without a slash there is no name, hence no font or colour space to look up, and the page
    // needs no resources at all.
    if (!text->contains('/'))
        return text;

    // Resources may be inherited from a parent in the page tree, which getAttribute follows and a
    // plain getKey would not.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (!resources.isDictionary())
        return std::nullopt;
    QPDFObjectHandle fontDictionary = resources.getKey("/Font");
    PageColours colours(resources.getKey("/ColorSpace"));
    int conversions = 0;

    // The normalised text holds no comments (they became spaces) and no literal strings,
    // so it splits at white space as it is.
    const std::vector<QByteArrayView> tokens = tokensOf(*text);
    QByteArray out;
    out.reserve(text->size() + 16);
    const auto put = [&out](QByteArrayView token) {
        if (!out.isEmpty())
            out.append(' ');
        out.append(token);
    };
    // Tokens that are not names are copied as they are. A name must either select a font or begin
    // a complete ICC colour, so names used for images, shadings or graphics states end the
    // rebuild.
    for (size_t i = 0; i < tokens.size(); ++i) {
        const QByteArrayView token = tokens[i];
        if (!token.startsWith('/')) {
            put(token);
            continue;
        }
        if (i + 2 < tokens.size() && tokens[i + 2] == "Tf") {
            const QByteArrayView name = token.sliced(1);
            if (name.size() > kFontNameLimit || fonts.size() >= kFontEntries || !fontDictionary.isDictionary())
                return std::nullopt;
            const std::string key = nameKey(token);
            if (!fontDictionary.hasKey(key))
                return std::nullopt;
            QPDFObjectHandle font = fontDictionary.getKey(key);
            if (!acceptedFont(font))
                return std::nullopt;
            // mid(1) drops the slash of the PDF name, so "/Helvetica" is recorded as "Helvetica".
            // Selecting a font again overwrites its own entry.
            fonts.insert(QString::fromLatin1(name), QString::fromStdString(font.getKey("/BaseFont").getName()).mid(1));
            if (font.hasKey("/Encoding"))
                encodings.insert(QString::fromLatin1(name),
                                 QString::fromStdString(font.getKey("/Encoding").getName()).mid(1));
            // Only the name is written here; the size and Tf follow as ordinary tokens in the next
            // two rounds.
            put(token);
            continue;
        }
        // Any other name must start a colour of an ICC-based space.
        if (conversions >= kColourConversions || i + 1 >= tokens.size())
            return std::nullopt;
        // Lower-case operators set the fill and upper-case ones the stroke. The pair must match,
        // so cs has to be followed by its values and sc, not by SC or scn.
        const bool filling = tokens[i + 1] == "cs";
        if (!filling && tokens[i + 1] != "CS")
            return std::nullopt;
        const IccSpace* space = colours.profile(nameKey(token));
        if (!space)
            return std::nullopt;
        const size_t n = size_t(space->components);
        // Index of the closing operator. For a three-component space named at token 10, cs is 11,
        // the values are 12 to 14 and sc is 15.
        const size_t end = i + 2 + n;
        if (end >= tokens.size() || tokens[end] != (filling ? "sc" : "SC"))
            return std::nullopt;
        double values[4];
        for (size_t k = 0; k < n; ++k) {
            const std::optional<double> value = numberOf(tokens[i + 2 + k]);
            // Values outside 0 to 1 refuse the page instead of being clamped, so a colour is not
            // changed unnoticed.
            if (!value || !std::isfinite(*value) || *value < 0 || *value > 1)
                return std::nullopt;
            values[k] = *value;
        }
        const std::optional<std::array<double, 3>> rgb = space->srgb(values);
        if (!rgb)
            return std::nullopt;
        for (const double component : *rgb) {
            QByteArray number;
            appendShortest(number, component);
            put(number);
        }
        // One rg or RG replaces both the space selection and the colour: "/C cs 0 0 0 sc" becomes
        // three sRGB numbers and "rg".
        put(filling ? "rg" : "RG");
        ++conversions;
        // Stands on the closing operator; the loop's increment then steps past it.
        i = end;
    }
    return out;
}

// ---- the page boxes ----

std::optional<QPDFObjectHandle::Rectangle> rectangleOf(QPDFObjectHandle box)
{
    if (!box.isRectangle())
        return std::nullopt;
    // A PDF box may name any two opposite corners, so they are sorted: 200 300 0 0 becomes 0 0 200
    // 300.
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return QPDFObjectHandle::Rectangle(std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                                       std::max(r.lly, r.ury));
}

// The crop box (inherited, else the media box) within the media box, as renderers
// show it, and the page's rotation.
PageGeometry geometryOf(QPDFPageObjectHelper& page)
{
    PageGeometry g;
    const std::optional<QPDFObjectHandle::Rectangle> media = rectangleOf(page.getAttribute("/MediaBox", false));
    std::optional<QPDFObjectHandle::Rectangle> crop = rectangleOf(page.getAttribute("/CropBox", false));
    if (!crop)
        crop = media;
    if (crop && media) {
        // A media box of 0 0 600 800 and a crop box of -10 20 500 900 give 0 20 500 800, so 500 by
        // 780. Boxes that do not meet give a negative side, which placedPDF refuses by its size
        // check.
        crop->llx = std::max(crop->llx, media->llx);
        crop->lly = std::max(crop->lly, media->lly);
        crop->urx = std::min(crop->urx, media->urx);
        crop->ury = std::min(crop->ury, media->ury);
    }
    if (crop) {
        g.crop = {crop->llx, crop->lly, crop->urx, crop->ury};
        g.width = crop->urx - crop->llx;
        g.height = crop->ury - crop->lly;
    }
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) {
        // The remainder keeps the sign of the angle, so 360 is added before the second one: -90
        // becomes 270, and 450 becomes 90. An angle that is no quarter turn is ignored.
        const long long angle = rotate.getIntValue() % 360;
        if (angle % 90 == 0)
            g.rotation = int((angle + 360) % 360);
    }
    // Width and height describe the page as shown, while the crop box keeps its unrotated
    // coordinates.
    if (g.rotation == 90 || g.rotation == 270)
        std::swap(g.width, g.height);
    return g;
}

// The same file as qpdf writes it, for a renderer that cannot read the original (qpdf
// repairs damaged cross-reference tables and page trees).
QByteArray rewritten(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    // getBuffer is valid only after write and passes ownership to the caller. The QByteArray
    // copies the bytes before the buffer is freed.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

struct Objects::Data {
    // Declared before the pages, which refer to its objects, so that it is destroyed after them.
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

Objects::Objects(const QByteArray& data, const QString& name) : m_data(std::make_unique<Data>())
{
    // Set before parsing, since a damaged file makes qpdf warn while it reads. Errors it cannot
    // recover from are still thrown.
    m_data->pdf.setSuppressWarnings(true);
    m_data->pdf.processMemoryFile(name.toUtf8().constData(), data.constData(), size_t(data.size()));
    m_data->pages = QPDFPageDocumentHelper(m_data->pdf).getAllPages();
}

// Defined here, where Data is complete, as the unique_ptr needs it to be.
Objects::~Objects() = default;

int Objects::pageCount() const { return int(m_data->pages.size()); }

// The index counts from 0; at() throws for one out of range, including a negative one, which
// becomes a huge size_t.
PageGeometry Objects::geometry(int index) { return geometryOf(m_data->pages.at(size_t(index))); }

std::optional<QByteArray> Objects::pathContent(int index, QJsonObject& fonts, QJsonObject& encodings)
{
    // The full name is needed: inside the class, plain pathContent would find this member and not
    // the function above.
    return brevant::PlacedPdf::pathContent(m_data->pages.at(size_t(index)), fonts, encodings);
}

QByteArray Objects::rewritten() { return brevant::PlacedPdf::rewritten(m_data->pdf); }

// Rewrites literal strings as hex strings and comments as spaces, so that the result can be split
// at white space. "(A\051)" becomes " <4129> ". None is returned for an unfinished string or for
// something the text cannot carry.
std::optional<QByteArray> normalisedStream(QByteArrayView bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() + 64);
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p++);
        if (c == '(') {
            out.append(" <");
            int depth = 1;
            for (;;) {
                if (p == end)
                    return std::nullopt;
                auto b = static_cast<unsigned char>(*p++);
                if (b == '\\') {
                    if (p == end)
                        return std::nullopt;
                    const auto e = static_cast<unsigned char>(*p++);
                    // A backslash before a line end continues the string on the next line and adds
                    // no byte; a CR LF pair counts as one line end.
                    if (e == '\n')
                        continue;
                    if (e == '\r') {
                        if (p < end && *p == '\n')
                            ++p;
                        continue;
                    }
                    if (e >= '0' && e <= '7') {
                        // Takes one to three octal digits and keeps the low eight bits, so \777
                        // gives FF.
                        unsigned value = e - '0';
                        for (int k = 1; k < 3 && p < end && *p >= '0' && *p <= '7'; ++k)
                            value = value * 8 + unsigned(*p++ - '0');
                        b = static_cast<unsigned char>(value & 0xFF);
                    } else if (e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f') {
                        // Escapes for control characters such as a tab or line feed refuse the
                        // whole page.
                        return std::nullopt;
                    } else {
                        // Any other escaped character stands for itself. Escaped brackets take
                        // this way too and so leave the depth alone.
                        b = e;
                    }
                } else if (b == '(') {
                    // Balanced brackets belong to the string: only the one that brings the depth
                    // to 0 ends it, and "(a(b)c)" gives 6128622963.
                    ++depth;
                } else if (b == ')' && --depth == 0) {
                    break;
                }
                out.append(kHex[b >> 4]);
                out.append(kHex[b & 15]);
            }
            out.append("> ");
        } else if (c == '%') {
            while (p < end && *p != '\n' && *p != '\r')
                ++p;
            // The space keeps the tokens on either side of the comment apart. The line end itself
            // is copied in the next round.
            out.append(' ');
        } else {
            // Bytes from 128 up are allowed only inside strings, where they become hex digits, so
            // the result is pure ASCII.
            if (c >= 128)
                return std::nullopt;
            out.append(char(c));
        }
    }
    return out;
}

} // namespace brevant::PlacedPdf
