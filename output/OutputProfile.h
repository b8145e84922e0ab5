#pragma once

#include <QByteArray>
#include <QString>

namespace brevant {

// ICC output profiles for press PDFs.
namespace OutputProfile {
// The largest profile read (16 MiB; exactly that is accepted).
inline constexpr qint64 kLimit = 16777216;
// Whether the bytes are an ICC profile of a CMYK colour space that colours can be
// converted into: a transform from sRGB to it is made and gives finite inks.
bool isCMYK(const QByteArray& bytes);
// The bytes of a CMYK profile file. Throws a BrevantError with the sentence for the user.
QByteArray read(const QString& path);
} // namespace OutputProfile

} // namespace brevant
