#include "core/ScriptContext.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <glib.h>
#include <string_view>
#include <utility>
#include <vector>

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

// Reads the engine's JSON text into Qt's values straight from its UTF-16, with the results
// Qt's own reader gives that text: only an object or array at the top, the same nesting
// limit, whole numbers that fit 64 bits kept as integers, escapes taken as UTF-16 code
// units. Qt's reader appends strings a character at a time, which made it most of the cost
// of every answer from the engine.
class JsonReader {
public:
    JsonReader(const char16_t* begin, const char16_t* end) : m_at(begin), m_end(end) { }

    std::optional<QJsonValue> document()
    {
        skipSpace();
        if (m_at == m_end || (*m_at != u'{' && *m_at != u'['))
            return std::nullopt;
        QJsonValue result;
        if (!value(result, 0))
            return std::nullopt;
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return result;
    }

private:
    // Qt's reader refuses a document nested deeper than this.
    static constexpr int kNestingLimit = 1024;

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == u' ' || *m_at == u'\t' || *m_at == u'\n' || *m_at == u'\r'))
            ++m_at;
    }

    bool take(char16_t expected)
    {
        skipSpace();
        if (m_at == m_end || *m_at != expected)
            return false;
        ++m_at;
        return true;
    }

    bool literal(std::u16string_view word)
    {
        if (size_t(m_end - m_at) < word.size() || std::u16string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool value(QJsonValue& out, int depth)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case u'{': return object(out, depth + 1);
        case u'[': return array(out, depth + 1);
        case u'"': return stringValue(out);
        case u't': out = QJsonValue(true); return literal(u"true");
        case u'f': out = QJsonValue(false); return literal(u"false");
        case u'n': out = QJsonValue(QJsonValue::Null); return literal(u"null");
        default: return number(out);
        }
    }

    // A member read, its key a view of the text unless it had escapes to read.
    struct Member {
        QStringView key;
        QString spelled;
        QJsonValue value;
    };

    bool object(QJsonValue& out, int depth)
    {
        if (depth > kNestingLimit)
            return false;
        ++m_at;
        // The members of every open object share one stack, so that reading allocates
        // nothing per object for them.
        const size_t base = m_members.size();
        if (!take(u'}')) {
            do {
                skipSpace();
                Member member;
                if (m_at == m_end || *m_at != u'"' || !key(member) || !take(u':') || !value(member.value, depth))
                    return false;
                m_members.push_back(std::move(member));
            } while (take(u','));
            if (!take(u'}'))
                return false;
        }
        const auto begin = m_members.begin() + qsizetype(base);
        // The object keeps its keys sorted: inserting them in order appends each one.
        const auto before = [](const Member& a, const Member& b) { return a.key < b.key; };
        if (m_members.end() - begin <= 16) {
            for (auto it = begin + (begin != m_members.end()); it < m_members.end(); ++it) {
                for (auto at = it; at != begin && before(*at, *(at - 1)); --at)
                    std::swap(*at, *(at - 1));
            }
        } else {
            std::stable_sort(begin, m_members.end(), before);
        }
        out = QJsonValue(filled(begin, m_members.end()));
        m_members.resize(base);
        return true;
    }

    bool key(Member& member)
    {
        // Unescaped, the key is the text between its quotes, read without a copy.
        const char16_t* const quote = m_at;
        const char16_t* at = quote + 1;
        while (at != m_end && *at != u'"' && *at != u'\\')
            ++at;
        if (at != m_end && *at == u'"') {
            member.key = QStringView(quote + 1, at - quote - 1);
            m_at = at + 1;
            return true;
        }
        if (!string(member.spelled))
            return false;
        member.key = member.spelled;
        return true;
    }

    using Members = std::vector<Member>::iterator;

    // Each insertion into an object grows its storage again, which made many small
    // objects slower to build than to parse. Objects with the keys of one seen before
    // are copied from an empty one of that shape (one allocation) and their values set.
    QJsonObject filled(Members begin, Members end)
    {
        Shape* shape = shapeOf(begin, end);
        if (!shape) {
            QJsonObject result;
            for (auto it = begin; it != end; ++it)
                result.insert(it->key, std::move(it->value));
            return result;
        }
        QJsonObject result = shape->empty;
        auto at = result.begin();
        for (auto it = begin; it != end; ++it, ++at)
            at.value() = std::move(it->value);
        return result;
    }

    struct Shape {
        std::vector<QString> keys;
        QJsonObject empty;
    };

    Shape* shapeOf(Members begin, Members end)
    {
        static constexpr size_t kShapes = 16;
        if (end - begin < 2)
            return nullptr;
        const auto same = [&](const Shape& shape) {
            return std::equal(shape.keys.begin(), shape.keys.end(), begin, end,
                              [](const QString& key, const Member& member) { return key == member.key; });
        };
        for (Shape& shape : m_shapes) {
            if (same(shape))
                return &shape;
        }
        if (m_shapes.size() == kShapes)
            return nullptr;
        Shape shape;
        for (auto it = begin; it != end; ++it) {
            shape.keys.push_back(it->key.toString());
            shape.empty.insert(it->key, QJsonValue(QJsonValue::Null));
        }
        // Duplicate keys, or an order of keys other than the object's own, build by insertion.
        if (shape.empty.keys() != QStringList(shape.keys.begin(), shape.keys.end()))
            return nullptr;
        m_shapes.push_back(std::move(shape));
        return &m_shapes.back();
    }

    bool array(QJsonValue& out, int depth)
    {
        if (depth > kNestingLimit)
            return false;
        ++m_at;
        QJsonArray result;
        if (!take(u']')) {
            do {
                QJsonValue element;
                if (!value(element, depth))
                    return false;
                result.append(std::move(element));
            } while (take(u','));
            if (!take(u']'))
                return false;
        }
        out = QJsonValue(std::move(result));
        return true;
    }

    // A string without escapes or characters beyond Latin-1 goes to its value as Latin-1,
    // without a QString in between: the value keeps its own copy either way.
    bool stringValue(QJsonValue& out)
    {
        const char16_t* const start = m_at + 1;
        const char16_t* at = start;
        while (at != m_end && *at != u'"' && *at != u'\\' && *at < 0x100)
            ++at;
        if (at != m_end && *at == u'"') {
            m_latin1.resize(size_t(at - start));
            std::copy(start, at, m_latin1.begin());
            out = QJsonValue(QLatin1StringView(m_latin1.data(), qsizetype(m_latin1.size())));
            m_at = at + 1;
            return true;
        }
        QString text;
        if (!string(text))
            return false;
        out = QJsonValue(std::move(text));
        return true;
    }

    static int hexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    bool string(QString& out)
    {
        ++m_at;
        const char16_t* run = m_at;
        while (m_at != m_end && *m_at != u'"' && *m_at != u'\\')
            ++m_at;
        out = QString(reinterpret_cast<const QChar*>(run), m_at - run);
        while (m_at != m_end && *m_at == u'\\') {
            if (++m_at == m_end)
                return false;
            char16_t unit = 0;
            switch (*m_at++) {
            case u'"': unit = u'"'; break;
            case u'\\': unit = u'\\'; break;
            case u'/': unit = u'/'; break;
            case u'b': unit = u'\b'; break;
            case u'f': unit = u'\f'; break;
            case u'n': unit = u'\n'; break;
            case u'r': unit = u'\r'; break;
            case u't': unit = u'\t'; break;
            case u'u':
                if (m_end - m_at < 4)
                    return false;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(*m_at++);
                    if (digit < 0)
                        return false;
                    unit = char16_t(unit * 16 + digit);
                }
                break;
            default: return false;
            }
            out.append(QChar(unit));
            run = m_at;
            while (m_at != m_end && *m_at != u'"' && *m_at != u'\\')
                ++m_at;
            out.append(reinterpret_cast<const QChar*>(run), m_at - run);
        }
        if (m_at == m_end)
            return false;
        ++m_at;
        return true;
    }

    bool number(QJsonValue& out)
    {
        // The engine writes at most 21 digits, a sign, a point and an exponent.
        char token[64];
        size_t length = 0;
        bool whole = true;
        for (; m_at != m_end && length < sizeof token; ++m_at, ++length) {
            const char16_t c = *m_at;
            if (c == u'.' || c == u'e' || c == u'E' || c == u'+')
                whole = false;
            else if (c != u'-' && (c < u'0' || c > u'9'))
                break;
            token[length] = char(c);
        }
        if (length == 0 || length == sizeof token)
            return false;
        const char* end = token + length;
        if (whole) {
            qint64 integer = 0;
            const auto [at, error] = std::from_chars(token, end, integer);
            if (error == std::errc() && at == end) {
                out = QJsonValue(integer);
                return true;
            }
        }
        double real = 0;
        const auto [at, error] = std::from_chars(token, end, real);
        if (error != std::errc() || at != end || !std::isfinite(real))
            return false;
        // As Qt's reader does, a whole number written with an exponent, or beyond 64 bits
        // but rounding into them, is kept as an integer too.
        constexpr double kIntegerEnd = 9223372036854775808.0;
        if (std::trunc(real) == real && real >= -kIntegerEnd && real < kIntegerEnd)
            out = QJsonValue(qint64(real));
        else
            out = QJsonValue(real);
        return true;
    }

    const char16_t* m_at;
    const char16_t* m_end;
    std::vector<Member> m_members;
    std::vector<Shape> m_shapes;
    std::vector<char> m_latin1;
};

