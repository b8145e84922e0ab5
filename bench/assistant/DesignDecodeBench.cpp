#include "assistant/AssistantTool.h"
#include "assistant/DesignRequest.h"

#include <QtEndian>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A binary property list built object by object: each object's bytes, then the
// offset table and the trailer, with 4-byte offsets and references.
class Writer {
public:
    quint32 add(QByteArray object)
    {
        m_objects << std::move(object);
        return quint32(m_objects.size() - 1);
    }
    static QByteArray marker(int type, quint32 count)
    {
        QByteArray bytes;
        if (count < 15) {
            bytes.append(char(type << 4 | int(count)));
        } else {
            bytes.append(char(type << 4 | 0x0f)).append(char(0x12));
            bytes.append(ref(count));
        }
        return bytes;
    }
    static QByteArray ref(quint32 index)
    {
        uchar be[4];
        qToBigEndian(index, be);
        return QByteArray(reinterpret_cast<const char*>(be), 4);
    }
    static QByteArray ascii(const QByteArray& text) { return marker(0x5, quint32(text.size())) + text; }
    QByteArray finish(quint32 top) const
    {
        QByteArray out("bplist00");
        QByteArray table;
        for (const QByteArray& object : m_objects) {
            table += ref(quint32(out.size()));
            out += object;
        }
        const quint64 tableOffset = quint64(out.size());
        out += table;
        uchar trailer[32] = {};
        trailer[6] = 4;
        trailer[7] = 4;
        qToBigEndian(quint64(m_objects.size()), trailer + 8);
        qToBigEndian(quint64(top), trailer + 16);
        qToBigEndian(tableOffset, trailer + 24);
        out.append(reinterpret_cast<const char*>(trailer), 32);
        return out;
    }

private:
    QList<QByteArray> m_objects;
};

// A request dictionary whose "references" array holds `count` empty data items.
// Objects: the dictionary, the items, the array, the four keys, three values.
QByteArray manyReferences(quint32 count)
{
    const quint32 array = count + 1;
    const quint32 firstKey = count + 2;
    const quint32 firstValue = count + 6;
    Writer writer;
    QByteArray dictionary = Writer::marker(0xd, 4);
    for (quint32 index = 0; index < 4; ++index)
        dictionary += Writer::ref(firstKey + index);
    for (quint32 index = 0; index < 3; ++index)
        dictionary += Writer::ref(firstValue + index);
    dictionary += Writer::ref(array);
    writer.add(dictionary);
    QByteArray items = Writer::marker(0xa, count);
    for (quint32 index = 0; index < count; ++index) {
        writer.add(Writer::marker(0x4, 0));
        items += Writer::ref(index + 1);
    }
    writer.add(items);
    for (const char* key : {"prompt", "instructions", "schema", "references"})
        writer.add(Writer::ascii(key));
    writer.add(Writer::ascii("p"));
    writer.add(Writer::ascii("i"));
    writer.add(Writer::marker(0x4, 0));
    return writer.finish(0);
}

// Arrays nested `depth` levels deep, the innermost one empty.
QByteArray deepArrays(quint32 depth)
{
    Writer writer;
    for (quint32 level = 0; level < depth; ++level)
        writer.add(Writer::marker(0xa, 1) + Writer::ref(level + 1));
    writer.add(Writer::marker(0xa, 0));
    return writer.finish(0);
}

void decode(benchmark::State& state, const QByteArray& design)
{
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(DesignRequest::decode(design));
        } catch (const AssistantToolError&) {
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * design.size());
}

void BM_DecodeManyReferences(benchmark::State& state)
{
    decode(state, manyReferences(quint32(state.range(0))));
}
BENCHMARK(BM_DecodeManyReferences)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_DecodeDeepNesting(benchmark::State& state)
{
    decode(state, deepArrays(quint32(state.range(0))));
}
BENCHMARK(BM_DecodeDeepNesting)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
