// Personal grants: made, changed and removed by a document's owner only, mailed
// through a stand-in sendmail program, and taken up only through the link sent.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The title carries a line break followed by text shaped like a mail header. start() stores it as
// the document's project title, so a server that copied it unchanged into a message header or a
// page would be caught by the tests that look for "Bcc".
const QString kTitle = QStringLiteral("Launch poster\r\nBcc: relay@elsewhere.example");
// Compared in full with the error of each refused address, so a change to the server's wording has
// to be made here too.
const QString kInvalid = QStringLiteral("Enter a valid e-mail address.");

// Nothing runs until a test calls start(), because the tests differ in whether the server gets a
// mail command. The helpers then work on one shared document, doc, and speak for its owner unless
// handed another token. A failed ASSERT_ inside start() ends start() alone; the test body still
// goes on.
class People : public ::testing::Test {
protected:
    // The stand-in program records its arguments and input in its folder and exits
    // with the status written in that folder's "status".
    void start(bool withMail = true)
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString script = m_folder.filePath(QStringLiteral("sendmail"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script finds its folder from its own path, so it needs no configuration. Each run
        // overwrites "arguments" and "message", which leaves the last message only. Both are
        // written before the exit, so a run told to fail still records what it was given. Without
        // a "status" file the exit is 0.
        file.write("#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "echo \"$@\" > \"$dir/arguments\"\n"
                   "cat > \"$dir/message\"\n"
                   "exit \"$(cat \"$dir/status\" 2>/dev/null || echo 0)\"\n");
        // Closing flushes the script to disk and ends the write access; a program file still open
        // for writing cannot be executed on Linux. The execute permission comes next, since a
        // newly created file has none.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Without mail the script still lies in the folder, but the server is not told of it. The
        // arguments have to be set before server.start(), which launches the process with them.
        if (withMail) {
            server.setExtraArguments({QStringLiteral("--mail-command"), script, QStringLiteral("--mail-from"),
                                      QStringLiteral("workspace@brevant.example")});
        }
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Ann Owner"));
        // The project entry is added to the plain one-page table to give the document the title
        // that messages and the invitation page show.
        QJsonObject table = ServerProcess::onePageTable();
        table.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("title"), kTitle}});
        doc = server.createDocument(owner, table);
        ASSERT_FALSE(doc.isEmpty());
    }
    void mailStatus(int status)
    {
        // Opening with WriteOnly truncates, so "0" written after "75" does not leave a stray
        // digit. The status holds for all later messages until it is set again.
        QFile file(m_folder.filePath(QStringLiteral("status")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(status));
    }
    QByteArray recorded(const QString& name)
    {
        // A missing file and an empty one both give an empty array, which is how tests recognise
        // that no message was handed over.
        QFile file(m_folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The script leaves its last message in place, so a test that expects none, or a new one, has
    // to remove the old one first or it would read that instead.
    void forgetMessage() { QFile::remove(m_folder.filePath(QStringLiteral("message"))); }
    // The acceptance link of the last message: "<base>invitation?token=…".
    QString mailedToken()
    {
        // The base address is escaped so that its dots match literally, and \S+ ends the link at
        // the first white space. A message without such a link, or no message, gives a null
        // string.
        const QRegularExpression link(QRegularExpression::escape(server.base()) + QStringLiteral("invitation\\?\\S+"));
        const auto found = link.match(QString::fromUtf8(recorded(QStringLiteral("message"))));
        if (!found.hasMatch())
            return {};
        // The query is taken out still encoded and split first; the value is decoded afterwards.
        // Decoding earlier could turn an encoded "&" or "=" inside the token into a separator.
        return QUrlQuery(QUrl(found.captured(0)).query(QUrl::FullyEncoded))
            .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    }

    HttpReply invite(const QJsonValue& email, const QString& role = QStringLiteral("commenter"),
                     const QString& token = QString())
    {
        // A null token stands for the owner. The address is a QJsonValue rather than a string so
        // that a test can also send a number, a null or an array.
        return server.api("POST", path(QStringLiteral("people")), token.isNull() ? owner : token,
                          QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("role"), role}});
    }
    QJsonArray people()
    {
        // The list is read as the owner, whoever the test is about. A status other than 200 is
        // reported as a failure, but the caller still gets an array, so it should check the size
        // before it indexes.
        const HttpReply reply = server.api("GET", path(QStringLiteral("people")), owner);
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        return reply.body.value(QStringLiteral("people")).toArray();
    }
    QString role(const QString& token)
    {
        // A refused request has no role in its body, so an account without access gives an empty
        // string here rather than a failure.
        return server.api("GET", path(QStringLiteral("access")), token).body.value(QStringLiteral("role")).toString();
    }
    HttpReply accept(const QString& token, const QByteArray& action, const QString& name)
    {
        // The form carries the shared test password, so with "sign-in" the name has to be that of
        // an account made by signIn(). A test of a wrong password has to build its own form.
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), token);
        form.addQueryItem(QStringLiteral("action"), QString::fromLatin1(action));
        form.addQueryItem(QStringLiteral("name"), name);
        form.addQueryItem(QStringLiteral("password"), ServerProcess::testPassword());
        return server.page("POST", QStringLiteral("invitation"), form.query(QUrl::FullyEncoded).toUtf8());
    }
    // A signed-in account that has taken up an invitation sent to the address.
    QString acceptedAccount(const QString& email, const QString& name)
    {
        const QString token = server.signIn(name);
        // The invitation goes to a second document of the owner's. That ties the address to the
        // account while doc itself still has no grant for it, so a later invite() to doc starts
        // from a clean list. It also uses up one of the owner's hourly invitations.
        const HttpReply other = server.api("POST", QStringLiteral("documents"), owner,
                                           QJsonObject{{QStringLiteral("document"), ServerProcess::onePageTable()}});
        const QString otherDoc = other.body.value(QStringLiteral("documentID")).toString();
        const HttpReply sent = server.api(
            "POST", QStringLiteral("documents/%1/people").arg(otherDoc), owner,
            QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("role"), QStringLiteral("viewer")}});
        EXPECT_EQ(sent.status, 200) << sent.raw.constData();
        // mailedToken() reads the last recorded message, so accepting has to follow directly on
        // the invitation above. This helper therefore needs start() with mail.
        EXPECT_EQ(accept(mailedToken(), "sign-in", name).status, 200);
        return token;
    }
    std::unique_ptr<LiveClient> join(const QString& token, const QString& actor)
    {
        auto client = std::make_unique<LiveClient>(server.liveUrl());
        EXPECT_TRUE(client->connected());
        client->hello(token, doc, actor);
        // The first snapshot is taken off here, so that a test which takes another one afterwards
        // gets the snapshot sent by a later change and not the one from joining.
        EXPECT_TRUE(client->take(QStringLiteral("snapshot")).has_value()) << actor.toStdString();
        return client;
    }
    HttpReply invitationPage(const QString& token)
    {
        // The token is percent-encoded so that a malformed one still reaches the server as the
        // value of "token" and does not alter the query around it.
        return server.page("GET",
                           QStringLiteral("invitation?token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    }
    // The tail is joined on after arg() has run. Some tails hold sequences such as "%2E", and
    // arg() would take the "%2" in them for a place marker.
    QString path(const QString& tail) const { return QStringLiteral("documents/%1/").arg(doc) + tail; }

    // Members are destroyed in reverse order, so the server object goes before the folder with the
    // script it may run.
    QTemporaryDir m_folder;
    ServerProcess server;
    QString owner, doc;
};

} // namespace

TEST_F(People, EveryRouteIsTheOwnersAlone)
{
    start(false);
    const QString editor = server.signIn(QStringLiteral("Editor"));
    {
        // The editor's right is written straight to the store, without an invitation. It does not
        // show up among the people listed, which is why the list at the end holds one entry and
        // not two. The block closes this second handle on the store before requests are made.
        auto storage = server.storage();
        ASSERT_TRUE(storage);
        ASSERT_TRUE(storage->grant(doc, server.userId(editor), QStringLiteral("editor")));
    }
    ASSERT_EQ(invite(QStringLiteral("kept@example.org")).status, 200);
    const QString id = people()[0].toObject().value(QStringLiteral("id")).toString();
    // The PATCH and DELETE routes name a grant that exists, and the POST body is a valid one. The
    // refusals can then come from the caller's rights alone and not from a bad id or body.
    const struct {
        QByteArray method;
        QString tail;
        QJsonObject body;
    } routes[] = {
        {"GET", QStringLiteral("people"), {}},
        {"POST",
         QStringLiteral("people"),
         {{QStringLiteral("email"), QStringLiteral("new@example.org")},
          {QStringLiteral("role"), QStringLiteral("editor")}}},
        {"PATCH", QStringLiteral("people/") + id, {{QStringLiteral("role"), QStringLiteral("editor")}}},
        {"DELETE", QStringLiteral("people/") + id, {}},
    };
    for (const auto& route : routes) {
        const std::string what = route.method.toStdString() + " " + route.tail.toStdString();
        // An editor is known but lacks the right, hence 403; an empty token is nobody signed in,
        // hence 401.
        for (const auto& [token, status] : {std::pair{editor, 403}, std::pair{QString(), 401}}) {
            const HttpReply reply = server.api(route.method, path(route.tail), token, route.body);
            EXPECT_EQ(reply.status, status) << what;
            // A refusal must not carry the list along, so the word is looked for in the raw reply
            // and not just in the parsed body.
            EXPECT_FALSE(reply.raw.contains("people")) << what;
        }
    }
    // One entry that is still a commenter proves three things at once: the POST added nobody, the
    // PATCH did not raise the role to editor, and the DELETE removed nothing.
    const QJsonArray list = people();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("commenter"));
}

