#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace brevant {

class ScriptString;

// One JavaScriptCore context in a context group of its own, so that contexts on
// different threads share nothing. Confined to the thread that uses it; no locks.
// The C API has no exception hook: every call takes the exception out-parameter,
// and the caller decides what a recorded exception means.
class ScriptContext {
public:
    // Returns no context when JavaScriptCore cannot create one.
    static std::optional<ScriptContext> create();

    ScriptContext(ScriptContext&& other) noexcept;
    ScriptContext& operator=(ScriptContext&& other) noexcept;
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;
    ~ScriptContext();

    JSGlobalContextRef context() const { return m_context; }

    // Stops scripts that run longer than the limit (for scripts that read untrusted
    // files); a stopped script reports an exception. With `keepGoing`, it is asked each
    // time the limit passes, and the script runs on for another limit while it answers true.
    void setExecutionTimeLimit(double seconds, std::function<bool()> keepGoing = {});

    // Collects the objects made since the last collection, now: for a caller reading a
    // long result in many calls, whose garbage would otherwise stay until the heap grew.
    void collectYoung();
    // Collects every unreachable object now: after work that left much garbage among
    // what stays, so that what follows reuses its room instead of growing the heap.
    void collectAll();

    // Evaluates a classic script. On an exception, `exception` receives its value.
    JSValueRef evaluate(const QString& source, JSValueRef* exception, const QString& sourceName = {});

    // The global named `name`, or null when it is undefined.
    JSValueRef global(const QString& name) const;
    JSObjectRef globalObject() const;
    void setGlobal(const QString& name, JSValueRef value);

    // Calls `function` when it is a function; returns null when it is not.
    JSValueRef call(JSValueRef function, std::span<const JSValueRef> arguments, JSValueRef* exception,
                    JSObjectRef thisObject = nullptr);

    // Conversions. JSON values cross as parsed script values; a value that cannot be
    // represented as JSON reads back as no value.
    JSValueRef string(const QString& text) const;
    JSValueRef number(double value) const;
    JSValueRef boolean(bool value) const;
    JSValueRef fromJson(const QJsonValue& value) const;
    JSValueRef fromJsonText(const QByteArray& utf8) const;
    JSValueRef fromJsonText(const QString& text) const;
    // JSON text in UTF-16, which the engine reads as it would read Qt's own writing of the
    // value: control characters escaped, lone surrogates kept, numbers exact, non-finite
    // numbers null, keys in the object's order.
    static void appendJson(QString& out, const QJsonValue& value);
    static void appendJsonString(QString& out, QStringView text);
    static void appendJsonNumber(QString& out, double number);
    std::optional<QJsonValue> toJson(JSValueRef value) const;

    // Bytes cross as Uint8Arrays of the engine's own memory, so that the collector counts
    // them and a script's writes never reach the caller's data. No value when the
    // engine cannot allocate them.
    JSValueRef bytes(QByteArrayView data) const { return bytes(m_context, data); }
    static JSValueRef bytes(JSContextRef context, QByteArrayView data);
    // Bytes that the script's array owns from then on, without a copy: for large buffers that
    // nothing else shares. No value when the engine cannot make the array.
    static JSValueRef lentBytes(JSContextRef context, QByteArray bytes);
    // The bytes a typed array shows, copied; none for any other value.
    std::optional<QByteArray> bytesOf(JSValueRef value) const { return bytesOf(m_context, value); }
    static std::optional<QByteArray> bytesOf(JSContextRef context, JSValueRef value);
    // The same bytes without a copy, for a host function to read before it returns: the
    // engine pins the array, which the caller's value keeps alive.
    static std::optional<QByteArrayView> bytesView(JSContextRef context, JSValueRef value);
    // A function object the scripts call, answered by `callback` on this thread.
    JSObjectRef function(const QString& name, JSObjectCallAsFunctionCallback callback) const;

    // The text form of a value (String(value)), or no text when it has none.
    std::optional<QString> textOf(JSValueRef value) const;
    // What a script threw, as the user reads it: an error's message, without the "Error: "
    // that its text form puts first; any other value's text form.
    std::optional<QString> thrownText(JSValueRef thrown) const;
    std::optional<QByteArray> utf8Of(JSValueRef value) const;

private:
    ScriptContext(JSContextGroupRef group, JSGlobalContextRef context);
    std::unique_ptr<ScriptString> stringCopy(JSValueRef value) const;
    void release();

    JSContextGroupRef m_group = nullptr;
    JSGlobalContextRef m_context = nullptr;
    // What the engine's callback asks and restarts the limit with: it outlives moves of
    // the context.
    struct Limit;
    std::unique_ptr<Limit> m_limit;
};

// Owned JSStringRef from Qt text.
class ScriptString {
public:
    explicit ScriptString(const QString& text);
    explicit ScriptString(JSStringRef adopted) : m_ref(adopted) { }
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    ~ScriptString();
    JSStringRef get() const { return m_ref; }
    QString toQString() const;
    QByteArray toUtf8() const;

private:
    JSStringRef m_ref;
};

} // namespace brevant
