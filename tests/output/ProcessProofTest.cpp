// The press preview through Ghostscript's printer profiles, checked against Little CMS
// converting single colours and against ImageMagick converting the same picture.
#include "output/ProcessProof.h"

#include "core/BrevantError.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <lcms2.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// Ends with a slash because the profile names are appended to it directly. The tests read these
// files from the system, so a machine without Ghostscript's profiles fails at the checks that
// follow each load.
const QString kProfiles = u"/usr/share/color/icc/ghostscript/"_s;
// The one message expected for a null profile, a plate number out of range and an empty picture.
// It is compared in full, so a change of wording has to be made here too.
const QString kRefused = u"Choose a supported CMYK printer profile."_s;

// A file that cannot be read gives an empty array and no failure here. The callers notice it
// later, through the check on the loaded profile, on the size or on isEmpty().
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Ink = std::array<int, 4>;

// Little CMS's own ink for one straight colour, laid on paper by its alpha.
Ink reference(const QByteArray& profileBytes, QRgb colour, int alpha)
{
    // Each call opens both profiles and builds a transform for a single colour, which is fine for
    // a handful of cases. Tests that check every pixel build their transforms once instead.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(profileBytes.constData(), cmsUInt32Number(profileBytes.size()));
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const uchar in[3] = {uchar(qRed(colour)), uchar(qGreen(colour)), uchar(qBlue(colour))};
    uchar out[4] = {};
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    Ink ink{};
    // Alpha scales each ink, and adding 127 before dividing by 255 rounds to the nearest step: ink
    // 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255 returns the ink unchanged and
    // alpha 0 gives 0 for every ink.
    for (int c = 0; c < 4; ++c)
        ink[c] = (out[c] * alpha + 127) / 255;
    return ink;
}

// Reads one pixel from inks packed four bytes to a pixel, with no padding between rows. At width 3
// the pixel (2, 1) starts at byte (3 + 2) * 4 = 20. Nothing checks the range, so callers compare
// the array's size first.
Ink inkAt(const QByteArray& inks, int width, int x, int y)
{
    const auto* pixel = reinterpret_cast<const uchar*>(inks.constData()) + (qint64(y) * width + x) * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// The seed is fixed, so a run draws the same picture again and a failing position can be looked
// up. Alpha is random as well; a test that needs opaque pixels has to overwrite it.
QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgba(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)),
                                 int(random.bounded(256))));
    return image;
}

} // namespace

// The inks must equal the reference exactly, with no tolerance, since both sides end in 8-bit
// values rounded the same way.
TEST(ProcessProof, ColoursMatchLittleCmsLaidOnPaper)
{
    for (const char* name : {"default_cmyk.icc", "ps_cmyk.icc"}) {
        const QByteArray bytes = fileBytes(kProfiles + QLatin1StringView(name));
        const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(bytes);
        ASSERT_TRUE(profile) << name;
        const Ink richBlack = reference(bytes, qRgb(0, 0, 0), 255);
        // If the profile made black from the black ink alone, the cases with and without the black
        // option could expect the same inks, and the option would go untested.
        ASSERT_GT(richBlack[0] + richBlack[1] + richBlack[2], 0) << name << ": the profile's black is rich";
        // The black option applies to a pixel that is exactly 0, 0, 0 and fully opaque. Alpha 254
        // or a red of 1 is enough to send the pixel through the profile, which the two "almost"
        // rows pin down.
        const struct {
            const char* what;
            QRgb colour;
            int alpha;
            bool black;
            std::optional<Ink> expected; // else Little CMS's conversion
        } cases[] = {
            {"white paper", qRgb(255, 255, 255), 255, false, Ink{0, 0, 0, 0}},
            {"black", qRgb(0, 0, 0), 255, false, std::nullopt},
            {"black kept pure", qRgb(0, 0, 0), 255, true, Ink{0, 0, 0, 255}},
            {"almost opaque black", qRgb(0, 0, 0), 254, true, std::nullopt},
            {"almost black", qRgb(1, 0, 0), 255, true, std::nullopt},
            {"half red", qRgb(255, 0, 0), 128, false, std::nullopt},
            {"transparent", qRgb(40, 90, 200), 0, true, Ink{0, 0, 0, 0}},
            {"blue", qRgb(40, 90, 200), 255, true, std::nullopt},
        };
        for (const auto& c : cases) {
            // The picture is larger than one pixel and its last pixel, (2, 1), is the one read, so
            // a wrong row stride or a row left unconverted would show.
            QImage source(3, 2, QImage::Format_RGBA8888);
            // This format does not multiply colour by alpha, so the transparent case keeps its
            // blue in the picture and the expected blank paper has to come from the alpha.
            source.fill(QColor::fromRgba(qRgba(qRed(c.colour), qGreen(c.colour), qBlue(c.colour), c.alpha)));
            const QByteArray inks = ProcessProof::separate(source, *profile, c.black);
            ASSERT_EQ(inks.size(), 3 * 2 * 4) << c.what;
            // The argument of value_or is evaluated for the fixed cases too; its result is then
            // dropped.
            const Ink expected = c.expected.value_or(reference(bytes, c.colour, c.alpha));
            EXPECT_EQ(inkAt(inks, 3, 2, 1), expected) << name << ": " << c.what;
        }
        // Half-covered red is half the ink of opaque red.
        const Ink red = reference(bytes, qRgb(255, 0, 0), 255);
        // This checks the reference itself, as neither side comes from ProcessProof. A tolerance
        // of 1 is needed because 128 is not quite half of 255: ink 255 becomes 128, against 127.5.
        const Ink half = reference(bytes, qRgb(255, 0, 0), 128);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(half[c], red[c] / 2.0, 1.0) << name;
    }
}

