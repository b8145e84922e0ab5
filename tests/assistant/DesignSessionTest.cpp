/*
 * Runs DesignSession inside the test process against scripted assistants in a private home, and
 * checks the encoding of DesignRequest on its own. The usual path is a request encoded as a
 * property list, handed to a new session by runJob, collected by Replies and flattened by outcome
 * to one string, so that answers and refusals are compared alike. Control files written before a
 * call steer the scripts, and their records are read afterwards. Those records outlive a run, so a
 * test that shows that no job ran must start without one or remove it first.
 */
#include "FakeTools.h"
#include "HostilePropertyLists.h"

#include "assistant/Sorvane.h"

#include <QDir>

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace brevant;
using namespace std::chrono_literals;
using brevant::test::BinaryPlist;
using brevant::test::FakeTools;
using brevant::test::processGone;

namespace {

const LocalAssistant claude = LocalAssistant::claude;
const LocalAssistant codex = LocalAssistant::codex;

struct Answer {
    std::optional<QByteArray> bytes;
    std::optional<QString> message;
};

// Collects the one reply of a call and notices a second one.
class Replies {
public:
    // The callback captures this object, so the Replies must still exist whenever the session
    // calls it.
    DesignSession::Reply reply()
    {
        return [this](std::optional<QByteArray> bytes, std::optional<QString> message) {
            // fetch_add returns the count before the call, so the first reply alone sees 0 and
            // fulfils the promise. A second set_value would throw; later replies are just counted,
            // for count() to reveal.
            if (m_count.fetch_add(1) == 0)
                m_promise.set_value(Answer{std::move(bytes), std::move(message)});
        };
    }
    // A wait of zero seconds polls without blocking, which lets a test show that the reply came
    // before perform returned. Ask this before wait(), which uses up the future.
    bool arrived() const { return m_future.wait_for(0s) == std::future_status::ready; }
    Answer wait()
    {
        EXPECT_EQ(m_future.wait_for(10s), std::future_status::ready);
        // get() moves the answer out and leaves the future without a state, so wait() works once
        // per object.
        return m_future.get();
    }
    int count() const { return m_count.load(); }

private:
    std::promise<Answer> m_promise;
    // Initialised from m_promise, which therefore has to be declared first.
    std::future<Answer> m_future = m_promise.get_future();
    // Atomic because a reply can come from another thread than the one that reads the count.
    std::atomic<int> m_count{0};
};

// The message of the reply to one job, or its bytes as text.
QString outcome(const Answer& answer)
{
    EXPECT_FALSE(answer.bytes && answer.message) << "a reply carries bytes or a message, never both";
    if (answer.bytes)
        return QString::fromUtf8(*answer.bytes);
    // A reply with neither part gets a text of its own, so it fails a comparison visibly instead
    // of passing for an empty message.
    return answer.message.value_or(QStringLiteral("(neither)"));
}

// Every job gets a new session, since a session takes a single call. The design is passed as a
// plain QByteArray and so arrives as a filled optional: even an empty one asks for a job, where
// std::nullopt asks for the status.
QString runJob(const QString& assistant, const QByteArray& design, DesignSession::Options options = {})
{
    DesignSession session(options);
    Replies replies;
    session.perform(assistant, design, replies.reply());
    return outcome(replies.wait());
}

DesignRequest request()
{
    return DesignRequest{
        QStringLiteral("A poster"), QStringLiteral("Make layers."), QByteArray(R"({"type":"object"})"), {}};
}

// googletest builds a new fixture for each test, so the private home, its control files and its
// records start empty every time, and the environment is restored when the tools member goes.
class DesignSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (brevant::test::systemWideTool())
            GTEST_SKIP() << "an assistant is installed system-wide on this machine";
        // Only codex is installed, so in these tests claude stands for an assistant that is
        // missing until a test installs it.
        tools.install(codex);
        tools.control(codex, "answer", R"({"title":"Poster"})");
    }
    FakeTools tools;
};

