/*
 * Tests the planning of story lines by a script and the drawing, SVG, outline, wrap, editor and
 * measuring code that relies on it. A small JavaScript fixture stands for the installed script:
 * the text of a request's first frame selects its answer or its failure. Most tests set a script
 * for the process, run their body on a new thread so that it gets a new engine with an empty cache
 * and a zero call count, then restore the installed script. Others skip the script and hand a
 * literal plan to the drawing code. Late plans outlive the thread that asked for them, so the
 * tests about them first wait for earlier ones to end.
 */
#include "TextTestSupport.h"
#include "core/BrevantError.h"
#include "core/ScriptContext.h"
#include "render/PainterDrawing.h"
#include "text/RendererServices.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <tuple>

using namespace brevant;
using brevant::testing::object;

namespace {

// Answers one plan per frame, or what its first frame's text asks for.
const char* const fixture = R"(
var BrevantStories = {
  storyLines: function (request) {
    var text = request[0].text || "";
    if (text === "loop") { for (;;) {} }
    if (text.indexOf("slow") === 0) { var until = Date.now() + 1500; while (Date.now() < until) {} }
    if (text === "throw") throw "The story could not be laid out.";
    if (text === "shape") return { columns: [] };
    if (text === "mixed") return [{ columns: [] }, 7];
    if (text === "first only") return [{ start: 0, columns: [] }];
    if (typeof answer !== "undefined") return answer;
    return request.map(function (frame, i) {
      return { start: i, columns: [{ x: 0, y: 0, width: frame.width || 0, height: frame.height || 0,
        _lines: [{ x: 0, y: 20, text: "frame " + i }] }] };
    });
  },
  textWrapObjects: function (table, id) {
    if (table[id] && table[id].radius === 99) return { x: 1 };
    var keys = Object.keys(table.picture || {}).sort().join(",");
    return [{ x: 1, y: 2, width: 3, height: 4, side: keys + "|" + id }];
  },
  measure: function (text, style) {
    var m = BrevantNative.measure(text, style);
    if (!(m.advances instanceof Float64Array) || !(m.clusters instanceof Float64Array)) return "not typed";
    m.advances = Array.from(m.advances);
    m.clusters = Array.from(m.clusters);
    return m;
  },
  breaks: function (text, style) { return BrevantNative.breaks(text, style); },
  hyphens: function (text, style) { return BrevantNative.hyphens(text, style); },
  outlines: function (text, style) { return BrevantNative.outlines(text, style); },
  direction: function (text) { return BrevantNative.direction(text); }
};
)";

// Runs `f` on a thread of its own, whose engine evaluates `script`; a story stopped there
// is planned late for at most `lateLimit`.
void onThread(const std::optional<QString>& script, const std::function<void()>& f, double timeLimit = 0.3,
              double lateLimit = 1.0)
{
    // The script is set before the thread starts, because the thread's engine takes whatever
    // script is set when it is made. No value means that there is no script at all.
    StoryLines::useScript(script, timeLimit, lateLimit);
    std::thread thread(f);
    // Joining before the script is put back keeps the whole of `f` under the script it was given,
    // and keeps alive the locals that callers capture by reference.
    thread.join();
    StoryLines::useInstalledScript();
}

// The base node of many tests. Its size is that of the image in `drawn`, and its font and
// paragraph layout make it a node the script is asked about. Tests change single keys of it to
// reach one branch at a time.
const char* const story = R"({"kind":"text","font":"DM Sans","textLayout":"paragraph","text":"Story lines",
    "size":18,"width":200,"height":60,"fill":"#0000FF"})";

// Works on its own copy of the node, so a caller's base node stays as it was. Inserting an
// existing key replaces its value.
QJsonObject withText(QJsonObject node, const QString& value)
{
    node.insert(QStringLiteral("text"), value);
    return node;
}

// Draws through the same entry as the program, `Typography::draw`, so the picture shows the
// script's plan when there is one and our layout otherwise. Two pictures can then be compared to
// tell which of the two was used.
QImage drawn(const QJsonObject& node)
{
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    PainterDrawing drawing(&image);
    Typography::draw(node, drawing);
    // Painting has to end before the image is returned, as the drawing holds a pointer to it.
    drawing.finish();
    return image;
}

// Fills (in device space) and glyph runs as a drawing receives them.
class Recording final : public Drawing {
public:
    std::vector<std::pair<QPainterPath, QColor>> fills;
    std::vector<std::pair<brevant::GlyphRun, QColor>> runs;
    void save() override { m_stack.push_back(m_transform); }
    void restore() override
    {
        // Needs an earlier `save`, since `back` on an empty vector is undefined. The transform is
        // the one piece of state that is saved.
        m_transform = m_stack.back();
        m_stack.pop_back();
    }
    QTransform transform() const override { return m_transform; }
    void setTransform(const QTransform& t) override { m_transform = t; }
    void clip(const QPainterPath&, FillRule) override { }
    void fill(const QPainterPath& path, FillRule, const Paint& paint) override
    {
        // Mapped at once, because the transform may have changed by the time a test looks at the
        // path.
        fills.emplace_back(m_transform.map(path), paint.color);
    }
    void stroke(const QPainterPath&, const StrokePen&, const Paint&) override { }
    void drawImage(const QImage&, const QRectF&, bool) override { }
    void drawGlyphs(const brevant::GlyphRun& run, const Paint& paint) override
    {
        // The run arrives const, so a copy is mapped. Just the positions move to device space; the
        // rest of the run keeps the values it came with.
        brevant::GlyphRun mapped = run;
        for (QPointF& p : mapped.positions)
            p = m_transform.map(p);
        runs.emplace_back(mapped, paint.color);
    }
    void drawColourGlyphs(const brevant::GlyphRun& run, const QList<QImage>& images,
                          const QList<QRectF>& targets) override
    {
        // Unlike fills and glyph runs, these keep the targets in the caller's units. The colour
        // glyph test depends on that when it multiplies a target's width by the scale.
        colourRuns.emplace_back(run, images, targets);
    }
    std::vector<std::tuple<brevant::GlyphRun, QList<QImage>, QList<QRectF>>> colourRuns;
    void beginLayer(double, BlendMode) override { }
    void endLayer() override { }
    void maskLayer(const QPainterPath&, FillRule, bool) override { }

private:
    QTransform m_transform;
    std::vector<QTransform> m_stack;
};

// Compares with a tolerance, as factors such as 0.01 have no exact binary form and a scaled edge
// may miss its round value by a tiny amount.
bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) < 1e-6 && std::abs(a.top() - b.top()) < 1e-6
           && std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
}

} // namespace