TEST(ProcessProof, PlatesAreTheInvertedChannelsAndTheCompositeTheInksShown)
{
    const QByteArray bytes = fileBytes(kProfiles + u"default_cmyk.icc"_s);
    const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(bytes);
    ASSERT_TRUE(profile);
    // Tall enough that the rows go to several workers.
    const QImage source = noise(37, 211, 7).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const bool black : {false, true}) {
        // The inks from separate() are the yardstick for this whole test. Plates and composite are
        // compared with them, not with the source, so all three calls must be given the same black
        // option.
        const QByteArray inks = ProcessProof::separate(source, *profile, black);
        // Plate 0 asks for the composite, so the single inks count from 1 and plate - 1 is the
        // byte within a pixel.
        for (int plate = 1; plate <= 4; ++plate) {
            const QImage grey = ProcessProof::image(source, profile.get(), plate, black);
            // The format is checked before the pixels because the loop below reads one byte per
            // pixel from each scan line.
            ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
            ASSERT_EQ(grey.size(), source.size());
            // Full ink, 255, shows as 0 on the plate and bare paper as 255, hence the subtraction.
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                    ASSERT_EQ(grey.constScanLine(y)[x], 255 - inkAt(inks, source.width(), x, y)[plate - 1])
                        << plate << " at " << x << ", " << y;
        }
        const QImage composite = ProcessProof::image(source, profile.get(), 0, black);
        ASSERT_EQ(composite.size(), source.size());
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
        cmsHTRANSFORM back = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        // Every fifth row keeps the number of single-pixel transforms down. With 211 rows the last
        // one, 210, is still among them.
        for (int y = 0; y < source.height(); y += 5)
            for (int x = 0; x < source.width(); ++x) {
                uchar rgb[3] = {};
                cmsDoTransform(back, inks.constData() + (qint64(y) * source.width() + x) * 4, rgb, 1);
                const QRgb shown = composite.pixel(x, y);
                // A QColor made from a QRgb ignores its alpha, so this compares the three colour
                // channels and says nothing of the composite's opacity.
                ASSERT_EQ(QColor(shown), QColor(rgb[0], rgb[1], rgb[2])) << x << ", " << y;
            }
        cmsDeleteTransform(back);
        cmsCloseProfile(cmyk);
        cmsCloseProfile(srgb);
    }
}

