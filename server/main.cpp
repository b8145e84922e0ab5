// brevant-server: the local workspace server. Prints the bound base address as its
// first line of standard output, so whoever started it with port 0 can read it.
#include "server/DatabaseThread.h"
#include "server/Secrets.h"
#include "server/WorkspaceServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>
#include <array>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the event loop; the server then stores what it has judged.
int signalSockets[2] = {-1, -1};

// Runs in signal context, where little may be called: write() is allowed there, while Qt calls are
// not. The byte arrives at signalSockets[0], and the notifier set up in main turns it into an
// ordinary quit() on the event loop.
void onSignal(int)
{
    const char byte = 1;
    // A handler has nobody to report a failed write to, so the result is only named to quiet the
    // unused-result warning.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
}

// The first line of the file, refused when others may read the file.
std::optional<QString> readPasswordFile(const QString& path, QString* problem)
{
    QFile file(path);
    struct stat status { };
    // The rights are read from the open descriptor, not from the path, so they belong to the very
    // file whose line is read below, even if the path is replaced meanwhile.
    if (!file.open(QIODevice::ReadOnly) || ::fstat(file.handle(), &status) != 0) {
        *problem = QStringLiteral("cannot read the database password file %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    // Any right for the group or others refuses the file, not just reading: mode 0640 leaves 040
    // after the mask and fails, while 0600 and 0400 leave 0 and pass.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *problem = QStringLiteral("the database password file %1 can be read by other users; make it its owner's "
                                  "only (chmod 600 %1).")
                       .arg(path);
        return std::nullopt;
    }
    // At most 64 KiB are read, so a wrongly chosen huge file is not loaded whole.
    QByteArray line = file.readLine(64 * 1024);
    // Strips LF and CRLF endings alike, but keeps spaces, which may belong to the password. A
    // first line holding only its line ending becomes empty and is refused below, even when later
    // lines have text.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *problem = QStringLiteral("the database password file %1 is empty.").arg(path);
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

// Restores the terminal's echo however reading the password ends.
termios savedTerminal{};
// True only while savedTerminal holds settings that must be put back.
bool echoOff = false;

// Called both on the normal path and from the SIGINT handler. The flag keeps a zeroed
// savedTerminal from being applied when echo was not turned off, and makes a second call do
// nothing.
void restoreTerminal()
{
    if (echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoOff = false;
}

// SIGINT while the password is typed: the process ends here without returning to readPasswordLine,
// so echo has to be restored first. _exit skips the exit handlers and stdio flushing, which may
// not run in a signal handler; 130 is the shell's 128 + SIGINT (2).
void interruptedReading(int)
{
    restoreTerminal();
    ::_exit(130);
}

// One line of standard input, without its end of line; asked for on the terminal
// without echo when standard input is one.
std::optional<QString> readPasswordLine(const char* prompt)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (terminal) {
        // The prompt goes to standard error, which keeps standard output free for results, and is
        // flushed because it has no line end.
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        // Without the current settings there is nothing to restore later, so echo is then left on
        // and the password is read all the same.
        if (::tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
            termios silent = savedTerminal;
            silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // The handler is in place before echo goes off; in the other order, an interrupt in
            // between would leave the user's shell without echo.
            std::signal(SIGINT, interruptedReading);
            echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
        }
    }
    std::string line;
    bool ended = false;
    // c is an int so that EOF stays distinct from a byte of value 0xFF. ended is tested before
    // getchar(), so nothing past the newline is consumed and a second call starts at the next
    // line.
    for (int c; !ended && (c = std::getchar()) != EOF;) {
        if (c == '\n')
            ended = true;
        else
            line += static_cast<char>(c);
    }
    if (terminal) {
        // Echo comes back before SIGINT regains its default action, so an interrupt at this point
        // cannot end the process with echo off. The newline stands in for the Enter that was not
        // shown.
        restoreTerminal();
        std::signal(SIGINT, SIG_DFL);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // None means the input ended before any character. An empty line gives an empty string
    // instead, and a last line without a newline, such as "abc" followed by end of file, still
    // counts as "abc".
    if (!ended && line.empty())
        return std::nullopt;
    return QString::fromStdString(line);
}

// Gives an account made before passwords its first password, once; the page never
// sets one, as anybody can reach the page.
int setPassword(const QString& name, const QString& dataDir, const QString& databaseUrl)
{
    using brevant::server::Storage;
    QString error;
    // Storage is opened directly on this thread; this path returns before main starts any database
    // thread or server.
    const std::unique_ptr<Storage> storage = Storage::open(dataDir, databaseUrl, &error);
    if (!storage) {
        std::fprintf(stderr, "brevant-server: %s\n", qPrintable(error));
        return 1;
    }
    QString userId;
    // Prints the sentence and gives the exit status, so every refusal below is a single return.
    const auto fail = [&](const QString& sentence) {
        std::fprintf(stderr, "brevant-server: %s\n", qPrintable(sentence));
        return 1;
    };
    // Names are not unique among accounts without a password, so the lookup must tell one match
    // from several; only found goes on, with userId naming the account.
    switch (storage->passwordlessAccount(name, &userId)) {
    case Storage::Passwordless::found: break;
    case Storage::Passwordless::notFound:
        return fail(QStringLiteral("there is no account named “%1” without a password.").arg(name));
    case Storage::Passwordless::hasPassword:
        return fail(QStringLiteral("the account “%1” has a password already; sign in with it.").arg(name));
    case Storage::Passwordless::several:
        return fail(QStringLiteral("several accounts without a password are named “%1”; give all but one another "
                                   "name in Vesk's account settings first.")
                        .arg(name));
    case Storage::Passwordless::failed:
        return fail(QStringLiteral("cannot read the accounts: %1").arg(storage->lastError()));
    }
    // Asked before reading because it decides whether the password is confirmed: a person at a
    // terminal types it twice, while piped input needs to supply just one line.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const std::optional<QString> password = readPasswordLine("New password: ");
    if (!password)
        return fail(QStringLiteral("no password was given."));
    // size() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (password->size() < brevant::server::kMinPasswordLength
        || password->size() > brevant::server::kMaxPasswordLength)
        return fail(QStringLiteral("choose a password of at least 8 characters."));
    // Compares two optionals: input that ends at the second prompt gives none, which differs from
    // the first password and changes nothing.
    if (terminal && readPasswordLine("The same password again: ") != password)
        return fail(QStringLiteral("the two passwords differ; nothing was changed."));
    const QString hash = brevant::server::passwordHash(*password);
    // The earlier lookup may be out of date after the time spent typing, so the store's own answer
    // decides. An empty hash stops here and is not stored.
    if (hash.isEmpty() || !storage->setFirstPassword(userId, name, hash))
        return fail(QStringLiteral("the password could not be set: the account has one by now, or another account "
                                   "signs in with this name."));
    std::printf("The account “%s” signs in with its new password from now on.\n", qPrintable(name.trimmed()));
    return 0;
}

bool loopbackName(const QString& host) { return host == QLatin1String("localhost") || QHostAddress(host).isLoopback(); }

// The options of a deployment off this machine, checked: an empty text, or why
// they cannot serve.
QString deploymentFrom(const QCommandLineParser& parser, const QHostAddress& listen,
                       const std::array<QCommandLineOption, 4>& options,
                       brevant::server::WorkspaceServer::Deployment* deployment)
{
    // Unpacked by position. All four have the same type, so the compiler would not notice a
    // different order in main's call.
    const auto& [publicUrl, tlsCert, tlsKey, trustedProxy] = options;
    // Differs only when exactly one of the two is given; neither is fine for a loopback address.
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey))
        return QStringLiteral("give both --tls-cert and --tls-key.");
    deployment->certificateFile = parser.value(tlsCert);
    deployment->keyFile = parser.value(tlsKey);
    const bool tls = parser.isSet(tlsCert);
    if (!listen.isLoopback() && !tls) {
        return QStringLiteral("listening on %1, off this machine, needs --tls-cert and --tls-key: passwords and "
                              "sign-ins would cross the network in clear.")
            .arg(listen.toString());
    }
    if (parser.isSet(publicUrl)) {
        const QUrl url(parser.value(publicUrl), QUrl::StrictMode);
        // Only a bare origin passes: a path other than "/" is refused, and so are credentials, a
        // query or a fragment, since links are built by adding to this address.
        if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
            || (url.path() != QLatin1String("") && url.path() != QLatin1String("/"))
            || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
            return QStringLiteral("--public-url takes the address clients reach the server at, such as "
                                  "https://design.example.net:8710.");
        }
        // The application opens sign-in pages of plain http only on its own machine.
        if (url.scheme() == QLatin1String("http") && !loopbackName(url.host()))
            return QStringLiteral("--public-url must be an https address for clients on other machines.");
        // Drops a trailing "/", leaving scheme, host and port, the form Deployment::publicUrl
        // expects.
        deployment->publicUrl = url.adjusted(QUrl::RemovePath);
    } else if (!listen.isLoopback()) {
        return QStringLiteral("listening on %1, off this machine, needs --public-url, the https address other "
                              "machines reach the server at.")
            .arg(listen.toString());
    }
    if (parser.isSet(trustedProxy)) {
        // Takes a literal address only; a host name gives a null address and is refused.
        const QHostAddress proxy(parser.value(trustedProxy));
        if (proxy.isNull())
            return QStringLiteral("--trusted-proxy takes the address of the proxy, such as 127.0.0.1.");
        deployment->trustedProxy = proxy;
    }
    return {};
}

} // namespace