// Two threads each make an engine, and the contexts must differ. Within one thread the engine must
// be the same object on each use, with its cache kept between calls.
TEST(StoryLines, EveryThreadHasAnEngineOfItsOwn)
{
    JSGlobalContextRef first = nullptr, second = nullptr;
    StoryLines* engine = nullptr;
    bool reused = false;
    StoryLines::useScript(QString::fromUtf8(fixture));
    // Without the latch one thread could end and free its context before the other makes its own.
    // The second context might then get the same address, and the comparison of pointers would say
    // nothing.
    std::latch both(2); // both engines live at once
    std::thread a([&] {
        engine = &StoryLines::current();
        first = StoryLines::current().js()->context();
        both.arrive_and_wait();
        EXPECT_TRUE(StoryLines::frame(object(story)));
        EXPECT_TRUE(StoryLines::frame(object(story)));
        // Two requests for the same story and one call: the second was answered from the engine's
        // cache. The flag is read after the join, so it needs no lock.
        reused = &StoryLines::current() == engine && StoryLines::current().calls() == 1;
    });
    std::thread b([&] {
        second = StoryLines::current().js()->context();
        both.arrive_and_wait();
    });
    a.join();
    b.join();
    StoryLines::useInstalledScript();
    EXPECT_TRUE(reused);
    EXPECT_NE(first, nullptr);
    // The threads and their engines are gone by now. The pointers are compared as addresses and
    // must not be followed.
    EXPECT_NE(first, second);
}

// Whatever goes wrong on the script's side, there is no plan and our layout draws.
TEST(StoryLines, FailuresGiveNoPlanAndOurLayoutDraws)
{
    const QJsonObject node = object(story);
    QImage ours;
    // Our layout of the unchanged story, needed at the end to show that a plan made after a
    // stopped script is really drawn.
    onThread(std::nullopt, [&] { ours = drawn(node); });
    struct Case {
        const char* name;
        std::optional<QString> script;
        QString text;
    };
    // One case for each stage that can fail: finding a script, evaluating it, finding the
    // namespace, running the function, staying within the time limit and giving an array of
    // objects. The `mixed` answer starts with a good entry, so a check of the first entry alone
    // would let it pass.
    const Case cases[] = {
        {"no script", std::nullopt, QStringLiteral("Story lines")},
        {"no namespace", QStringLiteral("var Other = { storyLines: function () { return []; } };"),
         QStringLiteral("Story lines")},
        {"script does not evaluate", QStringLiteral("var BrevantStories = {"), QStringLiteral("Story lines")},
        {"exception", QString::fromUtf8(fixture), QStringLiteral("throw")},
        {"not an array", QString::fromUtf8(fixture), QStringLiteral("shape")},
        {"not an array of dictionaries", QString::fromUtf8(fixture), QStringLiteral("mixed")},
        {"runaway script", QString::fromUtf8(fixture), QStringLiteral("loop")},
    };
    for (const Case& c : cases) {
        const QJsonObject asked = withText(node, c.text);
        QImage ourDrawing;
        // The reference is drawn from the case's own text. Texts differ between cases, and a
        // picture of the base story would not match whatever happened.
        onThread(std::nullopt, [&] { ourDrawing = drawn(asked); });
        onThread(c.script, [&] {
            // Asserting that there is no plan is not enough: the picture must also equal the one
            // made without a script, pixel for pixel, so a half used answer would show.
            EXPECT_FALSE(StoryLines::frame(asked)) << c.name;
            EXPECT_EQ(drawn(asked), ourDrawing) << c.name;
        });
    }
    // A stopped script leaves the context usable for the next story.
    onThread(QString::fromUtf8(fixture), [&] {
        EXPECT_FALSE(StoryLines::frame(withText(node, QStringLiteral("loop"))));
        const auto plan = StoryLines::frame(node);
        ASSERT_TRUE(plan);
        // The fixture's plan holds the text `frame 0` where our layout draws `Story lines`, so a
        // difference in the picture shows that the plan was used.
        EXPECT_NE(drawn(node), ours);
    });
}

// A story the time limit stops is planned again off the thread that asked: the frame is
// late until the plan arrives, nobody asks the script for it meanwhile, and then every
// thread draws the script's plan, never our layout in its place.
TEST(StoryLines, AStoryThatTakesTooLongIsPlannedLateNotLaidOutAnotherWay)
{
    // A text starting with `slow` keeps the fixture busy for 1500 ms. The limits given below, 0.1
    // and 20, are too short for the first attempt and long enough for the late one.
    const QJsonObject node = withText(object(story), QStringLiteral("slow story"));
    // A late plan still running from another test would reach the listener below and spoil its
    // count.
    ASSERT_TRUE(StoryLines::waitForLatePlans(30)); // what earlier tests left
    // Atomic because the late plan is made on another thread than the one that asked, and the
    // listener may be called there.
    std::atomic<int> heard{0};
    const int listener = StoryLines::addLateListener([&] { ++heard; });
    QImage ours;
    onThread(std::nullopt, [&] { ours = drawn(node); });
    QImage planned;
    QByteArray before, after;
    const auto services = rendererServices();
    onThread(
        QString::fromUtf8(fixture),
        [&] {
            // The first request runs into the time limit. It gives no plan, and from here the
            // frame counts as late.
            EXPECT_FALSE(StoryLines::frame(node));
            EXPECT_TRUE(StoryLines::late(node));
            EXPECT_TRUE(StoryLines::anyLate());
            // Taken while our layout stands in for the plan. It is compared with the digest taken
            // once the plan is there.
            before = services.shownDigest(node);
            EXPECT_FALSE(StoryLines::frame(node)); // still late, and not asked again
            // The stopped attempt counts as a call, and the second request added none. Asking
            // again would cost the thread its time limit at each drawing.
            EXPECT_EQ(StoryLines::current().calls(), 1u);
            ASSERT_TRUE(StoryLines::waitForLatePlans(30));
            const auto plan = StoryLines::frame(node);
            ASSERT_TRUE(plan);
            EXPECT_FALSE(StoryLines::late(node));
            // The line's text comes from the fixture, which shows that the late answer is the
            // script's own and not something built from our layout.
            EXPECT_EQ(plan->value(u"columns")[0][u"_lines"][0][u"text"].toString(), u"frame 0");
            planned = drawn(node);
            after = services.shownDigest(node);
            // Still one: the late attempt is not counted on this thread's engine, and neither is
            // fetching its result.
            EXPECT_EQ(StoryLines::current().calls(), 1u);
        },
        0.1, 20);
    // Told once for one story, although the frame was asked for several times while it was late.
    EXPECT_EQ(heard.load(), 1);
    // Compared after the thread has ended. A match would mean that our layout was drawn although
    // the plan had arrived.
    EXPECT_NE(planned, ours);
    // The picture of the frame drawn while it was late is not taken for the plan's.
    EXPECT_NE(before, after);
    // Another thread takes the late plan without asking its script.
    onThread(
        QString::fromUtf8(fixture),
        [&] {
            EXPECT_TRUE(StoryLines::frame(node));
            EXPECT_EQ(drawn(node), planned);
            // A new thread has a new engine whose count starts at zero. It stays there, so the
            // plan came from what the process keeps and not from this engine's own cache. It also
            // outlived the switch to the installed script and back.
            EXPECT_EQ(StoryLines::current().calls(), 0u);
        },
        0.2, 20);
    // The listener refers to the local `heard`, so it has to go before the test returns.
    StoryLines::removeLateListener(listener);
}

