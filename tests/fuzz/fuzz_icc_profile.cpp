// Colour profile files as the export sheet's profile chooser reads them: any bytes, once
// from memory and once from a file. A profile is accepted only when its header names the
// CMYK colour space, both ways agree, and a refusal is one of the chooser's sentences.
#include "output/OutputProfile.h"

#include "core/BrevantError.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool cmyk = OutputProfile::isCMYK(bytes);
    if (cmyk && bytes.mid(16, 4) != "CMYK")
        std::abort();
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return 0;
    try {
        if (OutputProfile::read(file.fileName()) != bytes || !cmyk)
            std::abort();
    } catch (const BrevantError& error) {
        if (cmyk || error.message() != QStringLiteral("Choose a CMYK output profile."))
            std::abort();
    }
    return 0;
}
