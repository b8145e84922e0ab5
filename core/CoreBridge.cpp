#include "core/CoreBridge.h"

#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "core/ScriptRewrite.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QScopeGuard>
#include <QUuid>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace brevant {

namespace {

const QString kInvalidState = QStringLiteral("The shared engine returned invalid document state.");

// Text read in pieces between collections of the engine's young objects.
constexpr qsizetype kPieceGarbage = 512 * 1024;

// A document whose garbage is worth a whole collection once it is in.
constexpr qsizetype kLargeSnapshot = 4 * 1024 * 1024;

const QString kUnreadableLive = QStringLiteral("The live document could not be read.");

struct Module {
    const char* file;
    bool exceptionCheck;
};

// The engine's modules in evaluation order, each rewritten as a classic script; they
// share one global scope. "core.js" is read first. A module joins when it holds code.
const Module kModules[] = {
    {"grid-layout.js", false},
    {"bidi-ranges.js", false},
    {"unicode-text.js", false},
    {"text-flow.js", false},
    {"components.js", false},
    {"corners.js", false},
    {"publication.js", false},
    {"core.js", false},
    {"effects.js", false},
    {"vector.js", false},
    {"inspector-options.js", true},
    {"design.js", true},
    {"production.js", true}, // the production tools: publication.js calls into it
    {"production-styles.js", true}, // the styles and swatches, on production.js's helpers
    {"production-tables.js", true}, // its typography and table requests
    {"production-history.js", true}, // and their version restores, after it
    {"production-pages.js", true}, // pages, sections and stories that add pages
    {"production-formats.js", true}, // linked formats and shared copy
    {"production-brand.js", true}, // brand libraries, on the style and component helpers
    {"multi-inspector.js", true},
    {"image-canvas.js", true},
    {"art-library.js", true}, // the art library: a start without its catalogue fails
    {"sync.js", false},
    {"live-replica.js", false},
    {"native-live.js", false},
    {"templates.js", false},
    {"pasteboard.js", false},
    {"artwork-clipboard.js", false},
    {"snapping.js", false},
};

QString readResourceText(const QString& name)
{
    QFile file(Resource::path(name));
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(QStringLiteral("The engine file “%1” could not be read.").arg(name));
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw BrevantError(QStringLiteral("The engine file “%1” is not UTF-8 text.").arg(name));
    return text;
}

QByteArray compact(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so this is also the sorted-key form.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString utf8Text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes); // invalid sequences become replacement characters
}

// The UTF-16 length of valid UTF-8: one unit a character, two beyond the first plane.
qsizetype utf16Length(const QByteArray& utf8)
{
    qsizetype units = 0;
    for (const char byte : utf8) {
        const auto unit = static_cast<unsigned char>(byte);
        units += (unit & 0xC0) != 0x80;
        units += unit >= 0xF0;
    }
    return units;
}

bool isArrayOf(const QJsonValue& value, QJsonValue::Type type)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(),
                       [type](const QJsonValue& element) { return element.type() == type; });
}

} // namespace

QJsonObject parseEngineObject(const QByteArray& reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError) {
        // The reader takes only objects and arrays at the top; a lone scalar is still
        // JSON, only not an engine state.
        QJsonParseError wrapped;
        QJsonDocument::fromJson('[' + reply + ']', &wrapped);
        if (wrapped.error == QJsonParseError::NoError)
            throw BrevantError(kInvalidState);
        throw BrevantError(
            QStringLiteral("The shared engine’s reply could not be read (%1).").arg(error.errorString()));
    }
    if (!document.isObject())
        throw BrevantError(kInvalidState);
    return document.object();
}

CoreBridge::CoreBridge(const std::optional<QByteArray>& data, const QString& actor)
{
    m_lastException.reset();
    m_context = ScriptContext::create();
    if (!m_context)
        throw BrevantError(QStringLiteral("The shared editing engine could not start."));

    const QString coreText = readResourceText(QStringLiteral("core.js"));
    for (const Module& module : kModules) {
        const QString name = QString::fromLatin1(module.file);
        const QString source = name == u"core.js" ? coreText : readResourceText(name);
        JSValueRef exception = nullptr;
        m_context->evaluate(ScriptRewrite::classicScript(source), &exception, name);
        record(exception);
        if (module.exceptionCheck && m_lastException)
            throw BrevantError(name + QStringLiteral(": ") + *m_lastException);
    }

    // A plain UTF-8 file crosses as it is (one byte per character for ASCII); one with a
    // byte order mark or NUL bytes goes through the decoder, which drops the mark.
    JSValueRef document = nullptr;
    if (data && !data->startsWith("\xEF\xBB\xBF") && !data->contains('\0') && data->isValidUtf8()) {
        ScriptString text(JSStringCreateWithUTF8CString(data->constData()));
        document = JSValueMakeString(m_context->context(), text.get());
    } else {
        QString text;
        if (data) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = decoder(*data);
            // Opening such a file as an empty document would let the next save replace it.
            if (decoder.hasError())
                throw BrevantError(QStringLiteral("The document could not be read."));
        }
        document = m_context->string(text);
    }
    const std::array<JSValueRef, 3> arguments{document, m_context->string(actor), m_context->boolean(true)};
    // The state itself comes with the first read of the changes.
    parseEngineObject(checkedText(callValue(QStringLiteral("nativeInitialize"), arguments)));
    // The file's text and what parsing it left behind go now, before the document's
    // first read adds to the heap.
    if (data && data->size() >= kPieceGarbage)
        m_context->collectYoung();
}

