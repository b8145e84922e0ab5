/*
 * Feeds path texts to VectorPath::parse and checks the shared element lists, painter paths, bounds
 * and written source that come out, against literal tables or a second computation. Refusals are
 * told apart by their message, which errorOf takes from the exception. The parser's cache is
 * static, so tests in one process share it; those that read its statistics compare before with
 * after, or overfill it, rather than assume it starts empty. Random tests use fixed seeds, and the
 * threaded test counts faults and asserts after joining.
 */
#include "vector/VectorPath.h"

#include "core/BrevantError.h"
#include "TestNodes.h"

#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace brevant;
using Kind = VectorPath::Element::Kind;

namespace {

// Gives the message of the BrevantError that parse throws, or a null string when the text is
// accepted. Other exception types pass through and fail the calling test.
QString errorOf(const QString& text)
{
    try {
        VectorPath::parse(text);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

const QString tooComplex = QStringLiteral("The vector path is empty or too complex.");
const QString unsupported = QStringLiteral("Unsupported vector path command.");
const QString invalid = QStringLiteral("Invalid vector path.");
const QString explicitCommand = QStringLiteral("Each vector segment must have an explicit command.");
const QString coordinates = QStringLiteral("Invalid vector coordinates.");

} // namespace

TEST(VectorPath, RefusedInputsCarryTheirMessage)
{
    struct Case {
        const char* text;
        const QString& message;
    };
    // The expected message tells which rule refused the text. "1.2.3" reads as 1.2 and .3, which
    // fill the L, so the 4 is left without a command. 1e400 is a well-formed number that
    // overflows, so it counts as a bad coordinate and not as bad syntax.
    const Case cases[] = {
        {"", tooComplex},
        {"   \n ", invalid},
        {"m 0 0 l 10 0", unsupported},
        {"M 0 0 H 10", unsupported},
        {"M 0 0 L 10 0 # 5", unsupported},
        {"M 0 0 +- 5", unsupported},
        {"x M 0 0", unsupported},
        {"M 0 0 10 10", explicitCommand},
        {"M 0 0 L 10", coordinates},
        {"M 0 0 L L 5 5", coordinates},
        {"L 0 0", invalid},
        {"Z", invalid},
        {"M 0 0 L 10 0 Z,", invalid},
        {"M 0 0 L 10 0 Z x", invalid},
        {"hello", invalid},
        {"M 100000.5 0", coordinates},
        {"M 0 -100000.5", coordinates},
        {"M 1e400 0", coordinates},
        {"M 0 0 L 1.2.3 4", explicitCommand},
        {"M 0 0 L 1e 5", unsupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(QString::fromUtf8(c.text)), c.message) << c.text;
}

TEST(VectorPath, AcceptedInputsGiveTheirElements)
{
    struct Case {
        const char* text;
        VectorPath::Elements elements;
    };
    // The limit is inclusive: 100000 passes here while 100000.5 is refused above. 1e-400
    // underflows to 0 and is accepted, unlike the overflowing 1e400.
    const Case cases[] = {
        {"M0,0L10,0,L10,10Z",
         {{Kind::move, {QPointF(0, 0)}},
          {Kind::line, {QPointF(10, 0)}},
          {Kind::line, {QPointF(10, 10)}},
          {Kind::close, {}}}},
        {"M 1e3 -2.5e-1 L .5 +3", {{Kind::move, {QPointF(1000, -0.25)}}, {Kind::line, {QPointF(0.5, 3)}}}},
        {"M 100000 -100000", {{Kind::move, {QPointF(100000, -100000)}}}},
        {"M 0 0 L 10 10, Z \n", {{Kind::move, {QPointF(0, 0)}}, {Kind::line, {QPointF(10, 10)}}, {Kind::close, {}}}},
        {",, M 0 0 Q 1 2 3 4 C 5 6 7 8 9 10",
         {{Kind::move, {QPointF(0, 0)}},
          {Kind::quad, {QPointF(1, 2), QPointF(3, 4)}},
          {Kind::cubic, {QPointF(5, 6), QPointF(7, 8), QPointF(9, 10)}}}},
        {"M 1e-400 5.", {{Kind::move, {QPointF(0, 5)}}}},
        {"\u00A0M 0 0\u2003L 1 1", {{Kind::move, {QPointF(0, 0)}}, {Kind::line, {QPointF(1, 1)}}}},
    };
    for (const Case& c : cases) {
        const auto parsed = VectorPath::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed->elements(), c.elements) << c.text;
    }
}

// The control point (10, 20) must survive in the elements and in the written source, though
// QPainterPath stores only cubics. At t = 0.5 the curve reaches y = 2 · 0.5 · 0.5 · 20 = 10; a
// height of 20 would mean that the bounds came from the control points.
TEST(VectorPath, QuadraticsStayQuadraticInTheDataAndDrawAsCubics)
{
    const auto parsed = VectorPath::parse(QStringLiteral("M 0 0 Q 10 20 20 0"));
    ASSERT_EQ(parsed->elements().size(), 2);
    EXPECT_EQ(parsed->elements()[1].kind, Kind::quad);
    const QPainterPath path = parsed->painterPath();
    ASSERT_EQ(path.elementCount(), 4); // move + cubic (three elements)
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::CurveToElement);
    // The curve's apex is at half the control height.
    EXPECT_NEAR(path.boundingRect().height(), 10, 1e-9);
    EXPECT_NEAR(parsed->bounds().height(), 10, 1e-9);
    EXPECT_EQ(parsed->bounds().width(), 20);
    EXPECT_EQ(VectorPath::source(parsed->elements()), QStringLiteral("M 0.0 0.0 Q 10.0 20.0 20.0 0.0 "));
}

TEST(VectorPath, TokenAndByteLimits)
{
    // "M 0 0" then "L 1 1" groups: 3 tokens each.
    QString text = QStringLiteral("M 0 0");
    // Blanks plus one is the token count, and each group adds three, so the loop lands exactly on
    // the limit only if that is a multiple of three. The assertion below checks this.
    while ((text.count(u' ') + 1) < VectorPath::maximumTokens)
        text += QStringLiteral(" L 1 1");
    ASSERT_EQ(text.split(u' ').size(), VectorPath::maximumTokens);
    EXPECT_EQ(VectorPath::parse(text)->tokenCount(), VectorPath::maximumTokens);
    EXPECT_EQ(errorOf(text + QStringLiteral(" Z")), invalid);

    QString exact = QStringLiteral("M 0 0");
    exact += QString(VectorPath::maximumBytes - exact.size(), u' ');
    ASSERT_EQ(exact.toUtf8().size(), VectorPath::maximumBytes);
    EXPECT_NO_THROW(VectorPath::parse(exact));
    EXPECT_EQ(errorOf(exact + u' '), tooComplex);
    // Bytes, not characters: 133,334 three-byte blanks are over the limit.
    QString wide = QStringLiteral("M 0 0") + QString(133334, QChar(0x2003));
    EXPECT_EQ(errorOf(wide), tooComplex);
}

TEST(VectorPath, SameTextIsOneCachedObject)
{
    const QString text = QStringLiteral("M 0 0 L 3 4 Z");
    const auto first = VectorPath::parse(text);
    // While first is held, no new object can have its address, so equal pointers prove a cache
    // hit. One more blank makes a different text, and so a separate object with equal elements.
    EXPECT_EQ(VectorPath::parse(text).get(), first.get());
    const auto other = VectorPath::parse(text + u' ');
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(other->elements(), first->elements());

    // Long texts of the same length that differ in one digit far from both ends.
    QString longText = QStringLiteral("M 0 0");
    for (int i = 0; i < 3000; ++i)
        longText += QStringLiteral(" L 1 1");
    // The text has 5 + 3000 · 6 = 18,005 characters, so index 9002 is its exact middle. It is the
    // first digit of a group, and steps of six reach the same digit in the next two groups. A
    // lookup that compared only the length and the ends would return the wrong path.
    for (int position : {9002, 9008, 9014}) {
        QString changed = longText;
        ASSERT_EQ(changed[position], u'1');
        changed[position] = u'2';
        const auto a = VectorPath::parse(longText);
        const auto b = VectorPath::parse(changed);
        EXPECT_NE(a.get(), b.get()) << position;
        EXPECT_NE(a->elements(), b->elements()) << position;
        EXPECT_EQ(VectorPath::parse(changed).get(), b.get()) << position;
    }
}

TEST(VectorPath, FailedParseLeavesTheCacheUnchanged)
{
    const auto before = VectorPath::cacheStatistics();
    // A non-empty message proves that the parse failed; a success could add an entry of its own.
    EXPECT_FALSE(errorOf(QStringLiteral("M 0 0 L 5 q")).isEmpty());
    const auto after = VectorPath::cacheStatistics();
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.cost, before.cost);
}

