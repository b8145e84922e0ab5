// Any bytes as the user's brush library file, loaded by the brush library store and then
// written by it: loading never crashes; every loaded brush encodes; what a write leaves
// loads back as the same list; and when the file did not read whole, the file kept beside
// the new one holds exactly the bytes it held, while a file read whole is kept nowhere.
#include "brushes/BrushLibraryStore.h"
#include "model/BrushSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

QTemporaryDir* folder = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QDir dir(folder->path() + QStringLiteral("/Brevant/Rastrel"));
    dir.removeRecursively();
    check(dir.mkpath(dir.path()));
    const QString path = dir.filePath(QStringLiteral("brushes.json"));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly));
        check(file.write(input) == input.size());
    }
    const BrushLibraryRead read = readBrushLibrary(path);
    BrushLibraryStore store(path);
    check(store.brushes() == read.brushes);
    const bool whole = read.state == BrushLibraryRead::State::read && read.skipped == 0;
    check(store.message().isEmpty() == whole);
    // Decoded brushes hold only finite numbers, so encoding never throws.
    for (const BrushSettings& brush : store.brushes())
        brushJson(brush);

    // Mostly an id the input does not hold, so the whole list is written again.
    const QString absent = QStringLiteral("absent");
    const QList<BrushSettings> before = store.brushes();
    store.remove(absent);
    QList<BrushSettings> expected;
    for (const BrushSettings& brush : before)
        if (brush.id != absent)
            expected.append(brush);
    check(store.brushes() == expected);
    const BrushLibraryRead again = readBrushLibrary(path);
    check(again.state == BrushLibraryRead::State::read && again.skipped == 0);
    check(again.brushes == expected);

    const QStringList kept = dir.entryList({QStringLiteral("brushes.json.damaged-*")}, QDir::Files);
    if (whole) {
        check(kept.isEmpty());
    } else {
        check(kept.size() == 1);
        check(contents(dir.filePath(kept.front())) == input);
    }
    return 0;
}