TEST_F(People, OnlyAPlainAddressIsInvited)
{
    start();
    // "@example.org" has 12 characters, so 242 letters before it make an address of exactly 254,
    // the longest accepted. The case below that puts one more letter in front makes 255 and is
    // refused.
    const QString local254 = QString(254 - 12, QLatin1Char('a')) + QStringLiteral("@example.org");
    const struct {
        QString address;
        bool valid;
    } cases[] = {
        {QStringLiteral("someone@example.org"), true},
        {QStringLiteral("first.last+tag@mail-1.example.org"), true},
        {local254, true},
        {QStringLiteral("someone.example.org"), false},
        {QStringLiteral("some@one@example.org"), false},
        {QStringLiteral("some\r\none@example.org"), false},
        {QStringLiteral("someone@example.org\r\nBcc: relay@elsewhere.example"), false},
        {QStringLiteral("some one@example.org"), false},
        {QLatin1Char('a') + local254, false},
        {QStringLiteral("someone@exa_mple.org"), false},
        {QStringLiteral("@example.org"), false},
        {QStringLiteral("someone@"), false},
        {QStringLiteral("a,relay@elsewhere.example"), false},
        {QStringLiteral("<relay@elsewhere.example>"), false},
    };
    int valid = 0;
    // The refused addresses include line breaks, a comma and angle brackets, which in a recipient
    // line could end the line, add a recipient or change how the address is read. Clearing the
    // message each time matters, because one left by an accepted address would look like mail sent
    // to a refused one.
    for (const auto& c : cases) {
        forgetMessage();
        const HttpReply reply = invite(c.address);
        EXPECT_EQ(reply.status, c.valid ? 200 : 400) << c.address.toStdString() << reply.raw.constData();
        if (!c.valid) {
            EXPECT_EQ(reply.body.value(QStringLiteral("error")).toString(), kInvalid);
            EXPECT_TRUE(recorded(QStringLiteral("message")).isEmpty()) << c.address.toStdString();
        }
        // A bool adds 0 or 1, so the count follows the table when cases are added; with these it
        // ends at 3.
        valid += c.valid;
    }
    // With the 14 addresses above, these three values and the three roles below make 20 calls,
    // which is still within one owner's hourly allowance. A few more accepted cases are fine, but
    // the total of accepted ones must stay within that allowance.
    for (const QJsonValue& notText : {QJsonValue(3), QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray())})
        EXPECT_EQ(invite(notText).status, 400);
    // The address is valid here, so the 400 is about the role: ownership cannot be handed out,
    // names are case-sensitive, and an empty role is not replaced by a default.
    for (const QString& role : {QStringLiteral("owner"), QStringLiteral("Editor"), QString()})
        EXPECT_EQ(invite(QStringLiteral("someone@example.org"), role).status, 400);
    EXPECT_EQ(people().size(), valid);
}

