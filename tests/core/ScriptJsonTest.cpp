// The engine's values read as Qt JSON, compared with the route through JSON text that
// Qt's own reader parses.
#include "core/ScriptContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <limits>

using namespace brevant;

namespace {

// The reference: the engine writes JSON text, Qt reads its UTF-8.
std::optional<QJsonValue> viaText(JSContextRef context, JSValueRef value)
{
    JSValueRef exception = nullptr;
    JSStringRef json = JSValueCreateJSONString(context, value, 0, &exception);
    // A missing string and a thrown exception both count as a refusal. The string is released by
    // hand on this path because its owner is created only further down.
    if (!json || exception) {
        if (json)
            JSStringRelease(json);
        return std::nullopt;
    }
    const ScriptString owned(json);
    QJsonParseError error;
    // The engine's JSON text writes a lone surrogate as an escape, so turning the text into UTF-8
    // does not lose it.
    const QJsonDocument document = QJsonDocument::fromJson(owned.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // Only an object or array at the top gives a value. The text of new Date(0) is a bare string,
    // so it ends as no value, just like text that Qt cannot parse.
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

// Every distinction a reader of the value can see: integers apart from doubles, strings by
// their code units, keys in order.
QString shape(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Both kinds of number report the type Double, so the variant's type has to tell them
        // apart: 3 kept as a 64-bit integer prints as i3, and 0.5 as d0.5. Seventeen significant
        // digits are enough to give any two different finite doubles different text.
        return value.toVariant().typeId() == QMetaType::LongLong
                   ? QStringLiteral("i") + QString::number(value.toInteger())
                   : QStringLiteral("d") + QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String: return u'"' + value.toString() + u'"';
    case QJsonValue::Array: {
        QString text = QStringLiteral("[");
        for (const QJsonValue& element : value.toArray())
            text += shape(element) + u',';
        return text + u']';
    }
    case QJsonValue::Object: {
        QString text = QStringLiteral("{");
        const QJsonObject object = value.toObject();
        // QJsonObject keeps its keys sorted, so the order in which a script added its members does
        // not show in the result.
        for (auto it = object.begin(); it != object.end(); ++it)
            text += u'"' + it.key() + QStringLiteral("\":") + shape(it.value()) + u',';
        return text + u'}';
    }
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("undefined");
}

// Printable with every code unit outside ASCII as an escape.
std::string shape(const std::optional<QJsonValue>& value)
{
    std::string printed;
    for (const QChar unit : value ? shape(*value) : QStringLiteral("<none>"))
        printed += unit.unicode() < 0x80 ? std::string(1, char(unit.unicode()))
                                         : "\\u" + QString::number(unit.unicode(), 16).toStdString();
    return printed;
}

// These are script expressions that the engine evaluates. Many sit where integers and doubles
// part: above 2 ** 53 a double can no longer hold every integer, and 2 ** 63 is the first value
// too large for a signed 64-bit integer. NaN and the infinities become null in JSON text.
const char* const kNumbers[] = {"0",
                                "-0",
                                "1",
                                "-1",
                                "0.1",
                                "-2.5e-7",
                                "1e21",
                                "1e-7",
                                "123456789012345680000",
                                "2 ** 53",
                                "2 ** 53 + 2",
                                "-(2 ** 53) - 2",
                                "2 ** 63",
                                "-(2 ** 63)",
                                "2 ** 63 - 1024",
                                "2 ** 64",
                                "1.7976931348623157e308",
                                "5e-324",
                                "-5e-324",
                                "NaN",
                                "Infinity",
                                "-Infinity",
                                "1 / 3",
                                "4294967295",
                                "-2147483649"};

const char* const kStrings[] = {"''",
                                "'plain'",
                                "'quote\\\"'",
                                "'back\\\\slash'",
                                "'\\n\\t\\r\\b\\f'",
                                "'\\u0000\\u001f\\u007f'",
                                "'\\ud800'",
                                "'\\udc00x'",
                                "'\\ud83d\\ude00'",
                                "'\\ud83d\\ud83d'",
                                "'a\\udfff\\ud800b'",
                                "'\\u00e9\\u4e2d'",
                                "'\\u2028\\u2029'",
                                "'\\ufffe\\uffff\\ufdd0'",
                                "'/<\\/script>'",
                                "'\\\\u0041'",
                                "'x'.repeat(5000)"};

// The place of these values decides what JSON makes of them: undefined, a function or a symbol
// becomes null in an array but disappears as an object member. Boxed values are unwrapped, the map
// becomes an empty object, the byte array an object with keys 0 and 1, and the hole in the last
// array null.
const char* const kOthers[] = {"null",
                               "true",
                               "false",
                               "undefined",
                               "(function () {})",
                               "Symbol('s')",
                               "new Date(0)",
                               "new Number(7)",
                               "new String('boxed')",
                               "new Boolean(false)",
                               "({toJSON() { return [1, 'j']; }})",
                               "new Map([[1, 2]])",
                               "Uint8Array.of(1, 250)",
                               "[1, , 3]"};

// Scripts list keys such as 1 and 10 first, in numeric order, while -0 and 01 are ordinary
// strings. The last two only resemble special names: a real toJSON function would replace its
// object, and a real __proto__ in a literal would set the prototype instead of adding a key.
const char* const kKeys[] = {
    "a",    "",    "1",       "10",      "-0", "01", "z", "key with space", "\\u00e9", "\\ud800", "\\ud83d\\ude00",
    "\\\"", "\\n", "toJSON_", "__proto_"};

// The table is taken by reference to an array so that its size N is deduced; entries can be added
// without changing a count elsewhere.
template <typename T, size_t N> const char* pick(QRandomGenerator& random, const T (&table)[N])
{
    return table[random.bounded(int(N))];
}

// Writes the source of a random script expression. At depth 0 or below only the three table kinds
// can be drawn, which ends the recursion; each generated array or object passes on depth - 1.
QString generate(QRandomGenerator& random, int depth)
{
    const int kind = depth <= 0 ? random.bounded(3) : random.bounded(5);
    switch (kind) {
    case 0: return QString::fromLatin1(pick(random, kNumbers));
    case 1: return QString::fromLatin1(pick(random, kStrings));
    case 2: return QString::fromLatin1(pick(random, kOthers));
    case 3: {
        QStringList elements;
        // The count runs from 0 to 5, so empty arrays occur as well.
        for (int i = random.bounded(6); i > 0; --i)
            elements.append(generate(random, depth - 1));
        return u'[' + elements.join(u',') + u']';
    }
    default: {
        QStringList members;
        // Keys are drawn with repetition. When one comes up twice in a literal, the later value
        // replaces the earlier one, so the object may have fewer members than were written.
        for (int i = random.bounded(7); i > 0; --i)
            members.append(
                QStringLiteral("'%1': %2").arg(QString::fromLatin1(pick(random, kKeys)), generate(random, depth - 1)));
        return QStringLiteral("({") + members.join(u',') + QStringLiteral("})");
    }
    }
}

} // namespace

TEST(ScriptJson, GeneratedValuesReadAsQtReadsTheirJsonText)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    // A fixed seed repeats the same sequence on the next run, so a failing source can be met
    // again.
    QRandomGenerator random(160);
    int containers = 0;
    for (int round = 0; round < 3000; ++round) {
        // Containers at the top, where the text route applies.
        const QString source = random.bounded(2)
                                   ? QStringLiteral("[%1]").arg(generate(random, 4))
                                   : QStringLiteral("({k: %1, m: %2})").arg(generate(random, 4), generate(random, 3));
        JSValueRef exception = nullptr;
        const JSValueRef value = js->evaluate(source, &exception);
        ASSERT_FALSE(exception) << source.toStdString();
        const std::optional<QJsonValue> expected = viaText(js->context(), value);
        ASSERT_TRUE(expected) << source.toStdString();
        containers += expected->isArray() || expected->isObject();
        // The shape is compared first because it separates integers from doubles and prints
        // readably; the plain comparison after it checks the equality that callers of QJsonValue
        // use.
        ASSERT_EQ(shape(js->toJson(value)), shape(expected)) << source.toStdString();
        EXPECT_EQ(js->toJson(value), expected) << source.toStdString();
    }
    // Shows that every round compared an array or an object, not two refusals that happened to
    // agree.
    EXPECT_EQ(containers, 3000);
}

// Text that opens with a long string is read by the reader for long text, the rest by
// Qt's: both give what Qt reads from the text.
TEST(ScriptJson, GeneratedValuesAfterLongTextReadAsQtReadsTheirJsonText)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    QRandomGenerator random(161);
    for (int round = 0; round < 400; ++round) {
        // The first string holds 20,000 units of U+00E9, each two bytes in UTF-8, so byte and code
        // unit counts differ for everything that follows it.
        const QString source = QStringLiteral("['\\u00e9'.repeat(20000), %1]").arg(generate(random, 4));
        JSValueRef exception = nullptr;
        const JSValueRef value = js->evaluate(source, &exception);
        ASSERT_FALSE(exception) << source.toStdString();
        const std::optional<QJsonValue> expected = viaText(js->context(), value);
        ASSERT_TRUE(expected) << source.toStdString();
        ASSERT_EQ(shape(js->toJson(value)), shape(expected)) << source.toStdString();
    }
}

