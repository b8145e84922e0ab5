// What another start of the application writes to the single-instance socket, read as
// the running process reads it. Reading waits until the links end and then gives only
// links that may be opened (at most 32, each accepted on its own); bytes arriving in
// any two parts read as the whole.
#include "app/SingleInstance.h"
#include "hosted/DocumentLinks.h"

#include <QCoreApplication>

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
    if (size < 1)
        return 0;
    // The first byte splits the rest into what arrives first and what follows.
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = bytes.isEmpty() ? 0 : qsizetype(data[0]) % (bytes.size() + 1);
    const std::optional<QStringList> whole = SingleInstance::readHandoff(bytes);
    const bool ended = bytes.startsWith('\n') || bytes.contains("\n\n");
    if (whole.has_value() != ended)
        std::abort();
    if (whole) {
        if (whole->size() > 32)
            std::abort();
        for (const QString& link : *whole)
            if (!acceptedAppLink(link) || link.contains(QLatin1Char('\n')))
                std::abort();
    }
    const std::optional<QStringList> first = SingleInstance::readHandoff(bytes.left(split));
    if (first && first != whole)
        std::abort(); // the links ended in the first part, so the rest is not theirs
    return 0;
}
