// Writes the base glyph tables of the designed typefaces: for each model word, the
// outlines, advances and metrics of every master (one font file per weight) of a family,
// for the characters designed typefaces cover, scaled to 1000 units per em with
// quadratic contours (cubic outlines are converted within a tolerance).
//
//   brevant_designed_glyphs OUT.json MODEL=FILE,FILE,... [MODEL=...]
//
// Masters are sorted by their OS/2 weight class. A glyph may be interpolated between
// two neighbouring masters only when both have the same contours, the same on/off
// flags, and no point moves far between them: the table marks which.
//
// Table format (JSON): {"version": 1, "models": {MODEL: {"family", "copyright",
// "codes": [code point of each glyph], "masters": [{"weight", "ascender", "descender",
// "lineGap", "capHeight", "xHeight", "underlinePosition", "underlineThickness",
// "glyphs": packed text}]}}}. The packed text is a row of integers, each zig-zag
// encoded and written in 5-bit groups, low group first, with the characters of
// DIGITS (the first 32 end a number, the last 32 continue it). Per glyph: a flag, 1 when
// the glyph can be interpolated with the previous master; without it, the number of
// contours, for each contour its point count and its on-curve flags in 5-point
// groups (bit i is point i of the group); then the advance and the points' x and y,
// both as differences: from the previous master's values when the flag is set, else
// from the previous point (the first from 0, 0).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Basic Latin, the Danish and Norwegian letters, and the common typographic punctuation.
std::vector<unsigned> codePoints()
{
    std::vector<unsigned> codes;
    for (unsigned c = 0x20; c <= 0x7E; ++c)
        codes.push_back(c);
    for (unsigned c :
         {0xC5u, 0xC6u, 0xD8u, 0xE5u, 0xE6u, 0xF8u, 0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u})
        codes.push_back(c);
    return codes;
}

struct Point {
    double x, y;
    bool on;
};
using Contour = std::vector<Point>;

struct Glyph {
    double advance = 0;
    std::vector<Contour> contours;
};

struct Master {
    int weight = 400;
    std::map<std::string, double> metrics;
    std::vector<Glyph> glyphs;
};

// A cubic outline as FreeType gives it: points with their tags per contour.
struct RawPoint {
    double x, y;
    char tag; // 'o' on, 'q' conic, 'c' cubic
};
using RawContour = std::vector<RawPoint>;

std::vector<RawContour> rawOutline(FT_Face face, unsigned code, double scale, double* advance, bool* ok)
{
    *ok = false;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return {};
    *ok = true;
    *advance = double(face->glyph->metrics.horiAdvance) * scale;
    const FT_Outline& o = face->glyph->outline;
    std::vector<RawContour> contours;
    int start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        RawContour contour;
        for (int i = start; i <= o.contours[c]; ++i) {
            const char tag = FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON      ? 'o'
                             : FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_CONIC ? 'q'
                                                                             : 'c';
            contour.push_back({double(o.points[i].x) * scale, double(o.points[i].y) * scale, tag});
        }
        start = o.contours[c] + 1;
        if (contour.size() >= 2)
            contours.push_back(contour);
    }
    return contours;
}

