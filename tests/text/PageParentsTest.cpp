/*
 * Checks how PageParents numbers pages and copies the layers of one page beneath the pages that
 * name it as parentPage. Each test parses a small document, a flat map from id to node in which
 * pages and layers sit side by side and a layer points at its page by id. The calls return new
 * objects, which are compared with values worked out by hand. The tests build up from plain
 * numbers to copied layers with their links and tokens, then to the text flow run over those
 * copies, and last to the ids that must be redrawn after an edit.
 */
#include "TextTestSupport.h"
#include "text/PageParents.h"

#include "text/TextFlow.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// Malformed JSON gives an empty object here instead of an error, so a typo in a literal shows up
// as failed comparisons further on. The bytes are read as UTF-8, which the middle dot in the
// footer text relies on.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

struct NumberingCase {
    const char* name;
    const char* document;
    const char* expected; // page:number:header, in page order
};

// Flattens a numbering into one string so that a whole case is a single comparison. A page
// numbered 7 with the header "Part Two" becomes "c:7:Part Two", and an empty header leaves a bare
// trailing colon, as in "a:1:". A node that got no number is simply absent from the string.
QString numbered(const QJsonObject& document)
{
    const auto numbers = PageParents::numbering(document);
    QStringList ids = numbers.keys();
    std::sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
        // A page without an order reads as 0. Ties fall back to the id, because std::sort does not
        // keep equal elements in their first order and the string has to come out the same on each
        // run.
        const double oa = document.value(a).toObject().value(u"order").toDouble(),
                     ob = document.value(b).toObject().value(u"order").toDouble();
        return oa != ob ? oa < ob : a < b;
    });
    QStringList out;
    for (const QString& id : ids)
        out.append(id + u':' + QString::number(numbers.value(id).number) + u':' + numbers.value(id).header);
    return out.join(u' ');
}

} // namespace

