/*
 * Reads strings with colorFromHex and writes colours with hexString, comparing both with values
 * worked out beforehand. Text that does not read as a number gives the colour 0x20, 0x3B, 0x30,
 * and what is read comes out opaque.
 */
#include "render/Colour.h"

#include <gtest/gtest.h>

using namespace brevant;

TEST(Colour, ReadsHexTextWithItsFallback)
{
    // A sign counts as part of the number: #-000000 is still zero and reads as black, while the
    // negative #-0000FF takes the fallback.
    struct Case {
        const char16_t* text;
        int r, g, b;
    } cases[] = {
        {u"#FFFFFF", 255, 255, 255},
        {u"FFFFFF", 255, 255, 255},
        {u"##ffffff#", 255, 255, 255},
        {u"", 0x20, 0x3B, 0x30},
        {u"#", 0x20, 0x3B, 0x30},
        {u"###", 0x20, 0x3B, 0x30},
        {u"#GGGGGG", 0x20, 0x3B, 0x30},
        {u" #FFFFFF", 0x20, 0x3B, 0x30},
        {u"#FFFFFF ", 0x20, 0x3B, 0x30},
        {u"#ff#ff", 0x20, 0x3B, 0x30},
        {u"#fff", 0, 15, 255}, // not a short form: 0xFFF
        {u"#12345678", 0x34, 0x56, 0x78}, // low 24 bits
        {u"#+0000FF", 0, 0, 255},
        {u"#-0000FF", 0x20, 0x3B, 0x30},
        {u"#-000000", 0, 0, 0},
        {u"#+", 0x20, 0x3B, 0x30},
        {u"FFFFFFFFFFFFFFFFF", 0x20, 0x3B, 0x30}, // seventeen digits overflow
        {u"FFFFFFFFFFFFFFFF", 255, 255, 255}, // sixteen fit
        {u"00000000000FFFFFF", 255, 255, 255}, // leading zeros do not count
        {u"#abcdef", 0xAB, 0xCD, 0xEF},
    };
    for (const auto& c : cases) {
        const QColor color = colorFromHex(QStringView(c.text));
        EXPECT_EQ(color.red(), c.r) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(color.green(), c.g) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(color.blue(), c.b) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(Colour, WritesTruncatedUpperCaseHex)
{
    // 0.999 · 255 = 254.7 and 0.5 · 255 = 127.5 are cut to FE and 7F; rounding would give FF and
    // 80.
    EXPECT_EQ(hexString(QColor::fromRgbF(0.999f, 0.5f, 0.f)), QStringLiteral("#FE7F00"));
    EXPECT_EQ(hexString(colorFromHex(u"#abcdef")), QStringLiteral("#ABCDEF"));
    // Alpha has no place in the six digits and is dropped.
    EXPECT_EQ(hexString(QColor(10, 20, 30, 128)), QStringLiteral("#0A141E"));
    // A CMYK colour is converted to RGB first: no ink is white.
    EXPECT_EQ(hexString(QColor::fromCmykF(0, 0, 0, 0)), QStringLiteral("#FFFFFF"));
    // Every 8-bit value survives the round trip.
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(hexString(QColor(v, v, v)), QString::asprintf("#%02X%02X%02X", v, v, v));
    EXPECT_EQ(hexString(QColor()), QStringLiteral("#000000"));
}
