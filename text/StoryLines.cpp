#include "text/StoryLines.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "core/ScriptRewrite.h"
#include "render/Colour.h"
#include "text/FontEngine.h"
#include "text/LineBreaking.h"
#include "text/StoryFrames.h"
#include "text/TextFlow.h"
#include "text/Typography.h"
#include "text/WritingSystem.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

const QString defaultFill = QStringLiteral("#203B30");

// The installed script, read once for the whole process; absent when it cannot be read.
const std::optional<QString>& installedScript()
{
    static std::once_flag once;
    static std::optional<QString> script;
    std::call_once(once, [] {
        QFile file(Resource::folder() + QStringLiteral("/story-lines.js"));
        if (file.open(QIODevice::ReadOnly))
            script = ScriptRewrite::classicScript(QString::fromUtf8(file.readAll()));
    });
    return script;
}

// Script values to and from JSON inside native callbacks, which get a bare context.
std::optional<QJsonValue> jsonOf(JSContextRef ctx, JSValueRef value)
{
    if (!value || JSValueIsUndefined(ctx, value))
        return std::nullopt;
    JSValueRef exception = nullptr;
    JSStringRef json = JSValueCreateJSONString(ctx, value, 0, &exception);
    if (!json)
        return std::nullopt;
    const ScriptString owned(json);
    if (exception)
        return std::nullopt;
    const QByteArray text = "[" + owned.toUtf8() + "]";
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isArray() || document.array().isEmpty())
        return std::nullopt;
    return document.array().at(0);
}

QString textArgument(JSContextRef ctx, std::size_t count, const JSValueRef arguments[], std::size_t i)
{
    if (i >= count || !JSValueIsString(ctx, arguments[i]))
        return {};
    JSStringRef s = JSValueToStringCopy(ctx, arguments[i], nullptr);
    if (!s)
        return {};
    return ScriptString(s).toQString();
}

QJsonObject objectArgument(JSContextRef ctx, std::size_t count, const JSValueRef arguments[], std::size_t i)
{
    if (i >= count || !JSValueIsObject(ctx, arguments[i]))
        return {};
    const auto value = jsonOf(ctx, arguments[i]);
    return value && value->isObject() ? value->toObject() : QJsonObject();
}

JSValueRef scriptValue(JSContextRef ctx, const QJsonValue& value)
{
    const QByteArray json = value.isArray()    ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                            : value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                               : QByteArray("null");
    const ScriptString s(QString::fromUtf8(json));
    JSValueRef result = JSValueMakeFromJSONString(ctx, s.get());
    return result ? result : JSValueMakeNull(ctx);
}

