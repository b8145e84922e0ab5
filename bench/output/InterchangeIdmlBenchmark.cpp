// Page layout packages through the installed converter: a document of 50 and 100 pages
// (shapes, a group, a story over two frames and an embedded photo a page, about 5 MB at
// 100 pages) written as IDML, the package read back, and unzip's test of the same
// package beside as the cost of merely reading it.
#include "output/AdobeInterchange.h"

#include "core/BrevantError.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A photo of noise, which deflate cannot shrink: about 31 KB of PNG.
QString photoURL(quint32 seed)
{
    // Seeding with the argument gives the same pixels on every run, so timings of separate runs
    // compare the same data.
    QImage image(120, 85, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // The mask sets the top byte to full opacity and leaves 24 random bits a pixel, so 120 × 85
    // pixels hold 30,600 bytes of noise. Base64 then adds a third, which makes the URL about 41 KB
    // long.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Pairs are inserted in turn, so a key given twice keeps its last value.
QJsonObject node(std::initializer_list<std::pair<QString, QJsonValue>> values)
{
    QJsonObject out;
    for (const auto& [key, value] : values)
        out.insert(key, value);
    return out;
}

// Builds one flat object keyed by node id, where pages, groups and text frames refer to each other
// by id instead of nesting. A page adds 23 entries: itself, 12 boxes, a group, 6 waves, a photo
// and 2 text frames. With the project entry, 100 pages make 2,301.
QJsonObject documentOf(int pages)
{
    QJsonObject document{{QStringLiteral("project"), node({{QStringLiteral("kind"), QStringLiteral("project")}})}};
    for (int p = 0; p < pages; ++p) {
        const QString page = QStringLiteral("page%1").arg(p);
        // Node ids carry the page's id, as in "page3-box0". Without it the nodes of each page
        // would replace those of the page before.
        const QString prefix = page + u'-';
        // At 2 units a millimetre, 420 × 594 units are 210 × 297 mm, an A4 page.
        document.insert(page, node({{QStringLiteral("kind"), QStringLiteral("page")},
                                    {QStringLiteral("order"), p},
                                    {QStringLiteral("width"), 420},
                                    {QStringLiteral("height"), 594},
                                    {QStringLiteral("unitsPerMM"), 2}}));
        // Counts through all 22 nodes of the page, group members included, so `order` runs from 1
        // to 22 in the sequence of the `place` calls. Moving a call changes the stacking numbers.
        int order = 1;
        // Takes the node by value because it adds the page and order to its own copy. It prefixes
        // only the node's own id. Ids held inside a node, such as `parentFrame` or `textNext`,
        // must be given with the prefix already.
        const auto place = [&](const QString& id, QJsonObject value) {
            value.insert(QStringLiteral("page"), page);
            value.insert(QStringLiteral("order"), order++);
            document.insert(prefix + id, value);
        };
        for (int i = 0; i < 12; ++i)
            place(QStringLiteral("box%1").arg(i), node({{QStringLiteral("kind"), QStringLiteral("rect")},
                                                        {QStringLiteral("x"), 20 + 30 * i},
                                                        {QStringLiteral("y"), 20},
                                                        {QStringLiteral("width"), 25},
                                                        {QStringLiteral("height"), 40},
                                                        {QStringLiteral("rotation"), 5 * i},
                                                        {QStringLiteral("fill"), QStringLiteral("#3366AA")}}));
        place(QStringLiteral("group"), node({{QStringLiteral("kind"), QStringLiteral("rect")},
                                             {QStringLiteral("isFrame"), true},
                                             {QStringLiteral("isGroup"), true},
                                             {QStringLiteral("x"), 20},
                                             {QStringLiteral("y"), 100},
                                             {QStringLiteral("width"), 200},
                                             {QStringLiteral("height"), 100}}));
        // The waves span x 20 to 200 and y 100 to 200, within the group's box of 20 to 220 by 100
        // to 200 in the same coordinates. Their positions are not counted from the group's corner.
        for (int i = 0; i < 6; ++i)
            place(QStringLiteral("wave%1").arg(i),
                  node({{QStringLiteral("kind"), QStringLiteral("path")},
                        {QStringLiteral("parentFrame"), prefix + QStringLiteral("group")},
                        {QStringLiteral("x"), 20 + 30 * i},
                        {QStringLiteral("y"), 100},
                        {QStringLiteral("width"), 30},
                        {QStringLiteral("height"), 100},
                        {QStringLiteral("pathWidth"), 30},
                        {QStringLiteral("pathHeight"), 100},
                        {QStringLiteral("path"), QStringLiteral("M 0 50 C 10 0 20 0 30 50 C 20 100 10 100 0 50 Z")},
                        {QStringLiteral("fill"), QStringLiteral("#AA3366")}}));
        // A seed of its own for each page keeps the photos different, so storing equal images once
        // would not make the package smaller.
        place(QStringLiteral("photo"), node({{QStringLiteral("kind"), QStringLiteral("image")},
                                             {QStringLiteral("x"), 20},
                                             {QStringLiteral("y"), 420},
                                             {QStringLiteral("width"), 260},
                                             {QStringLiteral("height"), 160},
                                             {QStringLiteral("src"), photoURL(quint32(p + 1))}}));
        QString text;
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("Paragraph %1 of page %2 runs on over a few words.\n").arg(i).arg(p);
        // The runs are JSON text held in a string, with offsets counted over the whole story. The
        // first covers the word "Paragraph". On page 0 the first paragraph takes 48 characters
        // with its newline, so the second run starts 12 characters into the next one and covers
        // "of page 0 runs on ov", ending inside a word.
        const QString runs = QStringLiteral(R"([{"length":9,"start":0,"style":{"weight":700}},)"
                                            R"({"length":20,"start":60,"style":{"italic":true,"size":14}}])");
        // The story frame holds the whole text and names the next frame. The frame after it has
        // empty text and points back through `textFlowRoot`, so the two links must change
        // together.
        place(QStringLiteral("story"), node({{QStringLiteral("kind"), QStringLiteral("text")},
                                             {QStringLiteral("x"), 240},
                                             {QStringLiteral("y"), 100},
                                             {QStringLiteral("width"), 160},
                                             {QStringLiteral("height"), 200},
                                             {QStringLiteral("text"), text},
                                             {QStringLiteral("size"), 11},
                                             {QStringLiteral("textRuns"), runs},
                                             {QStringLiteral("textNext"), prefix + QStringLiteral("more")}}));
        place(QStringLiteral("more"), node({{QStringLiteral("kind"), QStringLiteral("text")},
                                            {QStringLiteral("x"), 240},
                                            {QStringLiteral("y"), 320},
                                            {QStringLiteral("width"), 160},
                                            {QStringLiteral("height"), 200},
                                            {QStringLiteral("text"), QString()},
                                            {QStringLiteral("textFlowRoot"), prefix + QStringLiteral("story")}}));
    }
    return document;
}

// The document and its package for a page count, made once.
struct Fixture {
    QJsonObject document;
    QByteArray package;
};

// The benchmarks share these entries, and the library may call a benchmark function several times
// while it settles the iteration count, so building here keeps photos and packaging out of
// repeated setup. The entry is inserted only once the package is written, so an export that throws
// leaves nothing behind.
const Fixture& fixture(int pages)
{
    static QMap<int, Fixture> made;
    if (!made.contains(pages)) {
        Fixture f{documentOf(pages), {}};
        f.package = AdobeInterchange::write(f.document, QStringLiteral("idml"), QString(), std::nullopt).data;
        made.insert(pages, f);
    }
    return made[pages];
}

void BM_IdmlExport(benchmark::State& state)
{
    // Fetched before the loop, so building the document is not timed. The size counter also comes
    // from this package, not from the ones written in the loop.
    const Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AdobeInterchange::write(f.document, QStringLiteral("idml"), QString(), std::nullopt).data.size());
    state.counters["package_MB"] = double(f.package.size()) / (1024 * 1024);
}
BENCHMARK(BM_IdmlExport)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdmlImport(benchmark::State& state)
{
    const Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const InterchangeImport imported = AdobeInterchange::read(f.package, QStringLiteral("large.idml"));
        benchmark::DoNotOptimize(imported.document.size());
    }
    state.counters["package_MB"] = double(f.package.size()) / (1024 * 1024);
    // Counts the bytes of the compressed package, as the unzip benchmark does, so the two rates
    // can be set side by side.
    state.SetBytesProcessed(state.iterations() * f.package.size());
}
BENCHMARK(BM_IdmlImport)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: unzip testing every entry of the same package (inflating and checking it).
void BM_IdmlUnzipTest(benchmark::State& state)
{
    const Fixture& f = fixture(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.idml"));
    QFile file(path);
    // A short write counts as failure too, since unzip would then be testing a truncated package.
    if (!file.open(QIODevice::WriteOnly) || file.write(f.package) != f.package.size()) {
        state.SkipWithError("The package could not be written.");
        return;
    }
    // Closing flushes Qt's write buffer, so the other process finds the complete file.
    file.close();
    for (auto _ : state) {
        // A new process each time, so its start is part of the measured time.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        // The wait also returns false when unzip cannot be started or runs past 60 seconds.
        // Marking the error does not leave the loop by itself, hence the return.
        if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0) {
            state.SkipWithError("unzip did not accept the package.");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.package.size());
}
// Wall-clock time is needed here because the work happens in a child process, whose processor time
// is not counted in this one's.
BENCHMARK(BM_IdmlUnzipTest)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
