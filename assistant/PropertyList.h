#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace brevant::PropertyList {

// Binary property lists ("bplist00") of the kinds the service's messages use, read
// and written by our own code. Reading first checks every object reachable from the
// top one, without recursion and visiting each object once, so hostile nesting or
// sharing costs time linear in the size of the bytes and is refused past a depth.
class BinaryDictionary {
public:
    // Containers nested deeper than this are refused.
    static constexpr int maxDepth = 512;

    // The top dictionary of a well-formed binary property list; none when the bytes
    // are not one, or the top object is not a dictionary.
    static std::optional<BinaryDictionary> read(const QByteArray& bytes);

    bool contains(QStringView key) const { return find(key).has_value(); }
    // A member of that type, when it is there with that type.
    std::optional<QString> string(QStringView key) const;
    std::optional<QByteArray> data(QStringView key) const;
    // The element count of an array member, read without touching the elements.
    std::optional<quint64> arraySize(QStringView key) const;
    // The elements of an array member of data items; none when the member is not an
    // array or holds anything else.
    std::optional<QList<QByteArray>> dataArray(QStringView key) const;

    struct Layout {
        int offsetSize = 0;
        int referenceSize = 0;
        quint64 objects = 0;
        quint64 top = 0;
        quint64 tableOffset = 0;
    };
    struct Object {
        int type = 0;
        quint64 count = 0;
        quint64 start = 0; // where the payload begins
    };

private:
    BinaryDictionary(QByteArray bytes, Layout layout) : m_bytes(std::move(bytes)), m_layout(layout) { }
    std::optional<quint64> find(QStringView key) const;

    QByteArray m_bytes;
    Layout m_layout;
    // Member keys in file order, with the object index of each value.
    QList<std::pair<QString, quint64>> m_members;
};

// A member value written by binaryDictionary(): a string, a data item, or an array
// of data items.
using Value = std::variant<QString, QByteArray, QList<QByteArray>>;

// A binary property list whose top object is a dictionary of these members, in
// this order. Strings keep every character, U+0000 included.
QByteArray binaryDictionary(const QList<std::pair<QString, Value>>& members);

// An XML property list in the binary format, or none when it is not one. XML with
// more than `xmlMarkupLimit` markup characters ('<') is refused before it is parsed,
// which bounds both its nesting and its number of objects.
constexpr qsizetype xmlMarkupLimit = 4096;
std::optional<QByteArray> binaryFromXml(const QByteArray& xml);

} // namespace brevant::PropertyList