TEST_F(People, TwentyInvitationsAnHourPerOwner)
{
    // No mail command is set, so the limit is shown to count invitations made and not messages
    // delivered.
    start(false);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(invite(QStringLiteral("person%1@example.org").arg(i)).status, 200) << i;
    // The 21st is refused, and the list read afterwards still holds 20, so the limit is checked
    // before a grant is stored.
    const HttpReply refused = invite(QStringLiteral("one-more@example.org"));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body.value(QStringLiteral("error")).toString(),
              QStringLiteral("You have sent many invitations. Try again later."));
    EXPECT_EQ(people().size(), 20);
    // Another owner's invitations are counted apart.
    const QString other = server.signIn(QStringLiteral("Other Owner"));
    const QString otherDoc = server.createDocument(other);
    EXPECT_EQ(server
                  .api("POST", QStringLiteral("documents/%1/people").arg(otherDoc), other,
                       QJsonObject{{QStringLiteral("email"), QStringLiteral("x@example.org")},
                                   {QStringLiteral("role"), QStringLiteral("viewer")}})
                  .status,
              200);
}

TEST_F(People, TheSameAddressChangesItsGrantAndIsSentAgain)
{
    start();
    // The two spellings differ in both the local part and the domain. Addresses are compared
    // without regard to case and stored in lower case, so the second invitation finds the first
    // grant and keeps its id.
    const HttpReply first = invite(QStringLiteral("Someone@Example.org"), QStringLiteral("viewer"));
    ASSERT_EQ(first.status, 200) << first.raw.constData();
    const QString firstToken = mailedToken();
    ASSERT_FALSE(firstToken.isEmpty());
    forgetMessage();
    const HttpReply again = invite(QStringLiteral("someone@example.ORG"), QStringLiteral("editor"));
    ASSERT_EQ(again.status, 200) << again.raw.constData();
    EXPECT_EQ(again.body.value(QStringLiteral("id")), first.body.value(QStringLiteral("id")));
    const QJsonArray list = again.body.value(QStringLiteral("people")).toArray();
    ASSERT_EQ(list.size(), 1);
    // Nobody has taken the grant up, so it has no user and no name but does have an expiry. That
    // is more than 13 days from now, counted in milliseconds, which the second invitation must
    // satisfy as well.
    const QJsonObject grant = list[0].toObject();
    EXPECT_EQ(grant.value(QStringLiteral("email")).toString(), QStringLiteral("someone@example.org"));
    EXPECT_EQ(grant.value(QStringLiteral("role")).toString(), QStringLiteral("editor"));
    EXPECT_EQ(grant.value(QStringLiteral("userID")).toString(), QString());
    EXPECT_FALSE(grant.contains(QStringLiteral("name")));
    EXPECT_GT(grant.value(QStringLiteral("expires")).toInteger(),
              QDateTime::currentMSecsSinceEpoch() + 13LL * 86400000);
    // Sent again with a new token; the first one is no longer good.
    const QString secondToken = mailedToken();
    ASSERT_FALSE(secondToken.isEmpty());
    EXPECT_NE(secondToken, firstToken);
    // A replaced token answers 404, as if it had never existed. A spent or expired one answers
    // 410, so the two cases can be told apart.
    EXPECT_EQ(invitationPage((firstToken)).status, 404);
}