// Numbers go up by one from page to page until a page starts a section, which sets both the number
// and the header that the pages after it carry on. In the second case c starts at 7, so d is 8
// under the same header, while the rectangle x gets no entry.
TEST(PageParents, NumbersFollowOrderAndSections)
{
    // Two rows need care. In the row on equal orders, x is deleted, so its 50 is not used, and a
    // has its section switched off, so it goes on to 3 instead of 40. In the last row each page
    // starts a section: 4.9 becomes 4, -3.7 becomes -3, 1e300 stops at 99999, and the string "7"
    // is no number, so d starts at 1 with an empty header in place of "B".
    const NumberingCase cases[] = {
        {"no sections",
         R"({"a":{"kind":"page","order":0},"b":{"kind":"page","order":1},"c":{"kind":"page","order":2}})",
         "a:1: b:2: c:3:"},
        {"a section at page 3 starting at 7",
         R"({"a":{"kind":"page","order":0},"b":{"kind":"page","order":1},
             "c":{"kind":"page","order":2,"sectionStart":true,"sectionNumber":7,"sectionHeader":"Part Two"},
             "d":{"kind":"page","order":3},"x":{"kind":"rect","page":"a"}})",
         "a:1: b:2: c:7:Part Two d:8:Part Two"},
        {"a negative start",
         R"({"a":{"kind":"page","order":0,"sectionStart":true,"sectionNumber":-2,"sectionHeader":"Front"},
             "b":{"kind":"page","order":1},"c":{"kind":"page","order":2},"d":{"kind":"page","order":3}})",
         "a:-2:Front b:-1:Front c:0:Front d:1:Front"},
        {"two sections",
         R"({"a":{"kind":"page","order":0,"sectionStart":true,"sectionNumber":10,"sectionHeader":"One"},
             "b":{"kind":"page","order":1},
             "c":{"kind":"page","order":2,"sectionStart":true,"sectionNumber":1,"sectionHeader":"Two"},
             "d":{"kind":"page","order":3}})",
         "a:10:One b:11:One c:1:Two d:2:Two"},
        {"equal orders go by id; deleted pages and switched-off sections are skipped",
         R"({"z":{"kind":"page","order":0},"m":{"kind":"page","order":0},
             "x":{"kind":"page","order":0,"deleted":true,"sectionStart":true,"sectionNumber":50},
             "a":{"kind":"page","order":1,"sectionStart":false,"sectionNumber":40}})",
         "m:1: z:2: a:3:"},
        {"a truncated, a negative truncated and a bounded start",
         R"({"a":{"kind":"page","order":0,"sectionStart":true,"sectionNumber":4.9,"sectionHeader":"T"},
             "b":{"kind":"page","order":1,"sectionStart":true,"sectionNumber":-3.7,"sectionHeader":"N"},
             "c":{"kind":"page","order":2,"sectionStart":true,"sectionNumber":1e300,"sectionHeader":"B"},
             "d":{"kind":"page","order":3,"sectionStart":true,"sectionNumber":"7"}})",
         "a:4:T b:-3:N c:99999:B d:1:"},
    };
    for (const NumberingCase& c : cases)
        EXPECT_EQ(numbered(parse(c.document)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(PageParents, FirstNumberReadsUnusableValuesSafely)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Null, infinities, strings and booleans give 1, even the string "12", which looks like a
    // number. Fractions are cut towards zero, so -3.99 gives -3 and not -4. A value such as 1e12
    // does not fit in a 32-bit int, so the limit of 99999 either way has to apply before the
    // conversion.
    const struct {
        QJsonValue value;
        int expected;
    } cases[] = {{QJsonValue(), 1},         {QJsonValue(inf), 1},        {QJsonValue(-inf), 1},
                 {QJsonValue(u"12"_s), 1},  {QJsonValue(3.99), 3},       {QJsonValue(-3.99), -3},
                 {QJsonValue(1e12), 99999}, {QJsonValue(-1e12), -99999}, {QJsonValue(true), 1}};
    for (const auto& c : cases) {
        QJsonObject p{{u"kind"_s, u"page"_s}, {u"sectionStart"_s, true}};
        if (!c.value.isUndefined())
            p.insert(u"sectionNumber"_s, c.value);
        // JSON has no infinity and Qt writes one as null, so the failure messages of the null and
        // infinite rows look alike; the expected value is 1 for those rows.
        EXPECT_EQ(PageParents::firstNumber(p), c.expected) << QJsonDocument(p).toJson().toStdString();
    }
}

TEST(PageParents, ParentLayersAreCopiedBeneathWithLinksAndTokens)
{
    // In master the footer (order 1) lies below the band (order 3), and the lowest layer of p2 has
    // order 0. The maskID "elsewhere" names no node here. The runs are JSON inside a string: the
    // first covers "{section}" and the space after it, characters 0 to 9, and the second covers
    // "{page}", characters 12 to 17.
    const QJsonObject document = parse(R"({
        "master": {"kind": "page", "order": 0, "width": 600, "height": 800},
        "p1": {"kind": "page", "order": 1, "width": 600, "height": 800, "parentPage": "master",
               "sectionStart": true, "sectionHeader": "Guide", "sectionNumber": 5},
        "p2": {"kind": "page", "order": 2, "width": 600, "height": 800, "parentPage": "master"},
        "band": {"kind": "rect", "page": "master", "order": 3},
        "footer": {"kind": "text", "page": "master", "order": 1, "text": "{section} · {page}",
                   "textRuns": "[{\"length\":10,\"start\":0,\"weight\":700},{\"length\":6,\"start\":12}]",
                   "parentFrame": "band", "maskID": "elsewhere"},
        "gone": {"kind": "rect", "page": "master", "deleted": true},
        "own": {"kind": "text", "page": "p2", "order": 0, "text": "Page {page} of {section}"},
        "top": {"kind": "rect", "page": "p2", "order": 4}
    })");
    const QJsonObject prepared = PageParents::prepared(document, u"p2"_s);

    const QString footerCopy = PageParents::copyID(u"p2"_s, u"footer"_s),
                  bandCopy = PageParents::copyID(u"p2"_s, u"band"_s);
    // Spells the id out once, since later tests look copies up by the literal string.
    EXPECT_EQ(footerCopy, u"parent:p2:footer"_s);
    // A missing copy would read as an empty object and make the checks below fail for the wrong
    // reason, so the test stops here.
    ASSERT_TRUE(prepared.contains(footerCopy));
    ASSERT_TRUE(prepared.contains(bandCopy));
    EXPECT_FALSE(prepared.contains(PageParents::copyID(u"p2"_s, u"gone"_s)));
    const QJsonObject footer = prepared.value(footerCopy).toObject(), band = prepared.value(bandCopy).toObject();
    // Beneath the page's lowest layer, in the parent's own stacking.
    EXPECT_EQ(footer.value(u"page").toString(), u"p2"_s);
    // Both copies need orders below 0 to lie under p2's own layers, yet must keep the footer below
    // the band as in master.
    EXPECT_LT(footer.value(u"order").toDouble(), band.value(u"order").toDouble());
    EXPECT_LT(band.value(u"order").toDouble(), 0.0);
    // Links inside the parent follow the copies; links off it are dropped.
    EXPECT_EQ(footer.value(u"parentFrame").toString(), bandCopy);
    // The key itself goes, so the copy is left with no mask link to a node outside its parent.
    EXPECT_FALSE(footer.contains(u"maskID"_s));
    // Page 2 continues the section started on page 1 at 5.
    EXPECT_EQ(footer.value(u"text").toString(), QString::fromUtf8("Guide · 6"));
    // Tokens are filled in the page's own layers too, not just in the copies.
    EXPECT_EQ(prepared.value(u"own").toObject().value(u"text").toString(), u"Page 6 of Guide"_s);
    // The runs keep their characters: the bold one covers the header, the second the number.
    const QJsonArray runs = QJsonDocument::fromJson(footer.value(u"textRuns").toString().toUtf8()).array();
    ASSERT_EQ(runs.size(), 2);
    // "{section} " shrinks from 10 characters to the 6 of "Guide ". The number then stands at 8,
    // after "Guide · ", and takes one character instead of six.
    EXPECT_EQ(runs[0].toObject().value(u"start").toDouble(), 0);
    EXPECT_EQ(runs[0].toObject().value(u"length").toDouble(), 6);
    EXPECT_EQ(runs[0].toObject().value(u"weight").toDouble(), 700);
    EXPECT_EQ(runs[1].toObject().value(u"start").toDouble(), 8);
    EXPECT_EQ(runs[1].toObject().value(u"length").toDouble(), 1);
    // The stored document is left alone: the parent's own text keeps its tokens.
    EXPECT_EQ(prepared.value(u"footer").toObject(), document.value(u"footer").toObject());
    EXPECT_EQ(document.value(u"own").toObject().value(u"text").toString(), u"Page {page} of {section}"_s);
    // Only the requested page gets copies, although p1 has the same parent.
    EXPECT_FALSE(prepared.contains(PageParents::copyID(u"p1"_s, u"footer"_s)));

    // Every page at once: each gets its own copies and numbers, the parent page too when
    // it is drawn itself.
    const QJsonObject all = PageParents::preparedAll(document);
    EXPECT_EQ(all.value(PageParents::copyID(u"p1"_s, u"footer"_s)).toObject().value(u"text").toString(),
              QString::fromUtf8("Guide · 5"));
    // A copy must not depend on whether its page was prepared alone or with the others.
    EXPECT_EQ(all.value(footerCopy).toObject(), footer);
    // Master is page 1 and lies before the section that p1 starts, so its header is empty and the
    // text begins with the space before the dot.
    EXPECT_EQ(all.value(u"footer").toObject().value(u"text").toString(), QString::fromUtf8(" · 1"));
    EXPECT_EQ(document.value(u"footer").toObject().value(u"text").toString(), QString::fromUtf8("{section} · {page}"));
}

