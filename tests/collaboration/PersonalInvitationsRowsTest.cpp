// The personal invitations section's rows over scripted replies: the rows of grants that
// stay listed are kept from one reply to the next and set again, and their controls go on
// acting on their own grant, in the listed order.
#include "collaboration/PersonalInvitations.h"

#include "model/EditorModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::PersonalInvitations;

namespace {

QJsonObject bound(const QString& id, const QString& name, const QString& role)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("email"), id + QStringLiteral("@example.org")},
            {QStringLiteral("role"), role},
            {QStringLiteral("userID"), QStringLiteral("user-") + id}};
}

QJsonObject pending(const QString& id, const QString& role, double expires = 1767225600000.0)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("email"), id + QStringLiteral("@example.org")},
            {QStringLiteral("role"), role},
            {QStringLiteral("userID"), QString()},
            {QStringLiteral("expires"), expires}};
}

struct Section {
    Section()
    {
        section.setRequest(
            [this](QString path, QString method, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
                sent.append(method + QLatin1Char(' ') + path);
                bodies.append(body.value_or(QJsonObject()));
                co_return QJsonObject{{QStringLiteral("people"), next}};
            });
    }
    // Lists these grants, as a reply to the next request.
    void list(const QJsonArray& grants)
    {
        next = grants;
        section.change(QStringLiteral("people"), QStringLiteral("GET"), std::nullopt);
        EXPECT_FALSE(section.busy());
        // The event loop runs between replies; rows taken away are freed there.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T> T* child(const QString& prefix, const QString& id) const
    {
        return section.findChild<T*>(prefix + id);
    }
    QStringList texts(const QString& id) const
    {
        QStringList shown;
        if (auto* who = child<QWidget>(QStringLiteral("grant:"), id)) {
            for (QLabel* label : who->findChildren<QLabel*>())
                shown.append(label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        }
        return shown;
    }
    // The grant ids of the rows top to bottom, as laid out.
    QStringList order() const
    {
        QStringList ids;
        auto* rows = section.findChild<QWidget*>(QStringLiteral("grantRows"));
        QLayout* layout = rows ? rows->layout() : nullptr;
        if (!layout)
            return ids;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* line = layout->itemAt(i)->widget();
            for (QWidget* part : line ? line->findChildren<QWidget*>() : QList<QWidget*>()) {
                if (part->objectName().startsWith(QStringLiteral("grant:")))
                    ids.append(part->objectName().mid(6));
            }
        }
        return ids;
    }

    EditorModel model{DocumentSession::defaultData()};
    PersonalInvitations section{&model};
    QJsonArray next;
    QStringList sent;
    QList<QJsonObject> bodies;
};

// The control Tab goes to from this one.
QWidget* nextByTab(QWidget* from)
{
    for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
        if (next->focusPolicy() & Qt::TabFocus)
            return next;
    }
    return nullptr;
}

} // namespace