TEST_F(People, DeliveryFollowsTheProgramsExit)
{
    start();
    const struct {
        int status;
        QString delivery;
    } cases[] = {{0, QStringLiteral("sent")}, {1, QStringLiteral("failed")}, {75, QStringLiteral("failed")}};
    int n = 0;
    // The invitation answers 200 in each case, because the grant is stored whatever becomes of the
    // mail; only "delivery" reports the failure. The counter gives each case an address of its
    // own, d0 to d2, so none of them is a repeat invitation.
    for (const auto& c : cases) {
        mailStatus(c.status);
        const HttpReply reply = invite(QStringLiteral("d%1@example.org").arg(n++));
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.value(QStringLiteral("delivery")).toString(), c.delivery) << c.status;
    }
    // With -t the program takes the recipients from the message's header, so no address is passed
    // on the command line; -i keeps a line with a single dot from ending the message. The script's
    // echo adds a line end, hence trimmed().
    EXPECT_EQ(recorded(QStringLiteral("arguments")).trimmed(), QByteArray("-i -t"));
}

TEST_F(People, WithoutAMailCommandNothingIsSent)
{
    start(false);
    const HttpReply reply = invite(QStringLiteral("someone@example.org"));
    ASSERT_EQ(reply.status, 200);
    // "none" is distinct from "failed": no delivery was attempted, and the grant is made all the
    // same.
    EXPECT_EQ(reply.body.value(QStringLiteral("delivery")).toString(), QStringLiteral("none"));
    EXPECT_TRUE(recorded(QStringLiteral("message")).isEmpty());
}