void CoreBridge::record(JSValueRef exception)
{
    if (!exception)
        return;
    m_lastException = m_context->textOf(exception);
}

void CoreBridge::throwIfRecorded()
{
    if (m_lastException)
        throw BrevantError(*m_lastException);
}

JSValueRef CoreBridge::callValue(const QString& name, std::span<const JSValueRef> arguments)
{
    m_lastException.reset();
    JSValueRef function = m_context->global(name);
    if (!function)
        return nullptr;
    JSValueRef exception = nullptr;
    JSValueRef result = m_context->call(function, arguments, &exception);
    record(exception);
    return exception ? nullptr : result;
}

QByteArray CoreBridge::checkedText(JSValueRef result)
{
    throwIfRecorded();
    if (result) {
        if (auto text = m_context->utf8Of(result))
            return *text;
    }
    throw BrevantError(QStringLiteral("The shared engine returned no data."));
}

JSValueRef CoreBridge::callWith(const QString& name, const QJsonArray& arguments)
{
    std::vector<JSValueRef> values;
    values.reserve(size_t(arguments.size()));
    for (const QJsonValue& argument : arguments)
        values.push_back(m_context->fromJson(argument));
    return callValue(name, values);
}

QByteArray CoreBridge::callData(const QString& name, const QJsonArray& arguments)
{
    return checkedText(callWith(name, arguments));
}

std::optional<QByteArray> CoreBridge::piece(const QString& name, qsizetype& sinceCollection)
{
    // Each piece leaves its texts behind, which the engine would keep until its heap had
    // grown by all of them.
    if (sinceCollection >= kPieceGarbage) {
        m_context->collectYoung();
        sinceCollection = 0;
    }
    JSValueRef next = callValue(name, {});
    std::optional<QByteArray> text = next ? m_context->utf8Of(next) : std::nullopt;
    sinceCollection += text ? text->size() : 0;
    return text;
}

std::optional<QByteArray> CoreBridge::nextPiece(const QString& name, qsizetype& sinceCollection)
{
    return piece(name, sinceCollection);
}

bool CoreBridge::readPieces(const QString& name, const std::function<bool(const QByteArray&)>& take)
{
    qsizetype sinceCollection = 0;
    for (;;) {
        const std::optional<QByteArray> text = piece(name, sinceCollection);
        if (!text)
            return false;
        if (text->isEmpty())
            return true;
        if (!take(*text))
            return false;
    }
}

QJsonObject CoreBridge::engineState(JSValueRef result)
{
    throwIfRecorded();
    if (result) {
        // Read as UTF-8 straight from the engine's string, without a UTF-16 copy; the
        // nodes of a large report (a snapshot's) follow in pieces.
        if (const std::optional<QByteArray> report = m_context->utf8Of(result)) {
            qsizetype sinceCollection = 0;
            const auto piece = [this, &sinceCollection] {
                return this->piece(QStringLiteral("nativeChangesPiece"), sinceCollection);
            };
            if (auto state = m_stateReader.apply(*report, piece)) {
                m_lastChanges = m_stateReader.changes();
                m_lastOperation = m_stateReader.operation();
                return *state;
            }
        }
    }
    invalidReport(result);
}

// The engine counts its report as read, so the next one has to carry everything.
void CoreBridge::resetReport()
{
    JSValueRef exception = nullptr;
    if (JSValueRef reset = m_context->global(QStringLiteral("nativeChangesReset")))
        m_context->call(reset, {}, &exception);
    m_lastChanges = NodeChanges{};
    m_lastOperation.reset();
}

void CoreBridge::invalidReport(JSValueRef result)
{
    resetReport();
    parseEngineObject(checkedText(result));
    throw BrevantError(kInvalidState);
}

QJsonObject CoreBridge::command(const QJsonObject& command)
{
    JSValueRef argument = m_context->string(utf8Text(compact(command)));
    return engineState(callValue(QStringLiteral("nativeCommandChanges"), {&argument, 1}));
}

PreparedPatch::PreparedPatch(QJsonObject values, QString key, JSStringRef text)
    : m_values(std::move(values)), m_key(std::move(key)), m_text(text)
{
}

std::shared_ptr<const PreparedPatch> PreparedPatch::make(QJsonObject values, QString key, const QByteArray& utf8)
{
    const QJsonValue value = values.value(key);
    if (!value.isString() || utf8.contains('\0') || !utf8.isValidUtf8())
        return nullptr;
    // The engine's strings are made from UTF-8 without its context, on whichever thread; text
    // it could not convert would come back shorter.
    JSStringRef text = JSStringCreateWithUTF8CString(utf8.constData());
    if (!text || qsizetype(JSStringGetLength(text)) != utf16Length(utf8)) {
        if (text)
            JSStringRelease(text);
        return nullptr;
    }
    return std::shared_ptr<const PreparedPatch>(new PreparedPatch(std::move(values), std::move(key), text));
}