TEST(PageParents, OneLevelOnlySoCyclesDrawOnce)
{
    const QJsonObject document = parse(R"({
        "a": {"kind": "page", "order": 0, "parentPage": "b"},
        "b": {"kind": "page", "order": 1, "parentPage": "a"},
        "c": {"kind": "page", "order": 2, "parentPage": "c"},
        "d": {"kind": "page", "order": 3, "parentPage": "a"},
        "onA": {"kind": "rect", "page": "a"},
        "onB": {"kind": "rect", "page": "b"},
        "onC": {"kind": "rect", "page": "c"}
    })");
    const QJsonObject a = PageParents::prepared(document, u"a"_s);
    // The one extra node is the copy of onB. Following b back to its own parent a would add more.
    EXPECT_EQ(a.size(), document.size() + 1);
    EXPECT_TRUE(a.contains(u"parent:a:onB"_s));
    // d's parent is a, whose own parent b is ignored.
    const QJsonObject d = PageParents::prepared(document, u"d"_s);
    // Again just one node more: onA is copied for d, but onB is not passed on through a.
    EXPECT_EQ(d.size(), document.size() + 1);
    EXPECT_TRUE(d.contains(u"parent:d:onA"_s));
    // A page naming itself draws its layers once.
    EXPECT_EQ(PageParents::prepared(document, u"c"_s), document);
    // An id that names no page gives the document back unchanged.
    EXPECT_EQ(PageParents::prepared(document, u"nowhere"_s), document);
}