struct P {
    double x, y;
};
P lerp(P a, P b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
P cubicAt(const P c[4], double t)
{
    const P ab = lerp(c[0], c[1], t), bc = lerp(c[1], c[2], t), cd = lerp(c[2], c[3], t);
    return lerp(lerp(ab, bc, t), lerp(bc, cd, t), t);
}
P quadAt(P a, P b, P c, double t) { return lerp(lerp(a, b, t), lerp(b, c, t), t); }

// The control points of a spline of n quadratics for one cubic: each piece of the cubic
// split at equal steps gets the control point that matches its two end tangents on
// average; the on-curve points between pieces are implied (midpoints).
std::vector<P> quadraticControls(const P c[4], int n)
{
    std::vector<P> controls;
    for (int i = 0; i < n; ++i) {
        const double t0 = double(i) / n, t1 = double(i + 1) / n;
        // The piece as a cubic of its own.
        const P p0 = cubicAt(c, t0), p3 = cubicAt(c, t1);
        const auto derivative = [&](double t) {
            const double u = 1 - t;
            return P{3 * (u * u * (c[1].x - c[0].x) + 2 * u * t * (c[2].x - c[1].x) + t * t * (c[3].x - c[2].x)),
                     3 * (u * u * (c[1].y - c[0].y) + 2 * u * t * (c[2].y - c[1].y) + t * t * (c[3].y - c[2].y))};
        };
        const double h = (t1 - t0) / 3;
        const P d0 = derivative(t0), d1 = derivative(t1);
        const P c1{p0.x + d0.x * h, p0.y + d0.y * h}, c2{p3.x - d1.x * h, p3.y - d1.y * h};
        controls.push_back({(3 * (c1.x + c2.x) - p0.x - p3.x) / 4, (3 * (c1.y + c2.y) - p0.y - p3.y) / 4});
    }
    return controls;
}

// How far the spline of those controls strays from the cubic.
double splineError(const P c[4], const std::vector<P>& q)
{
    const int n = int(q.size());
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        const P a = i == 0 ? c[0] : lerp(q[std::size_t(i - 1)], q[std::size_t(i)], 0.5);
        const P b = i == n - 1 ? c[3] : lerp(q[std::size_t(i)], q[std::size_t(i + 1)], 0.5);
        for (int k = 1; k < 8; ++k) {
            const double s = k / 8.0;
            const P onSpline = quadAt(a, q[std::size_t(i)], b, s);
            // The nearest cubic point near the matching parameter.
            double best = 1e18;
            for (int j = -8; j <= 8; ++j) {
                const double t = std::clamp((i + s) / n + j / (64.0 * n), 0.0, 1.0);
                const P onCubic = cubicAt(c, t);
                best = std::min(best, std::hypot(onCubic.x - onSpline.x, onCubic.y - onSpline.y));
            }
            worst = std::max(worst, best);
        }
    }
    return worst;
}

constexpr double tolerance = 1.0; // units of 1000 per em

// The contours of one glyph in every master at once, cubic segments converted with the
// same number of quadratics in all of them (when their cubic outlines match point for
// point), so that converted masters stay compatible.
std::vector<std::vector<Contour>> convert(const std::vector<std::vector<RawContour>>& raw)
{
    bool matching = true;
    for (const auto& other : raw) {
        matching = matching && other.size() == raw[0].size();
        for (std::size_t c = 0; matching && c < other.size(); ++c) {
            matching = other[c].size() == raw[0][c].size();
            for (std::size_t i = 0; matching && i < other[c].size(); ++i)
                matching = other[c][i].tag == raw[0][c][i].tag;
        }
    }
    std::vector<std::vector<Contour>> out(raw.size());
    const auto convertGroup = [&](const std::vector<std::size_t>& members) {
        const auto& first = raw[members[0]];
        for (std::size_t c = 0; c < first.size(); ++c) {
            std::vector<Contour> contours(members.size());
            const std::size_t count = first[c].size();
            for (std::size_t i = 0; i < count; ++i) {
                const char tag = first[c][i].tag;
                if (tag == 'o' || tag == 'q') {
                    for (std::size_t m = 0; m < members.size(); ++m)
                        contours[m].push_back({raw[members[m]][c][i].x, raw[members[m]][c][i].y, tag == 'o'});
                    continue;
                }
                // Two cubic controls: the segment runs from the point before to the one after them.
                if (tag != 'c' || i + 1 >= count + 1)
                    continue;
                const std::size_t j = i + 1;
                int n = 1;
                std::vector<std::vector<P>> controls(members.size());
                for (; n <= 12; ++n) {
                    bool fits = true;
                    for (std::size_t m = 0; m < members.size(); ++m) {
                        const RawContour& rc = raw[members[m]][c];
                        const RawPoint& from = rc[(i + count - 1) % count];
                        const RawPoint& to = rc[(j + 1) % count];
                        const P cubic[4] = {
                            {from.x, from.y}, {rc[i].x, rc[i].y}, {rc[j % count].x, rc[j % count].y}, {to.x, to.y}};
                        controls[m] = quadraticControls(cubic, n);
                        fits = fits && splineError(cubic, controls[m]) <= tolerance;
                    }
                    if (fits)
                        break;
                }
                for (std::size_t m = 0; m < members.size(); ++m)
                    for (const P& q : controls[m])
                        contours[m].push_back({q.x, q.y, false});
                ++i; // the second cubic control is done
            }
            for (std::size_t m = 0; m < members.size(); ++m)
                out[members[m]].push_back(contours[m]);
        }
    };
    if (matching) {
        std::vector<std::size_t> all(raw.size());
        for (std::size_t m = 0; m < raw.size(); ++m)
            all[m] = m;
        convertGroup(all);
    } else {
        for (std::size_t m = 0; m < raw.size(); ++m)
            convertGroup({m});
    }
    return out;
}