std::optional<QJsonObject> CoreBridge::offeredCommand(const QJsonObject& command)
{
    if (!m_offeredPatch || command.value(QLatin1StringView("type")) != QLatin1StringView("patch"))
        return std::nullopt;
    const QJsonValue values = command.value(QLatin1StringView("values"));
    if (!values.isObject() || !sharesData(values.toObject(), m_offeredPatch->values()))
        return std::nullopt;
    const std::shared_ptr<const PreparedPatch> patch = std::exchange(m_offeredPatch, nullptr);
    if (!m_context->global(QStringLiteral("runCommand")) || !m_context->global(QStringLiteral("engineChangesJSON")))
        return std::nullopt;

    // The command as the engine's reader of command text would make it, the prepared text
    // its value in place of a copy parsed out of a command's text.
    JSGlobalContextRef context = m_context->context();
    const auto set = [context](JSObjectRef object, const QString& key, JSValueRef value) {
        const ScriptString name(key);
        JSObjectSetProperty(context, object, name.get(), value, kJSPropertyAttributeNone, nullptr);
    };
    JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
    JSObjectRef members = JSObjectMake(context, nullptr, nullptr);
    for (auto it = command.constBegin(); it != command.constEnd(); ++it) {
        if (it.key() != u"values")
            set(object, it.key(), jsonValue(*it));
    }
    const QJsonObject& given = patch->values();
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        const bool prepared = it.key() == patch->key();
        set(members, it.key(), prepared ? JSValueMakeString(context, patch->text()) : jsonValue(*it));
    }
    set(object, QStringLiteral("values"), members);
    JSValueRef argument = object;
    // What "nativeCommandChanges" does with a command's text, after reading it.
    callValue(QStringLiteral("runCommand"), {&argument, 1});
    throwIfRecorded();
    return engineState(callValue(QStringLiteral("engineChangesJSON"), {}));
}

// The changes since the last state this bridge read, applied to the state it holds: the
// same state as "nativeRead", the first time (and after a document was loaded) read whole.
QJsonObject CoreBridge::read() { return engineState(callValue(QStringLiteral("nativeChanges"), {})); }

QByteArray CoreBridge::defaultData()
{
    const auto stop = [](const QString& description) {
        std::fprintf(stderr, "Bundled Vesk core is invalid: %s\n", description.toLocal8Bit().constData());
        std::abort();
    };
    QJsonObject table;
    try {
        CoreBridge bridge(std::nullopt, ChangeList::newID());
        const QJsonObject state = parseEngineObject(bridge.callData(QStringLiteral("nativeRead")));
        const QJsonValue document = state.value(QLatin1StringView("document"));
        if (!document.isObject())
            std::abort();
        table = document.toObject();
        for (const QJsonValue& node : table)
            if (!node.isObject())
                std::abort();
    } catch (const BrevantError& error) {
        stop(error.message());
    }
    QJsonObject file;
    file.insert(QLatin1StringView("format"), QStringLiteral("brevant-prototype"));
    file.insert(QLatin1StringView("version"), 1);
    file.insert(QLatin1StringView("document"), table);
    return compact(file);
}

QJsonObject CoreBridge::requestObject(const QString& name, const QJsonObject& request)
{
    return parseEngineObject(callData(name, {utf8Text(compact(request))}));
}

QJsonObject CoreBridge::vector(const QJsonObject& request)
{
    return requestObject(QStringLiteral("vectorBridge"), request);
}

QJsonObject CoreBridge::component(const QJsonObject& request)
{
    return requestObject(QStringLiteral("componentBridge"), request);
}

QJsonObject CoreBridge::artworkClipboard(const QJsonObject& request)
{
    return requestObject(QStringLiteral("artworkClipboardBridge"), request);
}

QJsonObject CoreBridge::pasteboard(const QJsonObject& request)
{
    return requestObject(QStringLiteral("pasteboardBridge"), request);
}

QJsonObject CoreBridge::snap(const QJsonObject& request)
{
    return requestObject(QStringLiteral("nativeSnapUpdate"), request);
}

QJsonObject CoreBridge::snapPage(const QJsonObject& request)
{
    return requestObject(QStringLiteral("nativePageSnapUpdate"), request);
}

QJsonObject CoreBridge::liveReceive(const QJsonObject& request)
{
    return engineState(callWith(QStringLiteral("nativeLiveReceiveChanges"), {utf8Text(compact(request))}));
}

QJsonObject CoreBridge::liveReceiveText(const QByteArray& frame)
{
    const std::optional<JsonWithout> split = jsonWithoutDocument(frame);
    return liveReceiveText(frame, split.value_or(JsonWithout{}));
}

QJsonObject CoreBridge::liveReceiveText(const QByteArray& frame, const JsonWithout& split)
{
    // No JSON text holds a NUL byte; the engine's string would end at the first.
    if (frame.contains('\0'))
        throw BrevantError(kUnreadableLive);
    if (std::optional<QJsonObject> state = liveReceivePieced(frame, split))
        return *state;
    // Parsed here, straight from the engine's copy of the bytes, so that the frame's
    // text never becomes a script string beside its parsed document.
    JSValueRef argument = nullptr;
    {
        ScriptString text(JSStringCreateWithUTF8CString(frame.constData()));
        argument = JSValueMakeFromJSONString(m_context->context(), text.get());
    }
    if (!argument)
        throw BrevantError(QStringLiteral("The live document could not be read."));
    return engineState(callValue(QStringLiteral("nativeLiveReceiveFrameChanges"), {&argument, 1}));
}

