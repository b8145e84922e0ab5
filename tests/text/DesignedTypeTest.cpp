#include "TextTestSupport.h"
#include "core/Resource.h"
#include "render/PainterDrawing.h"
#include "text/StoryLines.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace brevant;
using brevant::testing::object;

namespace {

// Runs `f` on a thread of its own, whose engine evaluates `script` (none: no script).
void onThread(const std::optional<QString>& script, const std::function<void()>& f)
{
    StoryLines::useScript(script);
    std::thread thread(f);
    thread.join();
    StoryLines::useInstalledScript();
}

const char* const fixture = R"(
var BrevantStories = {
  designType: function (brief, variation, overrides) {
    if (brief === "throw") throw "No design.";
    if (brief === "list") return [1, 2];
    return { font: "Vesk Pelo 0A0A0", brief: brief, variation: variation, width: overrides.width };
  },
  designStyle: function (recipe, size) { return { font: recipe.font, size: size * 2 }; },
  decodeDesign: function (name) { return name === "text" ? "not an object" : { asked: name }; }
};
)";

} // namespace

TEST(DesignedType, TheScriptsDesignsAreReadAsObjects)
{
    onThread(QString::fromUtf8(fixture), [] {
        EXPECT_EQ(StoryLines::design(QStringLiteral("calm"), 2, object(R"({"width":90})")),
                  object(R"({"font":"Vesk Pelo 0A0A0","brief":"calm","variation":2,"width":90})"));
        EXPECT_EQ(StoryLines::designStyle(object(R"({"font":"Vesk Pelo 0A0A0"})"), 12),
                  object(R"({"font":"Vesk Pelo 0A0A0","size":24})"));
        EXPECT_EQ(StoryLines::decodeDesign(QStringLiteral("Vesk Osab 00000")),
                  object(R"({"asked":"Vesk Osab 00000"})"));
        // A refusal or an answer of another shape is no design.
        EXPECT_TRUE(StoryLines::design(QStringLiteral("throw"), 0, {}).isEmpty());
        EXPECT_TRUE(StoryLines::design(QStringLiteral("list"), 0, {}).isEmpty());
        EXPECT_TRUE(StoryLines::decodeDesign(QStringLiteral("text")).isEmpty());
    });
    onThread(std::nullopt, [] {
        EXPECT_TRUE(StoryLines::design(QStringLiteral("calm"), 0, {}).isEmpty());
        EXPECT_TRUE(StoryLines::designStyle(object(R"({"font":"Vesk Pelo 0A0A0"})"), 12).isEmpty());
        EXPECT_TRUE(StoryLines::decodeDesign(QStringLiteral("Vesk Osab 00000")).isEmpty());
    });
}

// The installed script reads the design values back from a designed name, and refuses
// names of another form.
TEST(DesignedType, TheInstalledScriptDecodesDesignedNames)
{
    EXPECT_EQ(StoryLines::decodeDesign(QStringLiteral("Vesk Tolm 0ZH5A")),
              object(R"({"model":"Tolm","width":64,"slant":23,"flare":1,"waist":-12,"bow":-7})"));
    for (const char* name : {"Vesk Tolm ab12z", "Vesk Tolm AB12", "Vesk Tolmx AB12Z", "Vesk Tolm AB12Z "}) {
        EXPECT_FALSE(StoryLines::designed(QString::fromUtf8(name))) << name;
        EXPECT_TRUE(StoryLines::decodeDesign(QString::fromUtf8(name)).isEmpty()) << name;
    }
    EXPECT_TRUE(StoryLines::designed(QStringLiteral("Vesk Tolm AB12Z")));
}

