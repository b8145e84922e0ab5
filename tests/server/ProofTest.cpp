// The proof files, notes and decisions of a named version on the real server: who may
// freeze, note and decide, the digest and freeze-once checks, the payload's checks and
// limits, the record's keys through the stages, and the migration of the schema before.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Just enough of a PDF to have the opening and closing marks. The body is a parameter so that the
// files of one version differ and get different hashes.
QByteArray pdf(const QByteArray& body = "1 0 obj << >> endobj")
{
    return "%PDF-1.7\n" + body + "\ntrailer << >>\n%%EOF\n";
}

// A PNG header of the given size; the server reads no further.
QByteArray png(quint32 width, quint32 height)
{
    // The length is given because the bytes contain zeros; without it the constructor would stop
    // at the first one, after 8 bytes.
    QByteArray bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (quint32 value : {width, height}) {
        // PNG stores its numbers with the highest byte first. 1080 is 0x0438, so the shifts 24,
        // 16, 8 and 0 append 00 00 04 38.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    }
    bytes.append(QByteArray("\x08\x06\0\0\0\0\0\0\0", 9));
    return bytes;
}

QString hex(const QByteArray& bytes)
{
    // SHA-256 as 64 lower-case hex digits. It is used for the digest of a version as well as for
    // the hashes in the manifest, so the server has to write both in this form.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

class Proofs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp() keeps the test body from running, so the tests can rely on
        // the server and both documents being there.
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Ann"));
        QJsonObject table;
        table.insert(QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("name"), QStringLiteral("Cover")},
                                                           {QStringLiteral("width"), 595},
                                                           {QStringLiteral("height"), 842},
                                                           {QStringLiteral("bleed"), 9}});
        // This page's size is the one the story image has to match, which is why the valid
        // payloads use png(1080, 1920). "page-1" serves for the print file and the notes.
        table.insert(QStringLiteral("story"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                          {QStringLiteral("width"), 1080},
                                                          {QStringLiteral("height"), 1920},
                                                          {QStringLiteral("order"), 1}});
        // The shape is what edit() changes, and it also serves as an id that is in the table
        // without being a page.
        table.insert(QStringLiteral("shape-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                            {QStringLiteral("page"), QStringLiteral("page-1")},
                                                            {QStringLiteral("fill"), QStringLiteral("#ff0000")}});
        doc = server.createDocument(owner, table);
        other = server.createDocument(owner);
        ASSERT_FALSE(doc.isEmpty());
        ASSERT_FALSE(other.isEmpty());
    }

    QString member(const QString& name, const QString& role)
    {
        const QString token = server.signIn(name);
        auto storage = server.storage();
        // The role is written straight to the store, with no invitation. The check on storage
        // comes first so that a store that failed to open is reported as a failure and not
        // dereferenced.
        EXPECT_TRUE(storage && storage->grant(doc, server.userId(token), role));
        return token;
    }

    // A new version of the document; its id.
    QString name(const QString& label, const QString& document = {})
    {
        // Versions are made by the owner, in doc unless another document is named. If the request
        // fails, the id returned is empty.
        const HttpReply reply = server.api(
            "POST", QStringLiteral("documents/") + (document.isEmpty() ? doc : document) + QStringLiteral("/versions"),
            owner, QJsonObject{{QStringLiteral("label"), label}});
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        return reply.body.value(QStringLiteral("id")).toString();
    }

    QString path(const QString& version, const QString& rest = {}, const QString& document = {}) const
    {
        return QStringLiteral("documents/") + (document.isEmpty() ? doc : document) + QStringLiteral("/versions/")
               + version + rest;
    }

    HttpReply record(const QString& version, const QString& token = {})
    {
        // An empty token means the owner here, so a request by somebody signed out cannot be made
        // through this helper and has to call server.api() itself.
        return server.api("GET", path(version), token.isEmpty() ? owner : token);
    }

    // Asked for through doc as its owner. A version of another document is not found that way and
    // gives an empty digest.
    QString digest(const QString& version) { return record(version).body.value(QStringLiteral("digest")).toString(); }

    static QJsonObject files(const QByteArray& print, const QByteArray& story, const QByteArray& proof,
                             const QString& printPage = QStringLiteral("page-1"),
                             const QString& storyPage = QStringLiteral("story"))
    {
        // The print and story parts each name the page they show, while the proof part has no
        // page. The page ids can be replaced to build payloads that must be refused.
        return {{QStringLiteral("print"),
                 QJsonObject{{QStringLiteral("page"), printPage}, {QStringLiteral("data"), base64(print)}}},
                {QStringLiteral("story"),
                 QJsonObject{{QStringLiteral("page"), storyPage}, {QStringLiteral("data"), base64(story)}}},
                {QStringLiteral("proof"), QJsonObject{{QStringLiteral("data"), base64(proof)}}}};
    }

    HttpReply freeze(const QString& version, const QString& token, const QJsonObject& payload,
                     std::optional<QString> withDigest = std::nullopt)
    {
        // Without a digest given, the current one is fetched first, so a test that is not about
        // digests does not fail on one. An explicit value, even an empty one, is sent as it is.
        return server.api("POST", path(version, QStringLiteral("/files")), token,
                          QJsonObject{{QStringLiteral("digest"), withDigest ? *withDigest : digest(version)},
                                      {QStringLiteral("files"), payload}});
    }

    HttpReply freeze(const QString& version, const QString& token)
    {
        // A payload that is valid for the table made in SetUp(), with different bodies for the two
        // PDFs.
        return freeze(version, token, files(pdf("print"), png(1080, 1920), pdf("proof")));
    }

    HttpReply note(const QString& version, const QString& token, const QString& text,
                   const QString& page = QStringLiteral("page-1"), std::optional<QString> withDigest = std::nullopt)
    {
        // The digest tells the server which content the writer was looking at; it is sent along
        // with notes and decisions just as with files.
        return server.api("POST", path(version, QStringLiteral("/notes")), token,
                          QJsonObject{{QStringLiteral("page"), page},
                                      {QStringLiteral("digest"), withDigest ? *withDigest : digest(version)},
                                      {QStringLiteral("note"), text}});
    }

    HttpReply decide(const QString& version, const QString& token, const QString& decision = QStringLiteral("approved"),
                     std::optional<QString> withDigest = std::nullopt)
    {
        return server.api("POST", path(version, QStringLiteral("/decision")), token,
                          QJsonObject{{QStringLiteral("digest"), withDigest ? *withDigest : digest(version)},
                                      {QStringLiteral("decision"), decision}});
    }

    qint64 storedFiles()
    {
        const auto rows = server.query(QStringLiteral("SELECT COUNT(*) FROM version_files"));
        // -1 stands for a query that failed, so it cannot be mistaken for an empty table by a test
        // that expects 0. The count covers all versions in the store.
        return rows && !rows->isEmpty() ? rows->first().value(0).toLongLong() : -1;
    }

    // Sets the shape's fill through a live edit; the committed revision.
    qint64 edit(const QString& fill)
    {
        // Each edit uses a connection of its own. The snapshot supplies the revision the edit is
        // based on, so it has to arrive before the frame is sent.
        LiveClient client(server.liveUrl());
        client.hello(owner, doc, QStringLiteral("actor-a"));
        const auto frame = client.take(QStringLiteral("snapshot"));
        if (!frame)
            return -1;
        // The operation's id is derived from the colour and is used to pick out its answer, so two
        // edits in one test should use different colours.
        const QString op = QStringLiteral("op-") + fill;
        client.send(editFrame(op, QStringLiteral("actor-a"), frame->value(QStringLiteral("revision")).toInteger(),
                              QStringLiteral("shape-1"), QStringLiteral("fill"), fill));
        const auto answer = client.answer(op);
        if (!answer || answer->value(QStringLiteral("type")).toString() != QStringLiteral("committed"))
            return -1;
        return answer->value(QStringLiteral("revision")).toInteger();
    }

    static void expectError(const HttpReply& reply, int status, const std::string& what)
    {
        // Part of the reply is printed on failure, cut at 300 bytes because a reply may hold whole
        // files. An error must be a JSON object with a text, not merely the right status.
        EXPECT_EQ(reply.status, status) << what << " " << reply.raw.left(300).constData();
        EXPECT_TRUE(reply.isObject) << what;
        EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << what;
    }

    ServerProcess server;
    QString owner;
    QString doc;
    QString other;
};

} // namespace