// A JSON value made as a script value directly, without JSON text: a long story's
// request would otherwise be written, copied and parsed again.
JSValueRef scriptValueOf(JSContextRef ctx, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return JSValueMakeBoolean(ctx, value.toBool());
    case QJsonValue::Double: return JSValueMakeNumber(ctx, value.toDouble());
    case QJsonValue::String: {
        const ScriptString s(value.toString());
        return JSValueMakeString(ctx, s.get());
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        JSObjectRef out = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
        for (qsizetype i = 0; i < array.size(); ++i)
            JSObjectSetPropertyAtIndex(ctx, out, unsigned(i), scriptValueOf(ctx, array.at(i)), nullptr);
        return out;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        JSObjectRef out = JSObjectMake(ctx, nullptr, nullptr);
        for (auto it = object.begin(); it != object.end(); ++it) {
            const ScriptString key(it.key());
            JSObjectSetProperty(ctx, out, key.get(), scriptValueOf(ctx, it.value()), kJSPropertyAttributeNone, nullptr);
        }
        return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return JSValueMakeNull(ctx);
}

// A script value as JSON reads it, without JSON text: a long story's plan would
// otherwise be written out, copied and parsed again. Enumerable own keys only; in an
// object a value JSON leaves out (undefined, a function, a symbol) is Undefined, in an
// array null; a number that is not finite is null. Nothing when a property throws or
// the value is deeper than any answer (as JSON refuses a cycle).
std::optional<QJsonValue> jsonFromScript(JSContextRef ctx, JSValueRef value, int depth = 0)
{
    switch (JSValueGetType(ctx, value)) {
    case kJSTypeNull: return QJsonValue(QJsonValue::Null);
    case kJSTypeBoolean: return QJsonValue(JSValueToBoolean(ctx, value));
    case kJSTypeNumber: {
        const double d = JSValueToNumber(ctx, value, nullptr);
        return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
    }
    case kJSTypeString: {
        JSStringRef s = JSValueToStringCopy(ctx, value, nullptr);
        if (!s)
            return std::nullopt;
        return QJsonValue(ScriptString(s).toQString());
    }
    case kJSTypeObject: break;
    default: return QJsonValue(QJsonValue::Undefined);
    }
    JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    if (!object || JSObjectIsFunction(ctx, object))
        return QJsonValue(QJsonValue::Undefined);
    if (depth >= 64)
        return std::nullopt;
    JSValueRef exception = nullptr;
    if (JSValueIsArray(ctx, value)) {
        const ScriptString lengthKey(QStringLiteral("length"));
        const double length = JSValueToNumber(ctx, JSObjectGetProperty(ctx, object, lengthKey.get(), nullptr), nullptr);
        if (!(length >= 0 && length < 4294967296.0))
            return std::nullopt;
        QJsonArray out;
        for (unsigned i = 0; i < unsigned(length); ++i) {
            const JSValueRef item = JSObjectGetPropertyAtIndex(ctx, object, i, &exception);
            if (exception)
                return std::nullopt;
            const auto v = jsonFromScript(ctx, item, depth + 1);
            if (!v)
                return std::nullopt;
            out.append(v->isUndefined() ? QJsonValue(QJsonValue::Null) : *v);
        }
        return out;
    }
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
    const std::size_t count = JSPropertyNameArrayGetCount(names);
    QJsonObject out;
    bool failed = false;
    for (std::size_t i = 0; i < count && !failed; ++i) {
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        const JSValueRef item = JSObjectGetProperty(ctx, object, name, &exception);
        const auto v = exception ? std::nullopt : jsonFromScript(ctx, item, depth + 1);
        if (!v)
            failed = true;
        else if (!v->isUndefined())
            out.insert(QString(reinterpret_cast<const QChar*>(JSStringGetCharactersPtr(name)),
                               qsizetype(JSStringGetLength(name))),
                       *v);
    }
    JSPropertyNameArrayRelease(names);
    if (failed)
        return std::nullopt;
    return out;
}

// Answers of the measuring calls are made as script values directly: written out as JSON
// and read back, a long paragraph's advances would cost more than shaping it.
JSObjectRef numberList(JSContextRef ctx, const std::vector<double>& values)
{
    std::vector<JSValueRef> items(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        items[i] = JSValueMakeNumber(ctx, values[i]);
    return JSObjectMakeArray(ctx, items.size(), items.data(), nullptr);
}

// A list of many numbers as a Float64Array over memory of its own: no script value per
// number, and nothing for the script to check or copy.
JSValueRef numberArray(JSContextRef ctx, const std::vector<double>& values)
{
    if (values.empty())
        return numberList(ctx, values);
    auto* bytes = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
    if (!bytes)
        return numberList(ctx, values);
    std::copy(values.begin(), values.end(), bytes);
    JSObjectRef array = JSObjectMakeTypedArrayWithBytesNoCopy(
        ctx, kJSTypedArrayTypeFloat64Array, bytes, values.size() * sizeof(double),
        [](void* data, void*) { std::free(data); }, nullptr, nullptr);
    if (!array) {
        std::free(bytes);
        return numberList(ctx, values);
    }
    return array;
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value)
{
    const ScriptString key(QString::fromLatin1(name));
    JSObjectSetProperty(ctx, object, key.get(), value ? value : JSValueMakeNull(ctx), kJSPropertyAttributeNone,
                        nullptr);
}

// The attributes a style dictionary (typography keys) gives a single line of text, with
// the direction taken from the text itself when the style does not fix it.
TextAttributes lineAttributes(const QString& value, QJsonObject style)
{
    style.insert(QStringLiteral("text"), value);
    TextAttributes a = Typography::attributes(style);
    ParagraphStyle p;
    p.alignment = TextAlignment::left;
    p.minimumLineHeight = p.maximumLineHeight = std::max(a.font.size, 1.0);
    p.rightToLeft = a.paragraph.rightToLeft;
    p.hangulWordPriority = a.paragraph.hangulWordPriority;
    a.paragraph = p;
    return a;
}

// The (text, style) arguments of a native call, the style read as a line's attributes.
std::pair<QString, TextAttributes> textAndAttributes(JSContextRef ctx, std::size_t count, const JSValueRef arguments[])
{
    QString value = textArgument(ctx, count, arguments, 0);
    TextAttributes a = lineAttributes(value, objectArgument(ctx, count, arguments, 1));
    return {std::move(value), std::move(a)};
}

// The text shaped as our layout shapes it, on one line that never wraps; with
// `advances`, what each unit takes there, trailing white space too (the line's glyphs
// leave it out, yet a run that follows it starts past it).
TextLayoutData shapedLine(const QString& value, const TextAttributes& attributes,
                          std::vector<double>* advances = nullptr)
{
    QString single = value;
    for (QChar& c : single)
        if (isParagraphSeparator(c))
            c = u' ';
    const TextEngine engine(AttributedText(single, attributes));
    TextContainer container;
    container.size = QSizeF(1e9, 1e9);
    TextLayoutData d = engine.layout({container});
    if (advances)
        *advances = engine.advances(0, single.size());
    return d;
}

// BrevantNative.measure(text, style): {"advances": one per UTF-16 unit (a cluster's
// advance on its first unit, tracking included), "clusters": the units that start one},
// and what placing lines of the style's font takes as our layout places them: its
// "descent", "underlinePosition", "underlineThickness" and "xHeight", the advance of
// its hyphen ("hyphen") and that hyphen ("hyphenText"), and "descents": unit → descent
// for clusters that another font shows with a different descent.
JSValueRef nativeMeasure(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                         JSValueRef*)
{
    const auto [value, attributes] = textAndAttributes(ctx, count, arguments);
    std::vector<double> advances;
    const TextLayoutData d = shapedLine(value, attributes, &advances);
    const Font& primary = attributes.font;
    const double descent = primary.descent();
    std::vector<double> fontDescents;
    for (const Font& f : d.fonts)
        fontDescents.push_back(f.descent());
    std::vector<bool> starts(std::size_t(value.size()), false);
    JSObjectRef descents = JSObjectMake(ctx, nullptr, nullptr);
    for (const LayoutGlyph& g : d.glyphs)
        if (g.character >= 0 && g.character < value.size()) {
            if (!starts[std::size_t(g.character)] && g.font >= 0 && std::size_t(g.font) < d.fonts.size())
                if (const double other = fontDescents[std::size_t(g.font)]; other != descent)
                    setProperty(ctx, descents, QByteArray::number(g.character).constData(),
                                JSValueMakeNumber(ctx, other));
            starts[std::size_t(g.character)] = true;
        }
    std::vector<double> clusters;
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i])
            clusters.push_back(double(i));
    // The hyphen our layout sets at a break inside a word: U+2010, else a hyphen-minus.
    double hyphen = 0;
    QString hyphenText = QStringLiteral("\u2010");
    if (detail::LoadedFace* face = detail::loadedFace(primary)) {
        hb_codepoint_t glyph = 0;
        if (!hb_font_get_nominal_glyph(face->hb, 0x2010, &glyph) || !glyph) {
            hyphenText = QStringLiteral("-");
            hb_font_get_nominal_glyph(face->hb, u'-', &glyph);
        }
        hyphen = hb_font_get_glyph_h_advance(face->hb, glyph) * primary.size / face->upem;
    }
    JSObjectRef answer = JSObjectMake(ctx, nullptr, nullptr);
    setProperty(ctx, answer, "advances", numberArray(ctx, advances));
    setProperty(ctx, answer, "clusters", numberArray(ctx, clusters));
    setProperty(ctx, answer, "descent", JSValueMakeNumber(ctx, descent));
    setProperty(ctx, answer, "descents", descents);
    setProperty(ctx, answer, "underlinePosition", JSValueMakeNumber(ctx, primary.underlinePosition()));
    setProperty(ctx, answer, "underlineThickness", JSValueMakeNumber(ctx, primary.underlineThickness()));
    setProperty(ctx, answer, "xHeight", JSValueMakeNumber(ctx, primary.xHeight()));
    setProperty(ctx, answer, "hyphen", JSValueMakeNumber(ctx, hyphen));
    const ScriptString hyphenString(hyphenText);
    setProperty(ctx, answer, "hyphenText", JSValueMakeString(ctx, hyphenString.get()));
    return answer;
}

// BrevantNative.breaks(text, style): {"breaks": positions a line may end at, "mandatory":
// those it must end at}, by the style's language (Korean keeps Hangul words whole).
JSValueRef nativeBreaks(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                        JSValueRef*)
{
    const auto [value, a] = textAndAttributes(ctx, count, arguments);
    std::vector<double> breaks, mandatory;
    for (const auto& [at, hard] : detail::lineBreaks(value, a.language, a.paragraph.hangulWordPriority)) {
        breaks.push_back(double(at));
        if (hard)
            mandatory.push_back(double(at));
    }
    JSObjectRef answer = JSObjectMake(ctx, nullptr, nullptr);
    setProperty(ctx, answer, "breaks", numberList(ctx, breaks));
    setProperty(ctx, answer, "mandatory", numberList(ctx, mandatory));
    return answer;
}