struct CoreBridge::Snapshot {
    Snapshot(JSContextRef context, JSValueRef rest) : context(context), rest(rest) { JSValueProtect(context, rest); }
    ~Snapshot() { release(); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    void release()
    {
        if (rest)
            JSValueUnprotect(context, rest);
        rest = nullptr;
    }

    JSContextRef context;
    // The frame without its document stays the engine's to read while the pieces make
    // garbage around it.
    JSValueRef rest;
    QByteArray frame;
    SnapshotRuns runs;
    qsizetype next = 0; // the next run to hand over
    qsizetype handed = 0; // bytes of the document
    qsizetype sinceCollection = 0;
    bool taken = false; // the engine has the whole frame
    bool collect = false; // a whole collection is the next step
    SnapshotReading reading;
};

CoreBridge::~CoreBridge() = default;

// A snapshot whose document is an object: the frame without it, then the document's
// nodes in runs, each parsed by the engine from its own text. None for any other frame,
// or one whose keys are written with escapes (they could name "document" or "type"),
// which the engine then reads whole; the outcome is the same either way.
std::optional<QJsonObject> CoreBridge::liveReceivePieced(const QByteArray& frame, const JsonWithout& split)
{
    std::optional<SnapshotRuns> runs = snapshotRuns(frame, split);
    if (!runs || !beginSnapshot(frame, split, std::move(*runs)))
        return std::nullopt;
    while (m_snapshot && !m_snapshot->taken)
        stepSnapshot();
    // The report's pieces are read as the reader asks for them, so that one is held at a time.
    SnapshotReading reading = snapshotReading();
    qsizetype sinceCollection = 0;
    reading.run([this, &sinceCollection] { return piece(QStringLiteral("nativeChangesPiece"), sinceCollection); });
    return adoptSnapshot(std::move(reading));
}

// Drops the pieces the engine took so far.
BrevantError CoreBridge::snapshotFailure(const QString& message)
{
    m_snapshot.reset();
    JSValueRef drop = JSValueMakeBoolean(m_context->context(), false);
    callValue(QStringLiteral("nativeLiveSnapshotPiece"), {&drop, 1});
    return BrevantError(message);
}

bool CoreBridge::beginSnapshot(const QByteArray& frame, const JsonWithout& split, SnapshotRuns runs)
{
    m_snapshot.reset();
    // No JSON text holds a NUL byte; the engine's string would end at the first.
    if (frame.contains('\0'))
        throw BrevantError(kUnreadableLive);
    const JSContextRef context = m_context->context();
    JSValueRef rest = nullptr;
    {
        ScriptString string(JSStringCreateWithUTF8CString(split.rest.constData()));
        rest = JSValueMakeFromJSONString(context, string.get());
    }
    if (!rest)
        throw BrevantError(kUnreadableLive);
    {
        JSValueRef exception = nullptr;
        JSObjectRef object = JSValueIsObject(context, rest) ? JSValueToObject(context, rest, &exception) : nullptr;
        ScriptString typeKey(QStringLiteral("type"));
        ScriptString snapshot(QStringLiteral("snapshot"));
        JSValueRef type = object ? JSObjectGetProperty(context, object, typeKey.get(), &exception) : nullptr;
        if (exception || !type || !JSValueIsString(context, type))
            return false;
        ScriptString typeText(JSValueToStringCopy(context, type, &exception));
        if (exception || !typeText.get() || !JSStringIsEqual(typeText.get(), snapshot.get()))
            return false;
    }
    auto taking = std::make_unique<Snapshot>(context, rest);
    taking->frame = frame;
    taking->runs = std::move(runs);
    JSValueRef begin = JSValueMakeNull(context);
    callValue(QStringLiteral("nativeLiveSnapshotPiece"), {&begin, 1});
    if (m_lastException)
        throw snapshotFailure(*m_lastException);
    if (!taking->runs.readable)
        throw snapshotFailure(kUnreadableLive);
    m_snapshot = std::move(taking);
    return true;
}

bool CoreBridge::stepSnapshot()
{
    if (!m_snapshot)
        return false;
    Snapshot& taking = *m_snapshot;
    const JSContextRef context = m_context->context();
    if (taking.next < taking.runs.runs.size()) {
        const auto [from, to] = taking.runs.runs[taking.next++];
        QByteArray text;
        text.reserve(to - from + 2);
        text.append('{').append(QByteArrayView(taking.frame).sliced(from, to - from)).append('}');
        if (taking.sinceCollection >= kPieceGarbage) {
            m_context->collectYoung();
            taking.sinceCollection = 0;
        }
        JSValueRef piece = nullptr;
        {
            ScriptString string(JSStringCreateWithUTF8CString(text.constData()));
            piece = JSValueMakeFromJSONString(context, string.get());
        }
        if (!piece)
            throw snapshotFailure(kUnreadableLive);
        callValue(QStringLiteral("nativeLiveSnapshotPiece"), {&piece, 1});
        if (m_lastException)
            throw snapshotFailure(*m_lastException);
        taking.sinceCollection += text.size();
        taking.handed += text.size() - 2;
        if (taking.next == taking.runs.runs.size())
            taking.frame = QByteArray(); // every node is the engine's now
        return true;
    }
    if (!taking.taken) {
        taking.taken = true;
        JSValueRef rest = taking.rest;
        JSValueRef report = callValue(QStringLiteral("nativeLiveReceivePiecedFrameChanges"), {&rest, 1});
        taking.release();
        taking.handed = taking.runs.bytes;
        if (m_lastException) {
            // The engine took the pieces and refused the frame, changing nothing.
            const QString message = *m_lastException;
            m_snapshot.reset();
            throw BrevantError(message);
        }
        std::optional<QByteArray> text = report ? m_context->utf8Of(report) : std::nullopt;
        if (!text) {
            m_snapshot.reset();
            invalidReport(report);
        }
        taking.reading.report = std::move(*text);
        taking.collect = taking.runs.bytes > kLargeSnapshot;
        return true;
    }
    if (taking.collect) {
        // Taking a large document in leaves as much garbage as document; the report's
        // pieces and the model's reading follow, and reuse its room. A step of its own.
        taking.collect = false;
        m_context->collectAll();
        taking.sinceCollection = 0;
        return true;
    }
    // The report's nodes, which the engine hands over before anything else changes.
    const std::optional<QByteArray> text = piece(QStringLiteral("nativeChangesPiece"), taking.sinceCollection);
    if (!text) {
        m_snapshot.reset();
        invalidReport(nullptr);
    }
    if (text->isEmpty())
        return false;
    taking.reading.pieces.append(*text);
    return true;
}

std::pair<qsizetype, qsizetype> CoreBridge::snapshotProgress() const
{
    if (!m_snapshot)
        return {0, 0};
    return {m_snapshot->handed, m_snapshot->runs.bytes};
}

SnapshotReading CoreBridge::snapshotReading()
{
    SnapshotReading reading;
    if (m_snapshot && m_snapshot->taken) {
        reading = std::move(m_snapshot->reading);
        m_snapshot.reset();
    }
    reading.reader = m_stateReader;
    return reading;
}

QJsonObject CoreBridge::adoptSnapshot(SnapshotReading reading)
{
    if (!reading.state) {
        resetReport();
        parseEngineObject(reading.report);
        throw BrevantError(kInvalidState);
    }
    m_stateReader = std::move(reading.reader);
    m_lastChanges = m_stateReader.changes();
    m_lastOperation = m_stateReader.operation();
    return std::move(*reading.state);
}

void CoreBridge::dropSnapshot()
{
    if (!m_snapshot)
        return;
    if (m_snapshot->taken) {
        // The engine has the new state; the next report carries all of it.
        m_snapshot.reset();
        resetReport();
        return;
    }
    snapshotFailure(QString());
}

QJsonObject CoreBridge::liveAction(const QJsonObject& request)
{
    return engineState(callWith(QStringLiteral("nativeLiveActionChanges"), {utf8Text(compact(request))}));
}

QJsonObject CoreBridge::templateDocument(const QJsonObject& request)
{
    const QJsonObject reply = requestObject(QStringLiteral("templateBridge"), request);
    const QJsonValue error = reply.value(QLatin1StringView("error"));
    if (error.isString())
        throw BrevantError(error.toString());
    // A table without a usable first page would be stored and opened as a document with
    // nothing to show.
    const QJsonValue document = reply.value(QLatin1StringView("document"));
    const QJsonObject first = document.toObject().value(QLatin1StringView("page-1")).toObject();
    const QJsonValue width = first.value(QLatin1StringView("width")), height = first.value(QLatin1StringView("height"));
    const bool usable = first.value(QLatin1StringView("kind")) == QLatin1StringView("page") && width.isDouble()
                        && height.isDouble() && std::isfinite(width.toDouble()) && std::isfinite(height.toDouble())
                        && width.toDouble() > 0 && height.toDouble() > 0;
    if (!document.isObject() || !usable)
        throw BrevantError(kInvalidState);
    return document.toObject();
}

namespace {

void appendString(QString& out, QStringView text)
{
    out += u'"';
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += u'\\';
            out += c;
        } else if (u < 0x20) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += u'"';
}

void appendValue(QString& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Double: out += QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest); break;
    case QJsonValue::Bool: out += value.toBool() ? u"true" : u"false"; break;
    case QJsonValue::Array:
        out += QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        break;
    case QJsonValue::Object:
        out += QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        break;
    default: out += u"null"; break;
    }
}

} // namespace