// A runaway script is stopped off the thread too; the story is then no longer late and has
// no plan, as any story the script cannot plan.
TEST(StoryLines, ARunawayLatePlanEndsWithoutAPlan)
{
    // Another size than the runaway story above, so that this one is new to the process.
    QJsonObject node = withText(object(story), QStringLiteral("loop"));
    node.insert(QStringLiteral("size"), 19);
    ASSERT_TRUE(StoryLines::waitForLatePlans(30)); // what earlier tests left
    std::atomic<int> heard{0};
    const int listener = StoryLines::addLateListener([&] { ++heard; });
    onThread(
        QString::fromUtf8(fixture),
        [&] {
            EXPECT_FALSE(StoryLines::frame(node));
            EXPECT_TRUE(StoryLines::late(node));
            ASSERT_TRUE(StoryLines::waitForLatePlans(30));
            // Ending without a plan also clears the late state. The request after it gives
            // nothing, and our layout is what remains to draw.
            EXPECT_FALSE(StoryLines::late(node));
            EXPECT_FALSE(StoryLines::frame(node));
        },
        0.1, 0.3);
    // Listeners hear about a late attempt that failed too, so whoever waits for the story learns
    // that the wait is over.
    EXPECT_EQ(heard.load(), 1);
    StoryLines::removeLateListener(listener);
}

// Drawing, SVG, collected outlines and outline elements of a text node all take its plan
// when it has one, and our layout otherwise.
TEST(StoryLines, EveryTextRoadTakesThePlanFirst)
{
    const QJsonObject node = object(story);
    QString ourSvg;
    VectorPath::Elements ourElements;
    onThread(std::nullopt, [&] {
        ourSvg = Typography::svg(node, QStringLiteral("t"));
        ourElements = Typography::outlineElements(node);
    });
    onThread(QString::fromUtf8(fixture), [&] {
        const auto plan = StoryLines::frame(node);
        ASSERT_TRUE(plan);
        const QString svg = Typography::svg(node, QStringLiteral("t"));
        EXPECT_EQ(svg, StoryLines::svg(*plan, node));
        EXPECT_NE(svg, ourSvg);
        EXPECT_TRUE(svg.contains(QStringLiteral(">frame 0</text>")));
        QPainterPath collected, expected;
        // With a path to collect into, `svg` returns an empty string and the outlines go into the
        // path. The expected path is made by `StoryLines::draw` with no drawing, which collects in
        // the same way.
        EXPECT_EQ(Typography::svg(node, QStringLiteral("t"), &collected), QString());
        StoryLines::draw(*plan, node, nullptr, &expected);
        EXPECT_FALSE(collected.isEmpty());
        EXPECT_EQ(collected, expected);
        const VectorPath::Elements elements = Typography::outlineElements(node);
        EXPECT_EQ(elements, StoryLines::outlineElements(*plan, node));
        EXPECT_NE(elements, ourElements);
        Recording drawing;
        Typography::draw(node, drawing);
        // The plan's single line `frame 0` arrives as one glyph run, in the blue of the node's
        // fill.
        ASSERT_EQ(drawing.runs.size(), 1u);
        EXPECT_EQ(drawing.runs[0].second, QColor(0, 0, 255));
        // SVG, outlines, elements and drawing all used one cached answer.
        EXPECT_EQ(StoryLines::current().calls(), 1u);
    });
}

// Each case changes the base story, which qualifies, by at most one key. The font has to be one of
// the accepted families or a designed name, the layout must not be `auto`, and a gradient rules
// the story out unless its type is `none`.
TEST(StoryLines, OnlyQualifyingNodesAskTheScript)
{
    struct Case {
        const char* change;
        bool asks;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"font":"Manrope"})", true},
        {R"({"font":"Source Serif 4"})", true},
        {R"({"font":"Vesk Tolm AB12Z"})", true},
        {R"({"font":"Helvetica"})", false},
        {R"({"font":"Vesk Tolm ab12z"})", false},
        {R"({"textLayout":"auto"})", false},
        {R"({"gradientType":"linear"})", false},
        {R"({"gradientType":"none"})", true},
    };
    for (const Case& c : cases) {
        QJsonObject node = object(story);
        const QJsonObject change = object(c.change);
        // Inserts over the base story's keys, so `{}` tests the story as it stands.
        for (auto it = change.begin(); it != change.end(); ++it)
            node.insert(it.key(), it.value());
        onThread(QString::fromUtf8(fixture), [&] {
            EXPECT_EQ(StoryLines::frame(node).has_value(), c.asks) << c.change;
            // Also checks the count: a node that does not qualify must not reach the script at
            // all, which a missing plan alone would not show. The new thread for each case starts
            // the count at zero.
            EXPECT_EQ(StoryLines::current().calls(), c.asks ? 1u : 0u) << c.change;
        });
    }
}

// The rejected names each miss the accepted form by one detail: a lower-case ending, an ending of
// four characters instead of five, a longer second word, a space at the end. `Manrope` is a font
// the script plans for, yet not a designed name.
TEST(StoryLines, DesignedNames)
{
    for (const char* name : {"Vesk Tolm AB12Z", "Vesk Pelo 00000", "Vesk Osab ZZZZZ"})
        EXPECT_TRUE(StoryLines::designed(QString::fromUtf8(name))) << name;
    for (const char* name : {"Vesk Tolm ab12z", "Vesk Tolm AB12", "Vesk Tolmx AB12Z", "Vesk Tolm AB12Z ", "Manrope"})
        EXPECT_FALSE(StoryLines::designed(QString::fromUtf8(name))) << name;
}

