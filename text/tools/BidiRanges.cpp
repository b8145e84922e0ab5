// Writes the table of strong directional code point ranges from ICU's Bidi_Class data:
// [first, last, class] with class 2 for right-to-left (R, AL) and 1 for left-to-right (L).
// Unassigned code points are left out: they never decide a direction.
#include <unicode/uchar.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Range {
    UChar32 first;
    UChar32 last;
    int cls;
};

int strongClass(UChar32 c)
{
    if (u_charType(c) == U_UNASSIGNED)
        return 0;
    switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: return 1;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC: return 2;
    default: return 0;
    }
}

bool write(const char* file, const std::string& head, const std::string& body, const std::string& tail)
{
    std::FILE* out = std::fopen(file, "w");
    if (!out)
        return false;
    const std::string all = head + body + tail;
    const bool ok = std::fwrite(all.data(), 1, all.size(), out) == all.size();
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.json OUT.js\n", argv[0]);
        return 2;
    }
    std::vector<Range> ranges;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const int cls = strongClass(c);
        if (!cls)
            continue;
        if (!ranges.empty() && ranges.back().last == c - 1 && ranges.back().cls == cls)
            ranges.back().last = c;
        else
            ranges.push_back({c, c, cls});
    }
    std::string body;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i)
            body += ',';
        body += '[' + std::to_string(ranges[i].first) + ',' + std::to_string(ranges[i].last) + ','
                + std::to_string(ranges[i].cls) + ']';
    }
    if (!write(argv[1], "[", body, "]\n")
        || !write(argv[2], "// Generated at build time from ICU's character directions.\nexport const bidiRanges = [",
                  body, "];\n")) {
        std::perror("bidi ranges");
        return 1;
    }
    return 0;
}
