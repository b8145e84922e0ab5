#pragma once

#include <QByteArray>

namespace brevant::testing {

// A collection whose second face is the font and whose first is broken (its tables lie
// past the end of the file), so only the face asked for can draw.
inline QByteArray collectionOfTwo(const QByteArray& font)
{
    const auto be16 = [&](qsizetype at) { return (quint8(font[at]) << 8) | quint8(font[at + 1]); };
    const auto be32 = [&](qsizetype at) { return quint32(be16(at)) << 16 | quint32(be16(at + 2)); };
    const auto put32 = [](QByteArray& b, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.append(char((v >> shift) & 0xff));
    };
    const int tables = be16(4);
    const qsizetype dirSize = 12 + 16 * tables;
    const quint32 base = quint32(12 + 8 + 2 * dirSize);
    QByteArray out("ttcf", 4);
    put32(out, 0x00010000);
    put32(out, 2);
    put32(out, quint32(20));
    put32(out, quint32(20 + dirSize));
    for (int copy = 0; copy < 2; ++copy) {
        out.append(font.left(12));
        for (int t = 0; t < tables; ++t) {
            const qsizetype rec = 12 + 16 * t;
            out.append(font.mid(rec, 8)); // tag, checksum
            put32(out, copy == 0 ? 0x7fff0000u : base + be32(rec + 8));
            put32(out, be32(rec + 12));
        }
    }
    out.append(font);
    return out;
}

} // namespace brevant::testing