namespace {

// A node table written straight to text with only the keys snapping reads, instead
// of building a reduced copy to encode.
void appendSnappingTable(QString& text, const QJsonObject& table)
{
    static const QLatin1StringView keys[] = {QLatin1StringView("kind"),
                                             QLatin1StringView("x"),
                                             QLatin1StringView("y"),
                                             QLatin1StringView("width"),
                                             QLatin1StringView("height"),
                                             QLatin1StringView("rotation"),
                                             QLatin1StringView("hidden"),
                                             QLatin1StringView("deleted"),
                                             QLatin1StringView("parentFrame"),
                                             QLatin1StringView("groupID"),
                                             QLatin1StringView("componentOwner"),
                                             QLatin1StringView("layoutGuides"),
                                             QLatin1StringView("page")};
    text += u'{';
    bool firstNode = true;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!firstNode)
            text += u',';
        firstNode = false;
        appendString(text, it.key());
        text += u":{";
        const QJsonObject node = it->toObject();
        bool firstKey = true;
        for (QLatin1StringView key : keys) {
            const auto value = node.constFind(key);
            if (value == node.constEnd())
                continue;
            if (!firstKey)
                text += u',';
            firstKey = false;
            text += u'"';
            text += key;
            text += u"\":";
            appendValue(text, *value);
        }
        text += u'}';
    }
    text += u'}';
}

