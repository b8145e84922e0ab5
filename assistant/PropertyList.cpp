#include "assistant/PropertyList.h"

#include <cstdint>
#include <cstdlib>

namespace brevant::PropertyList {

Tree parse(const QByteArray& bytes, bool anyFormat)
{
    if (bytes.isEmpty() || bytes.size() > qsizetype(UINT32_MAX))
        return Tree();
    plist_t tree = nullptr;
    const auto length = uint32_t(bytes.size());
    if (anyFormat)
        plist_from_memory(bytes.constData(), length, &tree);
    else if (plist_is_binary(bytes.constData(), length))
        plist_from_bin(bytes.constData(), length, &tree);
    return Tree(tree);
}

QByteArray binary(plist_t tree)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree, &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return result;
}

std::optional<QString> string(plist_t dictionary, const char* key)
{
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return QString::fromUtf8(text, qsizetype(length));
}

QByteArray data(plist_t node)
{
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return QByteArray(bytes, qsizetype(length));
}

std::optional<QByteArray> data(plist_t dictionary, const char* key)
{
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return std::nullopt;
    return data(node);
}

} // namespace brevant::PropertyList