TEST(VectorPath, CacheKeepsBothLimits)
{
    // The 600 distinct texts must exceed the entry limit while staying too cheap to reach the cost
    // limit. Equality below then shows a cache that is kept full.
    for (int i = 0; i < 600; ++i)
        VectorPath::parse(QStringLiteral("M %1 0 L 1 1").arg(i));
    auto stats = VectorPath::cacheStatistics();
    EXPECT_LE(stats.entries, VectorPath::cacheEntries);
    EXPECT_EQ(stats.entries, VectorPath::cacheEntries);

    // Large texts: each about 1.5 MB of cost, so the cost limit binds first.
    QString big = QStringLiteral("M 0 0");
    // Each group has 28 characters, so the loop ends at 5 + 13,929 · 28 = 390,017. The blanks
    // added below, at most 39, make 40 distinct texts and must still fit the byte limit, or parse
    // would throw.
    while (big.size() < 390000)
        big += QStringLiteral(" L 1.0000000001 1.0000000001");
    for (int i = 0; i < 40; ++i)
        VectorPath::parse(big + QString(i, u' '));
    stats = VectorPath::cacheStatistics();
    EXPECT_LE(stats.cost, VectorPath::cacheCost);
    EXPECT_LT(stats.entries, 40);
    EXPECT_GT(stats.entries, 0);
}