TEST(DesignRequestTest, PropertyListRoundTrip)
{
    // The text goes beyond ASCII and beyond the 16-bit range, and the second reference is empty.
    // The first holds a zero byte, so its length of 7 is given: read as a C string it would end
    // after two bytes.
    const DesignRequest original{QStringLiteral("Ein Plakat — 🎷 blå"),
                                 QStringLiteral("Layers only.\n"),
                                 QByteArray(R"({"type":"object"})"),
                                 {QByteArray("\xff\xd8\x00jpeg", 7), QByteArray()}};
    const QByteArray wire = original.encoded();
    EXPECT_TRUE(wire.startsWith("bplist00"));
    EXPECT_EQ(DesignRequest::decode(wire), original);
    EXPECT_EQ(DesignRequest::decode(DesignRequest{}.encoded()), DesignRequest{});
}

TEST_F(DesignSessionTest, RefusesUnknownAssistantsAtOnce)
{
    // Names have to match exactly: other capitals, an empty name and a trailing newline are all
    // refused.
    for (const QString& name : {QStringLiteral("Claude"), QStringLiteral("CODEX"), QString(), QStringLiteral("api"),
                                QStringLiteral("codex\n")}) {
        DesignSession session;
        Replies replies;
        session.perform(name, std::nullopt, replies.reply());
        ASSERT_TRUE(replies.arrived()) << "refused before perform returns: " << name.toStdString();
        EXPECT_EQ(outcome(replies.wait()), QStringLiteral("Invalid assistant request."));
    }
    // A status query would have run the tool's sign-in check, which leaves a "login" record.
    EXPECT_FALSE(tools.ran(codex, "login"));
}

TEST_F(DesignSessionTest, AnswersOneCallPerSession)
{
    DesignSession session;
    Replies first;
    session.perform(QStringLiteral("codex"), std::nullopt, first.reply());
    EXPECT_EQ(outcome(first.wait()), QStringLiteral("ready"));
    // The first call is already answered here, so the refusal shows that a session is used up by
    // its call and not merely busy.
    Replies second;
    session.perform(QStringLiteral("codex"), std::nullopt, second.reply());
    ASSERT_TRUE(second.arrived());
    EXPECT_EQ(outcome(second.wait()), QStringLiteral("Invalid assistant request."));

    // Closing before the first call uses the session up too, even for a valid design.
    DesignSession closed;
    closed.close();
    Replies late;
    closed.perform(QStringLiteral("codex"), request().encoded(), late.reply());
    EXPECT_EQ(outcome(late.wait()), QStringLiteral("Invalid assistant request."));
    // Each wait() saw one reply, so the sum is at least 3; a session that replied twice would make
    // it 4.
    EXPECT_EQ(first.count() + second.count() + late.count(), 3);
}

TEST_F(DesignSessionTest, StatusQueries)
{
    EXPECT_EQ(runJob(QStringLiteral("claude"), QByteArray()),
              QStringLiteral("Install and sign in to Claude on this computer, then try again."))
        << "an empty design is still a job, not a status query";
    struct Case {
        const char* installed; // none, signed in, signed out
        QString status;
    };
    // The order counts: "none" has to come before the tool is installed, since nothing removes it
    // again. The later cases write their text to the "status" control file, where 0 leads to ready
    // and 1 to signedOut.
    for (const Case& test : {Case{"none", QStringLiteral("missing")}, Case{"0", QStringLiteral("ready")},
                             Case{"1", QStringLiteral("signedOut")}}) {
        // Wrapped in a QByteArray to compare the characters; two plain C strings would compare as
        // pointers.
        if (QByteArray(test.installed) != "none") {
            tools.install(claude);
            tools.control(claude, "status", test.installed);
        }
        DesignSession session;
        Replies replies;
        session.perform(QStringLiteral("claude"), std::nullopt, replies.reply());
        EXPECT_EQ(outcome(replies.wait()), test.status) << test.installed;
    }
}