// A story may run through several frames. The request is built from the whole list of frames, so
// whichever frame asks, the request is the same, and the index just picks an entry of the answer.
TEST(StoryLines, FramesOfOneStoryShareOneScriptCall)
{
    const QJsonObject a = object(R"({"font":"DM Sans","textLayout":"paragraph","text":"One story","width":100,
        "height":40,"y":0,"x":5})");
    QJsonObject b = a;
    // The text belongs to the first frame. Later frames carry their geometry and go on with the
    // same text.
    b.remove(QStringLiteral("text"));
    b.insert(QStringLiteral("y"), 80);
    const QJsonArray frames{a, b};
    auto frame = [&](int index) {
        QJsonObject n = a;
        n.insert(QStringLiteral("_textFrames"), frames);
        n.insert(QStringLiteral("_textFrameIndex"), index);
        return n;
    };
    onThread(QString::fromUtf8(fixture), [&] {
        const auto first = StoryLines::frame(frame(0));
        QJsonObject moved = frame(1);
        moved.insert(QStringLiteral("x"), 400); // not part of the request
        const auto second = StoryLines::frame(moved);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->value(u"start").toDouble(), 0);
        // The fixture sets `start` to the frame's index, so 0 and 1 show that each frame got its
        // own entry out of one answer.
        EXPECT_EQ(second->value(u"start").toDouble(), 1);
        EXPECT_EQ(StoryLines::current().calls(), 1u);
        // With two frames the valid indexes are 0 and 1. One past the end and a negative index
        // give no plan instead of a neighbour's.
        EXPECT_FALSE(StoryLines::frame(frame(2)));
        EXPECT_FALSE(StoryLines::frame(frame(-1)));
    });
    // A cached answer without the frame's entry: no plan, and the script is not asked again.
    QJsonObject lone = frame(1);
    QJsonArray m_short = frames;
    QJsonObject head = a;
    head.insert(QStringLiteral("text"), QStringLiteral("first only"));
    // This text makes the fixture answer with one entry for two frames, so the frame with index 1
    // finds nothing at its place.
    m_short[0] = head;
    lone.insert(QStringLiteral("_textFrames"), m_short);
    onThread(QString::fromUtf8(fixture), [&] {
        EXPECT_FALSE(StoryLines::frame(lone));
        EXPECT_FALSE(StoryLines::frame(lone));
        // Two requests, one call: an answer is cached even when it lacks the entry of the frame
        // that asked.
        EXPECT_EQ(StoryLines::current().calls(), 1u);
    });
}

// The request doubles as the source of the cache key, so a key left out here can change without a
// new call to the script. Here `x`, `rotation`, `id` and `stroke` are dropped while `y` stays.
TEST(StoryLines, TheRequestHoldsOnlyTheKeysThatShapeTheLines)
{
    const QJsonObject a = object(R"({"font":"DM Sans","text":"T","textRuns":"[]","width":100,"height":40,"y":3,
        "x":9,"rotation":4,"textColumns":2,"gradientType":"none","_textWrap":[],"id":"a","stroke":"#000000"})");
    QJsonObject n = a;
    // The same node is listed twice, yet `text` and `textRuns` appear in the first entry alone.
    // The keys come out sorted because that is how `QJsonObject` holds them, which makes the text
    // comparable.
    n.insert(QStringLiteral("_textFrames"), QJsonArray{a, a});
    EXPECT_EQ(brevant::testing::compact(StoryLines::request(n)),
              QStringLiteral(R"([{"_textWrap":[],"font":"DM Sans","gradientType":"none","height":40,"text":"T",)"
                             R"("textColumns":2,"textRuns":"[]","width":100,"y":3},)"
                             R"({"_textWrap":[],"font":"DM Sans","gradientType":"none","height":40,"textColumns":2,)"
                             R"("width":100,"y":3}])"));
}

// The cache key is a digest of the request: as short for a long story as for a short one,
// equal exactly when the requests are.
TEST(StoryLines, TheCacheKeyIsADigestOfTheRequest)
{
    const QJsonObject base = object(story);
    const QByteArray key = StoryLines::requestKey(base);
    // The same 32 bytes for the 11 characters of the base story and for the 100000 below, so the
    // size of a key does not grow with the text.
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(StoryLines::requestKey(withText(base, QString(100000, u'x'))).size(), 32);
    struct Case {
        const char* change;
        bool same;
    };
    // The first case changes four keys that are not in the request and must keep the digest. The
    // others change one that is. Fill counts while stroke does not, and the last case swaps a
    // string for a number, so the type of a value counts too.
    const Case cases[] = {
        {R"({"x":40,"rotation":12,"stroke":"#FF0000","id":"other"})", true},
        {R"({"text":"Story linez"})", false},
        {R"({"size":18.5})", false},
        {R"({"width":201})", false},
        {R"({"textColumns":2})", false},
        {R"({"_textWrap":[{"x":1}]})", false},
        {R"({"fill":"#0000FE"})", false},
        {R"({"text":1})", false},
    };
    for (const Case& c : cases) {
        QJsonObject node = base;
        const QJsonObject change = object(c.change);
        for (auto it = change.begin(); it != change.end(); ++it)
            node.insert(it.key(), it.value());
        EXPECT_EQ(StoryLines::requestKey(node) == key, c.same) << c.change;
    }
    // A long text is hashed piece by piece: a difference anywhere in it counts, and a
    // surrogate pair across a piece's end is one character.
    const QString longText(40000, u'x');
    const QByteArray longKey = StoryLines::requestKey(withText(base, longText));
    // The text is hashed in pieces of 16384 characters. For 40000 of them the positions are the
    // first, those around the first boundary, the start of the third piece at 32768 and the very
    // last. A piece that was skipped or cut short would leave one of these changes unseen.
    for (qsizetype at : {0, 16383, 16384, 16385, 32768, 39999}) {
        QString other = longText;
        other[at] = u'y';
        EXPECT_NE(StoryLines::requestKey(withText(base, other)), longKey) << at;
    }
    // The two halves of U+1F600, one on each side of the boundary at 16384. The swapped text holds
    // the same two units in an order that forms no character. If each piece were encoded with no
    // memory of the last, both texts could end up with the same replacement characters and the
    // same digest.
    QString paired = longText;
    paired[16383] = QChar(0xD83D);
    paired[16384] = QChar(0xDE00);
    QString swapped = longText;
    swapped[16383] = QChar(0xDE00);
    swapped[16384] = QChar(0xD83D);
    EXPECT_NE(StoryLines::requestKey(withText(base, paired)), StoryLines::requestKey(withText(base, swapped)));
    // The same text twice gives the same key, so nothing is carried over from one digest to the
    // next.
    EXPECT_EQ(StoryLines::requestKey(withText(base, paired)), StoryLines::requestKey(withText(base, paired)));
}

TEST(StoryLines, TheCacheKeepsTheLatest48Stories)
{
    onThread(QString::fromUtf8(fixture), [&] {
        StoryLines& engine = StoryLines::current();
        // Asks the engine's `plan` directly. The texts `s0` to `s48` match none of the fixture's
        // special words, so each one is an ordinary story with its own key.
        auto ask = [&](int i) { return engine.plan(withText(object(story), QStringLiteral("s%1").arg(i))); };
        for (int i = 0; i < 48; ++i)
            ask(i);
        // Different stories so far, so each one cost a call and the cache is now full.
        EXPECT_EQ(engine.calls(), 48u);
        // Found in the cache, so the count stays at 48. The use moves s0 ahead of s1, which is now
        // the one unused for longest.
        ask(0); // now the most recent
        ask(48); // evicts s1
        EXPECT_EQ(engine.calls(), 49u);
        ask(0);
        // Still 49: s0 survived because it was used lately. If stories were dropped in the order
        // they came in, s0 would have gone instead of s1 and this would read 50.
        EXPECT_EQ(engine.calls(), 49u);
        ask(1);
        // s1 had to be planned again, which shows that it was the one dropped.
        EXPECT_EQ(engine.calls(), 50u);
    });
}

// The node's fill is blue and the second line's own style is red. The style has to reach both the
// text and the rule of its line, and must not leak into the other line.
TEST(StoryLines, ALineStyleColoursItsTextAndRules)
{
    const QJsonObject node = object(R"({"font":"DM Sans","size":24,"fill":"#0000FF"})");
    const QJsonObject plan = object(R"({"columns":[{"x":0,"y":0,"width":200,"height":100,"_lines":[
        {"x":4,"y":30,"text":"HHHH","rules":[{"x":4,"y":34,"width":120,"height":4}]},
        {"x":4,"y":70,"text":"HHHH","style":{"fill":"#FF0000"},"rules":[{"x":4,"y":74,"width":120,"height":4}]}]}]})");
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    PainterDrawing drawing(&image);
    // The plan is drawn directly, so no script and no engine are involved.
    StoryLines::draw(plan, node, &drawing, nullptr);
    drawing.finish();
    // Inked pixels of each band: blue in the first line, red in the second.
    int blue[2] = {0, 0}, red[2] = {0, 0};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The first line has its baseline at 30 and its rule from 34 to 38, the second at 70
            // and from 74 to 78. The row 50 therefore parts them cleanly.
            const int band = y < 50 ? 0 : 1;
            // White is high in both red and blue and so counts for neither colour. Pale pixels at
            // the edges of glyphs drop out in the same way.
            if (c.blue() > 128 && c.red() < 100)
                ++blue[band];
            if (c.red() > 128 && c.blue() < 100)
                ++red[band];
        }
    // A rule alone covers 120 by 4, that is 480 pixels, so the limit of 300 leaves room for soft
    // edges.
    EXPECT_GT(blue[0], 300);
    EXPECT_EQ(red[0], 0);
    EXPECT_GT(red[1], 300);
    EXPECT_EQ(blue[1], 0);
    // Both points lie inside a rule, which spans x from 4 to 124, and must have the pure colour.
    // The third lies below the last rule and must still be white.
    EXPECT_EQ(image.pixelColor(60, 36), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(60, 76), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(60, 90), QColor(Qt::white));
}