TEST_F(People, TheMessagesHeaderHoldsNoTextOfTheOwners)
{
    start();
    ASSERT_EQ(invite(QStringLiteral("someone@example.org")).status, 200);
    const QByteArray message = recorded(QStringLiteral("message"));
    // The first blank line ends the header. The assertion is needed because left(-1) would return
    // the whole message and the comparison below would then fail without showing why.
    const qsizetype end = message.indexOf("\n\n");
    ASSERT_GT(end, 0) << message.constData();
    const QByteArray header = message.left(end);
    // The header is compared as a whole. Since the recipients are read from it, one extra line
    // from a title or a name could send the mail to somebody else.
    EXPECT_EQ(header, QByteArray("To: someone@example.org\nFrom: workspace@brevant.example\n"
                                 "Subject: You were invited to a Brevant document\nMIME-Version: 1.0\n"
                                 "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit"));
    // Skips the two line feeds of the blank line. The title's "\r\n" has become a single space
    // here, and the owner's name appears in the body though not in the header.
    const QByteArray body = message.mid(end + 2);
    // The title arrives in the body on one line, its line break gone.
    EXPECT_TRUE(body.contains("Launch poster Bcc: relay@elsewhere.example\n")) << body.constData();
    EXPECT_TRUE(body.contains("Ann Owner")) << body.constData();
    EXPECT_FALSE(body.contains("\r")) << body.constData();
}

TEST_F(People, TheReplysUrlClaimsNothing)
{
    start();
    const HttpReply reply = invite(QStringLiteral("someone@example.org"));
    ASSERT_EQ(reply.status, 200);
    // An editor address without a fragment: a share link carries its key there, so this one opens
    // the document for those who already have access and grants nothing.
    const QUrl url(reply.body.value(QStringLiteral("url")).toString());
    EXPECT_EQ(url.toString(), server.base() + QStringLiteral("editor?doc=") + doc);
    EXPECT_FALSE(url.hasFragment());
    // The token has two parts joined by a dot, and the part after it must not reach the inviting
    // owner. If no token had been mailed, the search would be for an empty text, which is found in
    // any reply, so the check would fail rather than pass by accident.
    EXPECT_FALSE(reply.raw.contains(mailedToken().section(QLatin1Char('.'), 1).toUtf8()));
    // Someone with the url and no grant still has no access.
    const QString stranger = server.signIn(QStringLiteral("Stranger"));
    EXPECT_EQ(
        server.api("POST", path(QStringLiteral("claim")), stranger, QJsonObject{{QStringLiteral("key"), QString()}})
            .status,
        403);
    EXPECT_EQ(server.api("GET", path(QStringLiteral("access")), stranger).status, 403);
}