// BrevantNative.levels(text, style): the bidi levels of a paragraph as our layout
// resolves them, its direction from the style: [start, level, start, level, …], one pair
// for each stretch of one level, each up to the next start and the last to the end.
JSValueRef nativeLevels(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                        JSValueRef*)
{
    const auto [value, a] = textAndAttributes(ctx, count, arguments);
    const std::vector<quint8> levels =
        detail::bidiLevels(reinterpret_cast<const char16_t*>(value.utf16()), value.size(), a.paragraph.rightToLeft);
    std::vector<double> stretches;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (i == 0 || levels[i] != levels[i - 1]) {
            stretches.push_back(double(i));
            stretches.push_back(levels[i]);
        }
    return numberList(ctx, stretches);
}

// BrevantNative.hyphens(word, style): positions inside the word before which a hyphen
// may break it, by the style's language.
JSValueRef nativeHyphens(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                         JSValueRef*)
{
    const auto [value, a] = textAndAttributes(ctx, count, arguments);
    QJsonArray points;
    for (qsizetype at : detail::hyphenationPoints(value, 0, value.size(), a.language))
        points.append(double(at));
    return scriptValue(ctx, points);
}

// BrevantNative.outlines(text, style): the glyphs of the shaped line as [{"x", "y",
// "path", "character"}]: origins relative to the line's baseline (y down) and outlines
// as path data in points with y up, as plan lines carry them at scale 1.
JSValueRef nativeOutlines(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                          JSValueRef*)
{
    const auto [value, attributes] = textAndAttributes(ctx, count, arguments);
    std::vector<double> advances;
    const TextLayoutData d = shapedLine(value, attributes, &advances);
    const double baseline = d.lines.empty() ? 0 : d.lines.front().baseline;
    // A right-to-left line's trailing white space lies left of its glyphs, as drawn lines
    // place it.
    double shift = 0;
    if (attributes.paragraph.rightToLeft)
        for (qsizetype i = value.size(); i > 0 && detail::isTrailingSpace(value.at(i - 1)); --i)
            shift += advances[std::size_t(i - 1)];
    QJsonArray list;
    for (const LayoutGlyph& g : d.glyphs) {
        const Outline outline = d.fonts[std::size_t(g.font)].outlineElements(g.glyph);
        if (outline.empty())
            continue;
        list.append(QJsonObject{{QStringLiteral("x"), g.position.x() + shift},
                                {QStringLiteral("y"), g.position.y() - baseline},
                                {QStringLiteral("path"), Typography::pathData(outline)},
                                {QStringLiteral("character"), double(g.character)}});
    }
    return scriptValue(ctx, list);
}

// BrevantNative.direction(text): "rtl" or "ltr", the direction of the text's first strong
// character outside isolates, as our layout reads paragraphs and frames.
JSValueRef nativeDirection(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                           JSValueRef*)
{
    const ScriptString direction(WritingSystem::direction(textArgument(ctx, count, arguments, 0)));
    return JSValueMakeString(ctx, direction.get());
}

// The base glyph tables of designed typefaces as JSON text, read once per process;
// empty when they cannot be read.
const QString& designGlyphTables()
{
    static std::once_flag once;
    static QString text;
    std::call_once(once, [] {
        QFile file(Resource::folder() + QStringLiteral("/assets/designed-glyphs.json"));
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
    });
    return text;
}

// BrevantNative.designGlyphs(): those tables; undefined without them.
JSValueRef nativeDesignGlyphs(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    const QString& text = designGlyphTables();
    if (text.isEmpty())
        return JSValueMakeUndefined(ctx);
    const ScriptString value(text);
    return JSValueMakeString(ctx, value.get());
}

void installNative(ScriptContext& js)
{
    JSContextRef ctx = js.context();
    JSObjectRef native = JSObjectMake(ctx, nullptr, nullptr);
    const std::pair<const char*, JSObjectCallAsFunctionCallback> functions[] = {
        {"measure", nativeMeasure},          {"breaks", nativeBreaks},     {"levels", nativeLevels},
        {"hyphens", nativeHyphens},          {"outlines", nativeOutlines}, {"direction", nativeDirection},
        {"designGlyphs", nativeDesignGlyphs}};
    for (const auto& [name, callback] : functions) {
        const ScriptString key(QString::fromLatin1(name));
        JSObjectSetProperty(ctx, native, key.get(), JSObjectMakeFunctionWithCallback(ctx, key.get(), callback),
                            kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    }
    js.setGlobal(QStringLiteral("BrevantNative"), native);
}

bool objectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& v : array)
        if (!v.isObject())
            return false;
    return true;
}

// The node's values that drawing a plan reads (its look), without the story's text.
QJsonObject drawingStyle(const QJsonObject& node)
{
    QJsonObject style;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (Typography::keySet().contains(it.key()) && it.key() != u"text" && it.key() != u"textRuns")
            style.insert(it.key(), it.value());
    return style;
}

