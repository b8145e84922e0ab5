/*
 * Keeps the user's brushes in memory and in one JSON file, and imports brush files on a worker
 * thread. Saving, removing and a finished import each build a complete new list for persist, which
 * writes the file and only then replaces m_brushes, so a failed write leaves the list in memory as
 * it was. Errors thrown on the way become the store's message. An import works on its own copies
 * of the input and the decoder, and its result is merged back on the store's side.
 */
#include "brushes/BrushLibraryStore.h"

#include "core/BrevantError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <utility>

namespace brevant {

namespace {

const QString tooLargeLibrary = QStringLiteral("The brush library exceeds 128 MB.");
const QString tooLargeFile = QStringLiteral("Brush file exceeds 128 MB.");
const QString unreadableLibrary =
    QStringLiteral("The brush library could not be read. It will be kept beside the new one when you save a brush.");

// Qt's error strings are fragments, so each is told inside one sentence.
BrevantError notSaved(const QString& reason)
{
    return BrevantError(QStringLiteral("The brush library could not be saved (%1).").arg(reason));
}

// Only hexadecimal digits and hyphens, so the id can stand in a list separated by "|".
QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The text for one is used as it is, and the other must contain %1; a count of 0 takes the second.
QString counted(int count, const QString& one, const QString& many) { return count == 1 ? one : many.arg(count); }

// Runs on the worker: whatever the work throws becomes its answer.
BrushLibraryStore::Decoded guarded(const std::function<BrushLibraryStore::Decoded()>& work)
{
    // An exception that got out would surface at the co_await in runImport and skip finishImport,
    // leaving the store importing and refusing further imports.
    try {
        return work();
    } catch (const BrevantError& error) {
        return {{}, error.message()};
    } catch (const std::exception&) {
        return {{}, QStringLiteral("Brush import failed.")};
    }
}

RastrelFormats::BrushLibrary converter(const QByteArray& bytes) { return RastrelFormats::decodeBrushes(bytes); }

} // namespace

BrushLibraryStore::BrushLibraryStore(QString file, qint64 payloadLimit, Decoder decoder, QObject* parent)
    : QObject(parent),
      m_file(std::move(file)),
      m_payloadLimit(payloadLimit),
      m_decoder(decoder ? std::move(decoder) : Decoder(converter))
{
    BrushLibraryRead read = readBrushLibrary(m_file);
    // Members are set without signals here, as nothing can be connected yet.
    m_brushes = std::move(read.brushes);
    // A library that did not read whole is never replaced by less than it held: the first
    // write keeps the old file beside the new one.
    switch (read.state) {
    case BrushLibraryRead::State::missing: break;
    case BrushLibraryRead::State::read:
        if (read.skipped > 0) {
            // The rest of the list is in use. With 2 of 10 brushes unreadable, 8 are offered, and
            // the first write copies the whole file aside before replacing it.
            m_keep = Keep::copy;
            m_message = counted(read.skipped, QStringLiteral("1 brush could not be read."),
                                QStringLiteral("%1 brushes could not be read."));
        }
        break;
    case BrushLibraryRead::State::unreadable:
    case BrushLibraryRead::State::notAList:
    case BrushLibraryRead::State::tooLarge:
        // Nothing was usable, so the old file is moved away instead of copied.
        m_keep = Keep::move;
        m_message = unreadableLibrary;
        break;
    }
}

BrushLibraryStore::~BrushLibraryStore() = default;

BrushLibraryStore& BrushLibraryStore::shared()
{
    // Allocated and not deleted, so it is not destroyed among the other statics at exit while
    // something may still use it.
    static BrushLibraryStore* store = new BrushLibraryStore(brushLibraryPath());
    return *store;
}

void BrushLibraryStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void BrushLibraryStore::setBrushes(QList<BrushSettings> brushes)
{
    m_brushes = std::move(brushes);
    Q_EMIT brushesChanged();
}

void BrushLibraryStore::setImporting(bool importing)
{
    if (m_importing == importing)
        return;
    m_importing = importing;
    Q_EMIT importingChanged();
}

// Counts the alpha bytes of a brush's own tip, its texture and its dual tip, not the size of the
// JSON. Tips of 100 and 50 bytes count 150, and data that two brushes share counts twice.
qint64 BrushLibraryStore::payload(const QList<BrushSettings>& brushes)
{
    qint64 total = 0;
    for (const BrushSettings& brush : brushes) {
        if (brush.tip)
            total += brush.tip->alpha.size();
        if (brush.dynamics) {
            if (brush.dynamics->texture)
                total += brush.dynamics->texture->tip.alpha.size();
            if (brush.dynamics->dual && brush.dynamics->dual->tip)
                total += brush.dynamics->dual->tip->alpha.size();
        }
    }
    return total;
}

void BrushLibraryStore::keepOldFile()
{
    if (m_keep == Keep::nothing)
        return;
    QFile old(m_file);
    // Without an old file there is nothing to lose, and the duty ends.
    if (!old.exists()) {
        m_keep = Keep::nothing;
        return;
    }
    const QString stem =
        m_file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // A name already taken gets "-2", then "-3" and so on, so an earlier kept file is not
    // overwritten.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    // A copy leaves the original in place until the new file replaces it; a rename takes it away
    // at once.
    const bool kept = m_keep == Keep::copy ? old.copy(aside) : old.rename(aside);
    // Thrown before anything is written. m_keep stays set, so the next save tries again.
    if (!kept)
        throw BrevantError(
            QStringLiteral("The brush library could not be saved, because its old file could not be kept aside (%1).")
                .arg(old.errorString()));
    m_keep = Keep::nothing;
}

// The order matters: the limit, the folder and the JSON come before keepOldFile, so a list that
// cannot be saved does not move the old file. Throws BrevantError, which the callers turn into a
// message.
void BrushLibraryStore::persist(const QList<BrushSettings>& list)
{
    if (payload(list) > m_payloadLimit)
        throw BrevantError(tooLargeLibrary);
    if (!QDir().mkpath(QFileInfo(m_file).absolutePath()))
        throw notSaved(QStringLiteral("its folder could not be made"));
    const QByteArray bytes = brushListJson(list); // throws on a value that cannot be saved
    keepOldFile();
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a write
    // that fails halfway leaves the existing file whole.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw notSaved(file.errorString());
    // Last, so that memory and listeners change only once the file holds the list.
    setBrushes(list);
}

std::optional<BrushSettings> BrushLibraryStore::save(const BrushSettings& brush, bool asCopy)
{
    BrushSettings saved = brush;
    // The id may be replaced below, so the medium it names is noted in the brush first.
    if (BrushSettings::vectorMedia().contains(saved.id))
        saved.medium = saved.id;
    const auto stored = [&](const QString& id) {
        return std::any_of(m_brushes.begin(), m_brushes.end(), [&](const BrushSettings& b) { return b.id == id; });
    };
    // A copy gets a new id and a longer name. A brush the store does not hold, such as a preset,
    // gets a new id too, even when no copy was asked for; only a stored brush keeps its id and is
    // replaced.
    if (asCopy) {
        saved.id = newID();
        saved.name += QStringLiteral(" Copy");
    } else if (!stored(saved.id)) {
        saved.id = newID();
    }
    // The saved brush goes to the front and its older version is dropped: saving b in a, b, c
    // gives b, a, c.
    QList<BrushSettings> list{saved};
    list.reserve(m_brushes.size() + 1);
    for (const BrushSettings& each : m_brushes)
        if (each.id != saved.id)
            list.append(each);
    try {
        persist(list);
    } catch (const BrevantError& error) {
        setMessage(error.message());
        return std::nullopt;
    }
    // Callers need this version, as its id can differ from the one passed in.
    return saved;
}

void BrushLibraryStore::remove(const QString& id)
{
    // Built beside m_brushes, so the brush is still listed when the write fails.
    QList<BrushSettings> list;
    list.reserve(m_brushes.size());
    for (const BrushSettings& each : m_brushes)
        if (each.id != id)
            list.append(each);
    try {
        persist(list);
    } catch (const BrevantError& error) {
        setMessage(error.message());
    }
}

void BrushLibraryStore::importFile(QByteArray bytes)
{
    // The work owns the bytes and a copy of the decoder and does not touch the store, which lives
    // on another thread and may be deleted meanwhile.
    startImport([bytes = std::move(bytes), decoder = m_decoder]() -> Decoded {
        if (bytes.size() > kImportLimit)
            return {{}, tooLargeFile};
        return {decoder(bytes), {}};
    });
}

void BrushLibraryStore::importPath(QString path)
{
    startImport([path = std::move(path), decoder = m_decoder]() -> Decoded {
        const QString unreadable = QStringLiteral("The brush file could not be read.");
        const QFileInfo info(path);
        // A pipe or a device has no size to measure and may never end.
        if (!info.isFile())
            return {{}, unreadable};
        // Measured before opening, so that a huge file is not read into memory.
        if (info.size() > kImportLimit)
            return {{}, tooLargeFile};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, unreadable};
        // QIODevice::read fills a buffer of the size asked for, so it is asked for what was
        // measured and a byte more; only a file that grew meanwhile is read on to the limit.
        QByteArray bytes = file.read(info.size() + 1);
        // With 1000 bytes measured, up to 1001 are asked for; getting 1001 shows that the file
        // grew. The second read stops one byte past the limit, which is enough for the check below
        // to refuse it.
        if (bytes.size() > info.size() && file.error() == QFileDevice::NoError)
            bytes += file.read(kImportLimit + 1 - bytes.size());
        if (file.error() != QFileDevice::NoError)
            return {{}, unreadable};
        if (bytes.size() > kImportLimit)
            return {{}, tooLargeFile};
        return {decoder(bytes), {}};
    });
}