// An outline's origin is the sum of the column's, the line's and its own offset, and the scale
// applies to the path but not to these offsets. Font outlines have y pointing up, so the shape
// rises from its origin.
TEST(StoryLines, OutlinesAreScaledAndPlacedAtLinePlusOutline)
{
    const QJsonObject node = object(R"({"font":"DM Sans","fill":"#102030"})");
    const QJsonObject plan = object(R"({"columns":[{"x":10,"y":20,"width":100,"height":100,"_lines":[
        {"x":5,"y":30,"scale":0.01,"outlines":[{"x":2,"y":3,"path":"M0 0 L1000 0 L1000 1000 L0 1000 Z"},
                                               {"x":2,"y":3,"path":"M0 0 X"}]}]}]})");
    // x is 10 + 5 + 2 = 17 and the origin's y is 20 + 30 + 3 = 53. The path is 1000 units wide and
    // high, 10 after the scale of 0.01, and goes upwards, so its top is at 43.
    const QRectF expected(17, 43, 10, 10);
    Recording drawing;
    StoryLines::draw(plan, node, &drawing, nullptr);
    // One fill for two outlines: the second path does not parse and is left out without stopping
    // the first.
    ASSERT_EQ(drawing.fills.size(), 1u);
    EXPECT_TRUE(near(drawing.fills[0].first.boundingRect(), expected)) << drawing.fills[0].first.boundingRect().x();
    EXPECT_EQ(drawing.fills[0].second, QColor(0x10, 0x20, 0x30));
    QPainterPath collected;
    // With no drawing and a path instead, the same outlines are collected. Drawing, collecting and
    // the vector elements must agree on the place.
    StoryLines::draw(plan, node, nullptr, &collected);
    EXPECT_TRUE(near(collected.boundingRect(), expected));
    EXPECT_TRUE(near(VectorPath::toPainterPath(StoryLines::outlineElements(plan, node)).boundingRect(), expected));
}