// Whether a glyph can be interpolated between two masters.
bool compatible(const Glyph& a, const Glyph& b)
{
    if (a.contours.size() != b.contours.size())
        return false;
    for (std::size_t c = 0; c < a.contours.size(); ++c) {
        if (a.contours[c].size() != b.contours[c].size())
            return false;
        for (std::size_t i = 0; i < a.contours[c].size(); ++i) {
            const Point& p = a.contours[c][i];
            const Point& q = b.contours[c][i];
            // Matching flags, and no point jumping across the glyph: a contour that starts
            // elsewhere or runs the other way would turn inside out in between.
            if (p.on != q.on || std::hypot(p.x - q.x, p.y - q.y) > 150)
                return false;
        }
    }
    return true;
}

std::string nameOf(FT_Face face, FT_UShort id)
{
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id)
            continue;
        if (name.platform_id == TT_PLATFORM_MICROSOFT && name.encoding_id == TT_MS_ID_UNICODE_CS
            && name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
            std::string text;
            for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
                const unsigned c = unsigned(name.string[k]) << 8 | name.string[k + 1];
                if (c < 0x80) {
                    text += char(c);
                } else if (c < 0x800) {
                    text += char(0xC0 | c >> 6);
                    text += char(0x80 | (c & 0x3F));
                } else {
                    text += char(0xE0 | c >> 12);
                    text += char(0x80 | (c >> 6 & 0x3F));
                    text += char(0x80 | (c & 0x3F));
                }
            }
            return text;
        }
    }
    return {};
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

struct Packer {
    std::string text;
    void add(long value)
    {
        unsigned long z = value < 0 ? (static_cast<unsigned long>(-value) << 1) - 1
                                    : static_cast<unsigned long>(value) << 1;
        while (z >= 32) {
            text += DIGITS[32 + (z & 31)];
            z >>= 5;
        }
        text += DIGITS[z];
    }
};

long rounded(double v) { return std::lround(v); }

std::string packMaster(const Master& master, const Master* previous)
{
    Packer pack;
    for (std::size_t g = 0; g < master.glyphs.size(); ++g) {
        const Glyph& glyph = master.glyphs[g];
        const Glyph* before = previous && compatible(previous->glyphs[g], glyph) ? &previous->glyphs[g] : nullptr;
        pack.add(before ? 1 : 0);
        if (!before) {
            pack.add(long(glyph.contours.size()));
            for (const Contour& contour : glyph.contours) {
                pack.add(long(contour.size()));
                for (std::size_t i = 0; i < contour.size(); i += 5) {
                    long bits = 0;
                    for (std::size_t k = 0; k < 5 && i + k < contour.size(); ++k)
                        bits |= contour[i + k].on ? 1L << k : 0;
                    pack.add(bits);
                }
            }
        }
        pack.add(rounded(glyph.advance) - (before ? rounded(before->advance) : 0));
        long x = 0, y = 0;
        for (std::size_t c = 0; c < glyph.contours.size(); ++c)
            for (std::size_t i = 0; i < glyph.contours[c].size(); ++i) {
                const Point& p = glyph.contours[c][i];
                if (before) {
                    const Point& q = before->contours[c][i];
                    pack.add(rounded(p.x) - rounded(q.x));
                    pack.add(rounded(p.y) - rounded(q.y));
                } else {
                    pack.add(rounded(p.x) - x);
                    pack.add(rounded(p.y) - y);
                    x = rounded(p.x);
                    y = rounded(p.y);
                }
            }
    }
    return pack.text;
}

