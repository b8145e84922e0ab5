// The Colour section's preview: a 1200-pixel page through a CMYK printer profile on the
// composite and the black plate at two sizes, beside one thread of Little CMS over the
// same pixels (the floor) and ImageMagick converting the same picture (the peer); loading
// a profile of about 1 MB; and a spot plate of an A4 page of 250 and 500 layers.
#include "app/Services.h"
#include "collaboration/Separations.h"
#include "output/ProcessProof.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <lcms2.h>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brevant;

namespace {

// Used by profile() and by the ImageMagick run, so that both convert into the same inks.
const QString kCmyk = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");

// A file that cannot be opened gives an empty array, with no error of its own.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page-like picture: flat areas, gradients and some noise.
QImage page(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(5);
    // Three bands of rows: for side 1200, rows 0 to 399 are white, 400 to 799 a gradient and 800
    // to 1199 noise. The pixels are opaque, so their premultiplied values equal the plain ones,
    // and the fixed seed repeats the noise for each benchmark.
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = y < side / 3 ? qRgb(255, 255, 255)
                     : y < 2 * side / 3
                         ? qRgb(x * 255 / side, y * 255 / side, 128)
                         : qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
    }
    return image;
}

const ProofProfile& profile()
{
    // Loaded on first use and held by the static pointer to the end of the process, so the
    // reference stays valid and loading is not repeated per benchmark.
    static const std::shared_ptr<const ProofProfile> loaded = ProofProfile::load(fileBytes(kCmyk));
    return *loaded;
}

// Shared by the composite and the black plate, which differ just in the plate number: 0 for the
// composite, 4 for black. The picture is made before the loop, and the item count is pixels, so
// the rates at both sizes can be compared.
void proofImage(benchmark::State& state, int plate)
{
    const QImage source = page(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcessProof::image(source, &profile(), plate, true));
    state.SetItemsProcessed(state.iterations() * source.width() * source.height());
}
void BM_ProofComposite(benchmark::State& state) { proofImage(state, 0); }
void BM_ProofBlackPlate(benchmark::State& state) { proofImage(state, 4); }
BENCHMARK(BM_ProofComposite)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProofBlackPlate)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one thread of Little CMS's conversion into the inks, nothing else.
void BM_ProofSingleThreadTransform(benchmark::State& state)
{
    // This format fixes the byte order in memory as red, green, blue, alpha on any machine; the
    // 32-bit ARGB formats depend on its endianness.
    const QImage source = page(1200).convertToFormat(QImage::Format_RGBA8888);
    // One byte for each of four inks per pixel, 1200 * 1200 * 4 = 5,760,000 bytes. They can start
    // uninitialised because the loop overwrites each row.
    QByteArray inks(qsizetype(source.width()) * source.height() * 4, Qt::Uninitialized);
    for (auto _ : state) {
        // Little CMS takes its length in pixels, not bytes, while the output offset is in bytes:
        // row 2 starts at 2 * 1200 * 4 = 9600.
        for (int y = 0; y < source.height(); ++y)
            cmsDoTransform(profile().toInks(), source.constScanLine(y), inks.data() + qsizetype(y) * source.width() * 4,
                           cmsUInt32Number(source.width()));
        benchmark::DoNotOptimize(inks.data());
    }
}
BENCHMARK(BM_ProofSingleThreadTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: ImageMagick's conversion of the same picture, process start included.
void BM_ProofImageMagick(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString srgb = dir.filePath(QStringLiteral("srgb.icc"));
    // ImageMagick takes profiles as files, so the built-in sRGB profile is saved into the
    // temporary folder, which has to outlive the loop.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(profile, QFile::encodeName(srgb).constData());
    cmsCloseProfile(profile);
    const QString in = dir.filePath(QStringLiteral("in.png"));
    page(1200).convertToFormat(QImage::Format_RGB32).save(in);
    // The order matters: the intent is a setting for the operations after it, the first profile
    // states what the picture is in, and the second converts from that to the inks. The "cmyk:"
    // prefix writes bare samples without a file header.
    const QStringList arguments{in,
                                QStringLiteral("-intent"),
                                QStringLiteral("Relative"),
                                QStringLiteral("-profile"),
                                srgb,
                                QStringLiteral("-profile"),
                                kCmyk,
                                QStringLiteral("-depth"),
                                QStringLiteral("8"),
                                QStringLiteral("cmyk:") + dir.filePath(QStringLiteral("out.cmyk"))};
    for (auto _ : state) {
        // execute() gives a negative number when the program cannot start or crashes, so this test
        // covers those cases as well as a failing exit code.
        if (QProcess::execute(QStringLiteral("convert"), arguments) != 0) {
            state.SkipWithError("ImageMagick did not convert the picture");
            break;
        }
    }
}
BENCHMARK(BM_ProofImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A CMYK output profile of about 1 MB: fine tables both ways between the inks and Lab,
// which the relative colorimetric intent falls back on.
QByteArray largeProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // A version below 4 makes Little CMS store the tables as plain 16-bit lookup tables, on which
    // the size worked out below rests.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_RELATIVE_COLORIMETRIC);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // Lightness falls with the mean of the first three inks plus black, capped at full ink: three
    // inks at half and no black give about half lightness. The other two outputs are neutral at
    // 32768, and a quarter of an ink difference moves them by at most 16383, so they stay in
    // range.
    const auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        const double ink = std::min(1.0, (in[0] + in[1] + in[2]) / 3.0 / 65535.0 + in[3] / 65535.0);
        out[0] = cmsUInt16Number((1 - ink) * 65535);
        out[1] = cmsUInt16Number(32768 + (in[1] - in[0]) / 4);
        out[2] = cmsUInt16Number(32768 + (in[2] - in[1]) / 4);
        return 1;
    };
    // A rough way back: darkness is spread over the first three inks and shifted by the colour
    // axes, and black joins in beyond half darkness. Clamping comes before the casts, since a
    // negative value would wrap round to heavy ink.
    const auto toInks = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        const int ink = 65535 - in[0];
        out[0] = cmsUInt16Number(std::clamp(ink - (in[1] - 32768), 0, 65535));
        out[1] = cmsUInt16Number(std::clamp(ink + (in[1] - 32768) / 2, 0, 65535));
        out[2] = cmsUInt16Number(std::clamp(ink + (in[2] - 32768), 0, 65535));
        out[3] = cmsUInt16Number(std::clamp(ink - 32768, 0, 65535) * 2 / 2);
        return 1;
    };
    cmsPipeline* forward = cmsPipelineAlloc(nullptr, 4, 3);
    // 17 steps for four inks make 17^4 * 3 values of 2 bytes, 501,126 bytes; 41 steps for three
    // Lab channels below make 41^3 * 4 values, 551,368 bytes. Together they pass the 1,000,000
    // that the load benchmark asks for, and neither does alone.
    cmsStage* forwardTable = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    cmsStageSampleCLut16bit(forwardTable, toLab, nullptr, 0);
    // The pipeline owns the stage from here on, so freeing the pipeline frees the table too.
    cmsPipelineInsertStage(forward, cmsAT_END, forwardTable);
    cmsPipeline* backward = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* backwardTable = cmsStageAllocCLut16bit(nullptr, 41, 3, 4, nullptr);
    cmsStageSampleCLut16bit(backwardTable, toInks, nullptr, 0);
    cmsPipelineInsertStage(backward, cmsAT_END, backwardTable);
    cmsWriteTag(profile, cmsSigAToB0Tag, forward);
    cmsWriteTag(profile, cmsSigBToA0Tag, backward);
    // Writing a tag stores a copy of the pipeline, so ours are freed here, before the profile is
    // saved.
    cmsPipelineFree(forward);
    cmsPipelineFree(backward);
    cmsUInt32Number size = 0;
    // Without a buffer this call just reports the size needed; the second call fills an array of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

