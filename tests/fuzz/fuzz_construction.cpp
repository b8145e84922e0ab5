// Path operations over sources made from the input: one to six nodes of any kind with path
// texts (a few seeds and the input's own tail), boxes, rotations, flags, strokes, dashes,
// offsets and region masks, through every operation. Each answer is one of the
// operations' sentences or the fourteen keys of a path shape whose "path" parses and
// whose box is finite and at least 1 by 1.
#include "core/BrevantError.h"
#include "vector/Construction.h"
#include "vector/VectorPath.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace brevant;

namespace {

// Exact texts a refusal may carry. The entry point looks up the thrown message here and aborts
// when it is absent, so rewording a sentence in the operations or the path reader, even by one
// character, has to be matched in this set.
const QSet<QString>& sentences()
{
    static const QSet<QString> set{
        QStringLiteral("Select unlocked artwork in the same group or page."),
        QStringLiteral("Select two or more shapes."),
        QStringLiteral("Select one layer."),
        QStringLiteral("Select compatible shapes or text."),
        QStringLiteral("Select a visible region."),
        QStringLiteral("The layer has no stroke."),
        QStringLiteral("Choose a positive offset up to 10000."),
        QStringLiteral("The result contains no visible area."),
        QStringLiteral("The shapes cross each other too often to combine."),
        // The path reader's, for results it cannot hold.
        QStringLiteral("The vector path is empty or too complex."),
        QStringLiteral("Invalid vector coordinates."),
        QStringLiteral("Invalid vector path."),
        QStringLiteral("Unsupported vector path command."),
        QStringLiteral("Each vector segment must have an explicit command."),
    };
    return set;
}

// Seeds that cover distinct shapes: a closed square, a curved outline followed by an open cubic,
// two overlapping squares, a star that crosses itself, an open line, a closed single point and no
// text.
const char* const kPaths[] = {
    "M 0 0 L 100 0 L 100 100 L 0 100 Z",
    "M 0 0 Q 20 0 20 20 L 0 20 Z M 30 30 C 40 20 50 40 60 30",
    "M 0 0 L 40 0 L 40 40 L 0 40 Z M 20 20 L 60 20 L 60 60 L 20 60 Z",
    "M 10 0 L 20 30 L 0 10 L 30 10 L 0 30 Z",
    "M 0 0 L 50 50",
    "M 0 0 Z",
    "",
};

// Draws a number that usually lies between low and high. The bounds are not a guarantee, because
// special values ignore them: a width asked for in 0 to 400 can come back as -1 or 1e308.
double value(FuzzedDataProvider& in, double low, double high)
{
    static const double special[] = {0,
                                     -1,
                                     1,
                                     1e-9,
                                     -1e-9,
                                     0.5,
                                     100000,
                                     -100000,
                                     1e12,
                                     1e308,
                                     -1e308,
                                     4.94e-324,
                                     std::numeric_limits<double>::max()};
    // One draw in eight takes a special value. A provider that has run out of bytes answers the
    // low end of an integer range, so this test then succeeds, index 0 is picked and the value is
    // 0.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
    return in.ConsumeFloatingPointInRange<double>(low, high);
}

// Builds one node from the provider's bytes. Once they run out, the remaining picks take their
// first choice: a "rect" on "p2" with zero numbers and the first seed path, marked "locked" and
// given a parent frame, without stroke keys.
QJsonObject source(FuzzedDataProvider& in, const QString& tail)
{
    // The picks below index these six tables with literal upper bounds, such as 5 for the six
    // kinds. A new entry is not reached until its bound is raised, and removing one without
    // lowering the bound reads past the end.
    static const char* const kinds[] = {"rect", "ellipse", "path", "text", "image", "group"};
    static const char* const alignments[] = {"inside", "center", "outside", "sideways"};
    static const char* const styles[] = {"solid", "dashed", "dotted", "dash-dot", "custom"};
    static const char* const patterns[] = {"1e-9 1e-9", "4 2", "0 0", "-3 5", "nonsense", "1 1e9 2"};
    static const char* const joins[] = {"round", "bevel", "miter", ""};
    static const char* const caps[] = {"round", "square", "butt"};
    QJsonObject n;
    n.insert(QStringLiteral("kind"), QLatin1StringView(kinds[in.ConsumeIntegralInRange<size_t>(0, 5)]));
    n.insert(QStringLiteral("page"),
             in.ConsumeIntegralInRange<int>(0, 15) ? QStringLiteral("p1") : QStringLiteral("p2"));
    n.insert(QStringLiteral("x"), value(in, -500, 500));
    n.insert(QStringLiteral("y"), value(in, -500, 500));
    n.insert(QStringLiteral("width"), value(in, 0, 400));
    n.insert(QStringLiteral("height"), value(in, 0, 400));
    n.insert(QStringLiteral("rotation"), value(in, -720, 720));
    n.insert(QStringLiteral("order"), value(in, -10, 10));
    n.insert(QStringLiteral("radius"), value(in, 0, 50));
    // The range includes its upper end: with seven seeds, 0 to 6 choose a seed and 7 chooses the
    // tail. The comparison comes before the lookup, so index 7 never reaches the array.
    const int pick = in.ConsumeIntegralInRange<int>(0, int(std::size(kPaths)));
    n.insert(QStringLiteral("path"), pick == int(std::size(kPaths)) ? tail : QString::fromLatin1(kPaths[pick]));
    if (in.ConsumeBool()) {
        n.insert(QStringLiteral("pathWidth"), value(in, 0, 200));
        n.insert(QStringLiteral("pathHeight"), value(in, 0, 200));
    }
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0)
        n.insert(QLatin1StringView(in.PickValueInArray({"locked", "hidden", "isFrame", "isMask"})), true);
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0)
        n.insert(QStringLiteral("parentFrame"), QStringLiteral("f"));
    // Stroke keys come all together or not at all.
    if (in.ConsumeBool()) {
        n.insert(QStringLiteral("strokeWidth"), value(in, 0, 40));
        n.insert(QStringLiteral("strokeAlignment"),
                 QLatin1StringView(alignments[in.ConsumeIntegralInRange<size_t>(0, 3)]));
        n.insert(QStringLiteral("strokeStyle"), QLatin1StringView(styles[in.ConsumeIntegralInRange<size_t>(0, 4)]));
        n.insert(QStringLiteral("strokeDashPattern"),
                 QLatin1StringView(patterns[in.ConsumeIntegralInRange<size_t>(0, 5)]));
        n.insert(QStringLiteral("strokeDash"), value(in, 0, 20));
        n.insert(QStringLiteral("strokeGap"), value(in, 0, 20));
        n.insert(QStringLiteral("strokeDashOffset"), value(in, -50, 50));
        n.insert(QStringLiteral("strokeMiterLimit"), value(in, 0, 20));
        n.insert(QStringLiteral("strokeJoin"), QLatin1StringView(joins[in.ConsumeIntegralInRange<size_t>(0, 3)]));
        n.insert(QStringLiteral("strokeCap"), QLatin1StringView(caps[in.ConsumeIntegralInRange<size_t>(0, 2)]));
    }
    return n;
}