// Contours with points rounded to the grid the table stores, so that the compatibility
// decided here is the one the packed numbers show.
void roundPoints(Master& master)
{
    for (Glyph& g : master.glyphs) {
        g.advance = double(rounded(g.advance));
        for (Contour& c : g.contours)
            for (Point& p : c) {
                p.x = double(rounded(p.x));
                p.y = double(rounded(p.y));
            }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.json MODEL=FILE,FILE,... [MODEL=...]\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return 1;
    const std::vector<unsigned> codes = codePoints();
    std::string json = "{\"version\":1,\"models\":{";
    for (int a = 2; a < argc; ++a) {
        const std::string argument = argv[a];
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "%s: expected MODEL=FILE,...\n", argv[a]);
            return 2;
        }
        const std::string model = argument.substr(0, equals);
        std::vector<std::string> files;
        for (std::size_t at = equals + 1; at <= argument.size();) {
            const std::size_t comma = std::min(argument.find(',', at), argument.size());
            files.push_back(argument.substr(at, comma - at));
            at = comma + 1;
        }
        std::vector<FT_Face> faces;
        for (const std::string& file : files) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, file.c_str(), 0, &face) != 0) {
                std::fprintf(stderr, "%s: not a font FreeType reads\n", file.c_str());
                return 1;
            }
            faces.push_back(face);
        }
        const auto weightOf = [](FT_Face f) {
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
            return os2 ? int(os2->usWeightClass) : 400;
        };
        std::sort(faces.begin(), faces.end(), [&](FT_Face x, FT_Face y) { return weightOf(x) < weightOf(y); });
        std::vector<Master> masters(faces.size());
        std::vector<std::vector<std::vector<RawContour>>> raw(codes.size(),
                                                              std::vector<std::vector<RawContour>>(faces.size()));
        for (std::size_t m = 0; m < faces.size(); ++m) {
            FT_Face f = faces[m];
            const double scale = 1000.0 / f->units_per_EM;
            masters[m].weight = weightOf(f);
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
            const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST));
            if (!os2 || !post) {
                std::fprintf(stderr, "%s: no OS/2 or post table\n", files[m].c_str());
                return 1;
            }
            masters[m].metrics = {{"ascender", os2->sTypoAscender * scale},
                                  {"descender", os2->sTypoDescender * scale},
                                  {"lineGap", os2->sTypoLineGap * scale},
                                  {"capHeight", os2->sCapHeight * scale},
                                  {"xHeight", os2->sxHeight * scale},
                                  {"underlinePosition", post->underlinePosition * scale},
                                  {"underlineThickness", post->underlineThickness * scale}};
            masters[m].glyphs.resize(codes.size());
            for (std::size_t g = 0; g < codes.size(); ++g) {
                bool ok = false;
                raw[g][m] = rawOutline(f, codes[g], scale, &masters[m].glyphs[g].advance, &ok);
                if (!ok) {
                    std::fprintf(stderr, "%s: no glyph for U+%04X\n", files[m].c_str(), codes[g]);
                    return 1;
                }
            }
        }
        for (std::size_t g = 0; g < codes.size(); ++g) {
            const std::vector<std::vector<Contour>> converted = convert(raw[g]);
            for (std::size_t m = 0; m < faces.size(); ++m)
                masters[m].glyphs[g].contours = converted[m];
        }
        for (Master& m : masters)
            roundPoints(m);
        if (a > 2)
            json += ",";
        json += jsonString(model) + ":{\"family\":" + jsonString(faces[0]->family_name)
                + ",\"copyright\":" + jsonString(nameOf(faces[0], TT_NAME_ID_COPYRIGHT)) + ",\"codes\":[";
        for (std::size_t g = 0; g < codes.size(); ++g)
            json += (g ? "," : "") + std::to_string(codes[g]);
        json += "],\"masters\":[";
        int interpolable = 0, total = 0;
        for (std::size_t m = 0; m < masters.size(); ++m) {
            if (m)
                json += ",";
            json += "{\"weight\":" + std::to_string(masters[m].weight);
            for (const auto& [key, value] : masters[m].metrics)
                json += ",\"" + key + "\":" + std::to_string(rounded(value));
            json += ",\"glyphs\":\"" + packMaster(masters[m], m ? &masters[m - 1] : nullptr) + "\"}";
            if (m)
                for (std::size_t g = 0; g < codes.size(); ++g) {
                    ++total;
                    interpolable += compatible(masters[m - 1].glyphs[g], masters[m].glyphs[g]) ? 1 : 0;
                }
        }
        json += "]}";
        std::fprintf(stderr, "%s: %s, %zu masters, %d of %d neighbouring glyph pairs interpolable\n", model.c_str(),
                     faces[0]->family_name, masters.size(), interpolable, total);
        for (FT_Face f : faces)
            FT_Done_Face(f);
    }
    json += "}}\n";
    FT_Done_FreeType(library);
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    const bool written = std::fwrite(json.data(), 1, json.size(), out) == json.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