void BM_ProofProfileLoad(benchmark::State& state)
{
    const QByteArray bytes = largeProfile();
    // A table that failed to be written would leave the profile well under this size, and the
    // timing would then be of a smaller load.
    if (bytes.size() < 1000000)
        state.SkipWithError("the profile was not made");
    for (auto _ : state) {
        // The profile lives for one iteration, so releasing it is timed along with loading it.
        const std::shared_ptr<const ProofProfile> loaded = ProofProfile::load(bytes);
        if (!loaded) {
            state.SkipWithError("the profile was refused");
            break;
        }
        benchmark::DoNotOptimize(loaded.get());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ProofProfileLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// An A4 page of `layers` shapes, every fifth in one of two spot inks.
QJsonObject a4(int layers)
{
    QJsonObject document{{QStringLiteral("a4"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                            {QStringLiteral("width"), 595},
                                                            {QStringLiteral("height"), 842},
                                                            {QStringLiteral("fill"), QStringLiteral("#F0F0F0")}}}};
    // The multipliers scatter the shapes without a random generator: layer 20 sits at 740 % 540 =
    // 200 across and 1060 % 800 = 260 down.
    for (int i = 0; i < layers; ++i) {
        QJsonObject node{{QStringLiteral("kind"), i % 2 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                         {QStringLiteral("page"), QStringLiteral("a4")},
                         {QStringLiteral("order"), i},
                         {QStringLiteral("x"), (i * 37) % 540},
                         {QStringLiteral("y"), (i * 53) % 800},
                         {QStringLiteral("width"), 40 + i % 30},
                         {QStringLiteral("height"), 30 + i % 20},
                         {QStringLiteral("fill"), QStringLiteral("#3366CC")},
                         {QStringLiteral("stroke"), QStringLiteral("#000000")},
                         {QStringLiteral("strokeWidth"), 1}};
        // Multiples of 10 are Silver and the other multiples of 5 Gold, so 250 layers hold 25 of
        // each. Gold falls on odd numbers, the ellipses, and Silver on even ones, the rectangles.
        if (i % 5 == 0)
            node.insert(QStringLiteral("spotInk"), i % 10 ? QStringLiteral("Gold") : QStringLiteral("Silver"));
        document.insert(QStringLiteral("n%1").arg(i), node);
    }
    return document;
}

void BM_SeparationsSpotPlate(benchmark::State& state)
{
    // Comes before the first render, which draws the page through the application's services.
    registerServices();
    const QJsonObject document = a4(int(state.range(0)));
    for (auto _ : state) {
        // Plate 5 is the one after black, plate 4 above, and so belongs to a spot ink.
        const collaboration::Separations::Preview preview =
            collaboration::Separations::render(document, QStringLiteral("a4"), 5, &profile(), true);
        // A null image ends the run with an error, so that a page that was not drawn is not timed
        // as a fast one.
        if (preview.image.isNull()) {
            state.SkipWithError("the page was not drawn");
            break;
        }
        benchmark::DoNotOptimize(preview.image.constBits());
    }
}
BENCHMARK(BM_SeparationsSpotPlate)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