TEST_F(Proofs, RightsOfEachRole)
{
    // Freezing and deciding are separate rights: an editor may freeze but not decide, a commenter
    // the reverse. canNote and canReview have to agree with what the note and decision routes
    // really answer.
    const struct {
        const char* role;
        int freeze;
        int note;
        int decide;
        bool canNote;
        bool canReview;
    } roles[] = {
        {"owner", 200, 200, 200, true, true},
        {"editor", 200, 200, 403, true, false},
        {"commenter", 403, 200, 200, true, true},
        {"viewer", 403, 403, 403, false, false},
    };
    for (const auto& r : roles) {
        const QString role = QString::fromLatin1(r.role);
        const QString token = role == u"owner" ? owner : member(role + QStringLiteral(" Member"), role);
        // A new version for each role, because a version can be frozen once and the steps of one
        // role would otherwise spoil those of the next.
        const QString version = name(QStringLiteral("For ") + role);
        const HttpReply before = record(version, token);
        ASSERT_EQ(before.status, 200) << r.role;
        EXPECT_EQ(before.body.value(QStringLiteral("canNote")).toBool(), r.canNote) << r.role;
        EXPECT_EQ(before.body.value(QStringLiteral("canReview")).toBool(), r.canReview) << r.role;
        // For the commenter the freeze is refused, yet the note and the decision after it succeed.
        // So neither of them needs the files to be frozen first.
        EXPECT_EQ(freeze(version, token).status, r.freeze) << r.role;
        EXPECT_EQ(note(version, token, QStringLiteral("Looks good")).status, r.note) << r.role;
        EXPECT_EQ(decide(version, token).status, r.decide) << r.role;
        // Every member reads the frozen files.
        if (r.freeze != 200) {
            ASSERT_EQ(freeze(version, owner).status, 200) << r.role;
        }
        EXPECT_EQ(server.api("GET", path(version, QStringLiteral("/files/story")), token).status, 200) << r.role;
        // A member decides once per version. After that canReview turns false, and a second
        // decision is a conflict even if it differs from the first.
        if (r.decide == 200) {
            EXPECT_FALSE(record(version, token).body.value(QStringLiteral("canReview")).toBool()) << r.role;
            expectError(decide(version, token, QStringLiteral("changes requested")), 409, r.role);
        }
    }
    const QString version = name(QStringLiteral("Signed out"));
    const QString outsider = server.signIn(QStringLiteral("Olga"));
    // The one payload goes to all three routes, although it fits only the files route. The answers
    // are still 401 and 403 and not 400, so rights are checked before the body is.
    const QString payload =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("digest"), digest(version)},
                                                    {QStringLiteral("files"), files(pdf(), png(1080, 1920), pdf())}})
                              .toJson(QJsonDocument::Compact));
    for (const QString& rest : {QStringLiteral("/files"), QStringLiteral("/notes"), QStringLiteral("/decision")}) {
        expectError(server.api("POST", path(version, rest), QString(), payload.toUtf8()), 401, "signed out");
        expectError(server.api("POST", path(version, rest), outsider, payload.toUtf8()), 403, "outsider");
    }
    expectError(server.api("GET", path(version, QStringLiteral("/files/proof"))), 401, "signed out read");
    expectError(server.api("GET", path(version, QStringLiteral("/files/proof")), outsider), 403, "outsider read");
}

