// Feeds arbitrary bytes to the service's property-list readers: the call and
// reply frames and the design request, binary or XML. Whatever decodes must
// encode and decode again to the same value.
#include "assistant/AssistantTool.h"
#include "assistant/DesignRequest.h"
#include "assistant/ServiceConnection.h"

#include <cstddef>
#include <cstdint>

using namespace brevant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const std::optional<ServiceCall> call = ServiceConnection::decodeCall(bytes)) {
        const std::optional<ServiceCall> again = ServiceConnection::decodeCall(ServiceConnection::encode(*call));
        if (!again || again->assistant != call->assistant || again->design != call->design)
            __builtin_trap();
    }
    if (const std::optional<ServiceReply> reply = ServiceConnection::decodeReply(bytes)) {
        const std::optional<ServiceReply> again = ServiceConnection::decodeReply(ServiceConnection::encode(*reply));
        if (!again || again->bytes != reply->bytes || again->message != reply->message)
            __builtin_trap();
    }
    try {
        const DesignRequest request = DesignRequest::decode(bytes, 4);
        if (!(DesignRequest::decode(request.encoded()) == request))
            __builtin_trap();
    } catch (const AssistantToolError&) {
    }
    return 0;
}
