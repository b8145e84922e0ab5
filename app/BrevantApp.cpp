#include "app/BrevantApp.h"

#include "app/DocumentCopy.h"
#include "app/DocumentWindow.h"
#include "app/EditorContent.h"
#include "app/LiveServices.h"
#include "app/Services.h"
#include "app/SingleInstance.h"
#include "app/WorkspaceTabs.h"
#include "app/Updates.h"
#include "app/WorkspaceStarters.h"
#include "app/WorkspaceWindow.h"
#include "app/HomeView.h"
#include "canvas/CanvasView.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "hosted/DocumentImport.h"
#include "hosted/HostedSessions.h"
#include "hosted/SharedLaunch.h"
#include "hosted/SignInGate.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"
#include "pages/Translations.h"

#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace brevant {

StartOptions StartOptions::parse(const QStringList& arguments)
{
    StartOptions options;
    for (const QString& argument : arguments.mid(1)) {
        if (argument == u"--quit-after-first-frame")
            options.quitAfterFirstFrame = true;
        else if (argument.startsWith(u'-'))
            options.error = QStringLiteral("Unknown option %1.").arg(argument);
        else if (options.file || options.link)
            options.error = QStringLiteral("Open one document at a time.");
        else if (argument.startsWith(u"brevant:"))
            options.link = argument;
        else if (argument.startsWith(u"file:"))
            options.file = QUrl(argument).toLocalFile();
        else
            options.file = argument;
    }
    return options;
}

std::unique_ptr<EditorModel> openDocument(const StartOptions& options)
{
    QByteArray data = DocumentCopy::fileBytes(HomeView::blankDocument());
    std::optional<QString> failure;
    if (options.file) {
        try {
            data = DocumentImport::contents(*options.file);
        } catch (const BrevantError& error) {
            failure = error.message();
        }
    }
    auto model = std::make_unique<EditorModel>(data);
    if (failure)
        model->setErrorMessage(*failure);
    return model;
}

namespace {

// Waits until the window shows its first frame, reports it and quits.
void quitAfterFirstFrame(QWidget& window, std::function<bool()> shown)
{
    auto* poll = new QTimer(&window);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, shown = std::move(shown)] {
        if (!shown())
            return;
        poll->stop();
        std::printf("first frame: %s on workspace %s\n", qUtf8Printable(window.windowTitle()),
                    qUtf8Printable(SharedLaunch::production()));
        std::fflush(stdout);
        QApplication::quit();
    });
    poll->start();
}

// A canvas has shown its first frame: the page's picture, or the empty canvas when the
// page has no picture to show (no usable size).
bool canvasShown(const QWidget& within)
{
    auto* canvas = qobject_cast<const CanvasView*>(&within);
    if (!canvas)
        canvas = within.findChild<CanvasView*>();
    return canvas && canvas->isVisible() && (canvas->stillFramesShown() > 0 || canvas->stillFramesFailed() > 0);
}

// A document window's first frame is its canvas's.
void quitAfterFirstFrame(DocumentWindow& window)
{
    quitAfterFirstFrame(window, [&window] { return window.content() && canvasShown(*window.content()); });
}

// A workspace window's is that of what the user waits for: the document, or Home with
// the documents list, once the account is known; the sign-in screen once it is known
// that nobody is signed in.
void quitAfterFirstFrame(WorkspaceTabGroup& window, const WorkspaceModel& workspace)
{
    quitAfterFirstFrame(window, [&window, &workspace] {
        WorkspaceWindow* shown = window.current();
        if (!shown || !window.windowHandle() || !window.windowHandle()->isExposed() || workspace.checkingIdentity())
            return false;
        if (!shown->gate()->showsContent())
            return workspace.userID().isEmpty() && !workspace.busy();
        if (shown->navigation().active())
            return !shown->error().isEmpty() || (shown->editor() && canvasShown(*shown->editor()));
        return !workspace.busy() && shown->home() && shown->home()->isVisible();
    });
}

} // namespace

int runBrevant(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevant"));
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vesk"));
    QApplication::setApplicationVersion(QStringLiteral(BREVANT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("brevant"));

    const StartOptions options = StartOptions::parse(QApplication::arguments());
    if (options.error) {
        std::fprintf(stderr, "%s\nUsage: brevant [DOCUMENT.brevant]\n", qUtf8Printable(*options.error));
        return 2;
    }

    // A link for the user's running process goes there; this start then ends. So does a
    // start without a document, which only brings the running process's window forward.
    // A start that measures its first frame always shows its own. Handing over comes
    // before the rest of the start-up, so that it costs a handing start nothing more.
    if (options.link && SingleInstance::forward(SingleInstance::defaultName(), {*options.link}))
        return 0;
    if (!options.link && !options.file && !options.quitAfterFirstFrame
        && SingleInstance::show(SingleInstance::defaultName()))
        return 0;
    // The translations come before anything reads a text; the catalogue keeps the first it reads.
    Translations::install();
    // The interface fonts come before any window, so every first frame can use them.
    Resource::registerFonts();
    registerServices();
    installEditorConnections();
    installLiveServices();
    // Home makes new documents through its starter strip.
    HomeView::setStarterStrip([](HomeView& home) { return new WorkspaceStarters(home); });
    QGuiApplication::setWindowIcon(QIcon(Resource::path(QStringLiteral("brevant.svg"))));

    Updates updates(Updates::configuredFeed());
    QObject::connect(&updates, &Updates::checked, &updates, [&updates] {
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Check for Updates"),
                                 updates.resultMessage());
    });

    SingleInstance instance;
    instance.listen();
    DocumentHandoffRouter& router = DocumentHandoffRouter::shared();
    QObject::connect(&instance, &SingleInstance::linksReceived, &router, [&router](const QStringList& links) {
        for (const QString& link : links)
            router.open(link);
    });
    QObject::connect(&instance, &SingleInstance::showRequested, &router, [&router, &updates] {
        if (!router.showFront())
            WorkspaceTabGroup::open(WorkspaceTabRequest{}, router, WorkspaceModel::shared(), HostedSessions::shared(),
                                    &updates);
    });

    if (options.file) {
        // A document file opens as a local document, outside the workspace.
        auto* window = new DocumentWindow(openDocument(options), std::nullopt, &updates);
        window->show();
        if (options.quitAfterFirstFrame)
            quitAfterFirstFrame(*window);
    } else {
        WorkspaceWindow* first = WorkspaceTabGroup::open(WorkspaceTabRequest{}, router, WorkspaceModel::shared(),
                                                         HostedSessions::shared(), &updates);
        if (options.quitAfterFirstFrame)
            quitAfterFirstFrame(*WorkspaceTabGroup::of(first), WorkspaceModel::shared());
    }
    // Waits until the first window can open tabs.
    if (options.link)
        router.open(*options.link);
    const int status = QApplication::exec();
    // Windows still open go before the updater they read.
    QList<QPointer<QMainWindow>> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<DocumentWindow*>(widget) || qobject_cast<WorkspaceTabGroup*>(widget))
            open.append(static_cast<QMainWindow*>(widget));
    for (const QPointer<QMainWindow>& window : std::as_const(open))
        delete window.data();
    return status;
}

} // namespace brevant