// Flat fills and repeated rows, as pages have them: runs of one colour broken by a pixel of
// another alpha, black runs for the black option, rows repeated across the workers' chunks.
TEST(ProcessProof, RunsAndRepeatedRowsConvertLikeEveryPixel)
{
    const QByteArray bytes = fileBytes(kProfiles + u"default_cmyk.icc"_s);
    const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(bytes);
    ASSERT_TRUE(profile);
    QImage source(53, 150, QImage::Format_RGBA8888);
    QRandomGenerator random(11);
    for (int y = 0; y < source.height(); ++y) {
        // A new row is drawn at multiples of 7 and copied down in between. Row 63 is a multiple of
        // 7 but is copied as well, which makes rows 56 to 69 one block of 14 equal rows. Row 0 has
        // nothing above it and is drawn.
        if (y > 0 && (y % 7 != 0 || y == 63)) {
            std::memcpy(source.scanLine(y), source.constScanLine(y - 1), std::size_t(source.bytesPerLine()));
            continue;
        }
        // The inner loop advances x, so this one has no step of its own; the last run is cut at
        // the right edge.
        for (int x = 0; x < source.width();) {
            const int run = 1 + int(random.bounded(12));
            // About one run in four is opaque black, so the black option meets whole runs and not
            // just stray pixels.
            const QRgb colour = random.bounded(4) == 0 ? qRgba(0, 0, 0, 255)
                                                       : qRgba(int(random.bounded(256)), int(random.bounded(256)),
                                                               int(random.bounded(256)), 255);
            // The middle pixel of a run keeps the colour but gets alpha 99: index 6 in a run of
            // 12, index 0 in a run of 1. In a black run that pixel must leave the pure black rule
            // and go through the profile, though its colour equals its neighbours'.
            for (int i = 0; i < run && x < source.width(); ++i, ++x)
                source.setPixel(x, y, i == run / 2 ? qRgba(qRed(colour), qGreen(colour), qBlue(colour), 99) : colour);
        }
    }
    // Both transforms are shared by all pixels of both passes, 53 * 150 * 2 = 15900 of them, where
    // reference() would open the profiles anew each time.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    cmsHTRANSFORM toInks = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM back = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (const bool black : {false, true}) {
        const QByteArray inks = ProcessProof::separate(source, *profile, black);
        ASSERT_EQ(inks.size(), source.width() * source.height() * 4);
        const QImage composite = ProcessProof::image(source, profile.get(), 0, black);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb colour = source.pixel(x, y);
                const uchar rgb[3] = {uchar(qRed(colour)), uchar(qGreen(colour)), uchar(qBlue(colour))};
                uchar out[4] = {};
                // The expectation is worked out pixel by pixel, with no regard to runs or repeated
                // rows, so a shortcut taken for either must give the same result.
                cmsDoTransform(toInks, rgb, out, 1);
                Ink expected{};
                if (black && qAlpha(colour) == 255 && rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0)
                    expected = {0, 0, 0, 255};
                else
                    for (int c = 0; c < 4; ++c)
                        expected[c] = (out[c] * qAlpha(colour) + 127) / 255;
                ASSERT_EQ(inkAt(inks, source.width(), x, y), expected) << black << " at " << x << ", " << y;
                uchar shown[3] = {};
                // Starts from the inks just checked, so a failure here points at the way back to
                // RGB and not at the separation.
                cmsDoTransform(back, inks.constData() + (qint64(y) * source.width() + x) * 4, shown, 1);
                ASSERT_EQ(QColor(composite.pixel(x, y)), QColor(shown[0], shown[1], shown[2]))
                    << black << " at " << x << ", " << y;
            }
    }
    cmsDeleteTransform(back);
    cmsDeleteTransform(toInks);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}

// Transparent pixels are stored here as zeros in all channels, so with the black option on they
// must not be taken for black: no ink, and 255 on each plate.
TEST(ProcessProof, TransparentPageIsBlankPaperOnEveryPlate)
{
    const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(fileBytes(kProfiles + u"ps_cmyk.icc"_s));
    ASSERT_TRUE(profile);
    QImage source(20, 10, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    EXPECT_EQ(ProcessProof::separate(source, *profile, true), QByteArray(20 * 10 * 4, '\0'));
    for (int plate = 1; plate <= 4; ++plate) {
        const QImage grey = ProcessProof::image(source, profile.get(), plate, true);
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                ASSERT_EQ(grey.constScanLine(y)[x], 255) << plate;
    }
}

TEST(ProcessProof, OtherProfilesAndPlatesAreRefused)
{
    QImage source(4, 4, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    for (const char* name : {"default_rgb.icc", "default_gray.icc", "ps_rgb.icc", "ps_gray.icc", "lab.icc"}) {
        const QByteArray bytes = fileBytes(kProfiles + QLatin1StringView(name));
        // Makes sure that the profile is refused for what it holds and not because the file was
        // missing, which would also give no profile.
        ASSERT_FALSE(bytes.isEmpty()) << name;
        const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(bytes);
        EXPECT_FALSE(profile) << name;
        // Without a profile even the plate numbers that are otherwise valid must be refused.
        for (int plate = 0; plate <= 4; ++plate) {
            try {
                // Reaching the next line means that nothing was thrown. An exception of another
                // type is not caught here and fails the test as well.
                ProcessProof::image(source, profile.get(), plate, true);
                ADD_FAILURE() << name << " accepted for plate " << plate;
            } catch (const BrevantError& error) {
                EXPECT_EQ(error.message(), kRefused);
            }
        }
    }
    EXPECT_FALSE(ProofProfile::load(QByteArray()));
    const QByteArray cmyk = fileBytes(kProfiles + u"default_cmyk.icc"_s);
    EXPECT_FALSE(ProofProfile::load(cmyk.left(cmyk.size() / 2))) << "cut short";
    // The same file loads when whole, so the refusal above is due to the cut and those below are
    // due to the plate number or the picture.
    const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(cmyk);
    ASSERT_TRUE(profile);
    // Values on both sides of the valid range, 0 to 4.
    for (const int plate : {-1, 5, 6}) {
        try {
            ProcessProof::image(source, profile.get(), plate, false);
            ADD_FAILURE() << "plate " << plate << " accepted";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), kRefused);
        }
    }
    // Profile and plate are valid here, which leaves the null picture as the reason for the
    // refusal.
    try {
        ProcessProof::image(QImage(), profile.get(), 0, false);
        ADD_FAILURE() << "an empty picture gave an image";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), kRefused);
    }
}

