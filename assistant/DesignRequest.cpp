#include "assistant/DesignRequest.h"

#include "assistant/AssistantTool.h"
#include "assistant/PropertyList.h"

namespace brevant {

QByteArray DesignRequest::encoded() const
{
    const PropertyList::Tree tree(plist_new_dict());
    plist_t dictionary = tree.get();
    plist_dict_set_item(dictionary, "prompt", plist_new_string(prompt.toUtf8().constData()));
    plist_dict_set_item(dictionary, "instructions", plist_new_string(instructions.toUtf8().constData()));
    plist_dict_set_item(dictionary, "schema", plist_new_data(schema.constData(), uint64_t(schema.size())));
    plist_t images = plist_new_array();
    for (const QByteArray& reference : references)
        plist_array_append_item(images, plist_new_data(reference.constData(), uint64_t(reference.size())));
    plist_dict_set_item(dictionary, "references", images);
    return PropertyList::binary(dictionary);
}

DesignRequest DesignRequest::decode(const QByteArray& data)
{
    const QString malformed =
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");

    const PropertyList::Tree tree = PropertyList::parse(data, true);
    if (!tree || plist_get_node_type(tree.get()) != PLIST_DICT)
        throw AssistantToolError(malformed);
    plist_t dictionary = tree.get();
    for (const char* key : {"prompt", "instructions", "schema", "references"}) {
        if (!plist_dict_get_item(dictionary, key))
            throw AssistantToolError(missing);
    }
    const std::optional<QString> prompt = PropertyList::string(dictionary, "prompt");
    const std::optional<QString> instructions = PropertyList::string(dictionary, "instructions");
    const std::optional<QByteArray> schema = PropertyList::data(dictionary, "schema");
    plist_t images = plist_dict_get_item(dictionary, "references");
    if (!prompt || !instructions || !schema || plist_get_node_type(images) != PLIST_ARRAY)
        throw AssistantToolError(malformed);
    DesignRequest request{*prompt, *instructions, *schema, {}};
    const uint32_t count = plist_array_get_size(images);
    for (uint32_t index = 0; index < count; ++index) {
        plist_t image = plist_array_get_item(images, index);
        if (plist_get_node_type(image) != PLIST_DATA)
            throw AssistantToolError(malformed);
        request.references << PropertyList::data(image);
    }
    return request;
}

} // namespace brevant