TEST_F(DesignSessionTest, RunsAJobAndChecksItsSizeFirst)
{
    EXPECT_EQ(runJob(QStringLiteral("codex"), request().encoded()), QStringLiteral(R"({"title":"Poster"})"));
    EXPECT_EQ(tools.recorded(codex, "job", "schema.json"), request().schema);
    // No tool: refused before anything is read, even a design that is not a request.
    EXPECT_EQ(runJob(QStringLiteral("claude"), "not a property list"),
              QStringLiteral("Install and sign in to Claude on this computer, then try again."));

    // A design of exactly the limit is decoded and runs; one byte more is refused unread.
    DesignRequest large = request();
    // Starts 200 bytes under the limit to leave room for what the property list adds around the
    // image.
    large.references << QByteArray(DesignSession::designLimit - 200, 'j');
    QByteArray design = large.encoded();
    // The list's own overhead can shift with the size of its contents, so the length is found by
    // correction: if the encoded list is 20 bytes short, the reference grows by 20 and is encoded
    // again. A list that is too long gives a negative difference and shrinks the reference. The
    // assertion after the loop catches a search that didn't settle.
    for (int attempt = 0; attempt < 8 && design.size() != DesignSession::designLimit; ++attempt) {
        large.references[0].resize(large.references[0].size() + DesignSession::designLimit - design.size());
        design = large.encoded();
    }
    ASSERT_EQ(design.size(), DesignSession::designLimit);
    EXPECT_EQ(runJob(QStringLiteral("codex"), design), QStringLiteral(R"({"title":"Poster"})"));
    // Only the size is compared, because resize leaves the bytes it adds uninitialised.
    EXPECT_EQ(tools.recorded(codex, "job", "reference-1.jpg").size(), large.references[0].size());
    // The run above left its record, and ran() would go on reporting it after the refused call.
    QDir(tools.home() + QStringLiteral("/fake/codex/job")).removeRecursively();
    EXPECT_EQ(runJob(QStringLiteral("codex"), design + 'x'), QStringLiteral("Use smaller reference images."));
    EXPECT_FALSE(tools.ran(codex, "job"));
}

