#include "core/ScriptContext.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cstring>
#include <glib.h>
#include <utility>

// Exported by the library but absent from the public headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
JS_EXPORT void JSSynchronousEdenCollectForDebugging(JSContextRef context);
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
}

namespace brevant {

ScriptString::ScriptString(const QString& text)
    : m_ref(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.utf16()), size_t(text.size())))
{
}

ScriptString::~ScriptString()
{
    if (m_ref)
        JSStringRelease(m_ref);
}

QString ScriptString::toQString() const
{
    return QString(reinterpret_cast<const QChar*>(JSStringGetCharactersPtr(m_ref)),
                   qsizetype(JSStringGetLength(m_ref)));
}

QByteArray ScriptString::toUtf8() const
{
    // UTF-8 straight from the engine's string, without a UTF-16 copy in between.
    QByteArray bytes(qsizetype(JSStringGetMaximumUTF8CStringSize(m_ref)), Qt::Uninitialized);
    const size_t written = JSStringGetUTF8CString(m_ref, bytes.data(), size_t(bytes.size()));
    bytes.truncate(written > 0 ? qsizetype(written) - 1 : 0);
    return bytes;
}

namespace {

// The engine runs a VM's collection and sweeping timers on a run loop of the thread that
// made the VM, made with the thread's first VM on the thread's default GLib context. On a
// thread with a Qt event loop that is Qt's own context, so Qt would fire the timers, and the
// first full collection they start reaches for the engine's main run loop, which the C API
// never makes, and crashes. Every thread's run loop is therefore bound to a context of its
// own that nothing iterates, as the main thread's already is (its default context reads as
// none): collections run when scripts allocate or are asked for, never from an event loop.
JSContextGroupRef createGroup()
{
    thread_local bool bound = false;
    if (bound)
        return JSContextGroupCreate();
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    JSContextGroupRef group = JSContextGroupCreate();
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own); // the run loop keeps its own reference
    bound = group != nullptr;
    return group;
}

} // namespace

std::optional<ScriptContext> ScriptContext::create()
{
    JSContextGroupRef group = createGroup();
    if (!group)
        return std::nullopt;
    JSGlobalContextRef context = JSGlobalContextCreateInGroup(group, nullptr);
    if (!context) {
        JSContextGroupRelease(group);
        return std::nullopt;
    }
    return ScriptContext(group, context);
}

ScriptContext::ScriptContext(JSContextGroupRef group, JSGlobalContextRef context) : m_group(group), m_context(context)
{
}

ScriptContext::ScriptContext(ScriptContext&& other) noexcept
    : m_group(std::exchange(other.m_group, nullptr)),
      m_context(std::exchange(other.m_context, nullptr)),
      m_limit(std::move(other.m_limit))
{
}

ScriptContext& ScriptContext::operator=(ScriptContext&& other) noexcept
{
    if (this != &other) {
        release();
        m_group = std::exchange(other.m_group, nullptr);
        m_context = std::exchange(other.m_context, nullptr);
        m_limit = std::move(other.m_limit);
    }
    return *this;
}

ScriptContext::~ScriptContext() { release(); }

void ScriptContext::release()
{
    if (m_context)
        JSGlobalContextRelease(m_context);
    if (m_group)
        JSContextGroupRelease(m_group);
    m_context = nullptr;
    m_group = nullptr;
    m_limit.reset();
}

struct ScriptContext::Limit {
    JSContextGroupRef group = nullptr;
    double seconds = 0;
    std::function<bool()> keepGoing;

    // The engine does not always start the limit again for a script that goes on, so
    // the callback sets it anew.
    static bool shouldTerminate(JSContextRef, void* data)
    {
        const Limit& limit = *static_cast<const Limit*>(data);
        if (!limit.keepGoing())
            return true;
        JSContextGroupSetExecutionTimeLimit(limit.group, limit.seconds, shouldTerminate, data);
        return false;
    }
};

void ScriptContext::setExecutionTimeLimit(double seconds, std::function<bool()> keepGoing)
{
    if (!keepGoing) {
        JSContextGroupSetExecutionTimeLimit(m_group, seconds, nullptr, nullptr);
        m_limit.reset();
        return;
    }
    auto limit = std::make_unique<Limit>(Limit{m_group, seconds, std::move(keepGoing)});
    JSContextGroupSetExecutionTimeLimit(m_group, seconds, Limit::shouldTerminate, limit.get());
    m_limit = std::move(limit);
}

void ScriptContext::collectYoung() { JSSynchronousEdenCollectForDebugging(m_context); }

void ScriptContext::collectAll() { JSSynchronousGarbageCollectForDebugging(m_context); }

JSValueRef ScriptContext::evaluate(const QString& source, JSValueRef* exception, const QString& sourceName)
{
    ScriptString script(source);
    if (sourceName.isEmpty())
        return JSEvaluateScript(m_context, script.get(), nullptr, nullptr, 1, exception);
    ScriptString name(sourceName);
    return JSEvaluateScript(m_context, script.get(), nullptr, name.get(), 1, exception);
}

JSObjectRef ScriptContext::globalObject() const { return JSContextGetGlobalObject(m_context); }

JSValueRef ScriptContext::global(const QString& name) const
{
    ScriptString key(name);
    JSValueRef value = JSObjectGetProperty(m_context, globalObject(), key.get(), nullptr);
    if (!value || JSValueIsUndefined(m_context, value))
        return nullptr;
    return value;
}

void ScriptContext::setGlobal(const QString& name, JSValueRef value)
{
    ScriptString key(name);
    JSObjectSetProperty(m_context, globalObject(), key.get(), value, kJSPropertyAttributeNone, nullptr);
}