QJsonObject lineStyle(const QJsonObject& base, const QJsonObject& line)
{
    const QJsonValue style = line.value(u"style");
    if (!style.isObject() || style.toObject().isEmpty())
        return base;
    QJsonObject merged = base;
    const QJsonObject s = style.toObject();
    for (auto it = s.begin(); it != s.end(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

// A line with an outline list is drawn from it; one without is drawn as text.
bool hasOutlines(const QJsonObject& line) { return line.value(u"outlines").isArray(); }

QJsonArray objects(const QJsonObject& o, QStringView key)
{
    const QJsonValue v = o.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

// Outline path data as the script wrote it, when it parses.
std::optional<VectorPath::Elements> parsedOutline(const QJsonObject& outline)
{
    const QJsonValue path = outline.value(u"path");
    if (!path.isString())
        return std::nullopt;
    try {
        return VectorPath::parse(path.toString())->elements();
    } catch (const BrevantError&) {
        return std::nullopt;
    }
}

Outline outlineOf(const VectorPath::Elements& elements)
{
    Outline out;
    out.reserve(std::size_t(elements.size()));
    for (const VectorPath::Element& e : elements) {
        OutlineElement o;
        using Kind = VectorPath::Element::Kind;
        o.kind = e.kind == Kind::move    ? 'M'
                 : e.kind == Kind::line  ? 'L'
                 : e.kind == Kind::quad  ? 'Q'
                 : e.kind == Kind::cubic ? 'C'
                                         : 'Z';
        for (int i = 0; i < e.pointCount(); ++i)
            o.points[i] = e.points[std::size_t(i)];
        out.push_back(o);
    }
    return out;
}

QString escaped(QString s)
{
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    s.replace(u'\'', QStringLiteral("&apos;"));
    return s;
}

QString attribute(const char* name, const QString& value)
{
    return u' ' + QLatin1StringView(name) + QStringLiteral("=\"") + value + u'"';
}

} // namespace

// Everything a plan draws, in column space (y down), in drawing order.
struct StoryLines::Prepared {
    struct Item {
        QColor colour;
        bool glyphs = false;
        QPainterPath path; // a rule or an outline
        VectorPath::Elements elements; // the same, quadratic curves kept
        Typography::TextLine line; // a text line, shaped
        QPointF at; // its baseline origin
        // The line as drawn, made on its first drawing and again for another resolution
        // when it shows colour glyphs; a plan is drawn on the thread that made it.
        mutable Typography::PreparedDrawing drawn;
        std::vector<Typography::GlyphRun> shaped; // the line's runs placed, for outlines
    };
    struct Column {
        QPointF origin;
        QSizeF size;
        std::vector<Item> items;
    };
    std::vector<Column> columns;
    QJsonObject style; // the node's look it was made for

    static Prepared make(const QJsonObject& plan, const QJsonObject& node);
    void draw(Drawing& drawing) const;
    void collect(QPainterPath& path) const;
    void collect(VectorPath::Elements& elements) const;
};

StoryLines::Prepared StoryLines::Prepared::make(const QJsonObject& plan, const QJsonObject& node)
{
    Prepared out;
    out.style = drawingStyle(node);
    struct Look {
        Font font;
        QColor colour;
        double kern = 0;
    };
    const auto lookOf = [](const QJsonObject& n) {
        return Look{Typography::font(n), colorFromHex(text(n, u"fill", defaultFill)), number(n, u"spacing", 0)};
    };
    const Look base = lookOf(out.style);
    for (const QJsonValue& cv : objects(plan, u"columns")) {
        const QJsonObject c = cv.toObject();
        Column column;
        column.origin = QPointF(number(c, u"x", 0), number(c, u"y", 0));
        column.size = QSizeF(number(c, u"width", 0), number(c, u"height", 0));
        for (const QJsonValue& lv : objects(c, u"_lines")) {
            const QJsonObject line = lv.toObject();
            const QJsonValue style = line.value(u"style");
            const Look look = style.isObject() && !style.toObject().isEmpty() ? lookOf(lineStyle(out.style, line))
                                                                              : base;
            for (const QJsonValue& rv : objects(line, u"rules")) {
                const QJsonObject r = rv.toObject();
                Item item;
                item.colour = look.colour;
                item.elements = Typography::rectangleElements(
                    QRectF(number(r, u"x", 0), number(r, u"y", 0), number(r, u"width", 0), number(r, u"height", 0)));
                item.path = VectorPath::toPainterPath(item.elements);
                column.items.push_back(std::move(item));
            }
            const QPointF at(number(line, u"x", 0), number(line, u"y", 0));
            if (hasOutlines(line)) {
                const double s = number(line, u"scale", 0);
                for (const QJsonValue& ov : objects(line, u"outlines")) {
                    const QJsonObject o = ov.toObject();
                    const auto elements = parsedOutline(o);
                    if (!elements)
                        continue;
                    const QTransform t(s, 0, 0, -s, at.x() + number(o, u"x", 0), at.y() + number(o, u"y", 0));
                    Item item;
                    item.colour = look.colour;
                    item.elements = VectorPath::transformed(*elements, t);
                    item.path = VectorPath::toPainterPath(item.elements);
                    column.items.push_back(std::move(item));
                }
                continue;
            }
            const Typography::TextLine shaped =
                Typography::line(text(line, u"text"), look.font, look.colour, look.kern, flag(line, u"rtl"));
            Item item;
            item.colour = look.colour;
            item.glyphs = true;
            item.line = shaped;
            item.at = at;
            item.shaped = shaped.runs;
            for (Typography::GlyphRun& run : item.shaped)
                for (QPointF& p : run.positions)
                    p += at;
            column.items.push_back(std::move(item));
        }
        out.columns.push_back(std::move(column));
    }
    return out;
}

void StoryLines::Prepared::draw(Drawing& drawing) const
{
    for (const Column& column : columns) {
        drawing.save();
        drawing.translate(column.origin.x(), column.origin.y());
        QPainterPath clip;
        clip.addRect(QRectF(QPointF(), column.size));
        drawing.clip(clip, FillRule::nonZero);
        for (const Item& item : column.items) {
            if (!item.glyphs) {
                drawing.fill(item.path, FillRule::nonZero, Paint::solid(item.colour));
            } else {
                const double scale = Typography::deviceScale(drawing);
                if (!item.drawn.ready || (!item.drawn.colourRuns.empty() && item.drawn.deviceScale != scale))
                    item.drawn = Typography::prepareLine(item.line, item.at, scale);
                Typography::drawPrepared(item.drawn, drawing);
            }
        }
        drawing.restore();
    }
}

void StoryLines::Prepared::collect(QPainterPath& path) const
{
    for (const Column& column : columns)
        for (const Item& item : column.items) {
            if (!item.glyphs)
                path.addPath(item.path.translated(column.origin));
            for (const Typography::GlyphRun& run : item.shaped)
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const QPointF p = column.origin + run.positions[i];
                    path.addPath(QTransform(1, 0, 0, -1, p.x(), p.y()).map(run.font.outline(run.glyphs[i])));
                }
        }
}

void StoryLines::Prepared::collect(VectorPath::Elements& elements) const
{
    for (const Column& column : columns)
        for (const Item& item : column.items) {
            if (!item.glyphs)
                elements.append(VectorPath::transformed(
                    item.elements, QTransform::fromTranslate(column.origin.x(), column.origin.y())));
            for (const Typography::GlyphRun& run : item.shaped)
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const QPointF p = column.origin + run.positions[i];
                    elements.append(Typography::outlineElements(run.font.outlineElements(run.glyphs[i]), p));
                }
        }
}

namespace {

struct ScriptChoice {
    std::mutex mutex;
    bool replaced = false;
    std::optional<QString> script;
    double timeLimit = StoryLines::callTimeLimit;
    double lateLimit = StoryLines::lateTimeLimit;
};

ScriptChoice& scriptChoice()
{
    static ScriptChoice choice;
    return choice;
}

} // namespace

void StoryLines::useScript(const std::optional<QString>& script, double timeLimit, double lateLimit)
{
    ScriptChoice& c = scriptChoice();
    std::lock_guard lock(c.mutex);
    c.replaced = true;
    c.script = script;
    c.timeLimit = timeLimit;
    c.lateLimit = lateLimit;
}

void StoryLines::useInstalledScript()
{
    ScriptChoice& c = scriptChoice();
    std::lock_guard lock(c.mutex);
    c.replaced = false;
    c.script.reset();
    c.timeLimit = callTimeLimit;
    c.lateLimit = lateTimeLimit;
}

StoryLines& StoryLines::current()
{
    // The choice is read once, when the thread's engine is made; calls take no lock.
    thread_local StoryLines engine = [] {
        ScriptChoice& c = scriptChoice();
        bool replaced = false;
        std::optional<QString> script;
        double timeLimit = callTimeLimit;
        double lateLimit = lateTimeLimit;
        {
            std::lock_guard lock(c.mutex);
            replaced = c.replaced;
            script = c.script;
            timeLimit = c.timeLimit;
            lateLimit = c.lateLimit;
        }
        return replaced ? StoryLines(script, timeLimit, lateLimit) : StoryLines(installedScript());
    }();
    return engine;
}

StoryLines::StoryLines(const std::optional<QString>& script, double timeLimit, double lateLimit)
    : m_lateLimit(lateLimit)
{
    // Without the script a context would only take memory on every drawing thread.
    if (!script)
        return;
    auto context = ScriptContext::create();
    if (!context)
        return;
    m_script = std::make_shared<const QString>(*script);
    m_js = std::make_unique<ScriptContext>(std::move(*context));
    m_js->setExecutionTimeLimit(timeLimit, [this] {
        m_stopped = true;
        return false;
    });
    installNative(*m_js);
    JSValueRef exception = nullptr;
    m_js->evaluate(*script, &exception, QStringLiteral("story-lines.js"));
    // The namespace may be a global property or a top-level binding of the script (as a
    // module's exported constant becomes): a fixed expression finds either.
    exception = nullptr;
    const JSValueRef found = m_js->evaluate(
        QStringLiteral("typeof BrevantStories === 'object' && BrevantStories !== null ? BrevantStories : undefined"),
        &exception);
    if (found && !exception && JSValueIsObject(m_js->context(), found)) {
        m_namespace = JSValueToObject(m_js->context(), found, nullptr);
        JSValueProtect(m_js->context(), m_namespace);
    }
}

StoryLines::~StoryLines()
{
    if (m_namespace)
        JSValueUnprotect(m_js->context(), m_namespace);
}

bool StoryLines::hasNamespace() const { return m_namespace != nullptr; }

std::optional<QJsonValue> StoryLines::invoke(const char* function, const JSValueRef* arguments, std::size_t count)
{
    if (!m_js || !m_namespace)
        return std::nullopt;
    JSContextRef ctx = m_js->context();
    const ScriptString name(QString::fromLatin1(function));
    JSValueRef exception = nullptr;
    const JSValueRef method = JSObjectGetProperty(ctx, m_namespace, name.get(), &exception);
    if (exception || !method || !JSValueIsObject(ctx, method)
        || !JSObjectIsFunction(ctx, JSValueToObject(ctx, method, nullptr)))
        return std::nullopt;
    ++m_calls;
    const JSValueRef result =
        m_js->call(method, std::span<const JSValueRef>(arguments, count), &exception, m_namespace);
    if (!result || exception || JSValueIsUndefined(ctx, result))
        return std::nullopt;
    const auto answer = jsonFromScript(ctx, result);
    if (!answer || answer->isUndefined())
        return std::nullopt;
    return answer;
}

std::optional<QJsonValue> StoryLines::call(const char* function, std::initializer_list<QJsonValue> arguments)
{
    if (!m_js || !m_namespace)
        return std::nullopt;
    // On the stack, where the collector finds them while later ones are made.
    std::array<JSValueRef, 8> values{};
    std::size_t count = 0;
    for (const QJsonValue& a : arguments)
        if (count < values.size())
            values[count++] = m_js->fromJson(a);
    return invoke(function, values.data(), count);
}

bool StoryLines::designed(const QString& name)
{
    if (!name.startsWith(u"Vesk "))
        return false;
    static const QRegularExpression pattern(QStringLiteral("^Vesk (Tolm|Pelo|Osab) [0-9A-Z]{5}$"));
    return pattern.match(name).hasMatch();
}

namespace {

QJsonObject objectAnswer(const std::optional<QJsonValue>& answer)
{
    return answer && answer->isObject() ? answer->toObject() : QJsonObject();
}

} // namespace

QJsonObject StoryLines::design(const QString& brief, int variation, const QJsonObject& overrides)
{
    return objectAnswer(current().call("designType", {brief, variation, overrides}));
}

QJsonObject StoryLines::designStyle(const QJsonObject& recipe, double size)
{
    return objectAnswer(current().call("designStyle", {recipe, size}));
}

QJsonObject StoryLines::decodeDesign(const QString& name)
{
    return objectAnswer(current().call("decodeDesign", {name}));
}

namespace {

// The designed fonts of the process, most recently used first. The lock guards the list
// only: fonts are made outside it, and two threads missing the same key both make one
// (equal fonts; the later store wins).
class DesignedFonts {
public:
    std::optional<Font> find(const QString& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_fonts.begin(), m_fonts.end(), [&](const auto& e) { return e.first == key; });
        if (it == m_fonts.end())
            return std::nullopt;
        m_fonts.splice(m_fonts.begin(), m_fonts, it);
        return it->second;
    }
    void store(const QString& key, const Font& font)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_fonts, [&](const auto& e) { return e.first == key; });
        m_fonts.emplace_front(key, font);
        while (m_fonts.size() > StoryLines::designedFontLimit)
            m_fonts.pop_back();
    }