TEST_F(DesignSessionTest, BriefLimits)
{
    struct Case {
        const char* name;
        qsizetype references;
        QString prompt;
        qsizetype instructions;
        qsizetype schema;
        bool runs;
    };
    const QString ascii(100'000, u'a');
    // The first case sits on all the limits at once: 4 references, 100,000 bytes of prompt, 50,000
    // of instructions and 100,000 of schema. Each refused case then exceeds one limit and keeps
    // the rest small. The letter é takes two bytes in UTF-8, so 50,001 of them make 100,002 bytes
    // and are refused although they are far fewer than 100,000 characters, while 50,000 make
    // exactly 100,000 and run.
    const QList<Case> cases{
        {"at every limit", 4, ascii, 50'000, 100'000, true},
        {"five references", 5, QStringLiteral("p"), 10, 10, false},
        {"instructions over", 0, QStringLiteral("p"), 50'001, 10, false},
        {"schema over", 0, QStringLiteral("p"), 10, 100'001, false},
        {"prompt over", 0, ascii + u'a', 10, 10, false},
        {"prompt counted in UTF-8 bytes", 0, QString(50'001, u'é'), 10, 10, false},
        {"multi-byte prompt at the limit", 0, QString(50'000, u'é'), 10, 10, true},
    };
    for (const Case& test : cases) {
        // Instructions and schema are plain ASCII, so these cases don't tell whether their limits
        // count characters or bytes. A schema of nothing but spaces still runs, so it is not
        // refused for its content.
        DesignRequest job{test.prompt, QString(test.instructions, u'i'), QByteArray(test.schema, ' '), {}};
        for (qsizetype n = 0; n < test.references; ++n)
            job.references << "jpeg";
        EXPECT_EQ(runJob(QStringLiteral("codex"), job.encoded()),
                  test.runs ? QStringLiteral(R"({"title":"Poster"})")
                            : QStringLiteral("The design brief is too large."))
            << test.name;
    }
}

TEST_F(DesignSessionTest, MalformedDesigns)
{
    // Two sentences are told apart: this one for data that can't be parsed or has the wrong type,
    // the next for a required key that is absent.
    const QString format = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");
    // Designs may also be XML property lists; the last case runs from one.
    const QByteArray head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    struct Case {
        const char* name;
        QByteArray design;
        QString result;
    };
    // Twenty bytes of a binary list keep its header but lose the trailer, which takes up the last
    // 32. An absent "references" key is an error, while an empty array is fine and an unknown key
    // is ignored.
    const QList<Case> cases{
        {"not a property list", "hello", format},
        {"truncated binary", request().encoded().left(20), format},
        {"an array", head + "<array><string>x</string></array></plist>", format},
        {"no references",
         head
             + "<dict><key>prompt</key><string>p</string><key>instructions</key><string>i</string>"
               "<key>schema</key><data>e30=</data></dict></plist>",
         missing},
        {"schema as text",
         head
             + "<dict><key>prompt</key><string>p</string><key>instructions</key><string>i</string>"
               "<key>schema</key><string>{}</string><key>references</key><array/></dict></plist>",
         format},
        {"a reference that is not data",
         head
             + "<dict><key>prompt</key><string>p</string><key>instructions</key><string>i</string>"
               "<key>schema</key><data>e30=</data><key>references</key><array><string>x</string></array></dict></"
               "plist>",
         format},
        {"XML with an extra key",
         head
             + "<dict><key>prompt</key><string>p</string><key>instructions</key>"
               "<string>i</string><key>schema</key><data>e30=</data><key>references</key>"
               "<array/><key>extra</key><true/></dict></plist>",
         QStringLiteral(R"({"title":"Poster"})")},
    };
    for (const Case& test : cases)
        EXPECT_EQ(runJob(QStringLiteral("codex"), test.design), test.result) << test.name;
    // Only the last case reaches the tool, so this record is its own: the base64 text e30= in the
    // list decodes to {}.
    EXPECT_EQ(tools.recorded(codex, "job", "schema.json"), "{}");
}

TEST_F(DesignSessionTest, RunnerErrorsAreTheReply)
{
    tools.control(codex, "behaviour", "hang");
    DesignSession::Options options;
    // Shortens the limit so that a tool that hangs is given up after a fifth of a second.
    options.timeout = 200ms;
    EXPECT_EQ(runJob(QStringLiteral("codex"), request().encoded(), options),
              QStringLiteral("Codex took too long. Try a shorter prompt."));
    // processGone is false for a process that has ended but wasn't reaped, so the session must
    // have collected its child by the time it replies.
    EXPECT_TRUE(processGone(tools.processId(codex, "job")));
}

TEST_F(DesignSessionTest, ClosingStopsTheRunningJob)
{
    tools.control(codex, "behaviour", "stubborn");
    Replies replies;
    {
        // The inner scope destroys the session before the count is read, so a second reply sent
        // from its destructor would be noticed too.
        DesignSession session;
        session.perform(QStringLiteral("codex"), request().encoded(), replies.reply());
        // Closing sooner could come before the tool has started; the recorded process id proves
        // that there is a running job to stop.
        ASSERT_GT(tools.waitForProcess(codex, "job"), 0);
        session.close();
        replies.wait();
    }
    EXPECT_EQ(replies.count(), 1);
    EXPECT_TRUE(processGone(tools.processId(codex, "job")));
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST(DesignRequestTest, StringsKeepEveryCharacter)
{
    // A zero character in the middle, at the front and as the only byte of a reference: treating
    // any of these as a C string would cut it short.
    const DesignRequest original{QStringLiteral("Poster") + QChar(0) + QStringLiteral(" with a second half"),
                                 QString(QChar(0)) + QStringLiteral("é"),
                                 QByteArray("{}"),
                                 {QByteArray(1, '\0')}};
    EXPECT_EQ(DesignRequest::decode(original.encoded()), original);
}

TEST_F(DesignSessionTest, ATextAfterANulCharacterReachesTheTool)
{
    DesignRequest job = request();
    job.prompt = QStringLiteral("Poster") + QChar(0) + QStringLiteral(" with a second half");
    EXPECT_EQ(runJob(QStringLiteral("codex"), job.encoded()), QStringLiteral(R"({"title":"Poster"})"));
    // The array's size covers the inner zero and the closing one: 6 letters, 1 zero and 19 more
    // characters make 26, and sizeof gives 27. Without an explicit length the expected text would
    // end at "Poster".
    static const char expected[] = "Poster\0 with a second half";
    EXPECT_TRUE(tools.recorded(codex, "job", "stdin").endsWith(QByteArray(expected, sizeof expected - 1)));
}

TEST_F(DesignSessionTest, DeepPropertyListsGetTheDecodingSentence)
{
    using namespace brevant::test;
    const QString unreadable = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    const QByteArray head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    // As many closing tags as opening ones, so depth is the only thing wrong with these lists.
    const auto xmlArrays = [](int depth) {
        return QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth);
    };
    BinaryPlist deepTop;
    const quint32 top = deepTop.nest(200'000);
    struct Case {
        const char* name;
        QByteArray design;
    };
    // The session runs in this process, so a decoder that used a stack frame per level could take
    // the whole test program down. nested(0) is one empty array, a valid "references" value, which
    // leaves the extra member as the only cause of the refusal: depth counts even in a member that
    // is otherwise ignored.
    const QList<Case> cases{
        {"binary, 200,000 arrays", deepTop.finish(top)},
        {"binary, in the references", design(nested(150'000))},
        {"binary, in an extra member", design(nested(0), {{"extra", nested(150'000)}})},
        {"XML, 100,000 arrays", head + xmlArrays(100'000) + "</plist>"},
        {"XML, in an extra member",
         head
             + "<dict><key>prompt</key><string>p</string><key>instructions</key><string>i</string>"
               "<key>schema</key><data>e30=</data><key>references</key><array/><key>extra</key>"
             + xmlArrays(100'000) + "</dict></plist>"},
        {"XML, unclosed", head + QByteArray("<dict>").repeated(200'000)},
    };
    for (const Case& test : cases)
        EXPECT_EQ(runJob(QStringLiteral("codex"), test.design), unreadable) << test.name;
    EXPECT_FALSE(tools.ran(codex, "job"));
}

TEST_F(DesignSessionTest, SharedAndCyclicObjects)
{
    using namespace brevant::test;
    // Sixty levels of arrays that each name the next one twice: 2^60 paths, but
    // each object is looked at once, so the ignored member costs nothing.
    const Make shared = [](BinaryPlist& plist) {
        // The object at first + level names first + level + 1 twice. Levels 0 to 59 fill the first
        // sixty places, and the data object added last lands at first + 60, where level 59 points.
        const quint32 first = plist.next();
        for (quint32 level = 0; level < 60; ++level)
            plist.add(BinaryPlist::array({first + level + 1, first + level + 1}));
        plist.add(BinaryPlist::data("x"));
        return first;
    };
    EXPECT_EQ(runJob(QStringLiteral("codex"), design(nested(0), {{"extra", shared}})),
              QStringLiteral(R"({"title":"Poster"})"));
    const Make cycle = [](BinaryPlist& plist) {
        // next() gives the index that the following add will use, so the array's one item is the
        // array itself. Unlike the shared objects above, a cycle is refused even in a member that
        // is ignored.
        const quint32 self = plist.next();
        return plist.add(BinaryPlist::array({self}));
    };
    EXPECT_EQ(runJob(QStringLiteral("codex"), design(nested(0), {{"extra", cycle}})),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

TEST_F(DesignSessionTest, ManyReferencesAreRefusedBeforeAnyIsRead)
{
    using namespace brevant::test;
    const auto references = [](quint32 count, bool oneIsText) -> Make {
        return [count, oneIsText](BinaryPlist& plist) {
            // Takes the array's place before its items exist, because their indexes are known only
            // once they are added; set() then fills it in.
            const quint32 array = plist.add({});
            QList<quint32> items;
            for (quint32 index = 0; index < count; ++index)
                items << plist.add(oneIsText && index == count - 1 ? BinaryPlist::ascii("x") : BinaryPlist::data({}));
            plist.set(array, BinaryPlist::array(items));
            return array;
        };
    };
    // With oneIsText the last of the 40,000 references is a string, which in a short list gives
    // the sentence about the format. Getting the size sentence both times shows that the count is
    // checked before the items.
    for (const bool oneIsText : {false, true}) {
        EXPECT_EQ(runJob(QStringLiteral("codex"), design(references(40'000, oneIsText))),
                  QStringLiteral("The design brief is too large."))
            << oneIsText;
    }
    EXPECT_EQ(runJob(QStringLiteral("codex"), design(references(4, false))), QStringLiteral(R"({"title":"Poster"})"));
    EXPECT_EQ(tools.recorded(codex, "job", "files").count('\n'), 6) << "brief, schema and four references";
}

} // namespace