TEST_F(People, APendingGrantIsTakenUpThroughItsLinkByAnAccountOfAnyName)
{
    start();
    ASSERT_EQ(invite(QStringLiteral("invited@example.org"), QStringLiteral("commenter")).status, 200);
    const QString token = mailedToken();
    ASSERT_FALSE(token.isEmpty());
    // Looking at the page does not use the token up; the same one is accepted further down. The
    // page names the document and the role, and the title's line break does not become a break in
    // the markup.
    const HttpReply page = invitationPage((token));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.raw.contains("Launch poster")) << page.raw.constData();
    EXPECT_TRUE(page.raw.contains("comment")) << page.raw.constData();
    EXPECT_FALSE(page.raw.contains("<br>Bcc"));

    // An account merely named like the address gets nothing.
    const QString named = server.signIn(QStringLiteral("invited@example.org"));
    EXPECT_EQ(server.api("GET", path(QStringLiteral("access")), named).status, 403);

    // A wrong password accepts nothing and keeps the token good.
    const QString taker = server.signIn(QStringLiteral("Completely Different"));
    // Built by hand because accept() sends the right password. The account exists, so the refusal
    // is due to the password alone.
    QUrlQuery wrong;
    wrong.addQueryItem(QStringLiteral("token"), token);
    wrong.addQueryItem(QStringLiteral("action"), QStringLiteral("sign-in"));
    wrong.addQueryItem(QStringLiteral("name"), QStringLiteral("Completely Different"));
    wrong.addQueryItem(QStringLiteral("password"), QStringLiteral("not the password"));
    EXPECT_EQ(server.page("POST", QStringLiteral("invitation"), wrong.query(QUrl::FullyEncoded).toUtf8()).status, 403);

    // The same token as in the refused form still works, and it binds the grant to whichever
    // account signed in, though its name has nothing in common with the address.
    const HttpReply accepted = accept(token, "sign-in", QStringLiteral("Completely Different"));
    ASSERT_EQ(accepted.status, 200) << accepted.raw.constData();
    EXPECT_EQ(role(taker), QStringLiteral("commenter"));
    auto live = join(taker, QStringLiteral("engine-taker"));
    // Once taken up, the grant shows the account's id and name, and its expiry is gone, so the
    // access no longer runs out.
    const QJsonObject grant = people()[0].toObject();
    EXPECT_EQ(grant.value(QStringLiteral("userID")).toString(), server.userId(taker));
    EXPECT_EQ(grant.value(QStringLiteral("name")).toString(), QStringLiteral("Completely Different"));
    EXPECT_FALSE(grant.contains(QStringLiteral("expires")));

    // The token is spent: neither the page nor the form take it again.
    EXPECT_EQ(invitationPage((token)).status, 410);
    EXPECT_EQ(accept(token, "create", QStringLiteral("Third Person")).status, 410);
    // An empty token, one without a dot, and one with the right first part but a wrong second part
    // get the same 404. Knowing the first part alone therefore does not even reveal that the
    // invitation was used.
    for (const QString& bad :
         {QString(), QStringLiteral("x"), token.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".nope")})
        EXPECT_EQ(invitationPage((bad)).status, 404);
}

TEST_F(People, AnExpiredGrantCannotBeTakenUp)
{
    start();
    ASSERT_EQ(invite(QStringLiteral("late@example.org")).status, 200);
    const QString token = mailedToken();
    // The expiry is in milliseconds since 1970, so 1 lies far in the past. It is changed beneath
    // the running server, which has to read it from the store again for the requests that follow.
    ASSERT_TRUE(server.query(QStringLiteral("UPDATE grants SET expires = 1")));
    EXPECT_EQ(invitationPage((token)).status, 410);
    const HttpReply refused = accept(token, "create", QStringLiteral("Late Person"));
    EXPECT_EQ(refused.status, 410);
    // The refused form leaves the grant in the owner's list, still bound to nobody.
    EXPECT_EQ(people()[0].toObject().value(QStringLiteral("userID")).toString(), QString());
}