// Short text is read by Qt's reader, long text by the reader for long strings.
TEST(ScriptJson, LoneSurrogatesAreKeptAsCodeUnits)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    // The padding repeats only the first string, which grows from 3 units to 60,000. Its first
    // three units are the same in both rounds, so the same checks serve both.
    for (const QString& padding : {QString(), QStringLiteral(".repeat(20000)")}) {
        JSValueRef exception = nullptr;
        const JSValueRef value =
            js->evaluate(QStringLiteral("['a\\ud800b'%1, {'\\udfff': 'c\\udbff'}]").arg(padding), &exception);
        ASSERT_FALSE(exception);
        const std::optional<QJsonValue> read = js->toJson(value);
        ASSERT_TRUE(read);
        const QString first = read->toArray().at(0).toString();
        EXPECT_EQ(first.left(3), QStringLiteral("a") + QChar(0xd800) + u'b');
        // The key is a lone surrogate too. Had it been replaced while reading, the lookup would
        // find no member and give an empty string.
        const QJsonObject second = read->toArray().at(1).toObject();
        EXPECT_EQ(second.value(QString(QChar(0xdfff))).toString(), QStringLiteral("c") + QChar(0xdbff));
    }
}

// A value is refused when its top level does not end as an object or array, or when writing it
// fails, as with cycles, BigInts and throwing getters. Functions and symbols are therefore refused
// alone but accepted inside a container, where they become null or disappear.
TEST(ScriptJson, RefusalsMatchTheTextRoute)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    // The loops start from one container and add one per step, so a bound of 1024 makes exactly
    // 1024 levels and 1025 makes one too many. In the mixed case d has 1022 levels, and the array
    // and the object around its second use bring it to 1024.
    const struct {
        const char* source;
        bool refused;
    } cases[] = {
        {"var o = {}; o.self = o; o", true},
        {"var a = [1]; a.push([a]); a", true},
        {"({n: 10n})", true},
        {"[1, 2n]", true},
        {"({get bad() { throw new Error('no'); }})", true},
        {"({toJSON() { throw new Error('no'); }})", true},
        {"new Date(0)", true},
        {"new Number(3)", true},
        {"new String('s')", true},
        {"(function () {})", true},
        {"({toJSON() { return undefined; }})", true},
        {"({toJSON() { return 5; }})", true},
        {"[NaN, Infinity, -Infinity, undefined, function () {}, Symbol()]", false},
        {"({a: NaN, b: undefined, c: function () {}, d: Symbol(), [Symbol()]: 1})", false},
        {"({toJSON() { return {via: 'toJSON'}; }})", false},
        {"[,,]", false},
        {"[].concat(...Array(3000).fill([1, 'x']))", false},
        // Qt's reader allows 1024 levels of nesting.
        {"var d = []; for (let i = 1; i < 1024; ++i) d = [d]; d", false},
        {"var d = []; for (let i = 1; i < 1025; ++i) d = [d]; d", true},
        {"var d = {}; for (let i = 1; i < 1024; ++i) d = {d}; d", false},
        {"var d = {}; for (let i = 1; i < 1025; ++i) d = {d}; d", true},
        {"var d = []; for (let i = 1; i < 1022; ++i) d = i % 2 ? {d} : [d]; [d, {e: d}]", false},
        {"var d = []; for (let i = 1; i < 5000; ++i) d = [d]; d", true},
    };
    for (const auto& c : cases) {
        JSValueRef exception = nullptr;
        const JSValueRef value = js->evaluate(QString::fromLatin1(c.source), &exception);
        // Building the value must succeed even when it has a throwing getter or toJSON; those
        // throw only once the value is read.
        ASSERT_FALSE(exception) << c.source;
        const std::optional<QJsonValue> read = js->toJson(value);
        // The expected answer is stated apart from the text route, so the test also fails if both
        // routes agree on the wrong one.
        EXPECT_EQ(!read, c.refused) << c.source;
        EXPECT_EQ(shape(read), shape(viaText(js->context(), value))) << c.source;
    }
}