TEST(VectorPath, ConcurrentParsesAgree)
{
    std::vector<std::thread> threads;
    std::atomic<int> faults = 0;
    // The threads share 50 · 2 = 100 texts: those whose t has the same parity ask for the same
    // ones, so first parses and cache hits overlap.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&faults, t] {
            for (int i = 0; i < 400; ++i) {
                const QString text = QStringLiteral("M %1 0 L 5 %2 Z").arg(i % 50).arg(t % 2);
                const auto parsed = VectorPath::parse(text);
                // translate changes a local copy, which detaches from any data it shares, so
                // several threads can do this to one cached path at once.
                QPainterPath path = parsed->painterPath();
                path.translate(1, 1);
                if (parsed->elements().size() != 3 || parsed->elements()[0].points[0].x() != i % 50)
                    ++faults;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);
}

TEST(VectorPath, NumberText)
{
    struct Case {
        double value;
        const char* text;
    };
    // Expected are the shortest digits that read back to the same double, with ".0" on whole
    // numbers in plain form. 0.0001 stays plain while 1.5e-5 takes an exponent, as does 1e16, and
    // exponents have at least two digits. Comparing text also catches a lost sign on -0.0, which
    // == on doubles would miss.
    const Case cases[] = {
        {10, "10.0"},
        {-0.0, "-0.0"},
        {0, "0.0"},
        {0.5, "0.5"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {1e-5, "1e-05"},
        {2.5e-7, "2.5e-07"},
        {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {123456789012345.0, "123456789012345.0"},
        {100000, "100000.0"},
        {4.477152501692064, "4.477152501692064"},
        {1e300, "1e+300"},
        {1e-300, "1e-300"},
        {0.30000000000000004, "0.30000000000000004"},
        {-100000, "-100000.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VectorPath::number(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(VectorPath, NumbersRoundTrip)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-100000, 100000);
    std::uniform_int_distribution<int> scale(-12, 5);
    for (int i = 0; i < 20000; ++i) {
        // Uniform draws alone would rarely be small. Dividing by 1e5 brings the draw within ±1 and
        // the power then sets its size: a scale of -12 gives at most 1e-12, a scale of 5 up to
        // 100,000.
        const double value = i % 2 ? coordinate(random) : coordinate(random) * std::pow(10.0, scale(random)) / 1e5;
        const QString text = VectorPath::number(value);
        bool ok = false;
        EXPECT_EQ(text.toDouble(&ok), value) << text.toStdString();
        ASSERT_TRUE(ok);
    }
    // What the writer gives for coordinates within the limits, the parser reads back exactly.
    const double values[] = {0.1, 1.0 / 3.0, -99999.99999999999, 1e-7, 5e-324};
    for (double v : values) {
        // source ends each element with a blank, so the input needs the last one for the texts to
        // match.
        const QString text = QStringLiteral("M ") + VectorPath::number(v) + u' ' + VectorPath::number(-v) + u' ';
        const auto parsed = VectorPath::parse(text);
        EXPECT_EQ(parsed->elements()[0].points[0].x(), v);
        EXPECT_EQ(VectorPath::source(parsed->elements()), text);
    }
}

TEST(VectorPath, ParsedNumbersAreCorrectlyRounded)
{
    // Number texts of every shape the grammar takes, read as a full conversion would.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> digits(1, 19), exponent(-30, 8), pick(0, 5);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 5000; ++i) {
        std::string number = pick(random) == 0 ? "-" : (pick(random) == 1 ? "+" : "");
        const int whole = digits(random) % 7;
        for (int k = 0; k < whole; ++k)
            number += char('0' + digit(random));
        if (whole == 0 || pick(random) < 3) {
            number += '.';
            const int fraction = digits(random);
            for (int k = 0; k < fraction; ++k)
                number += char('0' + digit(random));
        }
        if (number.back() == '.' && whole == 0)
            number += '5';
        if (pick(random) < 2)
            number += "e" + std::to_string(exponent(random));
        const double expected = std::strtod(number.c_str(), nullptr);
        // Draws beyond the limit, such as 999999, are skipped because parse would throw for them.
        if (!(std::abs(expected) <= VectorPath::maximumCoordinate))
            continue;
        const QString text = QStringLiteral("M ") + QString::fromStdString(number) + QStringLiteral(" 0");
        const auto parsed = VectorPath::parse(text);
        // strtod is the reference and the comparison is exact, so a result off by one last bit
        // fails.
        ASSERT_EQ(parsed->elements()[0].points[0].x(), expected) << number;
    }
}

// Long digit runs once wrapped the fast reader's 64-bit mantissa.
TEST(VectorPath, LongDigitRunsReadTheirValue)
{
    const auto y = [](const QString& number) {
        return VectorPath::parse(QStringLiteral("M 0 ") + number)->elements()[0].points[0].y();
    };
    // Without its point this is 5 · 10^64, a multiple of 2^64, so a wrapped mantissa would read as
    // 0.
    EXPECT_EQ(y(QStringLiteral("50.") + QString(63, u'0')), 50.0);
    EXPECT_EQ(y(QStringLiteral("0.") + QString(40, u'0') + QStringLiteral("1e45")), 10000.0);
    EXPECT_EQ(y(QStringLiteral("12345.678901234567890123456")), std::strtod("12345.678901234567890123456", nullptr));
    // 10^64 would also wrap to 0 and pass as a coordinate. 10^19, on the next line, fits an
    // unsigned 64-bit integer but not a signed one.
    EXPECT_EQ(errorOf(QStringLiteral("M 0 1") + QString(64, u'0')), coordinates);
    EXPECT_EQ(errorOf(QStringLiteral("M 0 1") + QString(19, u'0')), coordinates);
}

// Both readers behind parse take exactly the same texts and read the same values.
TEST(VectorPath, FastAndExactReadersAgree)
{
    std::mt19937_64 random(23);
    std::uniform_int_distribution<int> length(0, 70), pick(0, 9), digit(0, 9), exponent(-400, 400);
    // Returns count digits, with a run of leading zeros in about three of ten calls. A count of 0
    // gives an empty string, so malformed numbers such as "-" or ".e5" occur too.
    auto run = [&](int count) {
        std::string digits;
        const int zeros = pick(random) < 3 ? length(random) : 0;
        for (int k = 0; k < count; ++k)
            digits += char('0' + (k < zeros ? 0 : digit(random)));
        return digits;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string number = pick(random) == 0 ? "-" : (pick(random) == 1 ? "+" : "");
        number += run(pick(random) < 5 ? pick(random) : length(random));
        if (pick(random) < 5)
            number += '.' + run(pick(random) < 5 ? pick(random) : length(random));
        // Dividing by 20 keeps about half of the exponents within ±20, where many values fit the
        // limit. The rest run to ±400, past a double's range at both ends.
        if (pick(random) < 3)
            number += (pick(random) < 5 ? "e" : "E")
                      + std::to_string(pick(random) < 5 ? exponent(random) / 20 : exponent(random));
        const QString numberText = QString::fromStdString(number);
        for (const QString& text :
             {QStringLiteral("M 0 ") + numberText, QStringLiteral("M ") + numberText + QStringLiteral(" 1 L 2 3")}) {
            const VectorPath::Shared fast = VectorPath::parseFastOnly(text);
            VectorPath::Shared exact;
            try {
                exact = VectorPath::parseExactOnly(text);
            } catch (const BrevantError&) {
            }
            // The demand runs one way: a text that the fast reader declines with null is skipped,
            // but one it takes must also be taken by the exact reader.
            if (!fast)
                continue;
            ASSERT_TRUE(exact) << "only the fast reader takes " << text.toStdString();
            ASSERT_EQ(fast->elements().size(), exact->elements().size()) << text.toStdString();
            for (qsizetype e = 0; e < fast->elements().size(); ++e)
                for (size_t p = 0; p < 3; ++p) {
                    const QPointF a = fast->elements()[e].points[p];
                    const QPointF b = exact->elements()[e].points[p];
                    // Coordinates are compared as doubles because == on QPointF is approximate,
                    // and signbit tells -0.0 from 0.0.
                    ASSERT_TRUE(a.x() == b.x() && a.y() == b.y() && std::signbit(a.x()) == std::signbit(b.x())
                                && std::signbit(a.y()) == std::signbit(b.y()))
                        << text.toStdString();
                }
        }
    }
}

TEST(VectorPath, SourceOfQtPaths)
{
    const auto parsed = VectorPath::parse(QStringLiteral("M0 0L10 0L5 8Z"));
    // QPainterPath has no close element; closing adds a line back to (0, 0). The writer must turn
    // that line into Z and not also write it as an L.
    const QString written = VectorPath::source(parsed->painterPath());
    EXPECT_EQ(written, QStringLiteral("M 0.0 0.0 L 10.0 0.0 L 5.0 8.0 Z "));
    EXPECT_EQ(VectorPath::parse(written)->elements(), parsed->elements());

    QPainterPath curves;
    curves.moveTo(0, 0);
    curves.cubicTo(1, 2, 3, 4, 5, 6);
    curves.moveTo(10, 10);
    curves.lineTo(20, 10);
    EXPECT_EQ(VectorPath::source(curves),
              QStringLiteral("M 0.0 0.0 C 1.0 2.0 3.0 4.0 5.0 6.0 M 10.0 10.0 L 20.0 10.0 "));

    // A closed subpath ending in a curve keeps the curve and gains the Z.
    QPainterPath round;
    round.moveTo(0, 0);
    round.lineTo(10, 0);
    round.cubicTo(10, 5, 5, 10, 0, 0);
    // The curve already ends at the start point, so closeSubpath adds no line and there is none
    // for the writer to drop.
    round.closeSubpath();
    EXPECT_EQ(VectorPath::source(round), QStringLiteral("M 0.0 0.0 L 10.0 0.0 C 10.0 5.0 5.0 10.0 0.0 0.0 Z "));
    EXPECT_EQ(VectorPath::source(QPainterPath()), QString());
}

TEST(VectorPath, LineAfterCloseContinuesFromTheSubpathStart)
{
    const QPainterPath path = VectorPath::painterPath(QStringLiteral("M 5 5 L 10 5 L 10 10 Z L 0 20"));
    // After the close, the line starts again at (5, 5).
    EXPECT_TRUE(path.boundingRect().contains(QPointF(2.5, 12.5)));
    const QPointF last = path.elementAt(path.elementCount() - 1);
    EXPECT_EQ(last, QPointF(0, 20));
    // A line from (10, 10) would give the same bounds, so it is this element that pins the start
    // to (5, 5).
    const QPointF before = path.elementAt(path.elementCount() - 2);
    EXPECT_EQ(before, QPointF(5, 5));
}

TEST(VectorPath, ScaledSVG)
{
    struct Case {
        QJsonObject node;
        const char* svg;
    };
    // Each axis has its own factor: 200 / 100 and 100 / 100 take (100, 100) to (200, 100). In the
    // second row x keeps its value and y is scaled by 100 / 50 = 2. Control points scale like end
    // points, and a Q stays a Q.
    const Case cases[] = {
        {node(R"({"width":200,"height":100,"pathWidth":100,"pathHeight":100,"path":"M 0 0 L 100 100"})"),
         "M 0.0 0.0 L 200.0 100.0 "},
        // A zero or missing path extent keeps that axis unscaled instead of writing inf or nan.
        {node(R"({"width":200,"height":100,"pathWidth":0,"pathHeight":50,"path":"M 0 0 L 100 100"})"),
         "M 0.0 0.0 L 100.0 200.0 "},
        {node(R"({"width":200,"height":100,"path":"M 0 0 L 100 100"})"), "M 0.0 0.0 L 100.0 100.0 "},
        {node(R"({"width":0,"height":0,"pathWidth":0,"pathHeight":0,"path":"M 0 0 L 100 100"})"),
         "M 0.0 0.0 L 100.0 100.0 "},
        {node(R"({"width":50,"height":50,"pathWidth":100,"pathHeight":100,"path":"M 0 0 Q 100 0 100 100 Z"})"),
         "M 0.0 0.0 Q 50.0 0.0 50.0 50.0 Z "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VectorPath::scaledSVG(c.node), QString::fromLatin1(c.svg)) << c.svg;

    try {
        // A node without a path fails with the same message as an empty text. FAIL is reached only
        // if nothing was thrown.
        VectorPath::scaledSVG(node(R"({"width":10})"));
        FAIL() << "a node without path data must fail";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), tooComplex);
    }
}
