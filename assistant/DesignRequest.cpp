/*
 * Turns a design job into property-list bytes and back, with both directions using the same four
 * keys. Decoding funnels binary and XML input into one dictionary reader, then checks the format,
 * the presence of the keys, their types and the number of references, in that order. The first
 * check that fails decides which sentence the AssistantToolError carries.
 */
#include "assistant/DesignRequest.h"

#include "assistant/AssistantTool.h"
#include "assistant/PropertyList.h"

namespace brevant {

QString DesignRequest::unreadable()
{
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

QString DesignRequest::tooLarge() { return QStringLiteral("The design brief is too large."); }

QByteArray DesignRequest::encoded() const
{
    return PropertyList::binaryDictionary({
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("instructions"), instructions},
        {QStringLiteral("schema"), schema},
        {QStringLiteral("references"), references},
    });
}

DesignRequest DesignRequest::decode(const QByteArray& data, qsizetype referenceLimit)
{
    const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");

    // Binary as it comes; XML is bounded and brought to the binary form first.
    std::optional<PropertyList::BinaryDictionary> dictionary;
    if (data.startsWith("bplist")) {
        dictionary = PropertyList::BinaryDictionary::read(data);
    } else if (const std::optional<QByteArray> binary = PropertyList::binaryFromXml(data)) {
        dictionary = PropertyList::BinaryDictionary::read(*binary);
    }
    if (!dictionary)
        throw AssistantToolError(unreadable());
    // Presence is tested apart from type, so an absent key gives the missing sentence while a
    // present key of the wrong type gives unreadable().
    for (const QStringView key : {u"prompt", u"instructions", u"schema", u"references"}) {
        if (!dictionary->contains(key))
            throw AssistantToolError(missing);
    }
    std::optional<QString> prompt = dictionary->string(u"prompt");
    std::optional<QString> instructions = dictionary->string(u"instructions");
    std::optional<QByteArray> schema = dictionary->data(u"schema");
    const std::optional<quint64> count = dictionary->arraySize(u"references");
    if (!prompt || !instructions || !schema || !count)
        throw AssistantToolError(unreadable());
    // The limit itself is allowed: with a limit of 4, four references pass and five throw. It must
    // not be negative, since the cast would turn -1 into the largest quint64.
    if (*count > quint64(referenceLimit))
        throw AssistantToolError(tooLarge());
    std::optional<QList<QByteArray>> references = dictionary->dataArray(u"references");
    if (!references)
        throw AssistantToolError(unreadable());
    return DesignRequest{std::move(*prompt), std::move(*instructions), std::move(*schema), std::move(*references)};
}

} // namespace brevant
