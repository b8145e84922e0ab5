/*
 * Drives the review dialog shown for an import or export through its buttons and keys, and checks
 * when its action may run. A report without loss can be accepted at once; one with loss needs the
 * checkbox ticked first, and a busy dialog accepts nothing but dismissal. Reports come from small
 * builders, and the `Sheet` helper opens the dialog over a real window and counts how often the
 * action fires. That count, together with the button's enabled state, is how the tests tell a
 * blocked action from one that ran.
 */
#include "app/InterchangeReview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// 12 pages and 3456 objects: the second number is large enough to need a thousands separator, so
// the locale's effect shows in the text.
InterchangeReport reportWith(QList<InterchangeIssue> issues)
{
    InterchangeReport report;
    report.format = u"IDML"_s;
    report.direction = u"import"_s;
    report.counts = {12, 3456};
    report.issues = std::move(issues);
    return report;
}

// Code and object are the same for every issue, so only message and severity tell them apart; the
// row id checked below is built from these fixed parts.
InterchangeIssue issue(const QString& message, const QString& severity)
{
    return {u"code"_s, message, u"object"_s, severity};
}

// Empty labels are left out, so a test sees only text a reader could see.
QStringList labels(const QWidget& sheet)
{
    QStringList texts;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

// The member order matters: `window` is the dialog's parent and must exist before `review`, and
// members are destroyed in reverse, so the dialog goes before its parent and before the counter
// its callback changes.
struct Sheet {
    explicit Sheet(InterchangeReport report, const QString& title = u"Import"_s)
        : review(
            std::move(report), title, [this] { ++pressed; }, &window)
    {
        window.resize(800, 700);
        window.show();
        review.open();
        // The dialog has to be on screen before the tests send it keys or ask whether its parts
        // are visible.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&review));
    }
    QWidget window;
    int pressed = 0;
    InterchangeReview review;
};

} // namespace

TEST(InterchangeReview, WithoutLossNoCheckboxAndTheActionIsReady)
{
    // The counts are written in the interface's locale; other tests of this program set it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Restores the locale however the test ends, so later tests do not inherit US English.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    // "Loss" with a capital is not the severity "loss": the match is exact, so this report still
    // counts as one without loss.
    Sheet sheet(reportWith(
        {issue(u"Fonts are referenced by name."_s, u"info"_s), issue(u"Colours were converted."_s, u"Loss"_s)}));
    EXPECT_EQ(sheet.review.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.review.width(), 520);
    EXPECT_EQ(sheet.review.confirmation(), nullptr);
    EXPECT_TRUE(sheet.review.findChildren<QCheckBox*>().isEmpty());
    EXPECT_TRUE(sheet.review.actionButton()->isEnabled());
    const QStringList texts = labels(sheet.review);
    EXPECT_TRUE(texts.contains(u"Review IDML"_s));
    EXPECT_TRUE(texts.contains(u"12 pages \u00B7 3,456 objects"_s));
    EXPECT_TRUE(texts.contains(u"Check text layout, fonts and colours against the original after conversion."_s));
    // Return on the dialog itself runs the action, without the button having to be focused.
    QTest::keyClick(&sheet.review, Qt::Key_Return);
    EXPECT_EQ(sheet.pressed, 1);
    EXPECT_TRUE(sheet.review.isVisible()); // closing is the presenter's business

    sheet.review.setBusy(true);
    EXPECT_FALSE(sheet.review.actionButton()->isEnabled());
    EXPECT_TRUE(sheet.review.findChild<QWidget*>(u"InterchangeReviewBusy"_s)->isVisible());
    // Return must not get round the disabled button: the count stays at 1 from the press before.
    QTest::keyClick(&sheet.review, Qt::Key_Return);
    EXPECT_EQ(sheet.pressed, 1);
    sheet.review.setBusy(false);
    EXPECT_TRUE(sheet.review.actionButton()->isEnabled());
}