TEST(PageParents, CopiedStoriesLayOutOnTheirPage)
{
    // A parent's linked story is copied as its own story: the text flow decorates the copies.
    const QJsonObject document = parse(R"({
        "master": {"kind": "page", "order": 0, "width": 600, "height": 800},
        "p": {"kind": "page", "order": 1, "width": 600, "height": 800, "parentPage": "master"},
        "s1": {"kind": "text", "page": "master", "text": "one two three", "width": 80, "height": 30,
               "textNext": "s2"},
        "s2": {"kind": "text", "page": "master", "text": "", "width": 80, "height": 30, "textFlowRoot": "s1"}
    })");
    // The order matters: the copies have to exist before the text flow runs, or it would have no
    // copied story to lay out on p.
    const QJsonObject drawn = TextFlow::prepared(PageParents::prepared(document, u"p"_s), u"p"_s);
    const QJsonObject second = drawn.value(u"parent:p:s2").toObject();
    EXPECT_EQ(second.value(u"_textRoot").toString(), u"parent:p:s1"_s);
    // The expected frames are copies alone, in story order, with neither s1 nor s2 of the parent
    // among them.
    EXPECT_EQ(TextFlow::frames(drawn, u"parent:p:s1"_s), (QStringList{u"parent:p:s1"_s, u"parent:p:s2"_s}));
}

TEST(PageParents, AParentLayersChangeRedrawsItsCopies)
{
    // Pages p (the parent), c and d drawn over it, and q with no parent.
    const QJsonObject stored = parse(R"({
        "p": {"kind": "page", "order": 0}, "c": {"kind": "page", "order": 1, "parentPage": "p"},
        "d": {"kind": "page", "order": 2, "parentPage": "p"}, "q": {"kind": "page", "order": 3},
        "x": {"kind": "rect", "page": "p"}, "y": {"kind": "rect", "page": "q"}})");
    const QJsonObject drawn = PageParents::preparedAll(stored);
    ASSERT_TRUE(drawn.contains(PageParents::copyID(u"c"_s, u"x"_s)));
    QJsonObject without = stored;
    without.remove(u"x"_s);
    // Holds no copies of x, so in the removal case the ids of the copies can be found only in the
    // drawing from before the change.
    const QJsonObject drawnWithout = PageParents::preparedAll(without);
    // A change is either everything or a set of ids. Editing x has to reach its copies on c and d,
    // while y sits on q, which is nobody's parent, and stays alone. Changing a page node widens to
    // everything: such nodes hold the order, parent and section keys that numbers and copies are
    // built from.
    const struct {
        const char* what;
        NodeChanges changes;
        QJsonObject before, after;
        bool everything;
        QSet<QString> ids;
    } cases[] = {
        {"a parent layer edited", {false, {u"x"_s}}, drawn, drawn, false, {u"x"_s, u"parent:c:x"_s, u"parent:d:x"_s}},
        {"a parent layer removed",
         {false, {u"x"_s}},
         drawn,
         drawnWithout,
         false,
         {u"x"_s, u"parent:c:x"_s, u"parent:d:x"_s}},
        {"a layer of a page nobody draws over", {false, {u"y"_s}}, drawn, drawn, false, {u"y"_s}},
        {"a page itself", {false, {u"c"_s}}, drawn, drawn, true, {}},
        {"nothing", NodeChanges::none(), drawn, drawn, false, {}},
        {"everything already", NodeChanges{}, drawn, drawn, true, {}},
    };
    for (const auto& c : cases) {
        const NodeChanges changes = PageParents::drawnChanges(c.changes, c.before, c.after);
        EXPECT_EQ(changes.everything, c.everything) << c.what;
        // Where everything is redrawn the ids carry no expectation, so they are not compared.
        if (!c.everything) {
            EXPECT_EQ(changes.ids, c.ids) << c.what;
        }
    }
}
