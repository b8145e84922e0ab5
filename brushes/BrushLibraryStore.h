#pragma once
// The user's own brushes: saved, duplicated, renamed, removed and imported ones, kept in one
// library file that this store alone writes, always whole and atomically.
#include "model/BrushSettings.h"
#include "raster/RastrelFormats.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace brevant {

// Main thread. Each published value has its own change signal, sent after the value changed.
class BrushLibraryStore : public QObject {
    Q_OBJECT
public:
    // The most tip bytes (before Base64) the library holds, and the largest brush file imported.
    static constexpr qint64 kPayloadLimit = 134217728;
    static constexpr qint64 kImportLimit = 134217728;

    // Turns the bytes of a brush file into presets; throws BrevantError with one sentence.
    // Runs on a worker thread.
    using Decoder = std::function<RastrelFormats::BrushLibrary(const QByteArray& bytes)>;

    // Loads `file` at once. The decoder is the raster formats converter unless given.
    explicit BrushLibraryStore(QString file, qint64 payloadLimit = kPayloadLimit, Decoder decoder = {},
                               QObject* parent = nullptr);
    ~BrushLibraryStore() override;

    // The one store of the process, on the user's library file, made on first use.
    static BrushLibraryStore& shared();

    const QString& file() const { return m_file; }
    const QList<BrushSettings>& brushes() const { return m_brushes; }
    const QString& message() const { return m_message; }
    bool importing() const { return m_importing; }
    // The library browser reports its own file access failures here too.
    void setMessage(const QString& message);

    // Stores a copy of `brush` first in the library: under its own id when that is stored and
    // `asCopy` is false, else under a new id (with " Copy" after its name when `asCopy`). The
    // brush as stored, or none with `message` saying why.
    std::optional<BrushSettings> save(const BrushSettings& brush, bool asCopy);
    // Removes every brush of that id and rewrites the file, even when none matched.
    void remove(const QString& id);
    // Appends the brushes of a brush file, decoded on a worker thread; returns at once and
    // does nothing while an import runs. `message` then sums up what was imported.
    void importFile(QByteArray bytes);
    // The same for a file on disk, measured before it is read, so a file over the limit is
    // never loaded into memory.
    void importPath(QString path);

    // The tip, texture tip and dual tip bytes of the brushes, before Base64.
    static qint64 payload(const QList<BrushSettings>& brushes);

    // What an import's worker answers: the converter's presets, or the sentence it failed with.
    struct Decoded {
        RastrelFormats::BrushLibrary library;
        QString failure;
    };

Q_SIGNALS:
    void brushesChanged();
    void messageChanged();
    void importingChanged();

private:
    // How the file found at load is kept before the first write replaces it.
    enum class Keep { nothing, copy, move };

    // Writes `list` as the whole library and publishes it; throws BrevantError and changes
    // nothing published on failure.
    void persist(const QList<BrushSettings>& list);
    void keepOldFile();
    void setBrushes(QList<BrushSettings> brushes);
    void setImporting(bool importing);
    void startImport(std::function<Decoded()> work);
    static QCoro::Task<void> runImport(QPointer<BrushLibraryStore> self, std::function<Decoded()> work);
    void finishImport(const Decoded& decoded);

    QString m_file;
    qint64 m_payloadLimit;
    Decoder m_decoder;
    QList<BrushSettings> m_brushes;
    QString m_message;
    bool m_importing = false;
    Keep m_keep = Keep::nothing;
};

} // namespace brevant