TEST(StoryLines, TextLinesDrawOurGlyphsAtTheLineOrigin)
{
    const QJsonObject node = object(R"({"font":"DM Sans","size":20,"fill":"#203B30"})");
    const QJsonObject plan =
        object(R"({"columns":[{"x":10,"y":20,"width":100,"height":100,"_lines":[{"x":5,"y":30,"text":"Hi"}]}]})");
    Recording drawing;
    StoryLines::draw(plan, node, &drawing, nullptr);
    // The reference is the same text set by our own line code in the node's font. Its glyph
    // positions start from the origin of the line, and the colour has no part in the comparison.
    const Typography::TextLine line = Typography::line(QStringLiteral("Hi"), Typography::font(node), Qt::black);
    ASSERT_EQ(drawing.runs.size(), 1u);
    ASSERT_EQ(line.runs.size(), 1u);
    ASSERT_EQ(drawing.runs[0].first.positions.size(), qsizetype(line.runs[0].positions.size()));
    // The column at 10, 20 and the line at 5, 30 add up to the shift of 15, 50.
    for (std::size_t i = 0; i < line.runs[0].positions.size(); ++i)
        EXPECT_EQ(drawing.runs[0].first.positions[qsizetype(i)], line.runs[0].positions[i] + QPointF(15, 50));
    QPainterPath collected;
    StoryLines::draw(plan, node, nullptr, &collected);
    const QRectF box = collected.boundingRect();
    // At size 20 the letters stand on the baseline at 50 and reach up by less than 20. `Hi` has
    // nothing below the baseline, and the extra 0.5 allows for a slight overshoot.
    EXPECT_GT(box.top(), 50 - 20);
    EXPECT_LE(box.bottom(), 50.5);
    EXPECT_GE(box.left(), 15);
}

// Lines of a plan with colour glyphs (emoji) draw them as images made for the drawing's
// scale, as our own layout does: handed to the painter as glyphs of a colour face, they
// were rendered by code that writes past its buffer. Plain text lines do the same.
TEST(StoryLines, ColourGlyphsAreDrawnAsImages)
{
    const QJsonObject node = object(R"({"font":"DM Sans","size":12,"fill":"#203B30"})");
    const QJsonObject plan = object(
        R"({"columns":[{"x":0,"y":0,"width":60,"height":40,"_lines":[{"x":0,"y":20,"text":"Hi \ud83d\udc4d"}]}]})");
    // At scale 1 an image of the wrong resolution would go unnoticed, as both sizes are the same
    // there. Scale 3 tells them apart.
    for (const double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        Recording drawing;
        drawing.setTransform(QTransform::fromScale(scale, scale));
        StoryLines::draw(plan, node, &drawing, nullptr);
        ASSERT_EQ(drawing.colourRuns.size(), 1u);
        ASSERT_EQ(drawing.runs.size(), 1u) << "the letters stay glyphs";
        const auto& [run, images, targets] = drawing.colourRuns[0];
        ASSERT_EQ(images.size(), 1);
        ASSERT_FALSE(images[0].isNull());
        // Targets are recorded in the line's units, images in pixels. A target 14 wide would need
        // an image about 42 wide at scale 3; the tolerance of one pixel covers rounding to whole
        // pixels.
        EXPECT_NEAR(images[0].width(), targets[0].width() * scale, 1.0) << "an image for the drawing's scale";
        // Loose limits for a font size of 12. They catch a target left in the font's own units or
        // already multiplied by the scale of 3.
        EXPECT_GT(targets[0].width(), 6);
        EXPECT_LT(targets[0].width(), 20);

        // The same split for a line that comes from no plan: the emoji as an image, the letters
        // after it as glyphs.
        Recording simple;
        simple.setTransform(QTransform::fromScale(scale, scale));
        Typography::drawLine(simple,
                             Typography::line(QStringLiteral("\U0001F44D ok"), Typography::font(node), Qt::black),
                             QPointF(0, 20));
        EXPECT_EQ(simple.colourRuns.size(), 1u);
        EXPECT_EQ(simple.runs.size(), 1u);
    }
    // Drawn, the glyph shows its own colours, not the text colour.
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the drawing's life before the pixels of the image are read.
        PainterDrawing drawing(&image);
        StoryLines::draw(plan, node, &drawing, nullptr);
        drawing.finish();
    }
    int yellow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Neither the text colour, whose red is just 32, nor the white ground, whose blue is
            // 255, can pass this test. What is counted must come from the glyph's own colours.
            yellow += c.red() > 200 && c.green() > 150 && c.blue() < 100 ? 1 : 0;
        }
    EXPECT_GT(yellow, 10);
}

// Checks the markup as one exact string. Names and text have their special characters escaped,
// numbers are written in a fixed form, and a line's style replaces the node's values for that line
// alone.
TEST(StoryLines, SvgEscapesAndRewritesOutlines)
{
    const QJsonObject node =
        object(R"({"font":"Ampersand & Co","size":12,"fill":"#000000","weight":700,"spacing":0.5})");
    const QJsonObject plan = object(R"({"columns":[{"x":10,"y":20,"width":100,"height":50,"_lines":[
        {"x":1,"y":2,"text":"a<b's","rules":[{"x":0,"y":3,"width":4,"height":1}]},
        {"x":0,"y":9,"scale":0.5,"style":{"fill":"#FF0000","font":"Q\"R"},"outlines":[
          {"x":1,"y":1,"path":"M0 0 L10 0 L10 10 Z"},
          {"x":0,"y":0,"path":"M0 0\"/><script>alert(1)</script><path d=\""}]}]}]})");
    // The path is parsed and written anew, which is why `M0 0` comes back as `M0.0 0.0`. The
    // second outline's string is no path, so it gives no element. Its line starts at 0, 9 and the
    // first outline adds 1, 1, hence the translation by 1 and 10; the negative scale turns the
    // upward y of the outline.
    EXPECT_EQ(StoryLines::svg(plan, node),
              QStringLiteral(
                  R"s(<svg x="10.0" y="20.0" width="100.0" height="50.0" overflow="hidden" fill="#000000" )s"
                  R"s(font-family="Ampersand &amp; Co" font-size="12.0" font-weight="700" letter-spacing="0.5">)s"
                  R"s(<rect x="0.0" y="3.0" width="4.0" height="1.0" fill="#000000"/>)s"
                  R"s(<text font-family="Ampersand &amp; Co" font-size="12.0" font-weight="700" letter-spacing="0.5" )s"
                  R"s(fill="#000000" xml:space="preserve" x="1.0" y="2.0">a&lt;b&apos;s</text>)s"
                  R"s(<path fill="#FF0000" transform="translate(1.0 10.0) scale(0.5 -0.5)" )s"
                  R"s(d="M0.0 0.0 L10.0 0.0 L10.0 10.0 Z"/></svg>)s"));
}

TEST(StoryLines, PortableTypeIsChecked)
{
    // The pages separate the outcomes. A message uses the node's name, or its key in the document
    // when it has none. On `p4` one node has no text and the other is hidden, so neither needs
    // checking.
    const QJsonObject document = object(R"({
        "named":{"kind":"text","portableType":true,"text":"Hi","name":"Headline","font":"Helvetica","page":"p1"},
        "unnamed":{"kind":"text","portableType":true,"text":"Hi","font":"Helvetica","page":"p2"},
        "other":{"kind":"text","portableType":true,"text":"Hi","font":"DM Sans","page":"p3"},
        "empty":{"kind":"text","portableType":true,"text":"","font":"Helvetica","page":"p4"},
        "hidden":{"kind":"text","portableType":true,"text":"Hi","font":"Helvetica","page":"p4","hidden":true}})");
    struct Case {
        const char* page;
        std::optional<QString> script;
        const char* message; // nullptr: passes
    };
    const Case cases[] = {
        {"p1", std::nullopt, "Check portable typography in Headline before export. Open Preflight to locate it."},
        {"p2", std::nullopt, "Check portable typography in unnamed before export. Open Preflight to locate it."},
        {"p3", std::nullopt, "Check portable typography in other before export. Open Preflight to locate it."},
        {"p3", QString::fromUtf8(fixture), nullptr},
        {"p4", std::nullopt, nullptr},
        {"p5", std::nullopt, nullptr},
    };
    for (const Case& c : cases)
        onThread(c.script, [&] {
            // Caught inside the lambda because an exception that leaves a thread's function ends
            // the whole program.
            try {
                StoryLines::verifyPortableType(document, QString::fromUtf8(c.page));
                // Reached when nothing was thrown, which is right just for the cases without a
                // message. In those cases a throw ends up below, where it is compared with an
                // empty string and fails.
                EXPECT_EQ(c.message, nullptr) << c.page;
            } catch (const BrevantError& e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.message ? c.message : "")) << c.page;
            }
        });
    // Without a page the whole document is checked, so the nodes of the failing pages are found.
    onThread(std::nullopt, [&] { EXPECT_THROW(StoryLines::verifyPortableType(document), BrevantError); });
}

