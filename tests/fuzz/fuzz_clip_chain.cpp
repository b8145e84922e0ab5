// Chains of clipping frames: the input builds one page of frames and a few shapes inside
// them. With the first byte's top bit clear, each frame is any kind, rotated or not, and
// clips by its contents, a vector mask, a mask node or not at all, inside the frame a
// byte names (the one before, an earlier or a later one, making loops, or one that is
// missing). Checked: the links of clipping frames that the renderer shares name exactly
// the frames the walk of enclosing frames finds for every node, each once; the page is
// composed at the pixel size asked for; a cold renderer paints each node and each
// frame's clip at most once, so that the work follows the nodes. With the top bit set,
// the frames are a chain of rectangles each well inside the one before: the chain must
// look as when only its innermost frame clips, to two levels of rounding.
#include "core/NodeAccess.h"
#include "render/ClipChains.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "vector/DesignGeometry.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

namespace {

constexpr double kSide = 80;

const PageRenderer::Services& services()
{
    static const PageRenderer::Services s = rendererServices();
    return s;
}

QString levelID(int level) { return QStringLiteral("f%1").arg(level, 3, 10, QLatin1Char('0')); }

QJsonObject pageNode()
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                       {QStringLiteral("width"), kSide},
                       {QStringLiteral("height"), kSide},
                       {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}};
}

QJsonObject shape(const char* kind, double x, double y, double w, double h, const char* fill, int order)
{
    return QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                       {QStringLiteral("page"), QStringLiteral("P")},
                       {QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("width"), w},
                       {QStringLiteral("height"), h},
                       {QStringLiteral("fill"), QString::fromLatin1(fill)},
                       {QStringLiteral("order"), order}};
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t next = 1;
    uint8_t byte() { return next < size ? data[next++] : uint8_t(0); }
};

// Any frames: three bytes a level, then the shapes inside them.
QJsonObject anyFrames(Input& in, int depth)
{
    static const char* const kinds[] = {"rect", "ellipse", "polygon", "star"};
    static const char* const fills[] = {"#F0E0C8", "#D8E4F0", "#305070", "#C03040"};
    QJsonObject doc{{QStringLiteral("P"), pageNode()}};
    for (int level = 0; level < depth; ++level) {
        const uint8_t how = in.byte(), inset = in.byte(), other = in.byte();
        const double at = std::min(kSide / 2 - 2, 2.0 + level * (inset % 8) * 0.5);
        QJsonObject frame = shape(kinds[(how >> 4) % 4], at + (other % 5), at, kSide - 2 * at,
                                  kSide - 2 * at - (inset >> 5), fills[level % 4], level);
        frame.insert(QStringLiteral("isFrame"), (how & 1) == 0);
        switch ((how >> 1) & 3) {
        case 0: break;
        case 1: frame.insert(QStringLiteral("clipContents"), true); break;
        case 2:
            frame.insert(QStringLiteral("vectorMask"), true);
            frame.insert(QStringLiteral("maskID"), levelID(other % depth));
            break;
        default: frame.insert(QStringLiteral("maskID"), other & 1 ? QStringLiteral("leaf0") : QStringLiteral("gone"));
        }
        if (how & 8)
            frame.insert(QStringLiteral("rotation"), (other % 72) * 5.0);
        QString parent;
        switch (how >> 6) {
        case 0:
        case 1:
            if (level > 0)
                parent = levelID(level - 1);
            break;
        case 2: parent = levelID(other % depth); break; // earlier, itself or later: loops
        default: parent = QStringLiteral("gone");
        }
        if (!parent.isEmpty())
            frame.insert(QStringLiteral("parentFrame"), parent);
        doc.insert(levelID(level), frame);
    }
    const int leaves = 1 + in.byte() % 4;
    for (int i = 0; i < leaves; ++i) {
        const uint8_t where = in.byte(), extent = in.byte();
        QJsonObject leaf = shape(i % 2 ? "rect" : "ellipse", where % 70, (where >> 1) % 70, 4 + extent % 80,
                                 4 + (extent >> 2) % 80, fills[(i + 2) % 4], depth + i);
        leaf.insert(QStringLiteral("parentFrame"), levelID(in.byte() % depth));
        doc.insert(QStringLiteral("leaf%1").arg(i), leaf);
    }
    return doc;
}