namespace {

// The way in before: Qt's own JSON text, as UTF-8, parsed by the engine.
JSValueRef viaQtText(const ScriptContext& js, const QJsonValue& value)
{
    // A value that is not an array is written as an object, so a bare number or string would go in
    // as an empty object. Callers must pass a container.
    if (value.isArray())
        return js.fromJsonText(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return js.fromJsonText(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Whether two script values are the same to any script: numbers by Object.is (so -0 is
// not 0), strings by code units, keys in order.
bool sameInScript(ScriptContext& js, JSValueRef a, JSValueRef b)
{
    JSValueRef exception = nullptr;
    // The outer parentheses make this a function expression, whose value the evaluation returns.
    // Keys are compared by position, so {a, b} differs from {b, a}, and the array check keeps []
    // apart from {}.
    const JSValueRef same = js.evaluate(QStringLiteral(R"((function same(a, b) {
        if (typeof a !== typeof b) return false;
        if (a === null || typeof a !== 'object') return Object.is(a, b);
        if (Array.isArray(a) !== Array.isArray(b)) return false;
        const ka = Object.keys(a), kb = Object.keys(b);
        return ka.length === kb.length && ka.every((k, i) => k === kb[i] && same(a[k], b[k]));
    }))"),
                                        &exception);
    const std::array<JSValueRef, 2> arguments{a, b};
    const JSValueRef result = js.call(same, arguments, &exception);
    // A call that threw or gave no result counts as a difference.
    return !exception && result && JSValueToBoolean(js.context(), result);
}

// Builds values directly in Qt, which reaches some that reading a script's answer does not give,
// such as an integer that no double can hold. The first five kinds are leaves, and only they can
// be drawn once depth is used up.
QJsonValue edgeValue(QRandomGenerator& random, int depth)
{
    static const QString kEdgeStrings[] = {QString(),
                                           QStringLiteral("plain"),
                                           QStringLiteral("\"\\/\b\f\n\r\t"),
                                           QString(QChar(0)) + QChar(0x1f) + QChar(0x7f),
                                           QString(QChar(0xd800)),
                                           QStringLiteral("a") + QChar(0xdfff) + QChar(0xd800) + u'b',
                                           QString::fromUtf8("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"),
                                           QString(QChar(0x2028)) + QChar(0xfeff) + QChar(0xffff),
                                           QString(300, QChar(0xe9))};
    // 999999999999999 and 1e15 lie on either side of the step from 15 to 16 digits.
    // 9223372036854775808 is 2^63, one more than the largest qint64. Qt writes NaN and the
    // infinities as null.
    static const double kEdgeDoubles[] = {0.0,
                                          -0.0,
                                          0.1,
                                          -2.5e-7,
                                          1e21,
                                          1e-7,
                                          1e15,
                                          -1e15,
                                          999999999999999.0,
                                          9007199254740992.0,
                                          -9007199254740994.0,
                                          9223372036854775808.0,
                                          1.7976931348623157e308,
                                          5e-324,
                                          -5e-324,
                                          1.0 / 3,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};
    // 2^53 + 1 has no exact double; its neighbours are 2^53 and 2^53 + 2. Script numbers are
    // doubles, so both ways in have to round such integers alike.
    static const qint64 kEdgeIntegers[] = {0,
                                           -1,
                                           (qint64(1) << 53) - 1,
                                           qint64(1) << 53,
                                           (qint64(1) << 53) + 1,
                                           -(qint64(1) << 53) - 1,
                                           std::numeric_limits<qint64>::max(),
                                           std::numeric_limits<qint64>::min(),
                                           999999999999999,
                                           1000000000000001};
    switch (depth <= 0 ? random.bounded(5) : random.bounded(7)) {
    case 0: return kEdgeStrings[random.bounded(int(std::size(kEdgeStrings)))];
    case 1: return kEdgeDoubles[random.bounded(int(std::size(kEdgeDoubles)))];
    case 2: return kEdgeIntegers[random.bounded(int(std::size(kEdgeIntegers)))];
    case 3: return random.bounded(2) ? QJsonValue(bool(random.bounded(2))) : QJsonValue(QJsonValue::Null);
    case 4: return QJsonValue(QJsonValue::Undefined);
    case 5: {
        QJsonArray array;
        for (int i = random.bounded(6); i > 0; --i)
            array.append(edgeValue(random, depth - 1));
        return array;
    }
    default: {
        QJsonObject object;
        // Keys come from the edge strings too, so they may be empty or hold lone surrogates.
        // Inserting an existing key replaces its value, and inserting Undefined removes the key or
        // adds nothing, so the object can end up smaller than the count drawn.
        for (int i = random.bounded(6); i > 0; --i)
            object.insert(kEdgeStrings[random.bounded(int(std::size(kEdgeStrings)))], edgeValue(random, depth - 1));
        return object;
    }
    }
}

} // namespace

TEST(ScriptJson, ValuesGoInAsQtsTextOfThemWouldTakeThem)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    QRandomGenerator random(150);
    for (int round = 0; round < 3000; ++round) {
        QJsonValue value;
        // Odd rounds use values that came out of the engine, even rounds values built in Qt.
        if (round % 2) {
            // Values as the engine's own answers read back.
            JSValueRef exception = nullptr;
            const JSValueRef made = js->evaluate(QStringLiteral("[%1]").arg(generate(random, 4)), &exception);
            ASSERT_FALSE(exception);
            const std::optional<QJsonValue> read = js->toJson(made);
            ASSERT_TRUE(read);
            value = *read;
        } else {
            // The top level is always an array or an object, as viaQtText requires. An Undefined
            // drawn for a member leaves that member out.
            value = random.bounded(2) ? QJsonValue(QJsonArray{edgeValue(random, 4), edgeValue(random, 3)})
                                      : QJsonValue(QJsonObject{{QString(), edgeValue(random, 4)},
                                                               {QStringLiteral("k"), edgeValue(random, 3)}});
        }
        const JSValueRef expected = viaQtText(*js, value);
        ASSERT_TRUE(expected) << shape(std::optional<QJsonValue>(value));
        const JSValueRef taken = js->fromJson(value);
        ASSERT_TRUE(taken) << shape(std::optional<QJsonValue>(value));
        // The first check compares inside the engine, where the sign of zero and the order of keys
        // count. The second reads both values back and compares what Qt sees.
        EXPECT_TRUE(sameInScript(*js, taken, expected)) << shape(std::optional<QJsonValue>(value));
        EXPECT_EQ(shape(js->toJson(taken)), shape(js->toJson(expected))) << shape(std::optional<QJsonValue>(value));
    }
}
