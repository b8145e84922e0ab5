// Path data text: parse must refuse with one of its messages or give elements; the fast
// and the exact reader agree on every text; what the writer gives back reads the same.
#include "core/BrevantError.h"
#include "vector/VectorPath.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

bool sameElements(const VectorPath::Elements& a, const VectorPath::Elements& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind)
            return false;
        for (size_t p = 0; p < a[i].points.size(); ++p) {
            const QPointF x = a[i].points[p];
            const QPointF y = b[i].points[p];
            if (!(x.x() == y.x() && x.y() == y.y()) || std::signbit(x.x()) != std::signbit(y.x())
                || std::signbit(x.y()) != std::signbit(y.y()))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    VectorPath::Shared parsed;
    try {
        parsed = VectorPath::parse(text);
    } catch (const BrevantError&) {
        return 0;
    }
    VectorPath::Shared exact;
    try {
        exact = VectorPath::parseExactOnly(text);
    } catch (const BrevantError&) {
        std::abort(); // parse took a text that the exact reader refuses
    }
    if (!sameElements(parsed->elements(), exact->elements()))
        std::abort();
    if (const VectorPath::Shared fast = VectorPath::parseFastOnly(text);
        fast && !sameElements(fast->elements(), exact->elements()))
        std::abort();
    const QString written = VectorPath::source(parsed->elements());
    try {
        if (!sameElements(VectorPath::parse(written)->elements(), parsed->elements()))
            std::abort();
    } catch (const BrevantError&) {
        std::abort();
    }
    (void)parsed->bounds();
    return 0;
}