namespace {

// A script whose typeBase64 answers `answer` for every name; `calls` counts them.
QString answering(const QString& answer)
{
    return QStringLiteral("var BrevantStories = { typeBase64: function (name, weight) { return %1; } };").arg(answer);
}

QString quoted(const QByteArray& text) { return u'"' + QString::fromLatin1(text) + u'"'; }

// The generated file of a designed name at a weight, from the installed script.
QByteArray generated(const QString& name, double weight)
{
    const std::optional<QJsonValue> answer = StoryLines::current().call("typeBase64", {name, weight});
    return answer && answer->isString() ? QByteArray::fromBase64(answer->toString().toLatin1()) : QByteArray();
}

QJsonObject node(const QString& font, double weight, bool italic = false)
{
    return QJsonObject{{QStringLiteral("font"), font},
                       {QStringLiteral("weight"), weight},
                       {QStringLiteral("italic"), italic},
                       {QStringLiteral("size"), 40}};
}

const QString specimen = QStringLiteral("Vesk ÆØÅ 012");

// The specimen laid out with a node's style: the glyphs and the fonts they came from.
TextLayoutData specimenLayout(const QJsonObject& style)
{
    QJsonObject n = style;
    n.insert(QStringLiteral("text"), specimen);
    const TextEngine engine(Typography::attributed(n));
    TextContainer container;
    container.size = QSizeF(1e6, 1e6);
    return engine.layout({container});
}

// Every point of the specimen's outlines in font units, in glyph order.
std::vector<QPointF> specimenPoints(const QString& name)
{
    const TextLayoutData d = specimenLayout(node(name, 400));
    std::vector<QPointF> points;
    for (const LayoutGlyph& g : d.glyphs) {
        const Font& f = d.fonts[std::size_t(g.font)];
        for (const OutlineElement& e : f.outlineElements(g.glyph))
            for (int i = 0; i < (e.kind == 'Q' ? 2 : e.kind == 'C' ? 3 : e.kind == 'Z' ? 0 : 1); ++i)
                points.push_back(g.position + e.points[i] * (1000 / f.size));
    }
    return points;
}

double farthest(const std::vector<QPointF>& a, const std::vector<QPointF>& b)
{
    if (a.size() != b.size())
        return 1e9;
    double most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y()));
    return most;
}

} // namespace

// One entry per name and weight: sizes share it, weights do not, and weights are held to
// 300…800 (a weight that is no number is 400) before they reach the script or the key.
TEST(DesignedType, FontsAreCachedByNameAndWeight)
{
    QFile file(Resource::path(QStringLiteral("assets/dm-sans.ttf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    onThread(answering(quoted(file.readAll().toBase64())), [] {
        const QString name = QStringLiteral("Vesk Tolm CACHE");
        const std::size_t before = StoryLines::current().calls();
        const auto calls = [&] { return StoryLines::current().calls() - before; };
        const std::optional<Font> small = StoryLines::designedFont(name, 400, 12);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->family, name);
        EXPECT_EQ(small->size, 12);
        const std::optional<Font> large = StoryLines::designedFont(name, 400, 48);
        ASSERT_TRUE(large);
        EXPECT_EQ(large->size, 48);
        EXPECT_EQ(large->file, small->file);
        EXPECT_EQ(calls(), 1u);
        ASSERT_TRUE(StoryLines::designedFont(name, 700, 12));
        EXPECT_EQ(calls(), 2u);
        // Both entries stay.
        ASSERT_TRUE(StoryLines::designedFont(name, 400, 20));
        ASSERT_TRUE(StoryLines::designedFont(name, 700, 20));
        EXPECT_EQ(calls(), 2u);
        const struct {
            double weight;
            bool asks;
        } held[] = {{std::nan(""), false},
                    {std::numeric_limits<double>::infinity(), false},
                    {1000, true},
                    {800, false},
                    {-5, true},
                    {300, false}};
        for (const auto& c : held) {
            const std::size_t at = calls();
            EXPECT_TRUE(StoryLines::designedFont(name, c.weight, 12)) << c.weight;
            EXPECT_EQ(calls() - at, c.asks ? 1u : 0u) << c.weight;
        }
    });
}

