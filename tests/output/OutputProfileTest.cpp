// Output profiles are judged by whether colours can be converted into them, not by their
// header: damaged copies of a real press profile are compared with Little CMS's own verdict.
#include "output/OutputProfile.h"

#include "core/BrevantError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <lcms2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// The tests need the profiles that Ghostscript installs. When this one is missing, fileBytes
// returns an empty array and the size assertion at the start of a test stops it.
const QString kCmyk = u"/usr/share/color/icc/ghostscript/default_cmyk.icc"_s;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Numbers in an ICC profile are big-endian. Nothing checks the range here, so the caller must make
// sure that four bytes exist at `at`.
quint32 word(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); }

QByteArray withWord(QByteArray bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
    return bytes;
}

// The array is taken by value, so the caller's profile stays intact. An exclusive or with one bit
// always changes the byte; `bit` must lie in 0 to 7.
QByteArray flipped(QByteArray bytes, qsizetype at, int bit)
{
    bytes[at] = char(bytes[at] ^ (1 << bit));
    return bytes;
}

struct Tag {
    QByteArray signature;
    qsizetype entry = 0; // where its offset is written in the tag table
    quint32 offset = 0;
};

// The tag count is at offset 128 and the entries of 12 bytes follow from 132: signature, offset,
// size. Entry 1 therefore starts at 144, with its offset written at 148. The count is used as it
// stands, so pass only an undamaged profile.
QList<Tag> tags(const QByteArray& profile)
{
    QList<Tag> out;
    const quint32 count = word(profile, 128);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = 132 + 12 * qsizetype(i);
        out.append({profile.mid(entry, 4), entry + 4, word(profile, entry + 4)});
    }
    return out;
}

// Little CMS's own verdict, the way a colour managed reader would ask it: an 8-bit
// transform into the profile's CMYK (unoptimised, which only saves the test time).
bool littleCmsConverts(const QByteArray& bytes)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    if (!profile)
        return false;
    bool converts = false;
    if (cmsGetColorSpace(profile) == cmsSigCmykData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // Creating the transform is the whole verdict; no colour is converted. It makes Little CMS
        // read the tables into CMYK, which opening the profile alone does not.
        if (cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, profile, TYPE_CMYK_8,
                                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)) {
            converts = true;
            cmsDeleteTransform(transform);
        }
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(profile);
    return converts;
}

// Gives the refusal's message, or an empty string when the profile is accepted.
QString failure(const QString& path)
{
    try {
        OutputProfile::read(path);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(OutputProfile, DamagedProfilesAreRefused)
{
    const QByteArray cmyk = fileBytes(kCmyk);
    ASSERT_GT(cmyk.size(), 1000);
    ASSERT_EQ(cmyk.mid(16, 4), "CMYK");
    const QList<Tag> table = tags(cmyk);
    // B2A1 holds the relative colorimetric conversion into the device's colours, the intent that
    // littleCmsConverts asks for.
    const auto toCmyk =
        std::find_if(table.cbegin(), table.cend(), [](const Tag& tag) { return tag.signature == "B2A1"; });
    ASSERT_NE(toCmyk, table.cend());
    // Every table into CMYK moved past the end: no intent has one to fall back on.
    QByteArray moved = cmyk;
    for (const Tag& tag : table)
        if (tag.signature.startsWith("B2A"))
            moved = withWord(moved, tag.entry, quint32(cmyk.size()) + 16);

    // Byte 8 of a lookup table tag is its input channel count, so flipping bit 3 there turns 3
    // into 11. The size in the last row, at offset 0, is the header's own statement of the
    // profile's length.
    const struct {
        const char* what;
        QByteArray bytes;
    } rows[] = {
        {"cut after the tag table", cmyk.left(400)},
        {"cut inside the table into CMYK", cmyk.left(toCmyk->offset + 1000)},
        {"cut by one byte", cmyk.left(cmyk.size() - 1)},
        {"the table into CMYK of an unknown type", flipped(cmyk, toCmyk->offset, 0)},
        {"the table into CMYK with a wrong channel count", flipped(cmyk, toCmyk->offset + 8, 3)},
        {"the tables into CMYK past the end", moved},
        {"a header size short of the tags", withWord(cmyk, 0, 1000)},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.bytes.mid(16, 4), "CMYK") << "the header still names CMYK";
        EXPECT_FALSE(littleCmsConverts(row.bytes));
        EXPECT_FALSE(OutputProfile::isCMYK(row.bytes));
        const QString path = dir.filePath(u"damaged.icc"_s);
        ASSERT_TRUE(writeFile(path, row.bytes));
        EXPECT_EQ(failure(path), u"Choose a CMYK output profile.");
    }
    // The undamaged profiles must pass, or a check that refuses everything would satisfy the rows
    // above.
    EXPECT_TRUE(OutputProfile::isCMYK(cmyk));
    EXPECT_TRUE(OutputProfile::isCMYK(fileBytes(u"/usr/share/color/icc/ghostscript/ps_cmyk.icc"_s)));
}

TEST(OutputProfile, AgreesWithLittleCmsOnDamagedCopies)
{
    const QByteArray cmyk = fileBytes(kCmyk);
    ASSERT_GT(cmyk.size(), 1000);
    QList<QByteArray> damaged;
    // The first cut is at 0, so the empty array is among the cases.
    for (qsizetype cut = 0; cut < cmyk.size(); cut += 1499)
        damaged.append(cmyk.left(cut));
    // Every byte of the header and tag table, one bit each, and bytes spread over the tags.
    const qsizetype tableEnd = 132 + 12 * qsizetype(word(cmyk, 128));
    for (qsizetype at = 0; at < tableEnd; ++at)
        damaged.append(flipped(cmyk, at, int(at % 8)));
    // 733 leaves 5 when divided by 8, so successive steps change a different bit and go through
    // all eight in turn.
    for (qsizetype at = tableEnd; at < cmyk.size(); at += 733)
        damaged.append(flipped(cmyk, at, int(at % 8)));
    for (const Tag& tag : tags(cmyk)) {
        // Each tag is damaged twice: first its offset points exactly at the end of the file, then
        // its size, four bytes further on, is the largest signed 32-bit number.
        damaged.append(withWord(cmyk, tag.entry, quint32(cmyk.size())));
        damaged.append(withWord(cmyk, tag.entry + 4, 0x7fffffff));
    }
    for (const quint32 size : {0u, 128u, 1000u, quint32(cmyk.size()) / 2, quint32(cmyk.size()) * 2})
        damaged.append(withWord(cmyk, 0, size));

    int refused = 0;
    for (qsizetype i = 0; i < damaged.size(); ++i) {
        const bool converts = littleCmsConverts(damaged[i]);
        EXPECT_EQ(OutputProfile::isCMYK(damaged[i]), converts) << "case " << i;
        refused += converts ? 0 : 1;
    }
    // Agreement alone would prove little if the damage were harmless and both sides accepted
    // nearly every copy.
    EXPECT_GT(refused, 150) << "the damage reaches what a conversion reads";
}

TEST(OutputProfile, SpecialFilesAreNotRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.icc"_s);
    // Mode 0600 lets the owner read the pipe, so a refusal cannot be put down to missing
    // permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(u"zero.icc"_s);
    // The link has an ordinary name in an ordinary folder; only its target shows that it is a
    // device.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero));
    // Opening either would block or never end; the answer comes at once.
    EXPECT_EQ(failure(fifo), u"The profile could not be read.");
    EXPECT_EQ(failure(zero), u"The profile could not be read.");
}