// Whether the text's strings are short, judged from its start: Qt's reader then builds
// the values faster than JsonReader, which is faster for long strings, since Qt's reader
// decodes them a character at a time. Both read the same values.
bool mostlyShortStrings(const char16_t* begin, const char16_t* end)
{
    static constexpr qsizetype kSample = 64 * 1024;
    static constexpr qsizetype kShortString = 32;
    const char16_t* const sampleEnd = end - begin > kSample ? begin + kSample : end;
    qsizetype quotes = 0;
    for (const char16_t* at = begin; at != sampleEnd; ++at)
        quotes += *at == u'"';
    return quotes > 0 && (sampleEnd - begin) * 2 < quotes * kShortString;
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

JSValueRef ScriptContext::fromJsonText(const QByteArray& utf8) const { return fromJsonText(QString::fromUtf8(utf8)); }

JSValueRef ScriptContext::fromJsonText(const QString& text) const
{
    const ScriptString s(text);
    return JSValueMakeFromJSONString(m_context, s.get());
}

// JSON text written straight into UTF-16, which the engine parses without a conversion:
// Qt's writer makes UTF-8 a character at a time, which cost more than the engine's parse.
// The values read back are those of Qt's text: control characters escaped, lone
// surrogates kept, numbers exact, non-finite numbers null.
void ScriptContext::appendJsonString(QString& out, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += u'"';
    const QChar* run = text.data();
    const QChar* const end = run + text.size();
    for (const QChar* at = run; at != end; ++at) {
        const char16_t unit = at->unicode();
        if (unit >= 0x20 && unit != u'"' && unit != u'\\')
            continue;
        out.append(run, at - run);
        if (unit == u'"' || unit == u'\\') {
            out += u'\\';
            out += *at;
        } else {
            out += u"\\u00";
            out += QLatin1Char(kHex[unit >> 4]);
            out += QLatin1Char(kHex[unit & 15]);
        }
        run = at + 1;
    }
    out.append(run, end - run);
    out += u'"';
}

void ScriptContext::appendJsonNumber(QString& out, double number)
{
    if (!std::isfinite(number)) {
        out += u"null";
        return;
    }
    char digits[32];
    // Whole numbers as integers (-0 as 0, as Qt writes it), others in the shortest form
    // that reads back as the same double.
    const auto written = number == std::trunc(number) && std::abs(number) < 1e15
                             ? std::to_chars(digits, digits + sizeof digits, qint64(number))
                             : std::to_chars(digits, digits + sizeof digits, number);
    out += QLatin1StringView(digits, written.ptr - digits);
}

void ScriptContext::appendJson(QString& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: appendJsonString(out, value.toString()); break;
    case QJsonValue::Double: appendJsonNumber(out, value.toDouble()); break;
    case QJsonValue::Bool: out += value.toBool() ? u"true" : u"false"; break;
    case QJsonValue::Array: {
        out += u'[';
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out += u',';
            first = false;
            appendJson(out, element);
        }
        out += u']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += u'{';
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it != object.constBegin())
                out += u',';
            appendJsonString(out, it.key());
            out += u':';
            appendJson(out, it.value());
        }
        out += u'}';
        break;
    }
    default: out += u"null"; break;
    }
}