private:
    std::mutex m_mutex;
    std::list<std::pair<QString, Font>> m_fonts;
};

DesignedFonts& designedFonts()
{
    static DesignedFonts fonts;
    return fonts;
}

} // namespace

std::optional<Font> StoryLines::loadDesignedFont(const QString& base64, double size)
{
    // Base64 is ASCII: anything else becomes a character the strict decoder refuses.
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > Fonts::maxDataSize)
        return std::nullopt;
    // Every font made gets a key of its own, so a face never stands for other bytes.
    static std::atomic<quint64> made{0};
    const QString key = QStringLiteral(":designed/%1").arg(++made);
    return Fonts::fromData(std::make_shared<const QByteArray>(std::move(decoded.decoded)), key, size);
}

std::optional<Font> StoryLines::designedFont(const QString& name, double weight, double size)
{
    if (!designed(name))
        return std::nullopt;
    const double held = std::isfinite(weight) ? std::clamp(weight, 300.0, 800.0) : 400.0;
    const QString key = name + QString::number(held, 'g', 17);
    if (std::optional<Font> cached = designedFonts().find(key)) {
        cached->size = size;
        return cached;
    }
    const std::optional<QJsonValue> answer = current().call("typeBase64", {name, held});
    if (!answer || !answer->isString())
        return std::nullopt;
    std::optional<Font> font = loadDesignedFont(answer->toString(), size);
    if (!font)
        return std::nullopt;
    font->family = name;
    font->weight = int(std::lround(held));
    designedFonts().store(key, *font);
    return font;
}

bool StoryLines::qualifies(const QJsonObject& node)
{
    const QString font = text(node, u"font");
    return (designed(font) || font == u"DM Sans" || font == u"Manrope" || font == u"Source Serif 4")
           && text(node, u"textLayout") == u"paragraph"
           && text(node, u"gradientType", QStringLiteral("none")) == u"none";
}