// Names that only look designed, and every name without the script, give no font and
// never reach the script.
TEST(DesignedType, OtherNamesAndNoScriptGiveNoFont)
{
    onThread(answering(QStringLiteral("\"AAAA\"")), [] {
        const std::size_t before = StoryLines::current().calls();
        for (const char* name :
             {"Vesk Tolm ab12z", "Vesk Tolm AB12", "Vesk Tolmx AB12Z", "Vesk Tolm AB12Z ", "Manrope", "DM Sans", ""})
            EXPECT_FALSE(StoryLines::designedFont(QString::fromUtf8(name), 400, 12)) << name;
        EXPECT_EQ(StoryLines::current().calls(), before);
    });
    onThread(std::nullopt, [] {
        EXPECT_FALSE(StoryLines::designedFont(QStringLiteral("Vesk Tolm AB12Z"), 400, 12));
        // The font resolution then treats the name as any family.
        const Font f = Typography::font(node(QStringLiteral("Vesk Tolm AB12Z"), 400));
        EXPECT_TRUE(f.isValid());
        EXPECT_FALSE(f.data);
    });
}

// Answers that are no complete TrueType file give no font and are not kept: the next
// request asks again.
TEST(DesignedType, AnswersThatAreNoFontAreNotCached)
{
    const QByteArray font = generated(QStringLiteral("Vesk Tolm HCGHH"), 400);
    ASSERT_FALSE(font.isEmpty());
    // The same file without its post table (the directory entry renamed).
    QByteArray withoutPost = font;
    const qsizetype entry = withoutPost.indexOf("post");
    ASSERT_GT(entry, 0);
    withoutPost[entry] = 'x';
    const struct {
        const char* label;
        QString answer;
    } cases[] = {
        {"not Base64", QStringLiteral("\"@@not base64@@\"")},
        {"Base64 with a line break", quoted(font.toBase64().insert(40, "\\n"))},
        {"Base64 of no font", QStringLiteral("\"AAAAAAAA\"")},
        {"empty", QStringLiteral("\"\"")},
        {"a number", QStringLiteral("12")},
        {"a TrueType file without a post table", quoted(withoutPost.toBase64())},
        {"larger than 4 MiB", quoted((font + QByteArray(Fonts::maxDataSize, '\0')).toBase64())},
    };
    for (const auto& c : cases) {
        onThread(answering(c.answer), [&] {
            const QString name = QStringLiteral("Vesk Pelo REFSD");
            const std::size_t before = StoryLines::current().calls();
            EXPECT_FALSE(StoryLines::designedFont(name, 400, 12)) << c.label;
            EXPECT_FALSE(StoryLines::designedFont(name, 400, 12)) << c.label;
            EXPECT_EQ(StoryLines::current().calls() - before, 2u) << c.label;
        });
    }
    EXPECT_TRUE(StoryLines::loadDesignedFont(QString::fromLatin1(font.toBase64()), 12));
    EXPECT_FALSE(StoryLines::loadDesignedFont(QString::fromLatin1(withoutPost.toBase64()), 12));
}

// Every model at both ends of every design value and at each weight gives a file that
// FreeType and HarfBuzz load, that the OpenType sanitiser passes, and that shapes the
// specimen with glyphs of its own; the PostScript name tells the weight back.
TEST(DesignedType, EveryModelValueEndAndWeightMakesAValidFont)
{
    const QString sanitizer = QStandardPaths::findExecutable(QStringLiteral("ots-sanitize"));
    ASSERT_FALSE(sanitizer.isEmpty()) << "ots-sanitize (Debian opentype-sanitizer, see scripts/setup) is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList ends = {QStringLiteral("HCGHH"), QStringLiteral("0CGHH"), QStringLiteral("ZCGHH"),
                              QStringLiteral("H0GHH"), QStringLiteral("HZGHH"), QStringLiteral("HC0HH"),
                              QStringLiteral("HCZHH"), QStringLiteral("HCG0H"), QStringLiteral("HCGZH"),
                              QStringLiteral("HCGH0"), QStringLiteral("HCGHZ"), QStringLiteral("00000"),
                              QStringLiteral("ZZZZZ")};
    const std::pair<int, const char*> weights[] = {{300, "Light"},    {400, "Regular"}, {500, "Medium"},
                                                   {600, "Semibold"}, {700, "Bold"},    {800, "Extrabold"}};
    for (const char* model : {"Tolm", "Pelo", "Osab"})
        for (const QString& values : ends)
            for (const auto& [weight, style] : weights) {
                const QString name = QStringLiteral("Vesk %1 %2").arg(QLatin1StringView(model), values);
                SCOPED_TRACE(QStringLiteral("%1 at %2").arg(name).arg(weight).toStdString());
                const TextLayoutData d = specimenLayout(node(name, weight));
                ASSERT_FALSE(d.glyphs.empty());
                for (const LayoutGlyph& g : d.glyphs) {
                    const Font& f = d.fonts[std::size_t(g.font)];
                    EXPECT_EQ(f.family, name);
                    EXPECT_NE(g.glyph, 0u) << "character " << g.character;
                }
                const Font f = Typography::font(node(name, weight));
                EXPECT_TRUE(f.postScriptName.endsWith(QLatin1StringView("-") + QLatin1StringView(style)))
                    << f.postScriptName.toStdString();
                EXPECT_EQ(Typography::fontValues(f).value(u"weight").toInt(), weight);
                EXPECT_EQ(Typography::fontValues(f).value(u"fontFace").toString(), QString());
                const QString path = dir.filePath(QStringLiteral("%1-%2.ttf").arg(name).arg(weight));
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(*f.data);
                out.close();
                QProcess ots;
                ots.start(sanitizer, {path, dir.filePath(QStringLiteral("sanitized.ttf"))});
                ASSERT_TRUE(ots.waitForFinished(60000));
                EXPECT_EQ(ots.exitCode(), 0) << ots.readAllStandardError().toStdString();
            }
}