void BrushLibraryStore::startImport(std::function<Decoded()> work)
{
    // One import at a time: a second request is dropped without a message.
    if (m_importing)
        return;
    // Set before the work starts, so that the check above holds from here until finishImport.
    setImporting(true);
    runImport(this, std::move(work));
}

// The parameters live in the coroutine's frame, so they outlast the caller. The store is reached
// through the QPointer because it can be deleted while the worker runs.
QCoro::Task<void> BrushLibraryStore::runImport(QPointer<BrushLibraryStore> self, std::function<Decoded()> work)
{
    // The future is named: a temporary holding the work inside the awaited expression is
    // destroyed twice by gcc 12.
    QFuture<Decoded> future = QtConcurrent::run(guarded, std::move(work));
    // Waits without blocking the event loop.
    const Decoded decoded = co_await future;
    if (self)
        self->finishImport(decoded);
}

void BrushLibraryStore::finishImport(const Decoded& decoded)
{
    if (!decoded.failure.isEmpty()) {
        setMessage(decoded.failure);
        // Both ways out of this method clear the flag after the message is set, so a listener to
        // the end of the import finds its outcome.
        setImporting(false);
        return;
    }
    QList<BrushSettings> imported;
    int undecodable = 0;
    for (const QJsonObject& preset : decoded.library.presets) {
        if (std::optional<BrushSettings> brush = brushFromJson(preset)) {
            // A new id means an import cannot replace a stored brush; importing the same file
            // twice adds its brushes twice.
            brush->id = newID();
            imported.append(std::move(*brush));
        } else {
            ++undecodable;
        }
    }
    try {
        // All or nothing: if the joined list exceeds the limit or cannot be written, none of the
        // imported brushes is kept. They go to the end, while a saved brush goes to the front.
        persist(m_brushes + imported);
        // Three presets of which one does not decode give "Imported 2 brushes", then the decoder's
        // warnings, then "1 brush in this file could not be read."
        QStringList lines{
            counted(int(imported.size()), QStringLiteral("Imported 1 brush"), QStringLiteral("Imported %1 brushes"))};
        lines += decoded.library.warnings;
        if (undecodable > 0)
            lines.append(counted(undecodable, QStringLiteral("1 brush in this file could not be read."),
                                 QStringLiteral("%1 brushes in this file could not be read.")));
        setMessage(lines.join(QLatin1Char('\n')));
    } catch (const BrevantError& error) {
        setMessage(error.message());
    }
    setImporting(false);
}

} // namespace brevant
