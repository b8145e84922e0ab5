// What a workspace window shows, as documents are opened, left and resumed.
#include "app/WorkspaceNavigation.h"
#include "hosted/HostedSessions.h"
#include "hosted/SessionFakes.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::FakeSession;

namespace {

const QString kServer = QStringLiteral("https://one.example.test/brevant/");

// The number fills the last group of the document ID, padded with zeros to twelve digits, so
// launchOf(1) ends in 000000000001. Two launches with the same number differ only in their
// instance, which lets a test tell "same document" from "same launch".
SharedLaunch launchOf(int n, const QString& instance = QStringLiteral("A"))
{
    return SharedLaunch::make(kServer, QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')),
                              instance);
}

// Counts the calls of finish, so a test can tell both that text editing was ended and that it was
// ended only once.
class CountedText : public TextInput {
public:
    int finished = 0;
    void finish() override { ++finished; }
    void stepHistory(bool) override { }
};

// Navigations on one cache whose sessions connect to fakes, with the router's
// activation replaced by a list of documents "shown in other windows".
class Navigation : public ::testing::Test {
protected:
    Navigation()
    {
        // The fake is built from the launch alone; the model, the seed and the account play no
        // part in it.
        sessions.setConnector([](EditorModel&, const SharedLaunch& l, const std::optional<QJsonObject>&,
                                 const QString&) { return std::make_shared<FakeSession>(l); });
        // The activator is static, so it serves all navigations at once. Returning true means that
        // another window shows the document, and the asking window then leaves its own content as
        // it is.
        WorkspaceNavigation::setActivator([this](const SharedLaunch& launch, const WorkspaceNavigation* excluding) {
            asked.append({launch, excluding});
            return elsewhere.contains(HostedSessions::documentKey(launch));
        });
    }
    // The activator captures this fixture and would outlive it, so it has to be cleared before the
    // next test asks.
    ~Navigation() override { WorkspaceNavigation::setActivator({}); }

    // The window shows the launch with its editor ready.
    EditorModel* opened(WorkspaceNavigation& navigation, const SharedLaunch& launch)
    {
        // The order matters: didOpen records the session of the document being shown, so the
        // document has to be open and its session made before it is called.
        navigation.open(launch);
        EditorModel* model = sessions.model(launch);
        navigation.didOpen(launch);
        return model;
    }
    std::shared_ptr<CountedText> typing(EditorModel* model)
    {
        auto text = std::make_shared<CountedText>();
        model->setActiveTextInput(text);
        // The list holds a strong reference until the fixture goes, so the input lives on even
        // where a test drops the returned pointer.
        texts.append(text);
        return text;
    }

    HostedSessions sessions{[] { return QStringLiteral("user"); }};
    // One entry for each question, with the navigation that the asker wants left out of the
    // search.
    QList<std::pair<SharedLaunch, const WorkspaceNavigation*>> asked;
    QStringList elsewhere;
    QList<std::shared_ptr<CountedText>> texts;
};

} // namespace

TEST_F(Navigation, ADocumentShownElsewhereIsBroughtForwardInstead)
{
    WorkspaceNavigation navigation(std::nullopt, WorkspaceSection::documents, sessions);
    EXPECT_EQ(navigation.section(), WorkspaceSection::documents);
    elsewhere.append(HostedSessions::documentKey(launchOf(1)));
    navigation.openFromPrompt(launchOf(1));
    EXPECT_FALSE(navigation.active());
    EXPECT_FALSE(navigation.promptOnOpen());
    ASSERT_EQ(asked.size(), 1);
    // The window names itself as the one to exclude, so that it is not taken for another window
    // showing the document.
    EXPECT_EQ(asked[0].second, &navigation);

    navigation.openFromPrompt(launchOf(2));
    EXPECT_EQ(navigation.active(), launchOf(2));
    EXPECT_EQ(navigation.promptOnOpen(), launchOf(2));
    // Opening the shown document again clears the waiting prompt.
    navigation.open(launchOf(2));
    EXPECT_FALSE(navigation.promptOnOpen());
}

