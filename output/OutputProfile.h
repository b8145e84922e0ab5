#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <array>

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
// sRGB colours as the ink values (0 to 1) the CMYK profile prints them with: relative
// colorimetric with black-point compensation. Throws a BrevantError when the profile is
// not a CMYK profile Little CMS can convert into.
QList<std::array<double, 4>> inks(const QByteArray& profile, const QList<QColor>& colours);
} // namespace OutputProfile

} // namespace brevant
