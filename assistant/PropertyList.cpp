/*
 * Reads and writes binary property lists over a flat byte array, and converts XML ones through the
 * plist library. Reading goes from layoutOf(), which checks the trailer, to wellFormed(), which
 * walks the objects reachable from the top one, to a list of top-level keys with the object index
 * of each value. The accessors of BinaryDictionary then decode a value from the kept bytes when
 * asked, through objectAt(). Writing gathers the objects first and fills in the references once
 * their number, and so the reference size, is known.
 */
#include "assistant/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brevant::PropertyList {

namespace {

using Layout = BinaryDictionary::Layout;
using Object = BinaryDictionary::Object;

// The high four bits of an object's marker byte; the low four hold a size or a count, so 0x53 is
// an ASCII string of 3 characters.
enum Type {
    simpleType = 0x0,
    integerType = 0x1,
    realType = 0x2,
    dateType = 0x3,
    dataType = 0x4,
    asciiType = 0x5,
    utf16Type = 0x6,
    uidType = 0x8,
    arrayType = 0xa,
    setType = 0xc,
    dictionaryType = 0xd,
};

constexpr quint64 trailerSize = 32;

// Bytes 01 2c give 1 * 256 + 44 = 300. The caller must have checked that `size` bytes can be read,
// and `size` may be at most 8 for the value to fit.
quint64 bigEndian(const uchar* at, int size)
{
    quint64 value = 0;
    for (int index = 0; index < size; ++index)
        value = value << 8 | at[index];
    return value;
}

bool validSize(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Reads the header and trailer; the offset table must lie wholly before the trailer.
std::optional<Layout> layoutOf(const QByteArray& bytes)
{
    const quint64 size = quint64(bytes.size());
    // Tested before the trailer pointer is formed: with fewer than 40 bytes it could point into
    // the header or before the buffer.
    if (size < 8 + trailerSize || !bytes.startsWith("bplist00"))
        return std::nullopt;
    const auto* trailer = reinterpret_cast<const uchar*>(bytes.constData()) + size - trailerSize;
    Layout layout;
    layout.offsetSize = trailer[6];
    layout.referenceSize = trailer[7];
    layout.objects = bigEndian(trailer + 8, 8);
    layout.top = bigEndian(trailer + 16, 8);
    layout.tableOffset = bigEndian(trailer + 24, 8);
    const quint64 tableEnd = size - trailerSize;
    // The order matters: the offset size is known to be nonzero before it divides, and the table
    // offset is known to be at most tableEnd before the subtraction. Dividing the room left,
    // instead of multiplying the object count, keeps a huge count from overflowing. The least
    // table offset is 9, the 8-byte header and one byte of objects.
    if (!validSize(layout.offsetSize) || !validSize(layout.referenceSize) || layout.objects == 0
        || layout.top >= layout.objects || layout.tableOffset < 9 || layout.tableOffset > tableEnd
        || layout.objects > (tableEnd - layout.tableOffset) / quint64(layout.offsetSize))
        return std::nullopt;
    // References of this size must be able to name every object.
    if (layout.referenceSize < 8 && layout.objects - 1 > (quint64(1) << (8 * layout.referenceSize)) - 1)
        return std::nullopt;
    return layout;
}

const uchar* base(const QByteArray& bytes) { return reinterpret_cast<const uchar*>(bytes.constData()); }

// The object with this index, its payload checked to lie between the header and the
// offset table.
std::optional<Object> objectAt(const QByteArray& bytes, const Layout& layout, quint64 index)
{
    if (index >= layout.objects)
        return std::nullopt;
    const uchar* data = base(bytes);
    const quint64 end = layout.tableOffset;
    // The table entry can be read without a further check because layoutOf() made sure that all
    // entries fit before the trailer.
    const quint64 offset = bigEndian(data + layout.tableOffset + index * quint64(layout.offsetSize), layout.offsetSize);
    if (offset < 8 || offset >= end)
        return std::nullopt;
    const int marker = data[offset];
    Object object;
    object.type = marker >> 4;
    const int info = marker & 0x0f;
    object.start = offset + 1;
    quint64 length = 0; // payload bytes
    switch (object.type) {
    case simpleType:
        if (info != 0 && info != 8 && info != 9 && info != 15)
            return std::nullopt;
        break;
    case integerType:
        if (info > 4)
            return std::nullopt;
        // The low bits are a power of two: 0 means 1 byte and 4 means 16 bytes.
        length = quint64(1) << info;
        break;
    case realType:
        if (info != 2 && info != 3)
            return std::nullopt;
        length = quint64(1) << info;
        break;
    case dateType:
        if (info != 3)
            return std::nullopt;
        length = 8;
        break;
    case uidType: length = quint64(info) + 1; break;
    case dataType:
    case asciiType:
    case utf16Type:
    case arrayType:
    case setType:
    case dictionaryType: {
        object.count = quint64(info);
        if (info == 0x0f) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (object.start >= end || (data[object.start] >> 4) != integerType || (data[object.start] & 0x0f) > 3)
                return std::nullopt;
            const int size = 1 << (data[object.start] & 0x0f);
            if (end - object.start - 1 < quint64(size))
                return std::nullopt;
            // For the bytes 5f 10 14 the count is 0x14 = 20, and start moves on by 2, past the
            // integer's marker and its one byte, to the first character.
            object.count = bigEndian(data + object.start + 1, size);
            object.start += 1 + quint64(size);
        }
        // Payload bytes for each counted element. A dictionary entry is a key reference and a
        // value reference, so 3 entries with 2-byte references take 3 * 4 = 12 bytes.
        const quint64 unit = object.type == utf16Type                             ? 2
                             : object.type == arrayType || object.type == setType ? quint64(layout.referenceSize)
                             : object.type == dictionaryType                      ? 2 * quint64(layout.referenceSize)
                                                                                  : 1;
        // Checked by division, since a count read from 8 bytes could overflow the product below.
        if (object.start > end || object.count > (end - object.start) / unit)
            return std::nullopt;
        length = object.count * unit;
        break;
    }
    default: return std::nullopt;
    }
    if (object.start > end || length > end - object.start)
        return std::nullopt;
    return object;
}

// `slot` must lie within the payload that objectAt() checked. The index returned is not checked
// here; it can be past the last object, which wellFormed() and objectAt() refuse.
quint64 referenceAt(const QByteArray& bytes, const Layout& layout, const Object& container, quint64 slot)
{
    return bigEndian(base(bytes) + container.start + slot * quint64(layout.referenceSize), layout.referenceSize);
}

bool isContainer(int type) { return type == arrayType || type == setType || type == dictionaryType; }

bool isString(int type) { return type == asciiType || type == utf16Type; }

// Checks every object reachable from the top: well formed, no container inside
// itself, dictionary keys that are strings, and nesting at most maxDepth deep. Each
// object is looked at once, however often it is referenced.
bool wellFormed(const QByteArray& bytes, const Layout& layout)
{
    // An open object is a container still on the stack, so meeting it again means a cycle. A done
    // object met again is merely shared and is not walked twice.
    enum : uint8_t { unseenObject, openObject, doneObject };
    std::vector<uint8_t> state(layout.objects, unseenObject);
    struct Frame {
        Object object;
        quint64 slots;
        quint64 next;
        quint64 index;
    };
    // Takes the place of the call stack: one frame for each container on the path from the top
    // object to the current one.
    std::vector<Frame> stack;
    const auto enter = [&](quint64 index) -> bool {
        if (state[index] == doneObject)
            return true;
        if (state[index] == openObject)
            return false; // a container inside itself
        const std::optional<Object> object = objectAt(bytes, layout, index);
        if (!object)
            return false;
        if (!isContainer(object->type)) {
            state[index] = doneObject;
            return true;
        }
        // Tested before the push, so 512 containers may be open at once and one nested inside the
        // last of them is refused.
        if (stack.size() >= std::size_t(BinaryDictionary::maxDepth))
            return false;
        state[index] = openObject;
        const quint64 slots = object->type == dictionaryType ? 2 * object->count : object->count;
        stack.push_back(Frame{*object, slots, 0, index});
        return true;
    };
    if (layout.top >= layout.objects || !enter(layout.top))
        return false;
    while (!stack.empty()) {
        // Must not be used after enter() below, whose push_back can move the frames; that is why
        // the slot is advanced before the child is entered.
        Frame& frame = stack.back();
        if (frame.next == frame.slots) {
            state[frame.index] = doneObject;
            stack.pop_back();
            continue;
        }
        const quint64 slot = frame.next++;
        const quint64 child = referenceAt(bytes, layout, frame.object, slot);
        if (child >= layout.objects)
            return false;
        // A dictionary stores all its key references before its value references: with 3 entries,
        // slots 0 to 2 are keys and slots 3 to 5 are values.
        if (frame.object.type == dictionaryType && slot < frame.object.count) {
            const std::optional<Object> key = objectAt(bytes, layout, child);
            if (!key || !isString(key->type))
                return false;
        }
        if (!enter(child))
            return false;
    }
    return true;
}

// The count is in bytes for an ASCII object but in 16-bit units for a UTF-16 one, which are put
// together high byte first whatever the machine's byte order. The object must come from
// objectAt(), which checked its range.
QString stringOf(const QByteArray& bytes, const Object& object)
{
    const char* at = bytes.constData() + object.start;
    if (object.type == asciiType)
        return QString::fromUtf8(at, qsizetype(object.count));
    QString text(qsizetype(object.count), Qt::Uninitialized);
    for (quint64 index = 0; index < object.count; ++index)
        text[qsizetype(index)] = QChar(char16_t(bigEndian(base(bytes) + object.start + 2 * index, 2)));
    return text;
}

QByteArray dataOf(const QByteArray& bytes, const Object& object)
{
    return bytes.mid(qsizetype(object.start), qsizetype(object.count));
}

// Writing.

QByteArray marker(int type, quint64 count)
{
    QByteArray out;
    // A count of 15 does not fit in the marker, as those four bits set mean that an integer object
    // with the count follows.
    if (count < 15) {
        out.append(char(type << 4 | int(count)));
        return out;
    }
    out.append(char(type << 4 | 0x0f));
    // The power of two of the count's width: 300 needs 2 bytes, so power is 1 and an ASCII string
    // of that length starts with 5f 11 01 2c.
    const int power = count <= 0xff ? 0 : count <= 0xffff ? 1 : count <= 0xffffffffULL ? 2 : 3;
    out.append(char(integerType << 4 | power));
    for (int shift = 8 * ((1 << power) - 1); shift >= 0; shift -= 8)
        out.append(char((count >> shift) & 0xff));
    return out;
}

QByteArray unsignedBytes(quint64 value, int size)
{
    QByteArray out;
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
    return out;
}

// Widths go in powers of two, as validSize() demands on reading: 255 takes 1 byte, 256 takes 2 and
// 65536 takes 4, not 3.
int sizeFor(quint64 largest) { return largest <= 0xff ? 1 : largest <= 0xffff ? 2 : largest <= 0xffffffffULL ? 4 : 8; }

QByteArray stringObject(const QString& text)
{
    // One character from U+0080 up turns the whole string into UTF-16, where each unit takes two
    // bytes and the count is still the number of units.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return marker(asciiType, quint64(text.size())) + text.toLatin1();
    QByteArray out = marker(utf16Type, quint64(text.size()));
    for (const QChar c : text)
        out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return out;
}

QByteArray dataObject(const QByteArray& data) { return marker(dataType, quint64(data.size())) + data; }

// Lets a unique_ptr own a node tree: plist_t is itself a void pointer, so the owner is a
// unique_ptr<void> and the cast happens here.
struct Free {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

} // namespace

std::optional<BinaryDictionary> BinaryDictionary::read(const QByteArray& bytes)
{
    const std::optional<Layout> layout = layoutOf(bytes);
    if (!layout || !wellFormed(bytes, *layout))
        return std::nullopt;
    const std::optional<Object> top = objectAt(bytes, *layout, layout->top);
    if (!top || top->type != dictionaryType)
        return std::nullopt;
    BinaryDictionary dictionary(bytes, *layout);
    dictionary.m_members.reserve(qsizetype(top->count));
    for (quint64 slot = 0; slot < top->count; ++slot) {
        const std::optional<Object> key = objectAt(bytes, *layout, referenceAt(bytes, *layout, *top, slot));
        // The key is dereferenced unchecked because wellFormed() has already found it to be a
        // string. For the value just the object index is kept; its type is checked when an
        // accessor asks for it.
        dictionary.m_members.append({stringOf(bytes, *key), referenceAt(bytes, *layout, *top, top->count + slot)});
    }
    return dictionary;
}

std::optional<quint64> BinaryDictionary::find(QStringView key) const
{
    // The first of several equal keys wins, as members are searched in file order.
    for (const auto& [name, value] : m_members) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> BinaryDictionary::string(QStringView key) const
{
    const std::optional<quint64> index = find(key);
    const std::optional<Object> object = index ? objectAt(m_bytes, m_layout, *index) : std::nullopt;
    if (!object || !isString(object->type))
        return std::nullopt;
    return stringOf(m_bytes, *object);
}

std::optional<QByteArray> BinaryDictionary::data(QStringView key) const
{
    const std::optional<quint64> index = find(key);
    const std::optional<Object> object = index ? objectAt(m_bytes, m_layout, *index) : std::nullopt;
    if (!object || object->type != dataType)
        return std::nullopt;
    return dataOf(m_bytes, *object);
}

std::optional<quint64> BinaryDictionary::arraySize(QStringView key) const
{
    const std::optional<quint64> index = find(key);
    const std::optional<Object> object = index ? objectAt(m_bytes, m_layout, *index) : std::nullopt;
    if (!object || object->type != arrayType)
        return std::nullopt;
    // The count was checked by objectAt() against the room for the references, so it cannot exceed
    // what the bytes can hold.
    return object->count;
}

std::optional<QList<QByteArray>> BinaryDictionary::dataArray(QStringView key) const
{
    const std::optional<quint64> index = find(key);
    const std::optional<Object> array = index ? objectAt(m_bytes, m_layout, *index) : std::nullopt;
    if (!array || array->type != arrayType)
        return std::nullopt;
    QList<QByteArray> items;
    items.reserve(qsizetype(array->count));
    for (quint64 slot = 0; slot < array->count; ++slot) {
        const std::optional<Object> item = objectAt(m_bytes, m_layout, referenceAt(m_bytes, m_layout, *array, slot));
        // One item of another type rejects the whole array, so a caller does not get a shortened
        // list.
        if (!item || item->type != dataType)
            return std::nullopt;
        items.append(dataOf(m_bytes, *item));
    }
    return items;
}

// Works in two passes, because a reference's width depends on the number of objects, which is
// known after the last item. A dictionary with the one member a = b becomes d1 01 02, 51 61 and 51
// 62 at offsets 8, 11 and 13; the table starts at 15 and the result has 15 + 3 + 32 = 50 bytes.
QByteArray binaryDictionary(const QList<std::pair<QString, Value>>& members)
{
    // Object 0 is the dictionary, then each key, then each value (an array is
    // followed by its items).
    QList<QByteArray> objects{QByteArray()};
    QList<quint64> keys;
    QList<quint64> values;
    for (const auto& [key, value] : members) {
        keys << quint64(objects.size());
        objects << stringObject(key);
    }
    QList<QList<quint64>> arrays;
    for (const auto& [key, value] : members) {
        values << quint64(objects.size());
        if (const auto* text = std::get_if<QString>(&value)) {
            objects << stringObject(*text);
        } else if (const auto* data = std::get_if<QByteArray>(&value)) {
            objects << dataObject(*data);
        } else {
            const auto& items = std::get<QList<QByteArray>>(value);
            const qsizetype arrayIndex = objects.size();
            // Holds the array's place, so that its index comes before those of its items.
            objects << QByteArray();
            QList<quint64> itemIndexes;
            for (const QByteArray& item : items) {
                itemIndexes << quint64(objects.size());
                objects << dataObject(item);
            }
            arrays << itemIndexes;
            // Its references follow below, once their size is known.
            objects[arrayIndex] = marker(arrayType, quint64(items.size()));
        }
    }
    // Sized by the highest index, not the count: 256 objects end at index 255 and need 1 byte, 257
    // objects need 2.
    const int referenceSize = sizeFor(quint64(objects.size()) - 1);
    objects[0] = marker(dictionaryType, quint64(members.size()));
    // Keys first and values after them, both in member order, so that slot n and slot count + n
    // belong together on reading.
    for (quint64 key : keys)
        objects[0] += unsignedBytes(key, referenceSize);
    for (quint64 value : values)
        objects[0] += unsignedBytes(value, referenceSize);
    // `arrays` has an entry just for members that are arrays, so it needs its own position beside
    // the member index.
    qsizetype nextArray = 0;
    for (qsizetype member = 0; member < members.size(); ++member) {
        if (!std::holds_alternative<QList<QByteArray>>(members[member].second))
            continue;
        QByteArray& array = objects[qsizetype(values[member])];
        for (quint64 item : arrays[nextArray])
            array += unsignedBytes(item, referenceSize);
        ++nextArray;
    }

    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets << quint64(out.size());
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    // Offsets grow from object to object, so the last is the largest and decides the width of all.
    const int offsetSize = sizeFor(offsets.isEmpty() ? 0 : offsets.last());
    for (quint64 offset : offsets)
        out += unsignedBytes(offset, offsetSize);
    // The trailer has a fixed length that layoutOf() counts on: 6 zero bytes, 2 size bytes and
    // three 8-byte numbers make 32. The top index is 0, the dictionary.
    out += QByteArray(6, '\0');
    out.append(char(offsetSize)).append(char(referenceSize));
    out += unsignedBytes(quint64(objects.size()), 8);
    out += unsignedBytes(0, 8);
    out += unsignedBytes(tableOffset, 8);
    return out;
}

std::optional<QByteArray> binaryFromXml(const QByteArray& xml)
{
    // The upper size bound is there because the library takes the length as a 32-bit number, which
    // the cast below would otherwise cut off.
    if (xml.isEmpty() || xml.count('<') > xmlMarkupLimit || xml.size() > qsizetype(UINT32_MAX))
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &parsed);
    // Owns the tree from here on, so it is freed on each return below.
    const std::unique_ptr<void, Free> tree(parsed);
    if (!tree)
        return std::nullopt;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(parsed, &bytes, &length);
    if (!bytes)
        return std::nullopt;
    // Copies the bytes, since the library's buffer is released on the next line.
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return result;
}

} // namespace brevant::PropertyList