TEST(ProcessProof, CompositeAgreesWithImageMagick)
{
    // QProcess::execute returns a negative code when the program cannot be started, so a missing
    // tool skips the test like one that fails.
    if (QProcess::execute(u"convert"_s, {u"-version"_s}) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cmykPath = kProfiles + u"default_cmyk.icc"_s;
    const QString srgbPath = dir.filePath(u"srgb.icc"_s);
    // The peer gets the very sRGB profile that Little CMS creates, so both conversions start from
    // the same definition of the source colours.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, QFile::encodeName(srgbPath).constData()));
    cmsCloseProfile(srgb);

    // Opaque, since the peer converts colours without laying them on paper.
    QImage picture = noise(64, 48, 11);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // qRgb makes the pixel opaque. The top 8 rows replace red by a ramp of 0 to 252 over
            // the 64 columns, so the red channel is covered evenly there and not just by chance.
            const QRgb p = picture.pixel(x, y);
            picture.setPixel(x, y, qRgb(y < 8 ? x * 4 : qRed(p), qGreen(p), qBlue(p)));
        }
    const QString in = dir.filePath(u"in.png"_s);
    const QString out = dir.filePath(u"out.cmyk"_s);
    ASSERT_TRUE(picture.convertToFormat(QImage::Format_RGB32).save(in));
    // ImageMagick works through its options in order: the intent has to be set before the
    // profiles. The first profile then says what the untagged picture holds, and the second
    // converts it.
    ASSERT_EQ(QProcess::execute(u"convert"_s, {in, u"-intent"_s, u"Relative"_s, u"-profile"_s, srgbPath, u"-profile"_s,
                                               cmykPath, u"-depth"_s, u"8"_s, u"cmyk:"_s + out}),
              0);
    const QByteArray peer = fileBytes(out);
    // The output is raw inks without a header, so its length, 12288 bytes, is the one sign that
    // the layout is four 8-bit channels per pixel.
    ASSERT_EQ(peer.size(), 64 * 48 * 4);

    const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(fileBytes(cmykPath));
    ASSERT_TRUE(profile);
    const QByteArray inks = ProcessProof::separate(picture, *profile, false);
    ASSERT_EQ(inks.size(), peer.size());
    // ImageMagick converts in 16 bits, Little CMS's 8-bit transform through a
    // precalculated table: nearly every ink agrees within 2, a few steep corners of the
    // profile by a little more.
    int worst = 0;
    qsizetype close = 0;
    for (qsizetype i = 0; i < inks.size(); ++i) {
        // The bytes of a QByteArray are plain char, which may be signed; without the casts to
        // uchar an ink of 200 could count as -56.
        const int difference = std::abs(int(uchar(inks[i])) - int(uchar(peer[i])));
        worst = std::max(worst, difference);
        close += difference <= 2;
    }
    // Of the 12288 inks at most 122 may differ by more than 2, and the limit below holds for every
    // one of them.
    EXPECT_GE(double(close) / double(inks.size()), 0.99);
    EXPECT_LE(worst, 8);
}