TEST_F(Navigation, AnotherPageOfTheShownDocumentReplacesItWithoutFinishing)
{
    WorkspaceNavigation navigation(std::nullopt, WorkspaceSection::home, sessions);
    EditorModel* model = opened(navigation, launchOf(1));
    auto text = typing(model);
    // Forgets the question from opening the first document, so the checks below count only what
    // the later calls ask.
    asked.clear();

    // Another instance of the same document counts as the same document.
    SharedLaunch page = launchOf(1, QStringLiteral("B"));
    page.pageID = QStringLiteral("p2");
    navigation.open(page);
    EXPECT_EQ(navigation.active()->pageID, QStringLiteral("p2"));
    EXPECT_EQ(navigation.active()->instance, QStringLiteral("B"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(text->finished, 0);

    // Leaving it for another document ends its text editing first.
    navigation.open(launchOf(2));
    // The one question is about the second document. The list of documents shown elsewhere is
    // empty, so the answer is no and the document opens here.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(text->finished, 1);
    EXPECT_EQ(navigation.active(), launchOf(2));
}

TEST_F(Navigation, ResumingNeedsTheVerySessionThisWindowAuthorised)
{
    WorkspaceNavigation navigation(std::nullopt, WorkspaceSection::home, sessions);
    EXPECT_FALSE(navigation.canResume(launchOf(1)));
    SharedLaunch linked = launchOf(1);
    linked.pageID = QStringLiteral("p1");
    linked.selectionID = QStringLiteral("n1");
    opened(navigation, linked);
    EXPECT_TRUE(navigation.canResume(launchOf(1)));
    ASSERT_TRUE(navigation.previous());
    // The previous document is kept without the page and selection of the link, so it equals the
    // bare launch although a linked one was opened.
    EXPECT_EQ(*navigation.previous(), launchOf(1));
    EXPECT_FALSE(navigation.previous()->pageID);
    EXPECT_FALSE(navigation.previous()->selectionID);

    // A new session after the old one went must be authorised again.
    sessions.suspend();
    // Makes a new session for the same document. The document still matches, but the session is
    // not the one recorded by didOpen, so resuming is refused.
    sessions.model(launchOf(1));
    EXPECT_FALSE(navigation.canResume(launchOf(1)));
    // The first launch is still the active document here, which is why this call is accepted and
    // records the new session.
    navigation.didOpen(launchOf(1));
    EXPECT_TRUE(navigation.canResume(launchOf(1)));
    navigation.reset();
    EXPECT_FALSE(navigation.canResume(launchOf(1)));
    EXPECT_FALSE(navigation.active());
    EXPECT_FALSE(navigation.previous());
    EXPECT_EQ(navigation.section(), WorkspaceSection::home);
}

TEST_F(Navigation, GoingHomeFinishesEditingAndALateOpeningRecordsNothing)
{
    // The window starts out on the document without a call to open, so the session comes from the
    // request for the model on the next line.
    WorkspaceNavigation navigation(launchOf(1), WorkspaceSection::documents, sessions);
    EditorModel* model = sessions.model(launchOf(1));
    auto text = typing(model);
    navigation.goHome();
    EXPECT_EQ(text->finished, 1);
    EXPECT_FALSE(navigation.active());
    EXPECT_EQ(navigation.section(), WorkspaceSection::home);
    // The session stays cached; the window's opening task comes back too late.
    EXPECT_EQ(sessions.cached(launchOf(1)), model);
    // The window is already on Home, so this opening no longer matches an active document and must
    // not make it resumable.
    navigation.didOpen(launchOf(1));
    EXPECT_FALSE(navigation.canResume(launchOf(1)));
    EXPECT_FALSE(navigation.previous());

    // On Home, or for a document no longer cached, finishing does nothing.
    navigation.finishEditing();
    EXPECT_EQ(text->finished, 1);
    WorkspaceNavigation uncached(launchOf(9), WorkspaceSection::home, sessions);
    // No session was ever made for this launch. There is nothing to compare afterwards; the call
    // only has to return without needing a model.
    uncached.finishEditing();
}

TEST_F(Navigation, APromptOpensOnceTheDocumentIsWritable)
{
    WorkspaceNavigation navigation(std::nullopt, WorkspaceSection::home, sessions);
    navigation.openFromPrompt(launchOf(1));
    EditorModel* model = sessions.model(launchOf(1));
    // The cast holds because the fixture's connector makes nothing but FakeSession. Setting the
    // role by hand moves the session from connecting to writable without a server.
    auto& connection = static_cast<FakeSession&>(*model->live());
    connection.currentRole = QStringLiteral("connecting");
    navigation.resumePromptIfReady(*model, launchOf(1));
    EXPECT_FALSE(model->showAI());
    // The prompt is kept while the role does not allow writing, so a later call can still deliver
    // it.
    EXPECT_TRUE(navigation.promptOnOpen());

    connection.currentRole = QStringLiteral("editor");
    navigation.resumePromptIfReady(*model, launchOf(1));
    EXPECT_TRUE(model->showAI());
    EXPECT_FALSE(navigation.promptOnOpen());
    // Once only: a closed prompt stays closed.
    model->setShowAI(false);
    navigation.resumePromptIfReady(*model, launchOf(1));
    EXPECT_FALSE(model->showAI());

    // A prompt already shown is not hidden.
    navigation.openFromPrompt(launchOf(2));
    EditorModel* second = sessions.model(launchOf(2));
    second->setShowAI(true);
    // The call asks for the prompt to be shown rather than toggling it, so an open one stays open
    // and the waiting launch is still used up.
    navigation.resumePromptIfReady(*second, launchOf(2));
    EXPECT_TRUE(second->showAI());
    EXPECT_FALSE(navigation.promptOnOpen());
}