TEST_F(Proofs, TheRecordThroughFreezingNotesAndDecisions)
{
    // The label holds characters that do not belong in a file name. In the manifest further down
    // it appears as "Q3Final v2": the slashes, dots and colon are gone while the space stays.
    const QString version = name(QStringLiteral("Q3/../Final: v2"));
    const HttpReply open = record(version);
    ASSERT_EQ(open.status, 200);
    // The digest is that of the stored node table.
    const auto nodes = server.query(QStringLiteral("SELECT nodes FROM versions WHERE id = '%1'").arg(version))
                           .value_or(QList<QStringList>());
    // Guards the indexing in the next line; a failed query was turned into an empty list above.
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(open.body.value(QStringLiteral("digest")).toString(), hex(nodes[0][0].toUtf8()));
    EXPECT_TRUE(open.body.value(QStringLiteral("document")).toObject().contains(QStringLiteral("story")));
    EXPECT_EQ(open.body.value(QStringLiteral("manifest")).toArray(), QJsonArray());
    EXPECT_EQ(open.body.value(QStringLiteral("decisions")).toArray(), QJsonArray());
    EXPECT_EQ(open.body.value(QStringLiteral("notes")).toArray(), QJsonArray());
    // toBool(true) yields true when the key is missing, so the check fails for an absent key as
    // well as for a wrong value.
    EXPECT_FALSE(open.body.value(QStringLiteral("draftChanged")).toBool(true));

    const QByteArray print = pdf("print page");
    const QByteArray story = png(1080, 1920);
    const QByteArray proof = pdf("every page");
    ASSERT_EQ(freeze(version, owner, files(print, story, proof)).status, 200);
    // The second attempt has a current digest and valid files but different ones. It is refused,
    // and the manifest read next still shows the hashes of the first.
    expectError(freeze(version, owner), 409, "second freeze");
    const QJsonArray manifest = record(version).body.value(QStringLiteral("manifest")).toArray();
    // The order is print, story, proof. The hashes are those of the files themselves and not of
    // the Base64 text they were sent in.
    const QJsonArray expected{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Q3Final v2 print.pdf")},
                    {QStringLiteral("kind"), QStringLiteral("print")},
                    {QStringLiteral("hash"), hex(print)}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Q3Final v2 story.png")},
                    {QStringLiteral("kind"), QStringLiteral("story")},
                    {QStringLiteral("hash"), hex(story)}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Q3Final v2 proof.pdf")},
                    {QStringLiteral("kind"), QStringLiteral("proof")},
                    {QStringLiteral("hash"), hex(proof)}},
    };
    EXPECT_EQ(manifest, expected);
    for (const auto& [kind, bytes] : {std::pair{"print", print}, {"story", story}, {"proof", proof}}) {
        const HttpReply file = server.api("GET", path(version, QStringLiteral("/files/") + QLatin1String(kind)), owner);
        ASSERT_EQ(file.status, 200) << kind;
        EXPECT_EQ(QByteArray::fromBase64(file.body.value(QStringLiteral("data")).toString().toLatin1()), bytes);
    }
    // A kind that does not exist is a bad request, while a known kind on a version without frozen
    // files is merely not found.
    expectError(server.api("GET", path(version, QStringLiteral("/files/other")), owner), 400, "unknown kind");
    expectError(server.api("GET", path(name(QStringLiteral("Open")), QStringLiteral("/files/print")), owner), 404,
                "none stored");
    EXPECT_FALSE(record(version).body.value(QStringLiteral("draftChanged")).toBool(true));
    // The edit changes the draft and not the version, so draftChanged turns true while the
    // version's digest stays. The notes and decisions that follow are still accepted.
    ASSERT_GT(edit(QStringLiteral("#00ff00")), 0);
    EXPECT_TRUE(record(version).body.value(QStringLiteral("draftChanged")).toBool());

    const QString client = member(QStringLiteral("Cleo"), QStringLiteral("commenter"));
    ASSERT_EQ(note(version, client, QStringLiteral("Move the logo")).status, 200);
    // A note of three spaces is accepted and comes back unchanged, so notes are not trimmed; an
    // entirely empty one is refused in the next test.
    ASSERT_EQ(note(version, owner, QStringLiteral("   "), QStringLiteral("story")).status, 200);
    ASSERT_EQ(decide(version, client, QStringLiteral("changes requested")).status, 200);
    ASSERT_EQ(decide(version, owner).status, 200);
    const HttpReply decided = record(version, client);
    // Notes are listed in the order they were written, with the author's name and no account id.
    // The whole array is compared, so an extra key would fail the test.
    EXPECT_EQ(decided.body.value(QStringLiteral("notes")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("page"), QStringLiteral("page-1")},
                                      {QStringLiteral("name"), QStringLiteral("Cleo")},
                                      {QStringLiteral("note"), QStringLiteral("Move the logo")}},
                          QJsonObject{{QStringLiteral("page"), QStringLiteral("story")},
                                      {QStringLiteral("name"), QStringLiteral("Ann")},
                                      {QStringLiteral("note"), QStringLiteral("   ")}}}));
    const QJsonArray decisions = decided.body.value(QStringLiteral("decisions")).toArray();
    ASSERT_EQ(decisions.size(), 2);
    EXPECT_EQ(decisions[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Cleo"));
    EXPECT_EQ(decisions[0].toObject().value(QStringLiteral("decision")).toString(),
              QStringLiteral("changes requested"));
    EXPECT_EQ(decisions[1].toObject().value(QStringLiteral("decision")).toString(), QStringLiteral("approved"));
    // Strictly less, so two decisions may not share a time even when they follow each other
    // directly.
    EXPECT_LT(decisions[0].toObject().value(QStringLiteral("created")).toInteger(),
              decisions[1].toObject().value(QStringLiteral("created")).toInteger());
    // Shows that the time is in milliseconds: the same moment in seconds would be a thousand times
    // smaller and far below this bound.
    EXPECT_GT(decisions[0].toObject().value(QStringLiteral("created")).toInteger(), 1700000000000);
    // The reader is Cleo, who has already decided, so she can no longer review but can still add
    // notes.
    EXPECT_FALSE(decided.body.value(QStringLiteral("canReview")).toBool(true));
    EXPECT_TRUE(decided.body.value(QStringLiteral("canNote")).toBool());
}

TEST_F(Proofs, StaleDigestsBadPayloadsAndOtherDocumentsAreRefused)
{
    const QString version = name(QStringLiteral("Checked"));
    // It has the 64 characters of a real digest, so the refusal is a conflict with the version's
    // content and not a complaint about the form. Everything else in the three requests is valid.
    const QString stale = QString(64, QLatin1Char('0'));
    expectError(freeze(version, owner, files(pdf(), png(1080, 1920), pdf()), stale), 409, "freeze digest");
    expectError(note(version, owner, QStringLiteral("n"), QStringLiteral("page-1"), stale), 409, "note digest");
    expectError(decide(version, owner, QStringLiteral("approved"), stale), 409, "decision digest");

    const QString elsewhere = name(QStringLiteral("Elsewhere"), other);
    QJsonObject lineBreak = files(pdf(), png(1080, 1920), pdf());
    // A nested object is returned as a copy, so the changed print entry has to be put back into
    // the payload. The break goes in after 8 characters, between two Base64 groups of four, where
    // a lenient decoder would skip it and still get the right bytes.
    QJsonObject printFile = lineBreak.value(QStringLiteral("print")).toObject();
    QString broken = base64(pdf());
    broken.insert(8, QLatin1Char('\n'));
    printFile.insert(QStringLiteral("data"), broken);
    lineBreak.insert(QStringLiteral("print"), printFile);
    QJsonObject noProof = files(pdf(), png(1080, 1920), pdf());
    noProof.remove(QStringLiteral("proof"));
    const struct {
        const char* what;
        QJsonObject payload;
        int status;
    } payloads[] = {
        {"a story of 1080 x 1921", files(pdf(), png(1080, 1921), pdf()), 400},
        {"a story that is no PNG", files(pdf(), pdf(), pdf()), 400},
        {"a print that is no PDF", files(png(1080, 1920), png(1080, 1920), pdf()), 400},
        {"a proof without its end", files(pdf(), png(1080, 1920), "%PDF-1.7\nno end"), 400},
        {"a line break in Base64", lineBreak, 400},
        {"no proof file", noProof, 400},
        {"a page of another version", files(pdf(), png(1080, 1920), pdf(), QStringLiteral("page-9")), 400},
        {"a story page that is a shape",
         files(pdf(), png(1080, 1920), pdf(), QStringLiteral("page-1"), QStringLiteral("shape-1")), 400},
        {"a print of 49 MiB", files(pdf(QByteArray(49 * 1024 * 1024, 'x')), png(1080, 1920), pdf()), 413},
    };
    // freeze() looks up the current digest each time, so none of these can be refused as stale.
    // Nor may one of them succeed, since the next would then get 409 for a second freeze.
    for (const auto& p : payloads)
        expectError(freeze(version, owner, p.payload), p.status, p.what);
    expectError(server.api("POST", path(version, QStringLiteral("/files")), owner, QByteArray()), 400, "no body");
    // Nothing was stored at all, not even the valid print and story files of the payload that had
    // no proof.
    EXPECT_EQ(storedFiles(), 0);

    const struct {
        const char* what;
        QString note;
        QString page;
    } notes[] = {
        {"an empty note", QString(), QStringLiteral("page-1")},
        {"4,001 characters", QString(4001, QLatin1Char('a')), QStringLiteral("page-1")},
        {"a page not in the version", QStringLiteral("n"), QStringLiteral("page-9")},
    };
    for (const auto& n : notes)
        expectError(note(version, owner, n.note, n.page), 400, n.what);
    // Clusters are counted, not code units: 4,000 accented letters of two units each.
    EXPECT_EQ(note(version, owner, QString(QStringLiteral("e\u0301")).repeated(4000)).status, 200);
    expectError(decide(version, owner, QStringLiteral("rejected")), 400, "an unknown decision");

    // A version of another document is not found through this one.
    expectError(freeze(elsewhere, owner, files(pdf(), png(1080, 1920), pdf()), digest(version)), 404, "other files");
    expectError(note(elsewhere, owner, QStringLiteral("n"), QStringLiteral("page-1"), digest(version)), 404,
                "other note");
    expectError(decide(elsewhere, owner, QStringLiteral("approved"), digest(version)), 404, "other decision");
    expectError(server.api("GET", path(elsewhere, QStringLiteral("/files/print")), owner), 404, "other file read");
    // An id that is not a UUID is refused for its form with 400, unlike the well-formed id of a
    // version that belongs elsewhere.
    expectError(server.api("GET", path(QStringLiteral("not-a-uuid"), QStringLiteral("/files/print")), owner), 400,
                "bad version id");
}

TEST_F(Proofs, AVersionKeepsAtMostTwoThousandNotes)
{
    const QString version = name(QStringLiteral("Busy"));
    QStringList rows;
    // Filled up to one below the limit directly in the store, which spares about two thousand
    // requests. The count comes from the server's own constant, so the test follows if the limit
    // changes.
    for (int i = 0; i < brevant::server::kMaxVersionNotes - 1; ++i)
        rows.append(QStringLiteral("('%1', '%2', 'page-1', 'x', 'n', %3)")
                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), version)
                        .arg(i));
    ASSERT_TRUE(server.query(QStringLiteral("INSERT INTO version_notes (id, version, page, author, note, created) "
                                            "VALUES ")
                             + rows.join(QLatin1Char(','))));
    // This note reaches the limit and is still accepted; the one after it is refused with 413, so
    // the limit is inclusive.
    EXPECT_EQ(note(version, owner, QStringLiteral("last")).status, 200);
    expectError(note(version, owner, QStringLiteral("one too many")), 413, "2,001st");
}