// An object that asks for a contour wrap gets its wrap areas from the script. When there is no
// script, no contour is asked for or the answer has the wrong form, the wrap by bounds is used.
TEST(StoryLines, ContourWrapReplacesBoundsWrap)
{
    const QJsonObject nodes = object(R"({
        "frame":{"kind":"text","x":0,"y":0,"width":200,"height":200,"page":"p","text":"T"},
        "picture":{"kind":"rect","x":20,"y":30,"width":40,"height":50,"page":"p","textWrap":"bounds",
                   "wrapContour":true,"fill":"#FFFFFF","name":"Picture","radius":4}})");
    QJsonObject bad = nodes;
    QJsonObject badFrame = nodes.value(u"frame").toObject();
    // A radius of 99 on the frame makes the fixture return a single object where an array is
    // expected.
    badFrame.insert(QStringLiteral("radius"), 99);
    bad.insert(QStringLiteral("frame"), badFrame);
    QJsonObject plainNodes = nodes;
    QJsonObject picture = nodes.value(u"picture").toObject();
    picture.remove(QStringLiteral("wrapContour"));
    plainNodes.insert(QStringLiteral("picture"), picture);
    QJsonArray bounds;
    // Made without a script and without the contour flag, so it is the plain wrap by bounds that
    // the fallback cases must equal.
    onThread(std::nullopt, [&] { bounds = TextFlow::wrapObjects(plainNodes, QStringLiteral("frame")); });
    ASSERT_EQ(bounds.size(), 1);
    // The area starts 12 before the picture's left edge, at 8 for an x of 20.
    EXPECT_EQ(bounds.at(0).toObject().value(u"x").toDouble(), 8);

    struct Case {
        const char* name;
        std::optional<QString> script;
        QJsonObject nodes;
        QJsonArray expected;
    };
    // The fixture puts the keys it received for the picture into `side`. `fill` and `name` are
    // missing from the list, so the script gets the keys that matter for wrapping and not the
    // whole node.
    const QJsonArray contour{QJsonObject{
        {QStringLiteral("x"), 1},
        {QStringLiteral("y"), 2},
        {QStringLiteral("width"), 3},
        {QStringLiteral("height"), 4},
        {QStringLiteral("side"), QStringLiteral("height,kind,page,radius,textWrap,width,wrapContour,x,y|frame")}}};
    const Case cases[] = {
        {"contour", QString::fromUtf8(fixture), nodes, contour},
        {"misshaped answer", QString::fromUtf8(fixture), bad, bounds},
        {"no script", std::nullopt, nodes, bounds},
        {"no contour asked", QString::fromUtf8(fixture), plainNodes, bounds},
    };
    for (const Case& c : cases)
        onThread(c.script,
                 [&] { EXPECT_EQ(TextFlow::wrapObjects(c.nodes, QStringLiteral("frame")), c.expected) << c.name; });
}

// The editor draws a plan in place of its own layout just while both hold the same text in the
// same column. Otherwise the caret and the selection, which follow the layout, would not match the
// lines on screen.
TEST(StoryLines, TheEditorDrawsThePlanOnlyWhileItFitsTheColumn)
{
    const QJsonObject node = object(R"({"kind":"text","font":"DM Sans","textLayout":"paragraph","size":16,
        "text":"One two three four five six seven eight nine ten","width":120,"height":40,"textColumns":2,
        "textColumnGap":0})");
    // Laid out as the editor does it, to learn where our layout divides the text. The plans below
    // are built from these two pieces, so the matching ones match whatever font metrics are in
    // use.
    const Typography::Layout probe = Typography::layout(node, true);
    ASSERT_EQ(probe.columns.size(), 2u);
    const TextLayoutData& d = *probe.data;
    const TextContainer& c0 = d.containers[std::size_t(probe.columns[0].container)];
    const TextContainer& c1 = d.containers[std::size_t(probe.columns[1].container)];
    // If the whole text fitted into the first column, the cases about the second would prove
    // nothing.
    ASSERT_GT(c1.glyphCount, 0);
    const QString t0 = d.storage.text().mid(c0.start, c0.end - c0.start);
    const QString t1 = d.storage.text().mid(c1.start, c1.end - c1.start);
    // `start` is a double, as any JSON number is, which lets one case pass a value that no text
    // position can have.
    auto planOf = [](double start, bool overflow, const QStringList& texts) {
        QJsonArray columns;
        for (const QString& t : texts)
            columns.append(QJsonObject{{QStringLiteral("text"), t},
                                       {QStringLiteral("x"), 0},
                                       {QStringLiteral("y"), 0},
                                       {QStringLiteral("_lines"), QJsonArray()}});
        return QJsonObject{{QStringLiteral("start"), start},
                           {QStringLiteral("overflow"), overflow},
                           {QStringLiteral("columns"), columns}};
    };
    struct Case {
        const char* name;
        QJsonObject plan;
        std::size_t column;
        bool previewing;
        bool editedSince;
        bool draws;
    };
    // After the two matching cases each one breaks a single condition. A second column is placed
    // by adding up the texts before it, so with the first shortened by one character it would
    // begin one too early. The start of 1e300 has to be refused before it becomes an integer, as
    // C++ does not define that conversion.
    const Case cases[] = {
        {"first column", planOf(0, false, {t0, t1}), 0, false, false, true},
        {"second column", planOf(0, false, {t0, t1}), 1, false, false, true},
        {"previewing a font", planOf(0, false, {t0, t1}), 0, true, false, false},
        {"typed since attached", planOf(0, false, {t0, t1}), 0, false, true, false},
        {"overflowing plan", planOf(0, true, {t0, t1}), 0, false, false, false},
        {"too few plan columns", planOf(0, false, {t0}), 1, false, false, false},
        {"start elsewhere", planOf(1, false, {t0, t1}), 0, false, false, false},
        {"earlier column shorter", planOf(0, false, {t0.chopped(1), t1}), 1, false, false, false},
        {"column text longer", planOf(0, false, {t0 + u'x', t1}), 0, false, false, false},
        {"start out of range", planOf(1e300, false, {t0, t1}), 0, false, false, false},
    };
    for (const Case& c : cases)
        onThread(QString::fromUtf8(fixture), [&] {
            // The fixture returns the global `answer` when it is defined. It has to be set before
            // the layout is made, and on a new thread for each case: the node is the same
            // throughout, so a shared cache would go on giving the first case's plan.
            StoryLines::current().js()->setGlobal(QStringLiteral("answer"),
                                                  StoryLines::current().js()->fromJson(QJsonArray{c.plan}));
            Typography::Layout layout = Typography::layout(node, true);
            layout.previewingFont = c.previewing;
            if (c.editedSince)
                layout.useEditorPlan(withText(node, QStringLiteral("Edited")));
            const auto answer = Typography::editorPlanColumn(layout, c.column, QPointF(7, 9));
            ASSERT_EQ(answer.has_value(), c.draws) << c.name;
            if (!answer)
                return;
            // The answer holds the asked column alone, whatever its index was, and its origin is
            // the given point instead of the 0, 0 of the plan.
            const QJsonArray columns = answer->value(u"columns").toArray();
            ASSERT_EQ(columns.size(), 1) << c.name;
            const QJsonObject chosen = columns.at(0).toObject();
            EXPECT_EQ(chosen.value(u"text").toString(), c.column == 0 ? t0 : t1) << c.name;
            EXPECT_EQ(chosen.value(u"x").toDouble(), 7) << c.name;
            EXPECT_EQ(chosen.value(u"y").toDouble(), 9) << c.name;
        });
    // A layout that is not the editor's never draws a plan.
    onThread(QString::fromUtf8(fixture),
             [&] { EXPECT_FALSE(Typography::editorPlanColumn(Typography::layout(node), 0, QPointF())); });
}