namespace {

// The request's values: for every frame of the story in chain order (the node alone when
// it has none), the keys that can change its lines, in sorted order; "text" and
// "textRuns" only on the first, which holds the story.
template <typename Frame, typename Value> void visitRequest(const QJsonObject& node, Frame frame, Value value)
{
    const QJsonValue decorated = node.value(u"_textFrames");
    const QJsonArray frames = objectArray(decorated) ? decorated.toArray() : QJsonArray{node};
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QJsonObject f = frames.at(i).toObject();
        frame(i);
        for (auto it = f.begin(); it != f.end(); ++it) {
            const QString key = it.key();
            if (i > 0 && (key == u"text" || key == u"textRuns"))
                continue;
            if (Typography::keySet().contains(key) || TextFlow::frameKeys().contains(key) || key == u"width"
                || key == u"height" || key == u"y" || key == u"_textWrap" || key == u"gradientType")
                value(key, it.value());
        }
    }
}

// The canonical form of a request, written for its digest rather than as JSON text:
// each value behind a tag and a length, so that no two requests write alike. Text goes
// in as UTF-8, the cheapest form to hash, a piece at a time: a long story is never held
// a second time.
// The digest is BLAKE2b: keying the request is most of a cache hit's cost, and the
// toolkit's BLAKE2b runs about six times faster than its SHA-256.
struct CanonicalWriter {
    static constexpr qsizetype piece = 16384;
    QCryptographicHash hash{QCryptographicHash::Blake2b_256};
    QByteArray out; // written, not hashed yet

    void hashWritten()
    {
        hash.addData(out);
        out.resize(0);
    }
    QByteArray result()
    {
        hashWritten();
        return hash.result();
    }

    void tagged(char tag, qint64 size)
    {
        out.append(tag);
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    // Tagged with its length in UTF-16 units, which the UTF-8 that follows spells out.
    void string(const QString& s)
    {
        tagged('s', s.size());
        for (qsizetype at = 0; at < s.size();) {
            qsizetype n = std::min(piece, s.size() - at);
            if (at + n < s.size() && s.at(at + n - 1).isHighSurrogate())
                ++n; // a pair stays in one piece
            out.append(QStringView(s).sliced(at, n).toUtf8());
            if (out.size() >= piece)
                hashWritten();
            at += n;
        }
    }
    void value(const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::Null: tagged('n', 0); break;
        case QJsonValue::Bool: tagged(v.toBool() ? 't' : 'f', 0); break;
        case QJsonValue::Double: {
            const double d = v.toDouble();
            tagged('d', 0);
            out.append(reinterpret_cast<const char*>(&d), sizeof d);
            break;
        }
        case QJsonValue::String: string(v.toString()); break;
        case QJsonValue::Array: {
            const QJsonArray a = v.toArray();
            tagged('a', a.size());
            for (const QJsonValue& e : a)
                value(e);
            break;
        }
        case QJsonValue::Object: {
            const QJsonObject o = v.toObject();
            tagged('o', o.size());
            for (auto it = o.begin(); it != o.end(); ++it) {
                string(it.key());
                value(it.value());
            }
            break;
        }
        case QJsonValue::Undefined: tagged('u', 0); break;
        }
    }
};

} // namespace

QJsonArray StoryLines::request(const QJsonObject& node)
{
    QJsonArray out;
    QJsonObject reduced;
    bool open = false;
    visitRequest(
        node,
        [&](qsizetype) {
            if (open)
                out.append(reduced);
            reduced = QJsonObject();
            open = true;
        },
        [&](const QString& key, const QJsonValue& value) { reduced.insert(key, value); });
    if (open)
        out.append(reduced);
    return out;
}

namespace {

// A node's request: its frames and its key. A decorated frame's request is its story's,
// whichever frame it is, so it is written and hashed once per story.
struct Request {
    qsizetype frames = 1;
    QByteArray key;
};

Request requestOf(const QJsonObject& node)
{
    const auto write = [&node] {
        CanonicalWriter writer;
        visitRequest(
            node, [&](qsizetype i) { writer.tagged('F', i); },
            [&](const QString& key, const QJsonValue& value) {
                writer.string(key);
                writer.value(value);
            });
        return writer.result();
    };
    const QJsonValue decorated = node.value(u"_textFrames");
    if (!decorated.isArray())
        return {1, write()};
    thread_local StoryFramesMemo<std::optional<Request>> stories;
    const std::optional<Request> story =
        stories.of(decorated.toArray(), [&](const QJsonArray& frames) -> std::optional<Request> {
            if (!objectArray(decorated))
                return std::nullopt;
            return Request{frames.size(), write()};
        });
    return story ? *story : Request{1, write()};
}

// Stories whose plan the time limit stopped, planned again one at a time on a thread of
// their own. Finished ones are kept, the 48 latest, so that the engine of every thread
// that waits for one finds it.
class LatePlans {
public:
    struct Story {
        bool done = false;
        std::optional<QJsonArray> plans; // once done: nothing when the script made none
    };

    LatePlans() { m_pool.setMaxThreadCount(1); }
    ~LatePlans() { close(); }
    LatePlans(const LatePlans&) = delete;
    LatePlans& operator=(const LatePlans&) = delete;

    std::optional<Story> find(const QByteArray& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_stories.find(key);
        if (it == m_stories.end())
            return std::nullopt;
        return it->second;
    }

    // Plans the story off the calling thread unless the process knows it already.
    using Planning = std::function<std::optional<QJsonArray>(const std::atomic<bool>& closing)>;
    void start(const QByteArray& key, Planning plan)
    {
        if (m_closing)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (!m_stories.emplace(key, Story{}).second)
                return;
            ++m_waiting;
            m_known = m_stories.size();
        }
        // The application stops late planning before its statics go away.
        static std::once_flag hooked;
        if (QCoreApplication::instance())
            std::call_once(hooked, [] { qAddPostRoutine([] { latePlans().close(); }); });
        m_pool.start([this, key, plan = std::move(plan)] { finish(key, plan(m_closing)); });
    }

    bool any() const { return m_waiting > 0; }
    bool knowsAny() const { return m_known > 0; }

    int addListener(std::function<void()> listener)
    {
        std::lock_guard lock(m_mutex);
        m_listeners.emplace(++m_lastListener, std::move(listener));
        return m_lastListener;
    }
    void removeListener(int id)
    {
        std::lock_guard lock(m_mutex);
        m_listeners.erase(id);
    }

    bool wait(double seconds)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_waiting == 0; });
    }

    void close()
    {
        m_closing = true;
        m_pool.waitForDone();
    }

    static LatePlans& latePlans()
    {
        static LatePlans plans;
        return plans;
    }