TEST(ProofSchema, AStoreOfTheSchemaBeforeIsMigratedWithItsVersionsAndDigests)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    const QString doc = server.createDocument(token);
    const HttpReply named = server.api("POST", QStringLiteral("documents/") + doc + QStringLiteral("/versions"), token,
                                       QJsonObject{{QStringLiteral("label"), QStringLiteral("Before")}});
    ASSERT_EQ(named.status, 200);
    const QString version = named.body.value(QStringLiteral("id")).toString();
    // The server is stopped before its tables are changed. The store already holds a version, so
    // the migration has existing data to deal with.
    server.kill();
    // As the schema before proofs left the store.
    for (const char* statement :
         {"DROP TABLE version_files", "DROP TABLE version_notes", "DROP TABLE version_decisions",
          "ALTER TABLE versions DROP COLUMN digest", "UPDATE schema_version SET version = 8"})
        ASSERT_TRUE(server.query(QString::fromLatin1(statement))) << statement;

    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    EXPECT_EQ(restarted.query(QStringLiteral("SELECT version FROM schema_version")),
              (QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}}));
    // The digest column was dropped and had no values left, so the migration must have worked it
    // out from each version's stored node table. The columns come back in the order selected:
    // nodes, then digest.
    const QList<QStringList> nodes =
        restarted.query(QStringLiteral("SELECT nodes, digest FROM versions")).value_or(QList<QStringList>());
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0][1], hex(nodes[0][0].toUtf8()));
    const HttpReply read =
        restarted.api("GET", QStringLiteral("documents/") + doc + QStringLiteral("/versions/") + version, token);
    ASSERT_EQ(read.status, 200) << read.raw.constData();
    EXPECT_EQ(read.body.value(QStringLiteral("digest")).toString(), nodes[0][1]);
    // A version from before proofs has no files, which is shown as an empty list and not as a
    // missing key.
    EXPECT_EQ(read.body.value(QStringLiteral("manifest")).toArray(), QJsonArray());

    // Deleting the owner's account deletes the proof rows with the document.
    const QString path = QStringLiteral("documents/") + doc + QStringLiteral("/versions/") + version;
    // A note and a decision are stored first, because counting zero rows below would prove nothing
    // if the tables had been empty all along.
    ASSERT_EQ(restarted
                  .api("POST", path + QStringLiteral("/notes"), token,
                       QJsonObject{{QStringLiteral("page"), QStringLiteral("page-1")},
                                   {QStringLiteral("digest"), QString(nodes[0][1])},
                                   {QStringLiteral("note"), QStringLiteral("kept")}})
                  .status,
              200);
    ASSERT_EQ(restarted
                  .api("POST", path + QStringLiteral("/decision"), token,
                       QJsonObject{{QStringLiteral("digest"), QString(nodes[0][1])},
                                   {QStringLiteral("decision"), QStringLiteral("approved")}})
                  .status,
              200);
    // Deleting an account takes two requests: this one returns a confirmation, and the DELETE has
    // to send it back together with the word "DELETE".
    const QString confirmation = restarted.api("POST", QStringLiteral("account/deletion"), token, QJsonObject{})
                                     .body.value(QStringLiteral("confirmation"))
                                     .toString();
    ASSERT_EQ(restarted
                  .api("DELETE", QStringLiteral("account"), token,
                       QJsonObject{{QStringLiteral("confirmation"), confirmation},
                                   {QStringLiteral("confirm"), QStringLiteral("DELETE")}})
                  .status,
              200);
    // The whole tables are counted. The account owned the only document in this store, so nothing
    // may be left in them. version_files is not among them, as no files were frozen here.
    for (const char* table : {"version_notes", "version_decisions", "versions"}) {
        EXPECT_EQ(restarted.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                  (QList<QStringList>{{QStringLiteral("0")}}))
            << table;
    }
}