// Rectangles each inside the one before by at least two units, and an ellipse reaching
// past the innermost.
QJsonObject nestedFrames(Input& in, int depth, bool clipAll)
{
    QJsonObject doc{{QStringLiteral("P"), pageNode()}};
    double at = 1;
    int level = 0;
    for (; level < depth; ++level) {
        const double inset = 2 + in.byte() % 6;
        if (2 * (at + inset) + 4 > kSide)
            break;
        at += inset;
        QJsonObject frame =
            shape("rect", at, at, kSide - 2 * at, kSide - 2 * at, level % 2 ? "#D8E4F0" : "#F0E0C8", level);
        frame.insert(QStringLiteral("isFrame"), true);
        frame.insert(QStringLiteral("clipContents"), clipAll);
        if (level > 0)
            frame.insert(QStringLiteral("parentFrame"), levelID(level - 1));
        doc.insert(levelID(level), frame);
    }
    const double w = kSide - 2 * at;
    QJsonObject ellipse = shape("ellipse", at - w * 0.25, at + w * 0.1, w * 1.5, w * 0.8, "#C03040", level);
    if (level > 0) {
        ellipse.insert(QStringLiteral("parentFrame"), levelID(level - 1));
        if (!clipAll) {
            QJsonObject innermost = doc.value(levelID(level - 1)).toObject();
            innermost.insert(QStringLiteral("clipContents"), true);
            doc.insert(levelID(level - 1), innermost);
        }
    }
    doc.insert(QStringLiteral("leaf0"), ellipse);
    return doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool nested = data[0] & 0x80;
    const int depth = 1 + data[0] % 64;
    // At least a pixel between the edges of nested frames, whose coverage then never
    // meets in one pixel.
    const uint8_t last = size > 1 ? data[size - 1] : 0;
    const double scale = nested ? 0.5 + 0.25 * (last % 3) : 0.25 * (1 + last % 4);
    Input in{data, size};

    if (nested) {
        Input again = in;
        const QJsonObject chain = nestedFrames(in, depth, true);
        const QJsonObject innermost = nestedFrames(again, depth, false);
        PageRenderer a(false, services()), b(false, services());
        const auto clipped = a.composition(chain, QStringLiteral("P"), scale, false);
        const auto expected = b.composition(innermost, QStringLiteral("P"), scale, false);
        if (!clipped || !expected || clipped->extent() != expected->extent())
            std::abort();
        // Masks multiplied in another order round apart by a level at most.
        const QImage& c = clipped->pixels();
        const QImage& e = expected->pixels();
        for (int y = 0; y < c.height(); ++y) {
            const auto* p = reinterpret_cast<const uint32_t*>(c.constScanLine(y));
            const auto* q = reinterpret_cast<const uint32_t*>(e.constScanLine(y));
            for (int x = 0; x < c.width(); ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    if (std::abs(int((p[x] >> shift) & 255) - int((q[x] >> shift) & 255)) > 2)
                        std::abort();
        }
        return 0;
    }

    const QJsonObject doc = anyFrames(in, depth);
    ClipChains chains(doc);
    for (auto it = doc.constBegin(); it != doc.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        QSet<QString> expected;
        for (const LayerItem& frame : DesignGeometry::clippingAncestors(node, doc))
            expected.insert(frame.id);
        qsizetype seen = 0;
        for (int link = chains.linkOf(node); link >= 0; link = chains.link(link).outer)
            for (const LayerItem& frame : chains.link(link).frames) {
                if (!expected.contains(frame.id))
                    std::abort(); // a frame that does not enclose the node
                ++seen;
            }
        if (seen != expected.size())
            std::abort(); // a frame missing, or one met twice
    }

    PageRenderer renderer(false, services());
    const auto page = renderer.composition(doc, QStringLiteral("P"), scale, false);
    const int pixels = int(std::ceil(kSide * scale - 1e-9));
    if (!page || std::abs(page->extent().width() - pixels) > 1 || page->extent().height() != page->extent().width())
        std::abort();
    if (renderer.paintCount() > 3 * doc.size())
        std::abort(); // clips painted per layer and ancestor again
    return 0;
}