private:
    void finish(const QByteArray& key, std::optional<QJsonArray> plans)
    {
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lock(m_mutex);
            Story& story = m_stories[key];
            story.done = true;
            story.plans = std::move(plans);
            m_finished.push_back(key);
            while (m_finished.size() > StoryLines::cacheLimit) {
                m_stories.erase(m_finished.front());
                m_finished.pop_front();
            }
            m_known = m_stories.size();
            for (const auto& [id, listener] : m_listeners)
                listeners.push_back(listener);
        }
        for (const auto& listener : listeners)
            listener();
        // Waiting ends once the listeners have heard.
        {
            std::lock_guard lock(m_mutex);
            --m_waiting;
        }
        m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<QByteArray, Story> m_stories;
    std::list<QByteArray> m_finished; // oldest first
    std::map<int, std::function<void()>> m_listeners;
    int m_lastListener = 0;
    std::atomic<int> m_waiting{0};
    std::atomic<std::size_t> m_known{0};
    std::atomic<bool> m_closing{false};
    QThreadPool m_pool;
};

LatePlans& latePlans() { return LatePlans::latePlans(); }

} // namespace

QByteArray StoryLines::requestKey(const QJsonObject& node) { return requestOf(node).key; }

bool StoryLines::adoptLate(Entry& entry, const QByteArray& key)
{
    const std::optional<LatePlans::Story> story = latePlans().find(key);
    if (!story)
        return false;
    entry.late = !story->done;
    entry.plans.clear();
    entry.prepared.clear();
    if (story->plans)
        for (qsizetype i = 0; i < story->plans->size(); ++i)
            entry.plans.emplace(i, story->plans->at(i).toObject());
    return true;
}

std::optional<QJsonArray> StoryLines::planLate(const QString& script, const QJsonArray& request, double limit,
                                               const std::atomic<bool>& closing)
{
    StoryLines engine(script, limit, limit);
    if (!engine.m_js || !engine.m_namespace)
        return std::nullopt;
    // Asked often, so that an application that quits does not wait for a long story.
    QElapsedTimer clock;
    clock.start();
    engine.m_js->setExecutionTimeLimit(std::min(limit, 0.1),
                                       [&] { return !closing && double(clock.elapsed()) < limit * 1000; });
    const JSValueRef argument = scriptValueOf(engine.m_js->context(), request);
    const auto answer = engine.invoke("storyLines", &argument, 1);
    if (!answer || !objectArray(*answer))
        return std::nullopt;
    return answer->toArray();
}

bool StoryLines::isLate(const QJsonObject& node)
{
    const Found found = entry(node);
    return found.entry && found.entry->late;
}

bool StoryLines::late(const QJsonObject& node) { return qualifies(node) && current().isLate(node); }

bool StoryLines::anyLate() { return latePlans().any(); }

bool StoryLines::plannedLate(const QJsonObject& node)
{
    return latePlans().knowsAny() && qualifies(node) && latePlans().find(requestOf(node).key).has_value();
}

bool StoryLines::anyPlannedLate() { return latePlans().knowsAny(); }

int StoryLines::addLateListener(std::function<void()> listener) { return latePlans().addListener(std::move(listener)); }

void StoryLines::removeLateListener(int id) { latePlans().removeListener(id); }

bool StoryLines::waitForLatePlans(double seconds) { return latePlans().wait(seconds); }

StoryLines::Found StoryLines::entry(const QJsonObject& node)
{
    // Without a namespace every answer would be empty: nothing to write, hash or keep.
    if (!m_js || !m_namespace)
        return {};
    const Request story = requestOf(node);
    const double raw = std::trunc(number(node, u"_textFrameIndex", 0));
    if (!std::isfinite(raw) || raw < 0 || raw >= double(story.frames))
        return {};
    const qint64 index = qint64(raw);

    // The key is a digest of the canonical request, so a long story is not kept once
    // per cached plan; the request is written as JSON only for the script.
    const QByteArray& key = story.key;
    if (const auto hit = m_index.find(key); hit != m_index.end()) {
        m_cache.splice(m_cache.begin(), m_cache, hit->second);
        Entry& kept = m_cache.front().second;
        if (!kept.late || adoptLate(kept, key))
            return {&kept, index, key};
        // A late plan the process no longer knows: the story is planned anew.
        m_index.erase(hit);
        m_cache.pop_front();
    }

    Entry fresh;
    // A story planned off its thread is waited for, not asked for again.
    if (!adoptLate(fresh, key)) {
        const QJsonArray asked = request(node);
        const JSValueRef argument = scriptValueOf(m_js->context(), asked);
        m_stopped = false;
        const auto answer = invoke("storyLines", &argument, 1);
        if (m_stopped && m_script) {
            fresh.late = true;
            latePlans().start(key, [script = m_script, asked, limit = m_lateLimit](const std::atomic<bool>& closing) {
                return planLate(*script, asked, limit, closing);
            });
        } else if (answer && objectArray(*answer)) {
            const QJsonArray plans = answer->toArray();
            for (qsizetype i = 0; i < plans.size(); ++i)
                fresh.plans.emplace(i, plans.at(i).toObject());
        }
    }
    // The script may have come back here (a designed font asks it for its data): the
    // key is looked up again rather than held across the call.
    if (const auto again = m_index.find(key); again != m_index.end()) {
        m_cache.erase(again->second);
        m_index.erase(again);
    }
    m_cache.emplace_front(key, std::move(fresh));
    m_index[key] = m_cache.begin();
    while (m_cache.size() > cacheLimit) {
        m_index.erase(m_cache.back().first);
        m_cache.pop_back();
    }
    return {&m_cache.front().second, index, key};
}

std::optional<QJsonObject> StoryLines::plan(const QJsonObject& node)
{
    const Found found = entry(node);
    if (!found.entry)
        return std::nullopt;
    const auto it = found.entry->plans.find(found.index);
    if (it == found.entry->plans.end())
        return std::nullopt;
    return it->second;
}

std::optional<QJsonObject> StoryLines::frame(const QJsonObject& node)
{
    if (!qualifies(node))
        return std::nullopt;
    return current().plan(node);
}

void StoryLines::draw(const QJsonObject& plan, const QJsonObject& node, Drawing* drawing, QPainterPath* collect)
{
    if (!drawing && !collect)
        return;
    const Prepared prepared = Prepared::make(plan, node);
    if (drawing)
        prepared.draw(*drawing);
    if (collect)
        prepared.collect(*collect);
}

bool StoryLines::drawFrame(const QJsonObject& node, Drawing& drawing)
{
    if (!qualifies(node))
        return false;
    StoryLines& engine = current();
    const Found found = engine.entry(node);
    if (!found.entry)
        return false;
    const auto plan = found.entry->plans.find(found.index);
    if (plan == found.entry->plans.end())
        return false;
    std::shared_ptr<const Prepared> prepared;
    if (const auto it = found.entry->prepared.find(found.index); it != found.entry->prepared.end())
        prepared = it->second;
    // Equal requests give equal looks; the check keeps a hand-made node honest.
    if (!prepared || prepared->style != drawingStyle(node)) {
        // Resolving a designed font may call the script and so change the cache: the
        // plan is copied and the entry found again afterwards.
        const QJsonObject copy = plan->second;
        prepared = std::make_shared<const Prepared>(Prepared::make(copy, node));
        if (const auto again = engine.m_index.find(found.key); again != engine.m_index.end())
            again->second->second.prepared[found.index] = prepared;
    }
    prepared->draw(drawing);
    return true;
}

