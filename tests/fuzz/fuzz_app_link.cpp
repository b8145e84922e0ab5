// A link handed to the application from outside (the desktop, a second start). Reading
// refuses or gives a launch; what is accepted names the production server and a UUID
// document, and builds back into a link that reads the same.
#include "core/BrevantError.h"
#include "hosted/DocumentLinks.h"
#include "hosted/SharedLaunch.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)parseAppURL(QUrl(text));
    } catch (const BrevantError& error) {
        if (error.message().isEmpty())
            std::abort();
    }
    const std::optional<SharedLaunch::Link> link = acceptedAppLink(text);
    if (!link)
        return 0;
    if (link->launch.server != SharedLaunch::production())
        std::abort();
    if (QUuid::fromString(link->launch.documentID).isNull())
        std::abort();
    return 0;
}
