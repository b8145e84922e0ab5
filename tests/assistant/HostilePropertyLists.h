#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <functional>
#include <utility>

namespace brevant::test {

// Builds binary property lists object by object, with 4-byte offsets and
// references, so that tests can make shapes no encoder would write.
class BinaryPlist {
public:
    // Appends an object; returns its index.
    quint32 add(const QByteArray& object)
    {
        m_objects << object;
        return quint32(m_objects.size() - 1);
    }
    void set(quint32 index, const QByteArray& object) { m_objects[qsizetype(index)] = object; }
    quint32 next() const { return quint32(m_objects.size()); }

    static QByteArray marker(int type, quint32 count)
    {
        QByteArray bytes;
        if (count < 15)
            return bytes.append(char(type << 4 | int(count)));
        return bytes.append(char(type << 4 | 0x0f)).append(char(0x12)).append(ref(count));
    }
    static QByteArray ref(quint32 index)
    {
        uchar be[4];
        qToBigEndian(index, be);
        return QByteArray(reinterpret_cast<const char*>(be), 4);
    }
    static QByteArray ascii(const QByteArray& text) { return marker(0x5, quint32(text.size())) + text; }
    static QByteArray data(const QByteArray& bytes) { return marker(0x4, quint32(bytes.size())) + bytes; }
    static QByteArray array(const QList<quint32>& items)
    {
        QByteArray bytes = marker(0xa, quint32(items.size()));
        for (quint32 item : items)
            bytes += ref(item);
        return bytes;
    }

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
        return out.append(reinterpret_cast<const char*>(trailer), 32);
    }

    // Arrays nested `depth` levels deep around an empty one; returns the outermost.
    quint32 nest(quint32 depth)
    {
        const quint32 first = next();
        for (quint32 level = 0; level < depth; ++level)
            add(array({first + level + 1}));
        add(array({}));
        return first;
    }

private:
    QList<QByteArray> m_objects;
};

// A value made inside the list being built; returns its object index.
using Make = std::function<quint32(BinaryPlist&)>;

// A binary property list whose top object is a dictionary of these members.
inline QByteArray dictionary(const QList<std::pair<QByteArray, Make>>& members)
{
    BinaryPlist plist;
    const quint32 top = plist.add({});
    QByteArray keys;
    QByteArray values;
    for (const auto& [name, make] : members)
        keys += BinaryPlist::ref(plist.add(BinaryPlist::ascii(name)));
    for (const auto& [name, make] : members)
        values += BinaryPlist::ref(make(plist));
    plist.set(top, BinaryPlist::marker(0xd, quint32(members.size())) + keys + values);
    return plist.finish(top);
}

inline Make text(const QByteArray& value)
{
    return [value](BinaryPlist& plist) { return plist.add(BinaryPlist::ascii(value)); };
}

inline Make bytes(const QByteArray& value)
{
    return [value](BinaryPlist& plist) { return plist.add(BinaryPlist::data(value)); };
}

inline Make nested(quint32 depth)
{
    return [depth](BinaryPlist& plist) { return plist.nest(depth); };
}

// A design request with these references and extra members.
inline QByteArray design(const Make& references, const QList<std::pair<QByteArray, Make>>& extra = {})
{
    QList<std::pair<QByteArray, Make>> members{{"prompt", text("A poster")},
                                               {"instructions", text("Make layers.")},
                                               {"schema", bytes(R"({"type":"object"})")},
                                               {"references", references}};
    return dictionary(members + extra);
}

} // namespace brevant::test