void appendSnappingTarget(QString& text, const QString& page, const QStringList& ids)
{
    text += u",\"page\":";
    appendString(text, page);
    text += u",\"ids\":[";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            text += u',';
        appendString(text, ids[i]);
    }
    text += u"]}";
}

} // namespace

void CoreBridge::beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids)
{
    QString text;
    text.reserve(document.size() * 96 + 64);
    text += u"{\"document\":";
    appendSnappingTable(text, document);
    appendSnappingTarget(text, page, ids);
    parseEngineObject(callData(QStringLiteral("nativeSnapBegin"), {text}));
}

void CoreBridge::beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page,
                                               const QStringList& ids)
{
    QString text = QStringLiteral("{\"engineDocument\":true,\"overrides\":");
    appendSnappingTable(text, overrides);
    appendSnappingTarget(text, page, ids);
    parseEngineObject(callData(QStringLiteral("nativeSnapBegin"), {text}));
}

void CoreBridge::beginPageSnapping(const QJsonObject& layout, const QString& id)
{
    QJsonObject request;
    request.insert(QLatin1StringView("layout"), layout);
    request.insert(QLatin1StringView("id"), id);
    requestObject(QStringLiteral("nativePageSnapBegin"), request);
}

QJsonObject CoreBridge::library(const QJsonObject& request)
{
    return parseEngineObject(callData(QStringLiteral("libraryBridge"), {request}));
}

QJsonObject CoreBridge::liveConfigure(const std::optional<QJsonObject>& configuration, const QString& actor)
{
    const QString text = configuration ? utf8Text(compact(*configuration)) : QString();
    return engineState(callWith(QStringLiteral("nativeLiveConfigureChanges"), {text, actor}));
}

QJsonObject CoreBridge::liveQueue(const QString& query)
{
    return parseEngineObject(callData(QStringLiteral("nativeLiveQueue"), {query}));
}

QJsonObject CoreBridge::layoutGuides(double width, double height, const QString& raw, double zoom)
{
    try {
        return parseEngineObject(callData(QStringLiteral("nativeLayoutGuides"), {width, height, raw, zoom}));
    } catch (const BrevantError&) {
        return {};
    }
}

JSValueRef CoreBridge::directCall(const QString& name, std::span<const JSValueRef> arguments)
{
    JSValueRef result = callValue(name, arguments);
    throwIfRecorded();
    return result;
}

JSValueRef CoreBridge::idArray(const QStringList& ids) { return m_context->fromJson(QJsonArray::fromStringList(ids)); }

QJsonObject CoreBridge::imageCanvas(const QJsonObject& page, const QJsonObject& options)
{
    const std::array<JSValueRef, 2> arguments{m_context->fromJson(page), m_context->fromJson(options)};
    const auto value = m_context->toJson(directCall(QStringLiteral("imageCanvasNode"), arguments));
    if (!value || !value->isObject())
        throw BrevantError(QStringLiteral("Could not create image canvas."));
    return value->toObject();
}

QStringList CoreBridge::multiTargets(const QJsonObject& document, const QStringList& ids, const QString& target)
{
    return multiTargets(m_context->fromJson(document), ids, target);
}

QStringList CoreBridge::multiTargets(JSValueRef document, const QStringList& ids, const QString& target)
{
    // Neither clears nor reads the exception record: a failure here stays silent.
    JSValueRef function = m_context->global(QStringLiteral("multiTargets"));
    const std::array<JSValueRef, 3> arguments{document, idArray(ids), m_context->string(target)};
    JSValueRef exception = nullptr;
    JSValueRef result = m_context->call(function, arguments, &exception);
    if (exception) {
        record(exception);
        return {};
    }
    const auto value = m_context->toJson(result);
    if (!value || !isArrayOf(*value, QJsonValue::String))
        return {};
    QStringList out;
    for (const QJsonValue& id : value->toArray())
        out.append(id.toString());
    return out;
}

namespace {
QJsonArray objectsOrEmpty(const std::optional<QJsonValue>& value)
{
    if (!value || !isArrayOf(*value, QJsonValue::Object))
        return {};
    return value->toArray();
}
} // namespace

QJsonArray CoreBridge::multiInspector(const QJsonObject& document, const QStringList& ids, const QString& mode)
{
    return multiInspector(m_context->fromJson(document), ids, mode);
}

QJsonArray CoreBridge::multiInspector(JSValueRef document, const QStringList& ids, const QString& mode)
{
    const std::array<JSValueRef, 3> arguments{document, idArray(ids), m_context->string(mode)};
    return objectsOrEmpty(m_context->toJson(directCall(QStringLiteral("multiInspectorSections"), arguments)));
}

QJsonArray CoreBridge::multiProperty(const QJsonObject& document, const QStringList& ids, const QString& key,
                                     const QJsonValue& value, const QString& mode, bool constrain)
{
    return multiProperty(m_context->fromJson(document), ids, key, value, mode, constrain);
}

QJsonArray CoreBridge::multiProperty(JSValueRef document, const QStringList& ids, const QString& key,
                                     const QJsonValue& value, const QString& mode, bool constrain)
{
    QJsonObject options;
    options.insert(QLatin1StringView("mode"), mode);
    options.insert(QLatin1StringView("constrain"), constrain);
    const std::array<JSValueRef, 5> arguments{document, idArray(ids), m_context->string(key),
                                              m_context->fromJson(value), m_context->fromJson(options)};
    return objectsOrEmpty(m_context->toJson(directCall(QStringLiteral("multiPropertyChanges"), arguments)));
}