// Each design value changes the specimen visibly, and a step of it changes it a little.
TEST(DesignedType, DesignValuesChangeTheShapesStepByStep)
{
    const QString digits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QString neutral = QStringLiteral("HCGHH");
    for (const char* model : {"Tolm", "Pelo", "Osab"})
        for (int value = 0; value < 5; ++value) {
            const auto name = [&](int step) {
                QString values = neutral;
                values[value] = digits[step];
                return QStringLiteral("Vesk %1 %2").arg(QLatin1StringView(model), values);
            };
            SCOPED_TRACE(name(0).toStdString());
            std::vector<std::vector<QPointF>> steps;
            for (int step = 0; step < 36; ++step)
                steps.push_back(specimenPoints(name(step)));
            const double range = farthest(steps.front(), steps.back());
            EXPECT_GT(range, 25) << "the ends differ by too little to see";
            for (int step = 1; step < 36; ++step)
                EXPECT_LT(farthest(steps[std::size_t(step - 1)], steps[std::size_t(step)]), range / 6 + 3)
                    << "step " << step;
        }
}

// The generated files are the same on every machine: three of them, byte for byte.
TEST(DesignedType, GeneratedFilesMatchTheirDigests)
{
    const struct {
        const char* name;
        double weight;
        const char* sha256;
    } cases[] = {
        {"Vesk Tolm 0ZH5A", 400, "f3cbfa9c693fade14a0aa32e48483f15b70ab088b6633e3a5d275e9b5fe4a33a"},
        {"Vesk Pelo HCGHH", 650, "438d721e14fde027ff73075aaafe7b009f30871693820251b8706ec19f425ced"},
        {"Vesk Osab Z0ZAZ", 800, "c0df607fe5368197c2d3566ee1d8cb9a51a5cd82d71d3f5cbfaafc6079544a99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QCryptographicHash::hash(generated(QString::fromUtf8(c.name), c.weight), QCryptographicHash::Sha256)
                      .toHex(),
                  QByteArray(c.sha256))
            << c.name;
}

// Italic designed text is the same font slanted by 0.2 (and reads back as italic); no
// other face stands in for it.
TEST(DesignedType, ItalicIsASlantOfTheSameFont)
{
    const QString name = QStringLiteral("Vesk Osab HCGHH");
    const Font upright = Typography::font(node(name, 600));
    const Font italic = Typography::font(node(name, 600, true));
    EXPECT_EQ(upright.shear, 0);
    EXPECT_EQ(italic.shear, 0.2);
    EXPECT_EQ(italic.file, upright.file);
    EXPECT_EQ(italic.postScriptName, upright.postScriptName);
    const quint32 glyph = specimenLayout(node(name, 600)).glyphs.front().glyph;
    const QRectF a = upright.outline(glyph).boundingRect();
    const QRectF b = italic.outline(glyph).boundingRect();
    EXPECT_GT(b.right() - a.right(), 0.15 * a.height()) << "the top is not moved right";
    EXPECT_TRUE(Typography::fontValues(italic).value(u"italic").toBool());
    EXPECT_FALSE(Typography::fontValues(upright).value(u"italic").toBool());
}

// A designed family's weight reads back from the last part of its PostScript name.
TEST(DesignedType, WeightReadsBackFromThePostScriptName)
{
    const struct {
        const char* postScriptName;
        int weight;
    } cases[] = {{"VeskTolm0ZH5A-Light", 300},    {"VeskTolm0ZH5A-Regular", 400}, {"VeskTolm0ZH5A-Medium", 500},
                 {"VeskTolm0ZH5A-Semibold", 600}, {"VeskTolm0ZH5A-Bold", 700},    {"VeskTolm0ZH5A-Extrabold", 800},
                 {"VeskTolm0ZH5A-Bold-", 700},    {"VeskTolm0ZH5A-Heavy", 400},   {"Bold", 700},
                 {"VeskTolm0ZH5A-bold", 400}};
    for (const auto& c : cases) {
        Font f;
        f.file = QStringLiteral(":designed/test");
        f.family = QStringLiteral("Vesk Tolm 0ZH5A");
        f.postScriptName = QString::fromUtf8(c.postScriptName);
        f.weight = 900;
        const QJsonObject v = Typography::fontValues(f);
        EXPECT_EQ(v.value(u"weight").toInt(), c.weight) << c.postScriptName;
        EXPECT_EQ(v.value(u"fontFace").toString(), QString()) << c.postScriptName;
    }
    // Not a designed family: the face's own weight and name.
    Font other;
    other.family = QStringLiteral("Vesk Tolm 0ZH5");
    other.postScriptName = QStringLiteral("X-Bold");
    other.weight = 500;
    EXPECT_EQ(Typography::fontValues(other).value(u"weight").toInt(), 500);
    EXPECT_EQ(Typography::fontValues(other).value(u"fontFace").toString(), QStringLiteral("X-Bold"));
}

// Designed fonts are known to no resolver: their families are never listed as installed.
TEST(DesignedType, DesignedFamiliesAreNotInstalledFamilies)
{
    const QString name = QStringLiteral("Vesk Tolm LIST0");
    ASSERT_TRUE(StoryLines::designedFont(name, 400, 12));
    const QStringList families = Fonts::families();
    EXPECT_FALSE(families.isEmpty());
    for (const QString& family : families)
        EXPECT_FALSE(family.startsWith(u"Vesk ")) << family.toStdString();
}

namespace {

// The dark pixels of a text node drawn on white, one per row-major position.
std::vector<bool> ink(const QJsonObject& style)
{
    QImage image(420, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QJsonObject n = style;
    n.insert(QStringLiteral("text"), specimen);
    n.insert(QStringLiteral("width"), 420);
    n.insert(QStringLiteral("height"), 90);
    {
        PainterDrawing drawing(&image);
        Typography::draw(n, drawing);
        drawing.finish();
    }
    std::vector<bool> dark;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark.push_back(qGray(image.pixel(x, y)) < 128);
    return dark;
}

int differing(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

} // namespace

// Designed text is drawn in its own generated font, on the platform road and on the
// story-lines road alike, and not in the fallback font a name without a font gets.
TEST(DesignedType, DesignedTextIsDrawnInItsFont)
{
    QJsonObject designed = node(QStringLiteral("Vesk Osab ZCGHH"), 700);
    QJsonObject fallback = node(QStringLiteral("Vesk Osab ZCGH"), 700);
    const std::vector<bool> drawn = ink(designed);
    EXPECT_GT(std::count(drawn.begin(), drawn.end(), true), 1500);
    EXPECT_GT(differing(drawn, ink(fallback)), 1500);
    designed.insert(QStringLiteral("textLayout"), QStringLiteral("paragraph"));
    EXPECT_LT(differing(drawn, ink(designed)), 400) << "the story-lines road draws another font";
}
