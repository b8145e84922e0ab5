// brevant-paper-render ID OUT.png [SIDE]: draws the paper texture ID (kraft, newsprint,
// watercolour, linen, recycled or rice) as a seamless square PNG of SIDE pixels (default
// 2048, a power of two from 64): tileable noise for the mottling, per-pixel grain,
// fibres and specks drawn across the edges, on the paper's own tone ramp. The art library
// lays it over a page with multiply blending. Every random choice comes from a seed of the
// paper, so the same build writes the same bytes.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// SplitMix64: a fixed generator whose numbers do not depend on the standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) { }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double low, double high) { return low + (high - low) * unit(); }

private:
    std::uint64_t m_state;
};

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

double hashUnit(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    return (hash(x, y, seed) & 0xFFFFFF) / 16777216.0;
}

struct Paper {
    const char* id;
    std::uint64_t seed;
    QColor dark; // the ramp's ends: the darkest fibre and the lightest fleck
    QColor light;
    double base; // where the plain paper sits on the ramp
    double mottle; // low-frequency cloudiness
    double grain; // per-pixel grain
    int fibres;
    double fibreLength;
    double fibreDark; // share of fibres darker than the paper
    double fibreStrength;
    int specks;
    double weave; // linen threads
};

const std::array<Paper, 6> kPapers{{
    {"kraft", 11, QColor(0x7A, 0x4E, 0x22), QColor(0xF0, 0xC8, 0x94), 0.62, 0.10, 0.035, 5200, 40, 0.6, 0.10, 900, 0},
    {"newsprint", 23, QColor(0x6E, 0x6B, 0x64), QColor(0xF6, 0xF3, 0xEA), 0.78, 0.05, 0.030, 2600, 18, 0.8, 0.07, 2400,
     0},
    {"watercolour", 37, QColor(0xA8, 0xA2, 0x94), QColor(0xFF, 0xFE, 0xF9), 0.80, 0.16, 0.020, 600, 30, 0.5, 0.04, 0,
     0},
    {"linen", 41, QColor(0x8C, 0x84, 0x72), QColor(0xFA, 0xF6, 0xEC), 0.74, 0.05, 0.025, 900, 22, 0.5, 0.05, 0, 0.10},
    {"recycled", 53, QColor(0x5E, 0x5A, 0x52), QColor(0xF2, 0xEE, 0xE4), 0.76, 0.08, 0.030, 3000, 16, 0.7, 0.09, 6000,
     0},
    {"rice", 67, QColor(0xB4, 0xAC, 0x9A), QColor(0xFF, 0xFF, 0xFC), 0.82, 0.07, 0.015, 2200, 120, 0.25, 0.10, 0, 0},
}};

// Smooth value noise that repeats every `period` cells across the image.
double tiledNoise(double u, double v, int period, std::uint32_t seed)
{
    const double x = u * period;
    const double y = v * period;
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    const auto cell = [&](int cx, int cy) {
        return hashUnit(std::uint32_t(((cx % period) + period) % period),
                        std::uint32_t(((cy % period) + period) % period), seed);
    };
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double top = cell(x0, y0) + (cell(x0 + 1, y0) - cell(x0, y0)) * sx;
    const double bottom = cell(x0, y0 + 1) + (cell(x0 + 1, y0 + 1) - cell(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Fibres and specks as coverage in two grey images (dark ones, light ones), each drawn
// again one side further where it crosses an edge.
void drawFibres(const Paper& paper, int side, QImage& dark, QImage& light)
{
    Random random(paper.seed * 7919);
    const double scale = side / 2048.0;
    QPainter darkPainter(&dark);
    QPainter lightPainter(&light);
    for (QPainter* painter : {&darkPainter, &lightPainter})
        painter->setRenderHint(QPainter::Antialiasing);
    const auto drawWrapped = [side](QPainter& painter, const QPainterPath& path, const QPen& pen) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF box = path.boundingRect().adjusted(-pen.widthF(), -pen.widthF(), pen.widthF(), pen.widthF());
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const QRectF moved = box.translated(dx * side, dy * side);
                if (!moved.intersects(QRectF(0, 0, side, side)))
                    continue;
                painter.drawPath(path.translated(dx * side, dy * side));
            }
        }
    };
    for (int i = 0; i < paper.fibres; ++i) {
        QPainterPath path;
        const QPointF start(random.range(0, side), random.range(0, side));
        const double angle = random.range(0, 2 * M_PI);
        const double length = paper.fibreLength * scale * random.range(0.4, 1.6);
        const double bend = random.range(-0.6, 0.6);
        const QPointF direction(std::cos(angle), std::sin(angle));
        const QPointF normal(-direction.y(), direction.x());
        path.moveTo(start);
        path.quadTo(start + direction * (length / 2) + normal * (bend * length / 2), start + direction * length);
        const bool isDark = random.unit() < paper.fibreDark;
        const int alpha = int(255 * paper.fibreStrength * random.range(0.5, 1.5) / 0.15);
        QPen pen(QColor(255, 255, 255, std::clamp(alpha, 10, 255)), random.range(0.6, 1.8) * scale);
        pen.setCapStyle(Qt::RoundCap);
        drawWrapped(isDark ? darkPainter : lightPainter, path, pen);
    }
    for (int i = 0; i < paper.specks; ++i) {
        QPainterPath path;
        const QPointF centre(random.range(0, side), random.range(0, side));
        const double radius = random.range(0.4, 1.8) * scale;
        path.addEllipse(centre, radius, radius * random.range(0.5, 1.0));
        QPen pen(QColor(255, 255, 255, int(random.range(60, 200))), 0.5 * scale);
        darkPainter.setBrush(pen.color());
        drawWrapped(darkPainter, path, pen);
        darkPainter.fillPath(path, pen.color());
    }
}

