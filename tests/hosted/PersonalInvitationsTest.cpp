// The owner's personal invitations on the real workspace server, whose mail goes to
// a stand-in program: what each reply says, the rows of bound and pending grants,
// and that only the user's choices send changes.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "collaboration/PersonalInvitations.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <cmath>

using namespace brevant;
using brevant::collaboration::PersonalInvitations;
using hosted_test::spinUntil;

namespace {

// Each test gets a new document and a model connected to it. show() then builds the section under
// test, which a test may put off until it has prepared grants on the server.
class Invitations : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        // mailStatus() leaves its choice in this file, and the server process is shared, so a
        // failure set by an earlier test would otherwise still hold.
        QFile::remove(hosted_test::mailFolder() + QStringLiteral("/status"));
        owner = hosted_test::server().signIn(QStringLiteral("Owner"));
        doc = hosted_test::server().createDocument(owner);
        ASSERT_FALSE(doc.isEmpty());
        store->items[hosted_test::server().base() + QStringLiteral("session")] = owner.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(owner));
        // A fatal failure ends SetUp here but TearDown still runs, which is why it checks `live`
        // before stopping it.
        ASSERT_TRUE(live);
        model->setLive(live);
        live->start();
        ASSERT_TRUE(spinUntil([&] { return live->ready(); }));
    }
    void TearDown() override
    {
        // The section was built on a plain pointer to the model and sends through the connection,
        // so it goes before both.
        section.reset();
        if (live)
            live->stop();
        model.reset();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }

    // The section, its requests through the live connection, each one's method
    // recorded; edit may change a reply before the section reads it.
    void show(std::function<void(QJsonObject&)> edit = {})
    {
        section = std::make_unique<PersonalInvitations>(model.get());
        const QPointer<LiveConnection> connection(live.get());
        // This lambda is a coroutine, and its captures live in the closure and not in the
        // coroutine's frame. The function handed over here must therefore outlive each request it
        // has started.
        section->setRequest([this, connection, edit](QString path, QString method,
                                                     std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
            // The request is noted before it is awaited, so the lists hold the order of sending
            // and include requests that fail. A request that the section drops never gets here and
            // leaves no entry.
            methods.append(method);
            paths.append(path);
            QJsonObject reply = co_await connection->api(std::move(path), std::move(method), std::move(body));
            if (edit)
                edit(reply);
            co_return reply;
        });
        // Showing the section sends the list request, so every test that calls show() finds a
        // "GET" as the first recorded method.
        section->show();
        settle();
    }
    void settle()
    {
        // A failed ASSERT in a helper returns from the helper alone. The test is marked as failed
        // but goes on with its next line.
        ASSERT_TRUE(spinUntil([&] { return !section->busy(); }));
    }
    void mailStatus(int status)
    {
        // The tests use 0 for mail that goes out and 1 for mail that fails. The file is closed at
        // the end of this function, so the number is on disk before the next invitation is sent.
        QFile file(hosted_test::mailFolder() + QStringLiteral("/status"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(status));
    }
    // The widgets are looked up by object name at each use, as show() makes a new section and a
    // kept pointer would not outlive the old one.
    QLineEdit* field() const { return section->findChild<QLineEdit*>(QStringLiteral("inviteEmail")); }
    QComboBox* rolePicker() const { return section->findChild<QComboBox*>(QStringLiteral("inviteRole")); }
    QPushButton* button(const QString& text) const
    {
        // isVisibleTo() asks whether the button would show if the section did, so the test needs
        // no window on screen. A hidden button counts as absent and gives a null pointer.
        for (QPushButton* candidate : section->findChildren<QPushButton*>()) {
            if (candidate->text() == text && candidate->isVisibleTo(section.get()))
                return candidate;
        }
        return nullptr;
    }
    void invite(const QString& address)
    {
        // Goes the way a user would: the text enables the button, the click sends, and settle()
        // waits for the reply. On return the feedback and the grants are those of this invitation.
        field()->setText(address);
        QPushButton* send = button(QStringLiteral("Invite"));
        ASSERT_TRUE(send && send->isEnabled());
        send->click();
        settle();
    }
    // The texts of a grant's row, top to bottom.
    QStringList rowTexts(const QString& id) const
    {
        QStringList texts;
        auto* row = section->findChild<QWidget*>(QStringLiteral("grant:") + id);
        if (!row)
            return texts;
        // An accessible name, where a label has one, is taken instead of the text it displays. An
        // id without a row gives an empty list.
        for (QLabel* label : row->findChildren<QLabel*>())
            texts.append(label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        return texts;
    }
    QString grantId(const QString& email) const
    {
        // Compares the address exactly, so callers pass it in the form the server keeps. An
        // unknown address gives an empty id.
        for (const QJsonObject& grant : section->grants()) {
            if (grant.value(QStringLiteral("email")).toString() == email)
                return grant.value(QStringLiteral("id")).toString();
        }
        return {};
    }
    // An account that has taken up an invitation to the address on another
    // document, so that the address is its own.
    QString provenAccount(const QString& email, const QString& name)
    {
        // The steps are to sign in an account, invite the address to a second document, read the
        // token out of the mail, and post the invitation page's form with that token. The caller
        // gets the account's session token.
        ServerProcess& server = hosted_test::server();
        const QString token = server.signIn(name);
        // The owner's second document keeps this invitation out of the grants of `doc`, which the
        // tests count.
        const QString other = server.createDocument(owner);
        EXPECT_EQ(
            server
                .api("POST", QStringLiteral("documents/%1/people").arg(other), owner,
                     QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("role"), QStringLiteral("viewer")}})
                .status,
            200);
        QFile message(hosted_test::mailFolder() + QStringLiteral("/message"));
        EXPECT_TRUE(message.open(QIODevice::ReadOnly));
        // The token is everything from "token=" up to the next white space in the message.
        const auto link =
            QRegularExpression(QStringLiteral("invitation\\?token=(\\S+)")).match(QString::fromUtf8(message.readAll()));
        EXPECT_TRUE(link.hasMatch());
        QUrlQuery form;
        // In the link the token is percent-encoded. It is decoded here, and the form is encoded as
        // a whole when it is posted.
        form.addQueryItem(QStringLiteral("token"), QUrl::fromPercentEncoding(link.captured(1).toLatin1()));
        form.addQueryItem(QStringLiteral("action"), QStringLiteral("sign-in"));
        form.addQueryItem(QStringLiteral("name"), name);
        form.addQueryItem(QStringLiteral("password"), ServerProcess::testPassword());
        EXPECT_EQ(server.page("POST", QStringLiteral("invitation"), form.query(QUrl::FullyEncoded).toUtf8()).status,
                  200);
        return token;
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QString owner, doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    std::unique_ptr<PersonalInvitations> section;
    // The two lists grow together: entry n of each belongs to the same request.
    QStringList methods, paths;
};

} // namespace