// The script sets lines with the numbers of the native object, so these have to agree with our
// layout's own or planned lines would not fit their columns. The engine is made directly here,
// apart from the one that belongs to the thread.
TEST(StoryLines, TheNativeObjectMeasuresAsOurLayoutDoes)
{
    StoryLines engine(QString::fromUtf8(fixture));
    const QJsonObject style = object(R"({"font":"DM Sans","size":20,"spacing":1.5})");
    const auto measured = engine.call("measure", {QStringLiteral("Office hours"), style});
    // The fixture returns a string when the advances or clusters are not typed arrays, so this
    // also checks their type. It then turns them into plain arrays, which pass through JSON as
    // lists.
    ASSERT_TRUE(measured && measured->isObject());
    const QJsonArray advances = measured->toObject().value(u"advances").toArray();
    // One advance for each of the 12 characters, even if the font joins some letters into one
    // glyph.
    ASSERT_EQ(advances.size(), 12);
    double sum = 0;
    for (const QJsonValue& v : advances)
        sum += v.toDouble();
    const Typography::TextLine line =
        Typography::line(QStringLiteral("Office hours"), Typography::font(style), Qt::black, 1.5);
    // The spacing of 1.5 is in the style on one side and an argument on the other, and both widths
    // have to include it alike.
    EXPECT_NEAR(sum, line.width, 1e-6);
    EXPECT_FALSE(measured->toObject().value(u"clusters").toArray().isEmpty());
    // The metrics our layout places lines and decorations with.
    const Font font = Typography::font(style);
    const QJsonObject m = measured->toObject();
    EXPECT_EQ(m.value(u"descent").toDouble(), font.descent());
    EXPECT_GT(font.descent(), 0);
    EXPECT_EQ(m.value(u"underlinePosition").toDouble(), font.underlinePosition());
    EXPECT_EQ(m.value(u"underlineThickness").toDouble(), font.underlineThickness());
    EXPECT_EQ(m.value(u"xHeight").toDouble(), font.xHeight());
    EXPECT_GT(m.value(u"hyphen").toDouble(), 0);
    EXPECT_EQ(m.value(u"descents").toObject(), QJsonObject());

    struct Case {
        const char* text;
        const char* style;
        const char* breaks;
    };
    // A break is the offset at which the next line would start: 6 follows the space in `hello
    // world`, and the end of the text counts as a mandatory one. Marked as Korean, the text breaks
    // at its space alone; without a language it also breaks between syllables, though not at 3,
    // before the space. Offsets count characters and not the bytes of the UTF-8 literal.
    const Case cases[] = {
        {"hello world", "{}", R"({"breaks":[6,11],"mandatory":[11]})"},
        {"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5", R"({"textLanguage":"ko"})", R"({"breaks":[4,6],"mandatory":[6]})"},
        {"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5", "{}", R"({"breaks":[1,2,4,5,6],"mandatory":[6]})"},
        {"one\ntwo", "{}", R"({"breaks":[4,7],"mandatory":[4,7]})"},
    };
    for (const Case& c : cases) {
        const auto breaks = engine.call("breaks", {QString::fromUtf8(c.text), object(c.style)});
        ASSERT_TRUE(breaks) << c.text;
        EXPECT_EQ(breaks->toObject(), object(c.breaks)) << c.text;
    }
    const auto hyphens = engine.call("hyphens", {QStringLiteral("hyphenation"), object(R"({"textLanguage":"en-US"})")});
    ASSERT_TRUE(hyphens && hyphens->isArray());
    EXPECT_FALSE(hyphens->toArray().isEmpty());
    for (const QJsonValue& v : hyphens->toArray())
        EXPECT_TRUE(v.toDouble() > 0 && v.toDouble() < 11);
    const auto outlines = engine.call("outlines", {QStringLiteral("H I"), style});
    ASSERT_TRUE(outlines && outlines->isArray());
    ASSERT_EQ(outlines->toArray().size(), 2); // the space has no outline
    const QJsonObject h = outlines->toArray().at(0).toObject();
    EXPECT_EQ(h.value(u"x").toDouble(), 0);
    EXPECT_EQ(h.value(u"y").toDouble(), 0);
    EXPECT_NO_THROW(VectorPath::parse(h.value(u"path").toString()));
    // `character` is the index in the text and not in the list of outlines: the `I` is the second
    // outline but stands at 2, after the space.
    EXPECT_EQ(outlines->toArray().at(1).toObject().value(u"character").toDouble(), 2);

    // Directions as our layout reads them, also for strong characters that are no letters.
    for (const auto& [text, direction] : {std::pair{u"abc \u05D0", "ltr"},
                                          {u"\u2067abc\u2069 \u061D", "rtl"},
                                          {u"12 ...", "ltr"},
                                          {u"\u05D0 abc", "rtl"}}) {
        const auto answer = engine.call("direction", {QString::fromUtf16(text)});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->toString(), QString::fromLatin1(direction));
    }

    // A missing function answers nothing and makes no call.
    const std::size_t before = engine.calls();
    // The fixture has no function of this name. The caller gets an empty answer instead of an
    // error, and the unchanged count shows that a name is looked up before a call is counted.
    EXPECT_FALSE(engine.call("designType", {QStringLiteral("brief")}));
    EXPECT_EQ(engine.calls(), before);
}