TEST(PersonalInvitationsRows, RowsOfGrantsStillListedAreKeptAndSetAgain)
{
    Section s;
    s.list({bound(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("editor")),
            pending(QStringLiteral("b"), QStringLiteral("viewer")),
            bound(QStringLiteral("c"), QStringLiteral("Cy"), QStringLiteral("commenter"))});
    ASSERT_EQ(s.order(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QWidget* rowB = s.child<QWidget>(QStringLiteral("grant:"), QStringLiteral("b"));
    auto* pickerB = s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("b"));
    auto* removeC = s.child<QPushButton>(QStringLiteral("remove:"), QStringLiteral("c"));
    auto* pickerC = s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("c"));
    ASSERT_TRUE(rowB && pickerB && removeC && pickerC);
    EXPECT_EQ(s.texts(QStringLiteral("b")),
              (QStringList{QStringLiteral("b@example.org"), PersonalInvitations::pendingText(1767225600000.0)}));

    // "a" removed, "b" bound to its account with another role, "c" renamed, "d" new.
    s.list({bound(QStringLiteral("b"), QStringLiteral("Bea"), QStringLiteral("editor")),
            bound(QStringLiteral("c"), QStringLiteral("Cyril"), QStringLiteral("commenter")),
            pending(QStringLiteral("d"), QStringLiteral("shepherd"))});
    EXPECT_EQ(s.order(), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(s.child<QWidget>(QStringLiteral("grant:"), QStringLiteral("a")), nullptr);
    EXPECT_EQ(s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("a")), nullptr);
    EXPECT_EQ(s.child<QPushButton>(QStringLiteral("remove:"), QStringLiteral("a")), nullptr);
    EXPECT_EQ(s.child<QWidget>(QStringLiteral("grant:"), QStringLiteral("b")), rowB);
    EXPECT_EQ(s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("b")), pickerB);
    EXPECT_EQ(s.child<QPushButton>(QStringLiteral("remove:"), QStringLiteral("c")), removeC);
    EXPECT_EQ(s.texts(QStringLiteral("b")), QStringList{QStringLiteral("Bea")}) << "bound: no pending line";
    EXPECT_EQ(s.texts(QStringLiteral("c")), QStringList{QStringLiteral("Cyril")});
    EXPECT_EQ(pickerB->currentText(), QStringLiteral("Can edit"));
    EXPECT_EQ(s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("d"))->currentIndex(), -1)
        << "no choice for a role not offered";
    // Bound again to pending: the date comes back; an unusable time shows "Pending" alone.
    s.list({pending(QStringLiteral("b"), QStringLiteral("editor"), 1e300)});
    EXPECT_EQ(s.child<QWidget>(QStringLiteral("grant:"), QStringLiteral("b")), rowB);
    EXPECT_EQ(s.texts(QStringLiteral("b")), (QStringList{QStringLiteral("b@example.org"), QStringLiteral("Pending")}));
    // Setting the rows again sent nothing but the lists.
    EXPECT_EQ(s.sent, QStringList(3, QStringLiteral("GET people")));

    // In a shown section, new rows and the parts new in kept rows are shown, one or many.
    s.section.show();
    for (int count : {1, 12}) {
        QJsonArray grants{pending(QStringLiteral("b"), QStringLiteral("editor"))};
        for (int i = 0; i < count; ++i)
            grants.append(pending(QStringLiteral("new%1-%2").arg(count).arg(i), QStringLiteral("viewer")));
        s.list(grants);
        EXPECT_TRUE(s.child<QWidget>(QStringLiteral("grant:"), QStringLiteral("new%1-0").arg(count))->isVisible())
            << count;
        EXPECT_TRUE(s.child<QPushButton>(QStringLiteral("remove:"), QStringLiteral("new%1-0").arg(count))->isVisible())
            << count;
        s.list({bound(QStringLiteral("b"), QStringLiteral("Bea"), QStringLiteral("editor"))});
        s.list(grants);
        auto* when = s.child<QWidget>(QStringLiteral("grant:"), QStringLiteral("b"))
                         ->findChild<QLabel*>(QStringLiteral("pending"));
        ASSERT_NE(when, nullptr);
        EXPECT_TRUE(when->isVisible()) << count;
    }
}

TEST(PersonalInvitationsRows, KeptControlsActOnTheirOwnGrantInTheListedOrder)
{
    Section s;
    const QJsonArray first{bound(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("editor")),
                           bound(QStringLiteral("b"), QStringLiteral("Bo"), QStringLiteral("viewer"))};
    s.list(first);
    // The same grants the other way round, and a new one before them.
    s.list({pending(QStringLiteral("n"), QStringLiteral("viewer")), first[1], first[0]});
    ASSERT_EQ(s.order(), (QStringList{QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("a")}));
    // Their parts are found in the listed order too.
    QStringList pickers;
    for (const QComboBox* picker : s.section.findChildren<QComboBox*>()) {
        if (picker->objectName().startsWith(QStringLiteral("role:")))
            pickers.append(picker->objectName().mid(5));
    }
    EXPECT_EQ(pickers, (QStringList{QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("a")}));
    // The keyboard goes through the rows as they are listed.
    const QStringList ids{QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("a")};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        auto* picker = s.child<QComboBox>(QStringLiteral("role:"), ids[i]);
        auto* remove = s.child<QPushButton>(QStringLiteral("remove:"), ids[i]);
        EXPECT_EQ(nextByTab(picker), remove) << ids[i].toStdString();
        if (i + 1 < ids.size()) {
            EXPECT_EQ(nextByTab(remove), s.child<QComboBox>(QStringLiteral("role:"), ids[i + 1]))
                << ids[i].toStdString();
        }
    }

    s.next = first;
    s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("a"))->setCurrentIndex(1);
    EXPECT_EQ(s.sent.last(), QStringLiteral("PATCH people/a"));
    EXPECT_EQ(s.bodies.last(), QJsonObject({{QStringLiteral("role"), QStringLiteral("commenter")}}));
    // The reply said "a" is still an editor: its row shows that again.
    EXPECT_EQ(s.child<QComboBox>(QStringLiteral("role:"), QStringLiteral("a"))->currentText(),
              QStringLiteral("Can edit"));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A removal answered at once takes the clicked row away while its click is handled.
    s.next = QJsonArray{first[0]};
    s.child<QPushButton>(QStringLiteral("remove:"), QStringLiteral("b"))->click();
    EXPECT_EQ(s.sent.last(), QStringLiteral("DELETE people/b"));
    EXPECT_EQ(s.child<QPushButton>(QStringLiteral("remove:"), QStringLiteral("b")), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s.order(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(s.section.feedback(), QStringLiteral("Personal access removed. Existing sharing links still work."));
    EXPECT_EQ(s.sent.size(), 4);
}