TEST(InterchangeReview, LossNeedsTheConfirmation)
{
    Sheet sheet(reportWith(
        {issue(u"A"_s, u"info"_s), issue(u"Live effects were flattened."_s, u"loss"_s), issue(u"C"_s, u"info"_s)}));
    QCheckBox* accept = sheet.review.confirmation();
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), u"Continue with these changes");
    EXPECT_TRUE(
        labels(sheet.review)
            .contains(u"This conversion changes or omits the items below. Your original file stays unchanged."_s));
    QPushButton* action = sheet.review.actionButton();
    EXPECT_FALSE(action->isEnabled());
    // Tried twice, on the dialog and on the focused checkbox, because the key can arrive through
    // either; neither may run the action before the box is ticked.
    QTest::keyClick(&sheet.review, Qt::Key_Return);
    accept->setFocus();
    QTest::keyClick(accept, Qt::Key_Return);
    EXPECT_EQ(sheet.pressed, 0);
    accept->click();
    EXPECT_TRUE(action->isEnabled());
    QTest::keyClick(accept, Qt::Key_Return);
    EXPECT_EQ(sheet.pressed, 1);
    // The consent can be withdrawn: unticking blocks the action again.
    accept->click();
    EXPECT_FALSE(action->isEnabled());
    sheet.review.setBusy(true);
    // This click would tick the box again, but being busy outweighs the consent, so the action
    // stays off while Cancel keeps working.
    accept->click();
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(sheet.review.cancelButton()->isEnabled());

    const QList<QWidget*> rows = sheet.review.findChildren<QWidget*>(u"InterchangeIssue"_s);
    ASSERT_EQ(rows.size(), 3);
    // The id joins code, object and message in that order: "code", "object", then the text.
    EXPECT_EQ(rows[1]->property("issueID").toString(), u"codeobjectLive effects were flattened.");
    // Each row's icon label carries its symbol's name as object name: a triangle for the loss, a
    // circle for plain information.
    EXPECT_NE(rows[1]->findChild<QLabel*>(u"exclamationmark.triangle"_s), nullptr);
    EXPECT_NE(rows[0]->findChild<QLabel*>(u"info.circle"_s), nullptr);
}

TEST(InterchangeReview, EscapeAlwaysDismisses)
{
    // A loss report that nobody accepted, idle and busy. Each round needs its own sheet, since
    // Escape closes the dialog; the action must not run on the way out.
    for (const bool busy : {false, true}) {
        Sheet sheet(reportWith({issue(u"Lost"_s, u"loss"_s)}));
        sheet.review.setBusy(busy);
        QSignalSpy rejected(&sheet.review, &QDialog::rejected);
        QTest::keyClick(&sheet.review, Qt::Key_Escape);
        EXPECT_EQ(rejected.size(), 1);
        EXPECT_FALSE(sheet.review.isVisible());
        EXPECT_EQ(sheet.pressed, 0);
    }
}

TEST(InterchangeReview, ListHeightAndPlainTexts)
{
    // Even with no issues the list keeps its minimum height of 120.
    Sheet empty(reportWith({}));
    EXPECT_GE(empty.review.issueList()->height(), 120);

    QList<InterchangeIssue> many;
    // Sixty rows need far more than the limit of 320, so the list has to stop growing and scroll
    // instead.
    for (int i = 0; i < 60; ++i)
        many.append(issue(u"<b>Finding</b> %1 &amp; more"_s.arg(i), u"info"_s));
    InterchangeReport report = reportWith(many);
    report.format = u"<i>PDF</i>"_s;
    Sheet sheet(report, u"Save & Close"_s);
    QScrollArea* list = sheet.review.issueList();
    EXPECT_LE(list->height(), 320);
    EXPECT_GE(list->height(), 120);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // Report texts come from documents, so markup in them must appear as typed. Every label with
    // text has to be set to plain text, since Qt's default guesses the format and would render the
    // tags.
    for (const QLabel* label : sheet.review.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_TRUE(labels(sheet.review).contains(u"<b>Finding</b> 0 &amp; more"_s));
    EXPECT_TRUE(labels(sheet.review).contains(u"Review <i>PDF</i>"_s));
    // In a Qt button a single ampersand marks a shortcut key, so it is doubled to show "Save &
    // Close" as written.
    EXPECT_EQ(sheet.review.actionButton()->text(), u"Save && Close");
}