JSValueRef ScriptContext::fromJson(const QJsonValue& value) const
{
    switch (value.type()) {
    case QJsonValue::Null: return JSValueMakeNull(m_context);
    case QJsonValue::Bool: return boolean(value.toBool());
    case QJsonValue::Double: return number(value.toDouble());
    case QJsonValue::String: return string(value.toString());
    case QJsonValue::Array:
    case QJsonValue::Object: {
        // As JSON text the engine parses, the fastest way in for large values (building
        // them through the script API property by property costs more).
        QString text;
        appendJson(text, value);
        return fromJsonText(text);
    }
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
    const ScriptString owned(json);
    const auto* text = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(json));
    const auto* end = text + JSStringGetLength(json);
    if (!mostlyShortStrings(text, end))
        return JsonReader(text, end).document();
    // Many short strings: Qt's reader puts each one straight into its object, where any
    // other way in converts it to a value of its own first, which then costs the most.
    QJsonParseError error;
    // The engine's JSON text escapes lone surrogates, so Qt's converter loses nothing.
    const QByteArray utf8 = QStringView(text, end - text).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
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

JSValueRef ScriptContext::lentBytes(JSContextRef context, QByteArray bytes)
{
    if (bytes.isEmpty())
        return ScriptContext::bytes(context, {});
    auto* owned = new QByteArray(std::move(bytes));
    JSValueRef exception = nullptr;
    const JSObjectRef array = JSObjectMakeTypedArrayWithBytesNoCopy(
        context, kJSTypedArrayTypeUint8Array, owned->data(), size_t(owned->size()),
        [](void*, void* holder) { delete static_cast<QByteArray*>(holder); }, owned, &exception);
    if (!array || exception) {
        // The engine calls the deallocator only for an array it made.
        if (!array)
            delete owned;
        return nullptr;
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

std::optional<QString> ScriptContext::thrownText(JSValueRef thrown) const
{
    if (JSValueIsObject(m_context, thrown)) {
        JSObjectRef object = JSValueToObject(m_context, thrown, nullptr);
        const ScriptString key(QStringLiteral("message"));
        JSValueRef exception = nullptr;
        const JSValueRef message = object ? JSObjectGetProperty(m_context, object, key.get(), &exception) : nullptr;
        if (message && !exception && JSValueIsString(m_context, message))
            return textOf(message);
    }
    return textOf(thrown);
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
