#pragma once

#include "core/BrevantError.h"
#include "core/EngineState.h"
#include "core/JsonMembers.h"
#include "core/ScriptContext.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace brevant {

// The values of a "patch" command with the text of one of them already made a string of
// the engine's, on any thread: tens of megabytes (a painting's inline archive) then cross
// into the engine without being converted on the engine's thread.
class PreparedPatch {
public:
    // `utf8` is the text of `values`'s string member `key`; none when the engine would not
    // read it as the same text (a NUL byte, invalid UTF-8).
    static std::shared_ptr<const PreparedPatch> make(QJsonObject values, QString key, const QByteArray& utf8);
    PreparedPatch(const PreparedPatch&) = delete;
    PreparedPatch& operator=(const PreparedPatch&) = delete;

    const QJsonObject& values() const { return m_values; }
    const QString& key() const { return m_key; }
    JSStringRef text() const { return m_text.get(); }

private:
    PreparedPatch(QJsonObject values, QString key, JSStringRef text);

    QJsonObject m_values;
    QString m_key;
    ScriptString m_text;
};

// The one gateway to the shared editing engine: one JavaScriptCore context holding
// the engine's modules, initialised with a document and an actor id. Confined to the
// thread that created it; calls are synchronous and take no lock.
//
// Errors are BrevantError; JSON writer and reader failures arrive as BrevantError
// carrying the reader's own description.
class CoreBridge {
public:
    // `data` is a document file's bytes, or none for an empty document.
    CoreBridge(const std::optional<QByteArray>& data, const QString& actor);
    ~CoreBridge();
    CoreBridge(const CoreBridge&) = delete;
    CoreBridge& operator=(const CoreBridge&) = delete;

    // Calls a global engine function with script values; returns the UTF-8 text of
    // its result. The engine's exception text takes precedence over any result.
    QByteArray callData(const QString& name, const QJsonArray& arguments = {});
    // Calls the global engine function `name` (no arguments) until it answers an empty
    // text, handing each text to `take`; false when a call fails or `take` refuses a
    // text. For long results read in pieces: the engine's young objects are collected
    // as the texts add up, so the garbage of the pieces does not pile up.
    bool readPieces(const QString& name, const std::function<bool(const QByteArray&)>& take);
    // One such text (empty after the last), for a caller that reads them between other work;
    // `sinceCollection` counts what was read since the last collection. None when the call fails.
    std::optional<QByteArray> nextPiece(const QString& name, qsizetype& sinceCollection);

    // Runs one command (keys sorted); returns the engine state.
    //
    // The state returned by command(), read(), liveConfigure(), liveReceive() and
    // liveAction() is the one the bridge holds, brought up to date from the engine's
    // report of what changed, so a call costs what it changed and never the document's
    // size. It equals the engine's whole state ("nativeRead").
    QJsonObject command(const QJsonObject& command);

    // The engine state as it stands.
    QJsonObject read();

    // The next "patch" command whose values are that patch's very values (sharing their data)
    // runs with its prepared text; nullptr withdraws the offer.
    void offerPatch(std::shared_ptr<const PreparedPatch> patch) { m_offeredPatch = std::move(patch); }
    // That command, when `command` is it: the state as command() answers it, the offer taken.
    // None for any other command, which command() runs.
    std::optional<QJsonObject> offeredCommand(const QJsonObject& command);

    // The nodes that the last engine state returned by command(), read(), liveConfigure(),
    // liveReceive() or liveAction() changed against the one before it (changed and removed
    // ids). Unchanged nodes keep their parsed objects from one state to the next.
    const NodeChanges& lastChanges() const { return m_lastChanges; }
    // The replica operation the command behind that state queued on a live replica.
    const std::optional<QJsonObject>& lastOperation() const { return m_lastOperation; }
    // The state keys besides "document" (for example "canUndo", "undoLabel") that it changed.
    const QSet<QString>& lastStateKeys() const { return m_stateReader.stateKeys(); }
    // The node table of the last such state (shared with the one returned): a caller
    // holding this very table knows the engine's document is its own.
    const QJsonObject& engineDocument() const { return m_stateReader.document(); }

    // The bytes of a new, empty document file. A broken engine stops the program.
    static QByteArray defaultData();

    // JSON-text requests returning the reply object.
    QJsonObject vector(const QJsonObject& request);
    QJsonObject component(const QJsonObject& request);
    QJsonObject artworkClipboard(const QJsonObject& request);
    QJsonObject pasteboard(const QJsonObject& request);
    QJsonObject snap(const QJsonObject& request);
    QJsonObject snapPage(const QJsonObject& request);
    QJsonObject liveReceive(const QJsonObject& request);
    // The same with the frame's JSON text as it arrived, which only the engine parses:
    // a snapshot carries the whole document, which goes to the engine a run of nodes at
    // a time. Text with a NUL byte is refused. `split` is jsonWithoutDocument(frame), for
    // a reader that made it already.
    QJsonObject liveReceiveText(const QByteArray& frame);
    QJsonObject liveReceiveText(const QByteArray& frame, const JsonWithout& split);
    QJsonObject liveAction(const QJsonObject& request);