TEST_F(Invitations, EachDeliverySaysWhatBecameOfTheInvitation)
{
    const QString url = hosted_test::server().base() + QStringLiteral("editor?doc=") + doc;
    // The server binds this address to an account, so the time in milliseconds keeps it distinct
    // from an address that an earlier run bound.
    const QString bound = QStringLiteral("bound-%1@example.org").arg(QDateTime::currentMSecsSinceEpoch());
    provenAccount(bound, QStringLiteral("Bo Bound"));
    const struct {
        QString address;
        int mail;
        // Without a value the server's reply passes unchanged, an empty string takes the
        // "delivery" key out, and any other text replaces it. The last two cases show that a
        // missing key reads the same as "none".
        std::optional<QString> delivery; // the reply's, when not the server's own
        QString feedback;
        bool offersLink;
    } cases[] = {
        {QStringLiteral("sent@example.org"), 0, std::nullopt, QStringLiteral("Invitation sent."), false},
        {bound, 1, std::nullopt, QStringLiteral("Added to their workspace. Email delivery failed."), true},
        {QStringLiteral("pending-failed@example.org"), 1, std::nullopt,
         QStringLiteral("Invitation saved for their next sign-in. Email delivery failed."), true},
        {QStringLiteral("unmailed@example.org"), 0, QStringLiteral("none"),
         QStringLiteral("Invitation saved for their next sign-in. No email was sent."), true},
        {QStringLiteral("missing@example.org"), 0, QString(),
         QStringLiteral("Invitation saved for their next sign-in. No email was sent."), true},
    };
    std::optional<QString> delivery;
    // `delivery` is captured by reference, so the loop below can set it anew for each case while
    // the section keeps the one function it was given.
    show([&delivery](QJsonObject& reply) {
        if (!delivery)
            return;
        if (delivery->isEmpty())
            reply.remove(QStringLiteral("delivery"));
        else
            reply.insert(QStringLiteral("delivery"), *delivery);
    });
    // Index 0 is the editor role, which is not the default. The checks in the loop can thus tell a
    // role that stayed from one that was reset.
    rolePicker()->setCurrentIndex(0);
    for (const auto& c : cases) {
        const std::string what = c.address.toStdString();
        mailStatus(c.mail);
        delivery = c.delivery;
        invite(c.address);
        EXPECT_EQ(section->feedback(), c.feedback) << what;
        // The link is offered just when no mail went out, so the owner has something to pass on by
        // hand. After a sent invitation the address is empty and the button is gone.
        EXPECT_EQ(section->copyURL(), c.offersLink ? url : QString()) << what;
        EXPECT_EQ(button(QStringLiteral("Copy Document Link")) != nullptr, c.offersLink) << what;
        // The address is emptied; the role stays.
        EXPECT_EQ(section->email(), QString()) << what;
        EXPECT_EQ(field()->text(), QString()) << what;
        EXPECT_EQ(section->role(), QStringLiteral("editor")) << what;
        EXPECT_EQ(rolePicker()->currentIndex(), 0) << what;
        // The grant is there whatever became of the mail, since a failed delivery does not undo
        // the invitation.
        EXPECT_FALSE(grantId(c.address.toCaseFolded()).isEmpty()) << what;
    }
    // Emptied first, so that text left from before cannot pass for the copied link. The button is
    // present because the last case above offers it.
    QGuiApplication::clipboard()->clear();
    button(QStringLiteral("Copy Document Link"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    EXPECT_EQ(section->feedback(), QStringLiteral("Copied. This link requires existing access."));
}

TEST_F(Invitations, InviteIsEnabledByAnAtSignAlone)
{
    show();
    EXPECT_EQ(section->role(), QStringLiteral("commenter"));
    EXPECT_EQ(rolePicker()->currentText(), QStringLiteral("Can comment"));
    // The section looks for nothing more than an at sign. "not an address@" therefore enables the
    // button, and the judgement on it is left to the server.
    const struct {
        QString text;
        bool enabled;
    } cases[] = {{QString(), false},
                 {QStringLiteral("someone"), false},
                 {QStringLiteral("@"), true},
                 {QStringLiteral("not an address@"), true},
                 {QStringLiteral("a.example.org"), false}};
    for (const auto& c : cases) {
        field()->setText(c.text);
        EXPECT_EQ(button(QStringLiteral("Invite"))->isEnabled(), c.enabled) << c.text.toStdString();
    }
    // The server says what is wrong with the address; nothing is kept.
    field()->setText(QStringLiteral("not an address@"));
    button(QStringLiteral("Invite"))->click();
    settle();
    EXPECT_EQ(section->feedback(), QStringLiteral("Enter a valid e-mail address."));
    // A refused address stays in the field to be corrected, whereas a successful invitation
    // empties it.
    EXPECT_EQ(section->email(), QStringLiteral("not an address@"));
    EXPECT_TRUE(section->grants().isEmpty());
}

TEST_F(Invitations, RowsShowTheNameFirstAndThePendingDateOnly)
{
    const QString address = QStringLiteral("named-%1@example.org").arg(QDateTime::currentMSecsSinceEpoch());
    provenAccount(address, QStringLiteral("Nadia Named"));
    ServerProcess& server = hosted_test::server();
    // Both grants are made directly on the server before the section exists, so they do not appear
    // among its recorded requests. The first address belongs to an account and the second does
    // not.
    for (const QString& email : {address, QStringLiteral("waiting@example.org")}) {
        ASSERT_EQ(
            server
                .api("POST", QStringLiteral("documents/%1/people").arg(doc), owner,
                     QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("role"), QStringLiteral("viewer")}})
                .status,
            200);
    }
    show();
    ASSERT_EQ(section->grants().size(), 2);
    // The bound grant has a single label, the account's name. It has neither the address nor a
    // date.
    EXPECT_EQ(rowTexts(grantId(address)), QStringList{QStringLiteral("Nadia Named")});
    const QStringList pending = rowTexts(grantId(QStringLiteral("waiting@example.org")));
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0], QStringLiteral("waiting@example.org"));
    // Relies on the list's order: the grant made second, the pending one, is at index 1.
    const QJsonObject grant = section->grants()[1];
    const qint64 expires = grant.value(QStringLiteral("expires")).toInteger();
    EXPECT_EQ(pending[1], PersonalInvitations::pendingText(grant.value(QStringLiteral("expires"))));
    EXPECT_TRUE(pending[1].startsWith(QStringLiteral("Pending \u00b7 expires "))) << pending[1].toStdString();
    // The year is taken from the local date of the server's own expiry time, so the check holds at
    // any time of the year.
    EXPECT_TRUE(pending[1].contains(QString::number(QDateTime::fromMSecsSinceEpoch(expires).date().year())));
    // Listing the grants sent only the list request.
    EXPECT_EQ(methods, QStringList{QStringLiteral("GET")});
    auto* picker = section->findChild<QComboBox*>(QStringLiteral("role:") + grantId(address));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), QStringLiteral("View only"));
}

