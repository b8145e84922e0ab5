/*
 * Runs judgeEdit over a table of edits and compares each verdict with the one its row expects. The
 * actor passed in is kMe in every row, so a row differs in its two revisions and in the last
 * writes of the keys it touches. The row's name is printed on a mismatch, since the loop goes on
 * to the remaining rows.
 */
#include "server/ConflictRule.h"

#include <gtest/gtest.h>

using brevant::server::EditVerdict;
using brevant::server::judgeEdit;
using brevant::server::KeyWrite;

namespace {

struct Case {
    const char* name;
    qint64 base;
    qint64 revision;
    QList<std::optional<KeyWrite>> writes;
    EditVerdict expected;
};

const QString kMe = QStringLiteral("u1/engine-a");
const QString kOther = QStringLiteral("u2/engine-b");

} // namespace

TEST(ConflictRule, JudgesEachCase)
{
    // With base 3, the writes at 2 (old enough) and 7 (by kMe) pass, and the one at 4 by kOther
    // alone makes the conflict.
    const Case cases[] = {
        {"keys never written", 0, 0, {std::nullopt, std::nullopt}, EditVerdict::commit},
        {"written before the base by another", 5, 7, {KeyWrite{5, kOther}}, EditVerdict::commit},
        {"written after the base by another", 4, 7, {KeyWrite{5, kOther}}, EditVerdict::conflict},
        {"written after the base by the same actor", 4, 7, {KeyWrite{6, kMe}}, EditVerdict::commit},
        {"one of several keys taken by another",
         3,
         7,
         {KeyWrite{2, kOther}, KeyWrite{7, kMe}, KeyWrite{4, kOther}},
         EditVerdict::conflict},
        {"base equal to the revision", 7, 7, {KeyWrite{7, kOther}}, EditVerdict::commit},
        {"base ahead of the document", 8, 7, {std::nullopt}, EditVerdict::reject},
        {"negative base", -1, 7, {std::nullopt}, EditVerdict::reject},
        {"same actor name of another user", 0, 3, {KeyWrite{1, QStringLiteral("u2/engine-a")}}, EditVerdict::conflict},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeEdit(c.base, c.revision, kMe, c.writes), c.expected) << c.name;
}
