/*
 * Drives a custom-document draft whose size, resolution and bleed are typed text, and the geometry
 * of a stack of gallery sheets. The draft's request() parses and checks the fields, then yields
 * JSON or throws a BrevantError, which a helper turns into a message to compare. Unit changes
 * rewrite the size text in place, and document() expands the same fields into a table of nodes.
 * The stack checks are pure geometry and share nothing with the draft.
 */
#include "pages/CustomDocumentDraft.h"
#include "pages/GalleryStack.h"

#include "core/BrevantError.h"

#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Gives the thrown error's message, or a null string when request() succeeds. Null and empty
// QStrings compare equal, so the tables below use QString() for "no failure".
QString failureOf(const CustomDocumentDraft& draft)
{
    try {
        draft.request();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

// Malformed JSON parses to a null document and so to an empty object; a typo in an expected
// literal shows up as a mismatch.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(CustomDocumentDraft, ANewDraftMakesAnA4Request)
{
    const CustomDocumentDraft draft;
    EXPECT_EQ(draft.request(), object(R"({"style":"blank","background":"#FFFFFF","name":"Untitled",
        "preset":{"id":"custom","width":210,"height":297,"unit":"mm","dpi":300,"bleedMM":3},
        "duplex":false,"booklet":false,"pageCount":8})"));
    CustomDocumentDraft booklet;
    booklet.layout = CustomDocumentDraft::Layout::booklet;
    booklet.pages = 32;
    // Only the ends are trimmed; the space inside the name stays. A name of nothing but spaces
    // counts as unnamed.
    booklet.name = QStringLiteral("  Spring issue \n");
    const QJsonObject request = booklet.request();
    EXPECT_TRUE(request.value(u"booklet").toBool());
    EXPECT_FALSE(request.value(u"duplex").toBool());
    EXPECT_EQ(request.value(u"pageCount").toInt(), 32);
    EXPECT_EQ(request.value(u"name").toString(), QStringLiteral("Spring issue"));
    booklet.name = QStringLiteral("   ");
    EXPECT_EQ(booklet.request().value(u"name").toString(), QStringLiteral("Untitled"));
}

TEST(CustomDocumentDraft, NumbersAreReadWithoutTheLocale)
{
    // A comma works as the decimal point, and spaces and tabs around the number are dropped, but a
    // newline is not. Trailing text, "inf" and the overflowing 1e999 give no value instead of a
    // partial or infinite one.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"21,5", 21.5},          {" \t210 ", 210},         {"2.1e2", 210},        {"+5", 5},
        {"", std::nullopt},      {"210 mm", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt},
        {"1e999", std::nullopt}, {"\n210", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomDocumentDraft::readNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(CustomDocumentDraft, ChecksComeInOrderWithOneMessage)
{
    const QString size = QStringLiteral("Enter a positive width and height.");
    const QString resolution = QStringLiteral("Enter a whole resolution from 72 to 600 ppi.");
    const QString bleed = QStringLiteral("Enter a bleed of zero or more millimetres.");
    // Size is checked before resolution and resolution before bleed: "abc" with 20 ppi reports the
    // size. Both 72 and 600 are allowed, 300.0 is whole, and "-0" passes as a bleed because
    // negative zero is not below zero. An empty bleed is an error, not zero.
    const struct {
        const char *width, *dpi, *bleed;
        QString message;
    } cases[] = {
        {"0", "300", "3", size},           {"-5", "300", "3", size},
        {"abc", "20", "3", size},          {"", "300", "3", size},
        {"210", "71", "3", resolution},    {"210", "601", "3", resolution},
        {"210", "300.5", "3", resolution}, {"210", "", "3", resolution},
        {"210", "300", "-1", bleed},       {"210", "300", "", bleed},
        {"210", "72", "0", QString()},     {"210", "600", "-0", QString()},
        {"210", "300.0", "3", QString()},
    };
    for (const auto& c : cases) {
        CustomDocumentDraft draft;
        draft.width = QString::fromLatin1(c.width);
        draft.dpi = QString::fromLatin1(c.dpi);
        draft.bleed = QString::fromLatin1(c.bleed);
        EXPECT_EQ(failureOf(draft), c.message) << c.width << " " << c.dpi << " " << c.bleed;
    }
}

TEST(CustomDocumentDraft, UnitChangesConvertTheSizeOnly)
{
    // From 210 mm: 210 / 10 = 21 cm, 210 / 25.4 = 8.267717 in, and that times 300 ppi =
    // 2480.314961 px. The text has at most six decimals here and no trailing zeros.
    const struct {
        const char* unit;
        const char *width, *height;
    } cases[] = {{"cm", "21", "29.7"}, {"in", "8.267717", "11.692913"}, {"px", "2480.314961", "3507.874016"}};
    for (const auto& c : cases) {
        CustomDocumentDraft draft;
        draft.changeUnit(QString::fromLatin1(c.unit));
        EXPECT_EQ(draft.width, QString::fromLatin1(c.width)) << c.unit;
        EXPECT_EQ(draft.height, QString::fromLatin1(c.height)) << c.unit;
        EXPECT_EQ(draft.unit, QString::fromLatin1(c.unit));
        EXPECT_EQ(draft.bleed, QStringLiteral("3"));
    }
    CustomDocumentDraft draft;
    draft.width = QStringLiteral("abc");
    // Choosing the unit already set must leave the whole draft equal, unreadable width included.
    draft.changeUnit(QStringLiteral("mm"));
    EXPECT_EQ(draft, [] {
        CustomDocumentDraft same;
        same.width = QStringLiteral("abc");
        return same;
    }());
    // Each side converts on its own: the unreadable width stays as typed while the height still
    // changes.
    draft.changeUnit(QStringLiteral("cm"));
    EXPECT_EQ(draft.width, QStringLiteral("abc"));
    EXPECT_EQ(draft.height, QStringLiteral("29.7"));
    // An unknown unit is ignored, so the draft stays in centimetres.
    draft.changeUnit(QStringLiteral("pt"));
    EXPECT_EQ(draft.unit, QStringLiteral("cm"));

    // A resolution that is not a number counts 300; below 1 counts 1.
    for (const auto& [dpi, width] : {std::pair{"abc", "2480.314961"}, std::pair{"0.5", "8.267717"}}) {
        // At 1 ppi the pixel width equals the width in inches, 210 / 25.4.
        CustomDocumentDraft pixels;
        pixels.dpi = QString::fromLatin1(dpi);
        pixels.changeUnit(QStringLiteral("px"));
        EXPECT_EQ(pixels.width, QString::fromLatin1(width)) << dpi;
    }

    // A decimal-comma locale writes commas and reads them back.
    const QLocale before;
    // The default locale is shared by the whole process, so it is put back at the end. The checks
    // between are EXPECTs, which let a failing run reach that line.
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    CustomDocumentDraft danish;
    danish.changeUnit(QStringLiteral("cm"));
    EXPECT_EQ(danish.height, QStringLiteral("29,7"));
    danish.changeUnit(QStringLiteral("mm"));
    EXPECT_EQ(danish.height, QStringLiteral("297"));
    QLocale::setDefault(before);
}

TEST(CustomDocumentDraft, TheDocumentHasItsPages)
{
    CustomDocumentDraft draft;
    draft.layout = CustomDocumentDraft::Layout::booklet;
    draft.pages = 12;
    const QJsonObject table = draft.document();
    int pages = 0;
    // Iterating a QJsonObject gives its values; nodes of other kinds add 0 to the count.
    for (const QJsonValue& node : table)
        pages += node.toObject().value(u"kind") == QLatin1StringView("page");
    EXPECT_EQ(pages, 12);
    EXPECT_EQ(table.value(u"page-1").toObject().value(u"width").toDouble(), 420);
    // Layout names match by exact case; any miss gives an empty optional.
    EXPECT_EQ(CustomDocumentDraft::layoutNamed(QStringLiteral("Duplex")), CustomDocumentDraft::Layout::duplex);
    EXPECT_FALSE(CustomDocumentDraft::layoutNamed(QStringLiteral("duplex")));
}

TEST(GalleryStack, SheetsStackUpAndRightAroundTheCentre)
{
    const QRectF rect(0, 0, 100, 120);
    // The sheet count is held between 1 and 3: 0 gives one frame and 7 gives three.
    EXPECT_EQ(GalleryStack::frames({}, 0, rect).size(), 1);
    EXPECT_EQ(GalleryStack::frames({}, 7, rect).size(), 3);
    const QList<QRectF> one = GalleryStack::frames({}, 1, rect);
    EXPECT_NEAR(one.first().width() / one.first().height(), 210.0 / 297.0, 1e-9);
    EXPECT_NEAR(one.first().height(), 120, 1e-9);
    EXPECT_EQ(one.first().center(), rect.center());

    // Three frames need two steps of 8, leaving 84 by 104 of the 100 by 120 area. A 2:1 sheet then
    // becomes 84 by 42.
    const QList<QRectF> three = GalleryStack::frames({QSizeF(200, 100), std::nullopt}, 3, rect);
    ASSERT_EQ(three.size(), 3);
    for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(three[i].right() - three[i - 1].right(), 8, 1e-9);
        EXPECT_NEAR(three[i].top() - three[i - 1].top(), -8, 1e-9);
        EXPECT_NEAR(three[i].width(), 84, 1e-9); // the missing sheet takes the first one's shape, inset by 8
    }
    // The stack as a whole is centred, not its first sheet: 84 + 2 * 8 fills the width of 100.
    const QRectF united = three[0].united(three[1]).united(three[2]);
    EXPECT_NEAR(united.center().x(), 50, 1e-9);
    EXPECT_NEAR(united.center().y(), 60, 1e-9);
    // Two steps of 8 use up a width of 16, so nothing is left to draw; 17 leaves 1.
    EXPECT_TRUE(GalleryStack::frames({}, 3, QRectF(0, 0, 16, 100)).isEmpty());
    EXPECT_FALSE(GalleryStack::frames({}, 3, QRectF(0, 0, 17, 100)).isEmpty());
}