// Checks all options before opening the store, then claims the store, configures the server,
// binds, and runs the event loop. Exit status 2 means an option was refused, 1 that the store, the
// deployment or the listening failed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevant-server"));
    // Every connection is a descriptor: take what the system allows, so the
    // per-address cap is what limits one client, not the process's soft limit.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // Raising the soft limit up to the hard one needs no privilege. The result is not checked:
        // on failure the server runs with the old limit.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local Vesk workspace server."));
    parser.addHelpOption();
    // The default stays on this machine, so a plain start needs neither TLS options nor a public
    // address.
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to listen on (port 0 picks a free one)."),
                                    QStringLiteral("host:port"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the workspace's data."),
                                  QStringLiteral("dir"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("A postgres:// database instead of SQLite in the data folder."),
                                      QStringLiteral("url"));
    const QCommandLineOption passwordFile(
        QStringLiteral("database-password-file"),
        QStringLiteral("A file, readable by its owner only, whose first line is the database's password."),
        QStringLiteral("file"));
    const QCommandLineOption setPasswordOf(
        QStringLiteral("set-password"),
        QStringLiteral("Gives the account of that name, made before accounts had passwords, its first password "
                       "(read from the terminal, or from standard input), and ends."),
        QStringLiteral("name"));
    const QCommandLineOption accountQuota(
        QStringLiteral("account-quota"),
        QStringLiteral("What the documents of one account may take up, in MiB (default %1).")
            .arg(brevant::server::WorkspaceServer::kDefaultAccountQuota >> 20),
        QStringLiteral("MiB"), QString::number(brevant::server::WorkspaceServer::kDefaultAccountQuota >> 20));
    const QCommandLineOption freeReserve(
        QStringLiteral("free-space-reserve"),
        QStringLiteral("Free space of the data folder's disk, in MiB, below which no new document is stored, so that "
                       "edits go on (default %1).")
            .arg(brevant::server::WorkspaceServer::kDefaultFreeReserve >> 20),
        QStringLiteral("MiB"), QString::number(brevant::server::WorkspaceServer::kDefaultFreeReserve >> 20));
    const QCommandLineOption publicUrl(
        QStringLiteral("public-url"),
        QStringLiteral("The address other machines reach the server at, such as https://design.example.net:8710; "
                       "used in every link the server hands out."),
        QStringLiteral("url"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("The server's TLS certificate chain (PEM)."),
                                     QStringLiteral("file"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("The TLS certificate's key (PEM)."),
                                    QStringLiteral("file"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("The address of the reverse proxy in front of the server, whose X-Forwarded-For names "
                       "the client."),
        QStringLiteral("address"));
    const QCommandLineOption mailCommand(
        QStringLiteral("mail-command"),
        QStringLiteral("A sendmail-compatible program that invitations are mailed through (run with -i -t); "
                       "without it no mail is sent."),
        QStringLiteral("program"));
    const QCommandLineOption mailFrom(QStringLiteral("mail-from"),
                                      QStringLiteral("The sender address of invitation mail (default: the "
                                                     "program's own)."),
                                      QStringLiteral("address"));
    parser.addOptions({listen, data, database, passwordFile, setPasswordOf, accountQuota, freeReserve, publicUrl,
                       tlsCert, tlsKey, trustedProxy, mailCommand, mailFrom});
    // Handles --help and unknown options itself by printing and ending the process; code below
    // sees only options that parsed.
    parser.process(app);

    const QString listenText = parser.value(listen);
    // The last colon separates the port, as an IPv6 address has colons of its own: "[::1]:8710"
    // splits into "[::1]" and 8710, and the brackets are removed below.
    const qsizetype colon = listenText.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    // Without a colon, or with nothing before it as in ":8710", portOk stays false and the text is
    // refused.
    const uint port = colon > 0 ? listenText.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? listenText.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    // The upper bound matters for the later cast to quint16, where 65536 would turn into 0 and
    // pick a free port. Host names, "localhost" included, give a null address and are refused.
    if (!portOk || port > 65535 || address.isNull()) {
        std::fprintf(stderr, "brevant-server: --listen needs an address and a port, such as 127.0.0.1:8710.\n");
        return 2;
    }
    bool quotaOk = false;
    bool reserveOk = false;
    const qint64 quotaMiB = parser.value(accountQuota).toLongLong(&quotaOk);
    const qint64 reserveMiB = parser.value(freeReserve).toLongLong(&reserveOk);
    // The cap of 2^40 MiB keeps the later shift to bytes in range: 2^40 << 20 is 2^60, which fits
    // a qint64. A reserve of 0 is accepted, a quota of 0 is not.
    if (!quotaOk || !reserveOk || quotaMiB < 1 || reserveMiB < 0 || quotaMiB > (1LL << 40)
        || reserveMiB > (1LL << 40)) {
        std::fprintf(stderr, "brevant-server: --account-quota and --free-space-reserve take a number of MiB, such as "
                             "1024.\n");
        return 2;
    }
    QString mailProgram;
    if (parser.isSet(mailCommand)) {
        // Resolved once at startup, through PATH for a bare name, so a missing program is reported
        // now and not at the first invitation. mailProgram stays empty without the option, which
        // means no mail.
        mailProgram = QStandardPaths::findExecutable(parser.value(mailCommand));
        if (mailProgram.isEmpty()) {
            std::fprintf(stderr, "brevant-server: --mail-command names no program that can be run: %s\n",
                         qPrintable(parser.value(mailCommand)));
            return 2;
        }
    }
    if (parser.isSet(mailFrom)
        && (!parser.isSet(mailCommand) || !brevant::server::isMailAddress(parser.value(mailFrom)))) {
        std::fprintf(stderr, "brevant-server: --mail-from takes one e-mail address and goes with --mail-command.\n");
        return 2;
    }
    if (!parser.isSet(data) && !parser.isSet(database)) {
        std::fprintf(stderr, "brevant-server: give the data folder with --data DIR.\n");
        return 2;
    }
    brevant::server::WorkspaceServer::Deployment deployment;
    if (const QString problem =
            deploymentFrom(parser, address, {publicUrl, tlsCert, tlsKey, trustedProxy}, &deployment);
        !problem.isEmpty()) {
        std::fprintf(stderr, "brevant-server: %s\n", qPrintable(problem));
        return 2;
    }

    // The password never goes on the command line, where every local user sees it;
    // without one, the client library reads PGPASSFILE or ~/.pgpass.
    QString databaseUrl = parser.value(database);
    if (parser.isSet(passwordFile)) {
        QString problem;
        // password holds a value exactly when problem is still empty. The checks below only add
        // problems, so the dereference after them is reached with a password present.
        const auto password = readPasswordFile(parser.value(passwordFile), &problem);
        QUrl url(databaseUrl);
        if (!parser.isSet(database))
            problem = QStringLiteral("--database-password-file goes with a --database address.");
        else if (!url.password().isEmpty())
            problem = QStringLiteral("give the database's password in --database-password-file only, not in the "
                                     "--database address as well.");
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "brevant-server: %s\n", qPrintable(problem));
            return 2;
        }
        // DecodedMode takes the file's text literally, and FullyEncoded then escapes it for the
        // address: a password "a%41" is written as "a%2541" and does not turn into "aA".
        url.setPassword(*password, QUrl::DecodedMode);
        databaseUrl = url.toString(QUrl::FullyEncoded);
    }

    // Comes after the database address is complete, as it opens the same store, and before the
    // claim, so it does not take the store for itself.
    if (parser.isSet(setPasswordOf))
        return setPassword(parser.value(setPasswordOf), parser.value(data), databaseUrl);

    QString error;
    // One server per store: the writer's connection holds the claim for the process.
    auto storage = brevant::server::DatabaseThread::open(parser.value(data), databaseUrl, &error);
    bool claimed = false;
    if (storage) {
        // The task runs on the database thread but writes claimed and error here by reference;
        // drain() has to come before either is read and before they could go out of scope.
        storage->post([&](brevant::server::Storage& writer) { claimed = writer.claim(&error); });
        storage->drain();
    }
    // The reader is opened only once the claim holds. Otherwise error keeps the text of the step
    // that failed, which the shared check below prints.
    auto reader = claimed ? brevant::server::DatabaseThread::open(parser.value(data), databaseUrl, &error) : nullptr;
    if (!storage || !claimed || !reader) {
        std::fprintf(stderr, "brevant-server: %s\n", qPrintable(error));
        return 1;
    }
    // The server keeps references to both database threads; being declared after them, it is
    // destroyed before them.
    brevant::server::WorkspaceServer server(*storage, *reader);
    // MiB to bytes: 1024 << 20 is 1073741824.
    server.setStorageLimits(quotaMiB << 20, reserveMiB << 20);
    server.setMail(mailProgram, parser.value(mailFrom));
    // Has to precede start(), which begins to accept connections under these settings.
    if (!server.setDeployment(std::move(deployment), &error)) {
        std::fprintf(stderr, "brevant-server: %s.\n", qPrintable(error));
        return 1;
    }
    if (!server.start(address, static_cast<quint16>(port), &error)) {
        std::fprintf(stderr,
                     "brevant-server: cannot listen on %s (%s). Another program may be using port %u; "
                     "choose another with --listen %s:PORT.\n",
                     qPrintable(listenText), qPrintable(error), port, qPrintable(host));
        return 1;
    }
    std::unique_ptr<QSocketNotifier> ending;
    // Close-on-exec keeps the pair out of programs the server runs. If no pair can be made, the
    // signals keep their default action and end the process at once, without the orderly shutdown.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) == 0) {
        ending = std::make_unique<QSocketNotifier>(signalSockets[0], QSocketNotifier::Read);
        QObject::connect(ending.get(), &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        struct sigaction action { };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed where the system allows it, so other
        // code does not see spurious EINTR failures.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    // Printed after start(), when port 0 has been replaced by the real port, and after the
    // handlers are installed, so whoever reads the line may send SIGTERM right away.
    std::printf("brevant-server listening on %s\n", qPrintable(server.base()));
    // Standard output to a pipe is buffered in blocks; without the flush the waiting reader would
    // not get the line while the server runs.
    std::fflush(stdout);
    // Returns after quit(); the locals are then destroyed in reverse order: the notifier, the
    // server, the reader and last the writer, whose connection holds the claim.
    return app.exec();
}