    // A snapshot taken in over several calls, so that the bridge's thread does other work
    // between them, given the frame's snapshotRuns(). `beginSnapshot` answers
    // false when the frame is no snapshot and throws BrevantError when it cannot be read;
    // `stepSnapshot` hands one run, then completes the frame in the engine and reads its
    // report a piece at a time, answering false once nothing is left for this thread; the
    // reading then runs anywhere and `adoptSnapshot` takes its state in (throwing when it
    // is none). Every step throws BrevantError when the engine refuses; nothing changed
    // then. Until the end nothing else may call the engine.
    bool beginSnapshot(const QByteArray& frame, const JsonWithout& split, SnapshotRuns runs);
    bool stepSnapshot();
    // The bytes of the document handed to the engine so far, of all.
    std::pair<qsizetype, qsizetype> snapshotProgress() const;
    SnapshotReading snapshotReading();
    QJsonObject adoptSnapshot(SnapshotReading reading);
    void dropSnapshot();
    // The template bridge: its "document" node table, which always holds a page "page-1"
    // with a size; a string "error" in the reply is thrown.
    QJsonObject templateDocument(const QJsonObject& request);

    // Snapping sessions: the node table travels once, reduced to the keys snapping reads.
    void beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids);
    // The same session on the engine's own document, with `overrides` in place of its
    // nodes: for a caller whose document is engineDocument().
    void beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page, const QStringList& ids);
    void beginPageSnapping(const QJsonObject& layout, const QString& id);

    // Calls with script values and a JSON reply.
    QJsonObject library(const QJsonObject& request);
    QJsonObject liveConfigure(const std::optional<QJsonObject>& configuration, const QString& actor);
    QJsonObject liveQueue(const QString& query);
    // Never throws: an empty dictionary on any failure.
    QJsonObject layoutGuides(double width, double height, const QString& raw, double zoom);

    // Direct calls, results converted without JSON text.
    QJsonObject imageCanvas(const QJsonObject& page, const QJsonObject& options);
    QStringList multiTargets(const QJsonObject& document, const QStringList& ids, const QString& target);
    QJsonArray multiInspector(const QJsonObject& document, const QStringList& ids, const QString& mode);
    QJsonArray multiProperty(const QJsonObject& document, const QStringList& ids, const QString& key,
                             const QJsonValue& value, const QString& mode, bool constrain);
    // The same three calls with the document already a value of this context, so that a
    // caller converts a large document once and passes it to many calls.
    QStringList multiTargets(JSValueRef document, const QStringList& ids, const QString& target);
    QJsonArray multiInspector(JSValueRef document, const QStringList& ids, const QString& mode);
    QJsonArray multiProperty(JSValueRef document, const QStringList& ids, const QString& key, const QJsonValue& value,
                             const QString& mode, bool constrain);
    QJsonArray responsivePreview(const QJsonObject& values);
    // A method of the engine's publication tools on `document`: its change list. A
    // `document` holding the nodes of engineDocument() (that table, or one kept from it
    // node by node) is read by the engine as its own instead of crossing over; the answer
    // is the same.
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options);
    // The same request with its change list run at once as one "transaction" command under
    // `label`, the list never crossing back: the state as command() answers it, or none
    // (nothing run) when the list is empty. Throws the engine's sentence, nothing changed.
    std::optional<QJsonObject> publicationCommand(const QString& method, const QJsonObject& document,
                                                  const QJsonValue& options, const QString& label);

    // Expressions over fixed globals.
    QJsonObject grid(const QJsonArray& items, const QJsonObject& options);
    QJsonArray gridOrder(const QJsonArray& items);
    QJsonArray textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids, int offset);

    // Template style id to background colour, built once per process.
    static QHash<QString, QString> templateColours();

    // The text of the latest exception the engine reported, if any.
    const std::optional<QString>& lastException() const { return m_lastException; }

    // The underlying context, for fixtures in tests.
    ScriptContext& scriptContext() { return *m_context; }

private:
    JSValueRef callValue(const QString& name, std::span<const JSValueRef> arguments);
    std::optional<QJsonObject> liveReceivePieced(const QByteArray& frame, const JsonWithout& split);
    void resetReport();
    [[noreturn]] void invalidReport(JSValueRef result);
    BrevantError snapshotFailure(const QString& message);
    std::optional<QByteArray> piece(const QString& name, qsizetype& sinceCollection);
    QByteArray checkedText(JSValueRef result);
    QJsonObject requestObject(const QString& name, const QJsonObject& request);
    JSValueRef callWith(const QString& name, const QJsonArray& arguments);
    QJsonObject engineState(JSValueRef result);
    void record(JSValueRef exception);
    void throwIfRecorded();
    JSValueRef directCall(const QString& name, std::span<const JSValueRef> arguments);
    JSValueRef evaluateChecked(const QString& expression);
    JSValueRef idArray(const QStringList& ids);
    JSValueRef jsonValue(const QJsonValue& value);
    JSValueRef publicationTable(const QJsonObject& document);
    JSValueRef convertedTable(const QJsonObject& document);
    JSValueRef patchedTable(JSValueRef base, const QJsonObject& document);
    JSValueRef gridItems(const QJsonArray& items);
    void setGridItems(const QJsonArray& items);

    std::optional<ScriptContext> m_context;
    EngineStateReader m_stateReader;
    NodeChanges m_lastChanges;
    std::optional<QJsonObject> m_lastOperation;
    std::optional<QString> m_lastException;
    std::shared_ptr<const PreparedPatch> m_offeredPatch;
    // The items last handed to the grid functions, as the engine holds them in "__gridItems".
    std::optional<QJsonArray> m_gridItems;
    // The node table last converted for a publication request, as the engine holds it in
    // "__publicationTable" (the requests never change the tables they read).
    std::optional<QJsonObject> m_publicationDocument;
    // The snapshot being taken in; after the context, so that it lets go of its values first.
    struct Snapshot;
    std::unique_ptr<Snapshot> m_snapshot;
};

// Parses engine reply bytes as a JSON object, with the bridge's error sentences.
QJsonObject parseEngineObject(const QByteArray& reply);

} // namespace brevant