TEST_F(People, AnAddressAnAccountHasProvenIsBoundAtOnce)
{
    start();
    const QString member = acceptedAccount(QStringLiteral("member@example.org"), QStringLiteral("Mia Member"));
    forgetMessage();
    // The program fails from here on, to show that binding the grant does not depend on the mail
    // arriving. The script still records the message, so its text can be checked below.
    mailStatus(1);
    const HttpReply reply = invite(QStringLiteral("MEMBER@example.org"), QStringLiteral("editor"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.value(QStringLiteral("delivery")).toString(), QStringLiteral("failed"));
    // The address was confirmed through another document, so this grant has a user at once, in
    // spite of the different case, and therefore neither expires nor waits for a link.
    const QJsonObject grant = reply.body.value(QStringLiteral("people")).toArray()[0].toObject();
    EXPECT_EQ(grant.value(QStringLiteral("userID")).toString(), server.userId(member));
    EXPECT_EQ(grant.value(QStringLiteral("name")).toString(), QStringLiteral("Mia Member"));
    EXPECT_FALSE(grant.contains(QStringLiteral("expires")));
    EXPECT_EQ(role(member), QStringLiteral("editor"));
    // The message links to the document, with no token to take up.
    EXPECT_TRUE(mailedToken().isEmpty());
    EXPECT_TRUE(recorded(QStringLiteral("message")).contains("editor?doc=" + doc.toUtf8()));
}

TEST_F(People, ARoleChangeRefreshesAndRemovalEndsLiveAccessUnlessALinkRemains)
{
    start();
    // Mia will hold a personal grant alone, Lee a grant and a link. Both addresses are confirmed
    // beforehand, so the invitations below bind at once and both accounts can join without
    // accepting again.
    const QString member = acceptedAccount(QStringLiteral("member@example.org"), QStringLiteral("Mia Member"));
    const QString linked = acceptedAccount(QStringLiteral("linked@example.org"), QStringLiteral("Lee Linked"));
    const QString memberId = invite(QStringLiteral("member@example.org"), QStringLiteral("editor"))
                                 .body.value(QStringLiteral("id"))
                                 .toString();
    const QString linkedId = invite(QStringLiteral("linked@example.org"), QStringLiteral("editor"))
                                 .body.value(QStringLiteral("id"))
                                 .toString();
    // Lee also holds a viewer link.
    const HttpReply link = server.api("POST", path(QStringLiteral("invites")), owner,
                                      QJsonObject{{QStringLiteral("role"), QStringLiteral("viewer")}});
    // The key sits in the link's fragment, written like a query, so it is parsed as one after the
    // fragment has been taken out still encoded.
    const QString key = QUrlQuery(QUrl(link.body.value(QStringLiteral("url")).toString()).fragment(QUrl::FullyEncoded))
                            .queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    ASSERT_EQ(
        server.api("POST", path(QStringLiteral("claim")), linked, QJsonObject{{QStringLiteral("key"), key}}).status,
        200);

    // Both join before anything changes, so what arrives on these connections later is caused by
    // the owner's requests below.
    auto memberLive = join(member, QStringLiteral("engine-member"));
    auto linkedLive = join(linked, QStringLiteral("engine-linked"));

    const HttpReply changed = server.api("PATCH", path(QStringLiteral("people/") + memberId), owner,
                                         QJsonObject{{QStringLiteral("role"), QStringLiteral("viewer")}});
    ASSERT_EQ(changed.status, 200) << changed.raw.constData();
    EXPECT_EQ(changed.body.value(QStringLiteral("people")).toArray().size(), 2);
    // A change of role keeps the connection open and sends a new snapshot with the new role, here
    // from editor down to viewer.
    const auto fresh = memberLive->take(QStringLiteral("snapshot"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->value(QStringLiteral("role")).toString(), QStringLiteral("viewer"));
    EXPECT_EQ(role(member), QStringLiteral("viewer"));

    const HttpReply removedLinked =
        server.api("DELETE", path(QStringLiteral("people/") + linkedId), owner, QJsonObject{});
    ASSERT_EQ(removedLinked.status, 200);
    EXPECT_EQ(removedLinked.body.value(QStringLiteral("people")).toArray().size(), 1);
    // -1 means the connection was not closed while waiting. Lee loses the editor grant but stays
    // connected as a viewer, the role the claimed link gives.
    EXPECT_EQ(linkedLive->waitClosed(300), -1);
    EXPECT_EQ(role(linked), QStringLiteral("viewer"));

    ASSERT_EQ(server.api("DELETE", path(QStringLiteral("people/") + memberId), owner, QJsonObject{}).status, 200);
    // Mia has nothing left once her grant is gone, so her connection is closed with code 4003 and
    // the access route refuses her too.
    EXPECT_EQ(memberLive->waitClosed(), 4003);
    EXPECT_EQ(server.api("GET", path(QStringLiteral("access")), member).status, 403);
    EXPECT_TRUE(people().isEmpty());
}

TEST_F(People, GrantAddressesNameOnlyTheServersOwnIds)
{
    start(false);
    ASSERT_EQ(invite(QStringLiteral("someone@example.org")).status, 200);
    // Ids that are not the server's own UUIDs reach no grant, nor any other route.
    for (const auto& [id, status] :
         {std::pair{QStringLiteral("not-an-id"), 400}, std::pair{QStringLiteral("%3F"), 400},
          std::pair{QStringLiteral("..%2F..%2Finvites"), 404}, std::pair{QStringLiteral("%2E%2E"), 404}}) {
        // Each id is tried with both methods and a valid body, so the status comes from the
        // address. "..%2F..%2Finvites" stands for "../../invites": if it were resolved as a path,
        // it would lead out of the people route, but it ends in a 404 instead.
        EXPECT_EQ(server
                      .api("PATCH", path(QStringLiteral("people/") + id), owner,
                           QJsonObject{{QStringLiteral("role"), QStringLiteral("viewer")}})
                      .status,
                  status)
            << id.toStdString();
        EXPECT_EQ(server.api("DELETE", path(QStringLiteral("people/") + id), owner, QJsonObject{}).status, status)
            << id.toStdString();
    }
    // Well formed but belonging to no grant, so it passes the check of the id's form and gets 404
    // rather than 400.
    const QString unknown = QStringLiteral("8b0a4a6e-3c1f-4f55-9d7e-6e2f0a1b2c3d");
    EXPECT_EQ(server.api("DELETE", path(QStringLiteral("people/") + unknown), owner, QJsonObject{}).status, 404);
    EXPECT_EQ(people().size(), 1);
}

TEST(PeopleSchema, AStoreOfThePreviousVersionGainsGrantsAndKeepsItsMembers)
{
    ServerProcess previous;
    ASSERT_TRUE(previous.start());
    const QString owner = previous.signIn(QStringLiteral("Owner"));
    const QString doc = previous.createDocument(owner);
    // The process has to be gone before its tables are altered underneath it. The store starts out
    // in the current schema and is taken back to an older one by the statements that follow.
    previous.terminate();
    ASSERT_TRUE(previous.waitExit());
    for (const QString& statement : withoutBranchFamilies())
        ASSERT_TRUE(previous.query(statement)) << statement.toStdString();
    // The recorded version is what tells the next start where to begin, so the tables must match
    // it: whatever came after version 4 has to be undone here, and a later schema change may need
    // a statement of its own.
    for (const char* statement : {"DROP TABLE grants", "DROP TABLE account_addresses", "DROP TABLE assets",
                                  "DROP TABLE versions", "DROP TABLE version_files", "DROP TABLE version_notes",
                                  "DROP TABLE version_decisions", "UPDATE schema_version SET version = 4"})
        ASSERT_TRUE(previous.query(QString::fromLatin1(statement))) << statement;
    // A second process on the same data folder and database; the migration happens as it starts.
    ServerProcess migrated(previous.dataDir(), previous.database());
    ASSERT_TRUE(migrated.start());
    EXPECT_EQ(*migrated.query(QStringLiteral("SELECT version FROM schema_version")),
              QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}});
    // The session token was issued before the tables were dropped, so this shows that both the
    // sign-in and the ownership outlived the migration.
    EXPECT_EQ(migrated.api("GET", QStringLiteral("documents/%1/access").arg(doc), owner)
                  .body.value(QStringLiteral("role"))
                  .toString(),
              QStringLiteral("owner"));
    // Writing a grant proves that the dropped table was created again and not merely that the
    // version number went up.
    const HttpReply invited = migrated.api("POST", QStringLiteral("documents/%1/people").arg(doc), owner,
                                           QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.org")},
                                                       {QStringLiteral("role"), QStringLiteral("viewer")}});
    EXPECT_EQ(invited.status, 200) << invited.raw.constData();
}