QImage render(const Paper& paper, int side)
{
    QImage dark(side, side, QImage::Format_Grayscale8);
    QImage light(side, side, QImage::Format_Grayscale8);
    dark.fill(0);
    light.fill(0);
    drawFibres(paper, side, dark, light);

    QImage out(side, side, QImage::Format_Indexed8);
    QList<QRgb> ramp;
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        ramp.append(qRgb(int(std::lround(paper.dark.red() + (paper.light.red() - paper.dark.red()) * t)),
                         int(std::lround(paper.dark.green() + (paper.light.green() - paper.dark.green()) * t)),
                         int(std::lround(paper.dark.blue() + (paper.light.blue() - paper.dark.blue()) * t))));
    }
    out.setColorTable(ramp);
    const std::uint32_t seed = std::uint32_t(paper.seed);
    // Octaves of the mottling: repeating every 4 to 128 cells across the tile.
    const std::array<std::pair<int, double>, 5> octaves{{{4, 0.40}, {8, 0.25}, {16, 0.17}, {32, 0.11}, {128, 0.07}}};
    // Linen threads: whole periods across the tile, so the weave meets itself at the edges.
    const int threads = side / 8;
    for (int y = 0; y < side; ++y) {
        uchar* row = out.scanLine(y);
        const uchar* darkRow = dark.constScanLine(y);
        const uchar* lightRow = light.constScanLine(y);
        const double v = double(y) / side;
        for (int x = 0; x < side; ++x) {
            const double u = double(x) / side;
            double mottle = 0;
            for (std::size_t o = 0; o < octaves.size(); ++o)
                mottle += octaves[o].second * tiledNoise(u, v, octaves[o].first, seed + std::uint32_t(o));
            double value = paper.base + paper.mottle * (mottle - 0.5) * 2;
            value += paper.grain * (hashUnit(std::uint32_t(x), std::uint32_t(y), seed ^ 0xA5A5u) - 0.5) * 2;
            if (paper.weave > 0) {
                const double warp = std::sin(2 * M_PI * threads * u + 1.7 * tiledNoise(u, v, 16, seed + 9));
                const double weft = std::sin(2 * M_PI * threads * v + 1.7 * tiledNoise(u, v, 16, seed + 11));
                value += paper.weave * 0.5 * (std::abs(warp) + std::abs(weft) - 1.27);
            }
            value -= 0.45 * darkRow[x] / 255.0;
            value += 0.25 * lightRow[x] / 255.0;
            row[x] = uchar(std::clamp(int(std::lround(value * 255)), 0, 255));
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3 || arguments.size() > 4) {
        std::fprintf(stderr, "Usage: brevant-paper-render ID OUT.png [SIDE]\n");
        return 2;
    }
    const auto paper = std::find_if(kPapers.begin(), kPapers.end(),
                                    [&](const Paper& p) { return arguments.at(1) == QLatin1StringView(p.id); });
    if (paper == kPapers.end()) {
        std::fprintf(stderr, "Unknown paper %s.\n", qUtf8Printable(arguments.at(1)));
        return 2;
    }
    const int side = arguments.size() == 4 ? arguments.at(3).toInt() : 2048;
    if (side < 64 || side > 8192 || (side & (side - 1)) != 0) {
        std::fprintf(stderr, "The side must be a power of two from 64 to 8192 pixels.\n");
        return 2;
    }
    QImageWriter writer(arguments.at(2), "png");
    writer.setQuality(0); // the strongest compression
    if (!writer.write(render(*paper, side))) {
        std::fprintf(stderr, "%s could not be written: %s\n", qUtf8Printable(arguments.at(2)),
                     qUtf8Printable(writer.errorString()));
        return 1;
    }
    return 0;
}