VectorPath::Elements StoryLines::outlineElements(const QJsonObject& plan, const QJsonObject& node)
{
    VectorPath::Elements out;
    Prepared::make(plan, node).collect(out);
    return out;
}

QString StoryLines::svg(const QJsonObject& plan, const QJsonObject& node, Typography::SvgFaces* faces)
{
    const QJsonObject base = drawingStyle(node);
    const auto fill = [](const QJsonObject& n) { return escaped(text(n, u"fill", defaultFill)); };
    QString out;
    for (const QJsonValue& cv : objects(plan, u"columns")) {
        const QJsonObject c = cv.toObject();
        out += QStringLiteral("<svg") + attribute("x", Typography::svgNumber(number(c, u"x", 0)))
               + attribute("y", Typography::svgNumber(number(c, u"y", 0)))
               + attribute("width", Typography::svgNumber(number(c, u"width", 0)))
               + attribute("height", Typography::svgNumber(number(c, u"height", 0)))
               + attribute("overflow", QStringLiteral("hidden")) + attribute("fill", fill(base))
               + attribute("font-family", escaped(text(base, u"font")))
               + attribute("font-size", Typography::svgNumber(number(base, u"size", 32)))
               + attribute("font-weight", Typography::svgFontWeight(number(base, u"weight", 400)))
               + attribute("letter-spacing", Typography::svgNumber(number(base, u"spacing", 0))) + u'>';
        for (const QJsonValue& lv : objects(c, u"_lines")) {
            const QJsonObject line = lv.toObject();
            const QJsonObject look = lineStyle(base, line);
            for (const QJsonValue& rv : objects(line, u"rules")) {
                const QJsonObject r = rv.toObject();
                out += QStringLiteral("<rect") + attribute("x", Typography::svgNumber(number(r, u"x", 0)))
                       + attribute("y", Typography::svgNumber(number(r, u"y", 0)))
                       + attribute("width", Typography::svgNumber(number(r, u"width", 0)))
                       + attribute("height", Typography::svgNumber(number(r, u"height", 0)))
                       + attribute("fill", fill(look)) + QStringLiteral("/>");
            }
            const double lx = number(line, u"x", 0), ly = number(line, u"y", 0);
            if (hasOutlines(line)) {
                const double s = number(line, u"scale", 0);
                for (const QJsonValue& ov : objects(line, u"outlines")) {
                    const QJsonObject o = ov.toObject();
                    // Only path data that parses is written, and written anew: nothing
                    // the script says can reach the markup through "d".
                    const auto elements = parsedOutline(o);
                    if (!elements)
                        continue;
                    const QString transform =
                        QStringLiteral("translate(") + Typography::svgNumber(lx + number(o, u"x", 0)) + u' '
                        + Typography::svgNumber(ly + number(o, u"y", 0)) + QStringLiteral(") scale(")
                        + Typography::svgNumber(s) + u' ' + Typography::svgNumber(-s) + u')';
                    out += QStringLiteral("<path") + attribute("fill", fill(look)) + attribute("transform", transform)
                           + attribute("d", Typography::pathData(outlineOf(*elements))) + QStringLiteral("/>");
                }
                continue;
            }
            if (faces)
                faces->add(text(look, u"font"), Typography::svgFontWeight(number(look, u"weight", 400)),
                           QStringLiteral("normal"), text(line, u"text"), Typography::font(look),
                           number(look, u"spacing", 0));
            out += QStringLiteral("<text") + attribute("font-family", escaped(text(look, u"font")))
                   + attribute("font-size", Typography::svgNumber(number(look, u"size", 32)))
                   + attribute("font-weight", Typography::svgFontWeight(number(look, u"weight", 400)))
                   + attribute("letter-spacing", Typography::svgNumber(number(look, u"spacing", 0)))
                   + attribute("fill", fill(look)) + attribute("xml:space", QStringLiteral("preserve"))
                   + attribute("x", Typography::svgNumber(lx)) + attribute("y", Typography::svgNumber(ly)) + u'>'
                   + escaped(text(line, u"text")) + QStringLiteral("</text>");
        }
        out += QStringLiteral("</svg>");
    }
    return out;
}

void StoryLines::verifyPortableType(const QJsonObject& document, const QString& page)
{
    const QJsonObject prepared = TextFlow::prepared(document);
    for (auto it = prepared.begin(); it != prepared.end(); ++it) {
        const QJsonObject node = it->toObject();
        if (!flag(node, u"portableType") || text(node, u"kind") != u"text" || text(node, u"text").isEmpty()
            || flag(node, u"deleted") || flag(node, u"hidden"))
            continue;
        if (!page.isNull() && text(node, u"page") != page)
            continue;
        if (!frame(node))
            throw BrevantError(QStringLiteral("Check portable typography in ") + text(node, u"name", it.key())
                               + QStringLiteral(" before export. Open Preflight to locate it."));
    }
}

namespace Typography {

std::optional<QJsonObject> editorPlanColumn(const Layout& layout, std::size_t column, QPointF origin)
{
    const auto& plan = layout.editorPlan;
    if (!plan || layout.previewingFont || !layout.data || column >= layout.columns.size())
        return std::nullopt;
    const TextLayoutData& d = *layout.data;
    const int container = layout.columns[column].container;
    if (container < 0 || std::size_t(container) >= d.containers.size())
        return std::nullopt;
    const TextContainer& c = d.containers[std::size_t(container)];
    if (c.glyphCount <= 0 || d.storage.text() != text(plan->story, u"text"))
        return std::nullopt;
    const auto shown = plan->columns.find(container);
    if (shown == plan->columns.end())
        return std::nullopt;
    const auto story = StoryLines::frame(plan->story);
    if (!story || flag(*story, u"overflow"))
        return std::nullopt;
    const QJsonValue columns = story->value(u"columns");
    if (!objectArray(columns) || columns.toArray().size() <= shown->second)
        return std::nullopt;
    const QJsonArray list = columns.toArray();
    // A start that is not a whole number of units in range draws with the layout.
    const double start = number(*story, u"start", 0);
    if (!std::isfinite(start) || std::abs(start) >= 9.2e18)
        return std::nullopt;
    qint64 expected = qint64(start);
    for (int i = 0; i < shown->second; ++i)
        expected += text(list.at(i).toObject(), u"text").size();
    QJsonObject chosen = list.at(shown->second).toObject();
    if (c.start != expected || c.end - c.start != text(chosen, u"text").size())
        return std::nullopt;
    chosen.insert(QStringLiteral("x"), origin.x());
    chosen.insert(QStringLiteral("y"), origin.y());
    return QJsonObject{{QStringLiteral("columns"), QJsonArray{chosen}}};
}

} // namespace Typography
} // namespace brevant