// A text frame's "glyphs": two bars across its box, the second crossing the first.
VectorPath::Elements glyphs(const QJsonObject& node)
{
    const double w = node.value(u"width").toDouble();
    const double h = node.value(u"height").toDouble();
    QPainterPath outline;
    // For a 90 by 60 box the first bar is 90 by 20 along the top and the second 30 by 60 starting
    // at x 30, so they overlap in a 30 by 20 area.
    outline.addRect(QRectF(0, 0, w, h / 3));
    outline.addRect(QRectF(w / 3, 0, w / 3, h));
    return VectorPath::elements(outline);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The stroke styles are read from the resources beside the program. Kept to the end of
    // the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The literal 10 must stay a valid index of allCases, and an operation placed beyond it would
    // not be reached.
    const Construction op = Constructions::allCases[in.ConsumeIntegralInRange<size_t>(0, 10)];
    // Zero is possible too, which hands the operation an empty list.
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    const double distance = value(in, -20, 60);
    std::optional<qint64> regions;
    if (in.ConsumeBool())
        regions = in.ConsumeIntegral<qint64>();
    // The sources' own bytes come first; what is left is one more path text.
    const std::vector<uint8_t> head = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 400));
    // The provider takes numbers from the end of the input and byte runs from its front, so this
    // text is the middle: after at most 400 bytes for the nodes, before the settings.
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QString tail = QString::fromUtf8(rest.data(), qsizetype(rest.size()));
    // Reads through a pointer into head, which must therefore outlive it. A separate provider
    // keeps the node fields from using up the path text.
    FuzzedDataProvider nodes(head.data(), head.size());
    QList<QJsonObject> sources;
    for (int i = 0; i < count; ++i)
        sources.append(source(nodes, tail));

    QJsonObject result;
    try {
        // Only a BrevantError counts as an answer. Another exception type leaves this function and
        // ends the run as a crash.
        result = Constructions::geometry(op, sources, distance, regions, glyphs);
    } catch (const BrevantError& error) {
        if (!sentences().contains(error.message()))
            std::abort();
        return 0;
    }
    // Eleven of the keys are checked by name below; the other three are covered by this count
    // alone.
    if (result.size() != 14)
        std::abort();
    // The type test is needed beside the finite test, since a missing or non-numeric value
    // converts to 0, which is finite.
    for (const char* key : {"x", "y", "width", "height", "pathWidth", "pathHeight", "order", "opacity"})
        if (!result.value(QLatin1StringView(key)).isDouble()
            || !std::isfinite(result.value(QLatin1StringView(key)).toDouble()))
            std::abort();
    if (!(result.value(u"width").toDouble() >= 1 && result.value(u"height").toDouble() >= 1))
        std::abort();
    if (result.value(u"kind").toString() != u"path" || result.value(u"fillRule").toString() != u"nonzero")
        std::abort();
    // In a try of its own, so that a reader's sentence accepted as a refusal above still aborts
    // when it concerns a path already returned as a result.
    try {
        VectorPath::parse(result.value(u"path").toString());
    } catch (const BrevantError&) {
        std::abort();
    }
    return 0;
}