TEST_F(Invitations, PendingTextNamesADateOnlyForAUsableTime)
{
    // Not a number, two numbers far outside any date, digits given as text, null and undefined:
    // each must give the plain word and no date.
    for (const QJsonValue& value :
         {QJsonValue(std::nan("")), QJsonValue(1e300), QJsonValue(-1e300), QJsonValue(QStringLiteral("1767225600000")),
          QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined)}) {
        EXPECT_EQ(PersonalInvitations::pendingText(value), QStringLiteral("Pending"));
    }
    // 1767225600000 ms is midnight UTC at the start of 2026, and 43200000 ms adds twelve hours. At
    // noon UTC the local date is still in 2026 even twelve hours behind, so the year does not
    // depend on the machine's time zone.
    const QString dated = PersonalInvitations::pendingText(QJsonValue(1767225600000.0 + 43200000));
    EXPECT_TRUE(dated.startsWith(QStringLiteral("Pending \u00b7 expires "))) << dated.toStdString();
    EXPECT_TRUE(dated.contains(QStringLiteral("2026"))) << dated.toStdString();
    // No time of day.
    EXPECT_FALSE(dated.contains(QLatin1Char(':'))) << dated.toStdString();
}

TEST_F(Invitations, ARoleChoiceAndRemovalSayHowTheyWent)
{
    ASSERT_EQ(hosted_test::server()
                  .api("POST", QStringLiteral("documents/%1/people").arg(doc), owner,
                       QJsonObject{{QStringLiteral("email"), QStringLiteral("change@example.org")},
                                   {QStringLiteral("role"), QStringLiteral("viewer")}})
                  .status,
              200);
    show();
    const QString id = grantId(QStringLiteral("change@example.org"));
    auto* picker = section->findChild<QComboBox*>(QStringLiteral("role:") + id);
    ASSERT_TRUE(picker);
    // The grant was made as a viewer, so index 0, the editor, is a real change and sends the
    // request.
    picker->setCurrentIndex(0);
    settle();
    EXPECT_EQ(section->feedback(), QStringLiteral("Access updated."));
    EXPECT_EQ(paths.last(), QStringLiteral("people/") + id);
    EXPECT_EQ(section->grants()[0].value(QStringLiteral("role")).toString(), QStringLiteral("editor"));
    // The new role shows in the grants after the PATCH alone, with no second list request.
    EXPECT_EQ(methods, (QStringList{QStringLiteral("GET"), QStringLiteral("PATCH")}));

    // The button is looked up only after the role change has settled, since the reply may have
    // rebuilt the rows.
    auto* remove = section->findChild<QPushButton*>(QStringLiteral("remove:") + id);
    ASSERT_TRUE(remove);
    remove->click();
    settle();
    EXPECT_EQ(section->feedback(), QStringLiteral("Personal access removed. Existing sharing links still work."));
    EXPECT_TRUE(section->grants().isEmpty());
    EXPECT_EQ(methods.last(), QStringLiteral("DELETE"));
}