QJsonArray CoreBridge::responsivePreview(const QJsonObject& values)
{
    JSValueRef argument = m_context->fromJson(values);
    return objectsOrEmpty(m_context->toJson(directCall(QStringLiteral("nativeResponsivePreview"), {&argument, 1})));
}

JSValueRef CoreBridge::jsonValue(const QJsonValue& value) { return m_context->fromJson(value); }

namespace {

// Whether `table` holds the nodes of `engine`, the table of the engine's last state: that
// very table, or one kept from it node by node (the model's, which shares each node it
// took in), compared by sharing and by value only where a node is not shared.
bool holdsEngineNodes(const QJsonObject& table, const QJsonObject& engine)
{
    if (sharesData(table, engine))
        return true;
    if (table.size() != engine.size())
        return false;
    for (auto a = table.constBegin(), b = engine.constBegin(); a != table.constEnd(); ++a, ++b) {
        if (a.key() != b.key())
            return false;
        const QJsonValue held = a.value(), own = b.value();
        if (!(held.isObject() && own.isObject() && sharesData(held.toObject(), own.toObject())) && held != own)
            return false;
    }
    return true;
}

} // namespace

// The node table a publication request reads: the engine's own document when `document`
// holds the nodes of the last state read from it (never during a snapshot, which changes
// the engine's document before the bridge reads it), else a converted copy.
JSValueRef CoreBridge::publicationTable(const QJsonObject& document)
{
    if (!m_snapshot && holdsEngineNodes(document, engineDocument())) {
        JSValueRef own = callValue(QStringLiteral("productionEngineTable"), {});
        m_lastException.reset();
        if (own && JSValueIsObject(m_context->context(), own))
            return own;
    }
    return convertedTable(document);
}

// A table handed in converted, or the one converted for the last request when it is that
// very table, or made from it when only a few nodes are not shared with it: the sheets ask
// again and again about one document, which costs more to convert than to answer about.
JSValueRef CoreBridge::convertedTable(const QJsonObject& document)
{
    const QString name = QStringLiteral("__publicationTable");
    if (m_publicationDocument) {
        JSValueRef held = m_context->global(name);
        if (held && sharesData(*m_publicationDocument, document))
            return held;
        if (JSValueRef patched = held ? patchedTable(held, document) : nullptr) {
            m_publicationDocument = document;
            m_context->setGlobal(name, patched);
            return patched;
        }
    }
    m_publicationDocument.reset();
    JSValueRef table = jsonValue(document);
    m_context->setGlobal(name, table);
    m_publicationDocument = document;
    return table;
}

// None when more than a quarter of the nodes would cross again.
JSValueRef CoreBridge::patchedTable(JSValueRef base, const QJsonObject& document)
{
    const QJsonObject& before = *m_publicationDocument;
    const qsizetype limit = document.size() / 4;
    QStringList ids;
    ids.reserve(document.size());
    // Only a node that is the very object converted before is taken as it was.
    std::vector<qsizetype> changed;
    auto old = before.constBegin();
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QString id = it.key();
        while (old != before.constEnd() && old.key() < id)
            ++old;
        const QJsonValue node = it.value();
        const bool kept = old != before.constEnd() && old.key() == id && node.isObject() && old.value().isObject()
                          && sharesData(node.toObject(), old.value().toObject());
        if (!kept) {
            if (qsizetype(changed.size()) == limit)
                return nullptr;
            changed.push_back(ids.size());
        }
        ids.append(id);
    }
    QString nodes = QStringLiteral("{");
    for (const qsizetype at : changed) {
        if (nodes.size() > 1)
            nodes += u',';
        ScriptContext::appendJsonString(nodes, ids.at(at));
        nodes += u':';
        ScriptContext::appendJson(nodes, document.value(ids.at(at)));
    }
    nodes += u'}';
    const std::array<JSValueRef, 3> arguments{base, m_context->fromJsonText(nodes), idArray(ids)};
    JSValueRef table = callValue(QStringLiteral("productionPatchedTable"), arguments);
    m_lastException.reset();
    return table && JSValueIsObject(m_context->context(), table) ? table : nullptr;
}

QJsonArray CoreBridge::publication(const QString& method, const QJsonObject& document, const QJsonValue& options)
{
    const QString failure = QStringLiteral("Could not prepare the document changes.");
    const std::array<JSValueRef, 2> arguments{publicationTable(document), jsonValue(options)};
    m_lastException.reset();
    JSValueRef namespaceValue = m_context->global(QStringLiteral("BrevantPublication"));
    if (!namespaceValue || !JSValueIsObject(m_context->context(), namespaceValue))
        throw BrevantError(failure);
    JSObjectRef object = JSValueToObject(m_context->context(), namespaceValue, nullptr);
    ScriptString methodName(method);
    JSValueRef function = JSObjectGetProperty(m_context->context(), object, methodName.get(), nullptr);
    JSValueRef exception = nullptr;
    JSValueRef result = m_context->call(function, arguments, &exception, object);
    record(exception);
    throwIfRecorded();
    const auto value = m_context->toJson(result);
    if (!value || !isArrayOf(*value, QJsonValue::Object))
        throw BrevantError(failure);
    return value->toArray();
}