JSValueRef ScriptContext::call(JSValueRef function, std::span<const JSValueRef> arguments, JSValueRef* exception,
                               JSObjectRef thisObject)
{
    if (!function || !JSValueIsObject(m_context, function))
        return nullptr;
    JSObjectRef object = JSValueToObject(m_context, function, nullptr);
    if (!object || !JSObjectIsFunction(m_context, object))
        return nullptr;
    return JSObjectCallAsFunction(m_context, object, thisObject, arguments.size(), arguments.data(), exception);
}

JSValueRef ScriptContext::string(const QString& text) const
{
    ScriptString s(text);
    return JSValueMakeString(m_context, s.get());
}

JSValueRef ScriptContext::number(double value) const { return JSValueMakeNumber(m_context, value); }

JSValueRef ScriptContext::boolean(bool value) const { return JSValueMakeBoolean(m_context, value); }

JSValueRef ScriptContext::fromJsonText(const QByteArray& utf8) const
{
    ScriptString s(QString::fromUtf8(utf8));
    return JSValueMakeFromJSONString(m_context, s.get());
}

JSValueRef ScriptContext::fromJson(const QJsonValue& value) const
{
    switch (value.type()) {
    case QJsonValue::Null: return JSValueMakeNull(m_context);
    case QJsonValue::Bool: return boolean(value.toBool());
    case QJsonValue::Double: return number(value.toDouble());
    case QJsonValue::String: return string(value.toString());
    case QJsonValue::Array: return fromJsonText(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return fromJsonText(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined: break;
    }
    return JSValueMakeUndefined(m_context);
}

std::optional<QJsonValue> ScriptContext::toJson(JSValueRef value) const
{
    if (!value || JSValueIsUndefined(m_context, value))
        return std::nullopt;
    if (JSValueIsNull(m_context, value))
        return QJsonValue(QJsonValue::Null);
    if (JSValueIsBoolean(m_context, value))
        return QJsonValue(JSValueToBoolean(m_context, value));
    if (JSValueIsNumber(m_context, value))
        return QJsonValue(JSValueToNumber(m_context, value, nullptr));
    if (JSValueIsString(m_context, value)) {
        auto text = textOf(value);
        return text ? std::optional<QJsonValue>(QJsonValue(*text)) : std::nullopt;
    }
    JSValueRef exception = nullptr;
    JSStringRef json = JSValueCreateJSONString(m_context, value, 0, &exception);
    if (!json || exception) {
        if (json)
            JSStringRelease(json);
        return std::nullopt;
    }
    ScriptString owned(json);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(owned.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

JSValueRef ScriptContext::bytes(JSContextRef context, QByteArrayView data)
{
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeTypedArray(context, kJSTypedArrayTypeUint8Array, size_t(data.size()), &exception);
    if (!array || exception)
        return nullptr;
    if (!data.isEmpty()) {
        void* target = JSObjectGetTypedArrayBytesPtr(context, array, &exception);
        if (!target || exception)
            return nullptr;
        std::memcpy(target, data.data(), size_t(data.size()));
    }
    return array;
}

std::optional<QByteArray> ScriptContext::bytesOf(JSContextRef context, JSValueRef value)
{
    const std::optional<QByteArrayView> view = bytesView(context, value);
    return view ? std::optional<QByteArray>(view->toByteArray()) : std::nullopt;
}

std::optional<QByteArrayView> ScriptContext::bytesView(JSContextRef context, JSValueRef value)
{
    if (!value || !JSValueIsObject(context, value))
        return std::nullopt;
    JSValueRef exception = nullptr;
    const JSTypedArrayType type = JSValueGetTypedArrayType(context, value, &exception);
    if (exception || type == kJSTypedArrayTypeNone || type == kJSTypedArrayTypeArrayBuffer)
        return std::nullopt;
    JSObjectRef view = JSValueToObject(context, value, &exception);
    if (!view || exception)
        return std::nullopt;
    // The pointer is the start of the whole buffer; the view begins at its offset.
    const size_t length = JSObjectGetTypedArrayByteLength(context, view, &exception);
    const size_t offset = JSObjectGetTypedArrayByteOffset(context, view, &exception);
    if (exception)
        return std::nullopt;
    if (length == 0)
        return QByteArrayView();
    const auto* start = static_cast<const char*>(JSObjectGetTypedArrayBytesPtr(context, view, &exception));
    if (!start || exception)
        return std::nullopt;
    return QByteArrayView(start + offset, qsizetype(length));
}

JSObjectRef ScriptContext::function(const QString& name, JSObjectCallAsFunctionCallback callback) const
{
    const ScriptString key(name);
    return JSObjectMakeFunctionWithCallback(m_context, key.get(), callback);
}

std::unique_ptr<ScriptString> ScriptContext::stringCopy(JSValueRef value) const
{
    if (!value)
        return nullptr;
    JSValueRef exception = nullptr;
    JSStringRef text = JSValueToStringCopy(m_context, value, &exception);
    if (!text)
        return nullptr;
    auto owned = std::make_unique<ScriptString>(text);
    return exception ? nullptr : std::move(owned);
}

std::optional<QString> ScriptContext::textOf(JSValueRef value) const
{
    const auto text = stringCopy(value);
    return text ? std::optional<QString>(text->toQString()) : std::nullopt;
}

std::optional<QByteArray> ScriptContext::utf8Of(JSValueRef value) const
{
    const auto text = stringCopy(value);
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

} // namespace brevant