TEST_F(Invitations, ARequestWhileBusyIsDropped)
{
    show();
    methods.clear();
    // The reply can come only through the event loop, which does not run between these calls. The
    // section is thus sure to be busy when the second change() is made.
    section->change(QStringLiteral("people"), QStringLiteral("GET"), std::nullopt);
    EXPECT_TRUE(section->busy());
    EXPECT_FALSE(section->isEnabled());
    section->change(QStringLiteral("people"), QStringLiteral("POST"),
                    QJsonObject{{QStringLiteral("email"), QStringLiteral("dropped@example.org")},
                                {QStringLiteral("role"), QStringLiteral("viewer")}});
    settle();
    // The POST was neither sent nor kept for later: once the first request has settled there is
    // still one method, and no grant for the dropped address.
    EXPECT_EQ(methods, QStringList{QStringLiteral("GET")});
    EXPECT_TRUE(section->isEnabled());
    EXPECT_TRUE(section->grants().isEmpty());
}

TEST_F(Invitations, AnIdIsOneSegmentOfThePath)
{
    // The id holds the characters that would end a path segment or start a query or a fragment.
    QJsonObject odd{{QStringLiteral("id"), QStringLiteral("../invites?x#y")},
                    {QStringLiteral("email"), QStringLiteral("odd@example.org")},
                    {QStringLiteral("role"), QStringLiteral("viewer")},
                    {QStringLiteral("userID"), QStringLiteral("someone")}};
    // Replaces the list in each reply that has one, so the section builds a row for an id the
    // server never gave out.
    show([&odd](QJsonObject& reply) {
        if (reply.contains(QStringLiteral("people")))
            reply.insert(QStringLiteral("people"), QJsonArray{odd});
    });
    auto* remove = section->findChild<QPushButton*>(QStringLiteral("remove:../invites?x#y"));
    ASSERT_TRUE(remove);
    remove->click();
    settle();
    // "/" becomes %2F, "?" becomes %3F and "#" becomes %23, while the dots stay. The id thus
    // remains a single segment after "people/" and cannot lead to another resource.
    EXPECT_EQ(paths.last(), QStringLiteral("people/..%2Finvites%3Fx%23y"));
    EXPECT_FALSE(section->feedback().isEmpty());
}