std::optional<QJsonObject> CoreBridge::publicationCommand(const QString& method, const QJsonObject& document,
                                                          const QJsonValue& options, const QString& label)
{
    const std::array<JSValueRef, 4> arguments{m_context->string(method), publicationTable(document), jsonValue(options),
                                              m_context->string(label)};
    JSValueRef result = callValue(QStringLiteral("nativePublicationCommand"), arguments);
    throwIfRecorded();
    // Null: the list was empty and nothing ran.
    if (result && JSValueIsNull(m_context->context(), result))
        return std::nullopt;
    return engineState(result);
}

JSValueRef CoreBridge::evaluateChecked(const QString& expression)
{
    m_lastException.reset();
    JSValueRef exception = nullptr;
    JSValueRef result = m_context->evaluate(expression, &exception);
    record(exception);
    throwIfRecorded();
    return result;
}

// The items as the grid reads them, only their box and id, written as JSON text straight
// from each item: reducing them to new objects first cost more than the layout.
JSValueRef CoreBridge::gridItems(const QJsonArray& items)
{
    // In the order the reduced objects keep their keys.
    static const QLatin1StringView kKeys[] = {QLatin1StringView("height"), QLatin1StringView("id"),
                                              QLatin1StringView("width"), QLatin1StringView("x"),
                                              QLatin1StringView("y")};
    QString text;
    text.reserve(items.size() * 64 + 2);
    text += u'[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            text += u',';
        text += u'{';
        const QJsonValue item = items.at(i);
        if (item.isObject()) {
            const QJsonObject object = item.toObject();
            bool first = true;
            for (const QLatin1StringView key : kKeys) {
                const auto it = object.constFind(key);
                if (it == object.constEnd())
                    continue;
                if (!first)
                    text += u',';
                first = false;
                text += u'"';
                text += key;
                text += QLatin1StringView("\":");
                ScriptContext::appendJson(text, *it);
            }
        }
        text += u'}';
    }
    text += u']';
    return m_context->fromJsonText(text);
}

// The sheet asks for a layout on every change of a setting, with the same items: items
// that are the very array of the last call stay in the engine as they were converted
// (the grid functions never change them).
void CoreBridge::setGridItems(const QJsonArray& items)
{
    if (m_gridItems && sharesData(*m_gridItems, items))
        return;
    m_gridItems.reset();
    m_context->setGlobal(QStringLiteral("__gridItems"), gridItems(items));
    m_gridItems = items;
}

QJsonObject CoreBridge::grid(const QJsonArray& items, const QJsonObject& options)
{
    setGridItems(items);
    m_context->setGlobal(QStringLiteral("__gridOptions"), m_context->fromJson(options));
    const auto value = m_context->toJson(evaluateChecked(QStringLiteral("gridLayout(__gridItems,__gridOptions)")));
    if (!value || !value->isObject())
        throw BrevantError(QStringLiteral("Could not create grid."));
    return value->toObject();
}

QJsonArray CoreBridge::gridOrder(const QJsonArray& items)
{
    setGridItems(items);
    const auto value = m_context->toJson(evaluateChecked(QStringLiteral("gridReadingOrder(__gridItems)")));
    if (!value || !isArrayOf(*value, QJsonValue::Object))
        return items;
    return value->toArray();
}

QJsonArray CoreBridge::textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids, int offset)
{
    // The commands read only text frames and the nodes they are given: the rest of the
    // document stays here rather than being copied into the engine on every call.
    QJsonObject frames;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        if (ids.contains(it.key())
            || it.value().toObject().value(QLatin1StringView("kind")) == QLatin1StringView("text"))
            frames.insert(it.key(), it.value());
    }
    m_context->setGlobal(QStringLiteral("__flowDocument"), m_context->fromJson(frames));
    m_context->setGlobal(QStringLiteral("__flowIDs"), idArray(ids));
    m_context->setGlobal(QStringLiteral("__flowOffset"), m_context->number(offset));
    const QString expression = mode == u"link"
                                   ? QStringLiteral("linkTextFrames(__flowDocument,__flowIDs)")
                                   : QStringLiteral("splitTextStory(__flowDocument,__flowIDs[0],__flowOffset)");
    return objectsOrEmpty(m_context->toJson(evaluateChecked(expression)));
}

QHash<QString, QString> CoreBridge::templateColours()
{
    static std::once_flag once;
    static QHash<QString, QString> colours;
    std::call_once(once, [] {
        QFile file(Resource::path(QStringLiteral("templates.js")));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QString text = ScriptRewrite::classicScript(QString::fromUtf8(file.readAll()));
        auto context = ScriptContext::create();
        if (!context)
            return;
        JSValueRef exception = nullptr;
        context->evaluate(text, &exception);
        exception = nullptr;
        JSValueRef value = context->evaluate(
            QStringLiteral("Object.fromEntries(templateStyles.map(s => [s.id,s.background]))"), &exception);
        const auto table = exception ? std::nullopt : context->toJson(value);
        if (!table || !table->isObject())
            return;
        const QJsonObject object = table->toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!it->isString()) {
                colours.clear();
                return;
            }
            colours.insert(it.key(), it->toString());
        }
    });
    return colours;
}

} // namespace brevant
