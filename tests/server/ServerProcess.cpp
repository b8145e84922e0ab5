/*
 * Gives the server tests what they run against: a server process of their own, clients that talk
 * to it and, when PostgreSQL is chosen, a throwaway cluster shared by the whole test program.
 * ServerProcess builds the command line, starts the binary and reads its address from the line it
 * prints; the HTTP helpers build on that address, so start() must have succeeded before them. The
 * socket clients keep what arrives in lists and flags filled by callbacks, which is why their
 * waiting calls run Qt's event loop on the calling thread. SideConnection and storage() reach the
 * server's records beside the running process.
 */
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the event loop in rounds of up to 20 ms until done() holds or the time is up. It returns
// nothing, so callers look at their state again to tell success from a timeout. done() is tested
// before the first round, so something already received is found at once. It may have side
// effects, such as removing a frame, because it is not called again after it has returned true.
void spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Made on first use, not at load time when there is no application object yet. Sharing one manager
// keeps connections open between requests, which the ServerProcess destructor has to allow for
// when TLS is used.
QNetworkAccessManager& network()
{
    static QNetworkAccessManager manager;
    return manager;
}

// Makes an asynchronous request blocking by running a local event loop until the reply finishes or
// 60 seconds have passed. Without an answer the status attribute is missing and toInt() gives 0,
// which is no HTTP status.
HttpReply send(QNetworkRequest request, const QByteArray& method, const QByteArray& body)
{
    // A redirect is handed to the test as it is. If it were followed, the test would see the
    // status of the target page instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network().sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending is dropped when the loop is
    // destroyed on return.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.raw = reply->readAll();
    // For a body that is not JSON, or is an array, isObject is false and body stays empty; raw
    // still has the bytes for a message.
    const QJsonDocument document = QJsonDocument::fromJson(result.raw);
    result.isObject = document.isObject();
    result.body = document.object();
    reply->deleteLater();
    return result;
}

// The database of a data folder: one per folder, so a restart on the same folder
// finds its records again.
QString databaseFor(const QString& dataDir)
{
    // A path can hold characters that a database name cannot. The result is a "t" and 24 hex
    // digits: 25 characters that begin with a letter, need no quotes in SQL and stay below
    // PostgreSQL's limit of 63 bytes.
    return QStringLiteral("t")
           + QString::fromLatin1(
               QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

// Any value other than "postgres", and an unset variable too, means SQLite.
Database testDatabase()
{
    return qEnvironmentVariable("BREVANT_TEST_DATABASE") == QStringLiteral("postgres") ? Database::postgresql
                                                                                       : Database::sqlite;
}

const char* databaseName(Database database) { return database == Database::postgresql ? "PostgreSQL" : "SQLite"; }

// One cluster serves the whole test program. Making the object starts nothing; the first call of
// failure() or url() does, so a run on SQLite alone needs no PostgreSQL installed.
TestCluster& TestCluster::instance()
{
    static TestCluster cluster;
    return cluster;
}

// Starts the cluster on the first call and answers from memory afterwards. A failed start is
// remembered too, so later tests fail at once with the same reason instead of trying again. An
// empty string means that the cluster was started.
QString TestCluster::failure()
{
    if (!m_tried) {
        m_tried = true;
        // Should launch() fail without giving a reason, this text keeps the empty string from
        // being read as success.
        if (!launch() && m_failure.isEmpty())
            m_failure = QStringLiteral("PostgreSQL did not start.");
    }
    return m_failure;
}

// Runs one PostgreSQL program and waits for it, with its standard output and standard error merged
// into the output string. That text is filled in on failure too, so the caller can print it.
bool TestCluster::runAsOwner(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // PostgreSQL refuses to run as root: as root, the cluster belongs to "nobody".
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            *output = QStringLiteral("there is no user \"nobody\" to run PostgreSQL as");
            return false;
        }
        // Copied into plain numbers, because getpwnam() returns a pointer to storage that later
        // calls reuse, while the lambda runs later, in the child.
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        // Runs in the child between fork and exec. The order counts: changing groups and gid needs
        // root, so the uid goes last, and with setuid() first the other two would fail. _exit()
        // ends the child without running the test program's own exit handlers in it.
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
    }
    // The cluster's folder belongs to the user the program runs as, which need not be true of the
    // folder the tests were started in.
    process.setWorkingDirectory(m_folder);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *output = program + QStringLiteral(" cannot run: ") + process.errorString();
        return false;
    }
    process.waitForFinished(60000);
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Finds the programs, makes the folder, picks a port, then runs initdb and starts the server. Each
// step that fails leaves its reason in m_failure. m_bin and m_folder have to be set before
// runAsOwner() is used, since it works in that folder.
bool TestCluster::launch()
{
    // Debian keeps the server programs out of PATH, below one folder per version.
    QStringList folders = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest version first, compared as numbers: as text, "9" would be placed before "16". A name
    // that is not a whole number counts as 0 and ends up last.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : folders) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        // A version's folder may hold client programs alone, so both server programs must be there
        // before it is taken.
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && QFileInfo::exists(bin + QStringLiteral("/pg_ctl"))) {
            m_bin = bin;
            break;
        }
    }
    if (m_bin.isEmpty()) {
        const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        if (initdb.isEmpty()) {
            m_failure = QStringLiteral("initdb and pg_ctl were not found (scripts/setup installs postgresql).");
            return false;
        }
        m_bin = QFileInfo(initdb).absolutePath();
    }
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/brevant-pg-XXXXXX";
    // mkdtemp() writes the final name into the same buffer, so from here on pattern is the real
    // path and no longer a pattern.
    if (!::mkdtemp(pattern.data())) {
        m_failure = QStringLiteral("no temporary folder for PostgreSQL");
        return false;
    }
    m_folder = QString::fromLocal8Bit(pattern);
    // mkdtemp() makes a folder that only its creator may enter. As root it must therefore be given
    // away, or the programs running as "nobody" could not use it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(pattern.constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_failure = QStringLiteral("the cluster's folder cannot be given to \"nobody\"");
            return false;
        }
    }
    {
        QTcpServer probe; // a free port, so that the socket's name is new
        // Port 0 lets the system choose. The cluster itself opens no TCP port, so the number only
        // goes into the name of its socket file. The probe closes at the end of the block.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    QString output;
    // "trust" signs local roles in without a password; urlWithPassword() later puts a stricter
    // rule in front for a single role. --no-sync skips flushing to disk, which costs nothing for a
    // cluster that is deleted at the end. The fixed encoding and locale make text sort alike on
    // every machine.
    if (!runAsOwner(m_bin + QStringLiteral("/initdb"),
                    {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-U"),
                     QStringLiteral("brevant"), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                    &output)) {
        m_failure = QStringLiteral("initdb failed: ") + output.trimmed();
        return false;
    }
    if (!start()) {
        m_failure = QStringLiteral("pg_ctl could not start PostgreSQL");
        return false;
    }
    // Stopped while Qt is still whole: the application's own clean-up runs before Qt's globals
    // go, whereas an exit handler registered now runs after them, and a QProcess started then
    // writes into freed memory. A program without an application keeps the exit handler.
    const auto shutdown = [] {
        // The lambda captures nothing, because both ways of registering it take a plain function
        // pointer. It therefore gets the cluster through instance() again.
        TestCluster& cluster = instance();
        if (cluster.m_folder.isEmpty())
            return;
        // The server has to be down before its files are removed, and pg_ctl waits for that.
        // Clearing the folder's name afterwards marks the work as done, so a second call would
        // return at once.
        cluster.stop();
        QDir(cluster.m_folder).removeRecursively();
        cluster.m_folder.clear();
    };
    if (QCoreApplication::instance())
        qAddPostRoutine(shutdown);
    else
        std::atexit(shutdown);
    return true;
}

// Starts the server on the existing data folder and returns when it is ready, as -w asks. After a
// stop() it comes back with the same folder and port, so URLs handed out earlier still lead to it.
bool TestCluster::start()
{
    QString output;
    // -k puts the Unix socket into the cluster's folder and the empty listen_addresses turns TCP
    // off, so the folder and the port together are the server's whole address. The options after
    // -o are one string that pg_ctl passes on to the server.
    const bool ok = runAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                               {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-l"),
                                m_folder + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-o"),
                                QStringLiteral("-k %1 -p %2 -c listen_addresses=''").arg(m_folder).arg(m_port),
                                QStringLiteral("start")},
                               &output);
    if (!ok)
        std::fprintf(stderr, "pg_ctl start: %s\n", qPrintable(output));
    return ok;
}

// The "fast" mode ends open sessions instead of waiting for them, so a connection that a test
// still holds does not keep the cluster running.
bool TestCluster::stop()
{
    QString output;
    return runAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-w"),
                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")},
                      &output);
}

// Returns the URL of a database on the cluster and creates the database the first time its name is
// asked for; empty when the cluster did not start. m_databases remembers the names, so a server
// restarted on the same data folder gets its old database again.
QString TestCluster::url(const QString& database)
{
    if (!failure().isEmpty())
        return {};
    const QString base = QStringLiteral("postgres://brevant@localhost:%1/%2?host=%3").arg(m_port);
    if (!m_databases.contains(database)) {
        {
            // The handle and its query must be gone before removeDatabase(), or Qt warns that the
            // connection is still in use; the inner block sees to that. CREATE DATABASE has to be
            // sent from some other database, and "postgres" is one that initdb makes.
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("test-cluster"));
            // The PostgreSQL client library takes a host that begins with a slash as the folder of
            // a Unix socket.
            admin.setHostName(m_folder);
            admin.setPort(m_port);
            admin.setUserName(QStringLiteral("brevant"));
            admin.setDatabaseName(QStringLiteral("postgres"));
            if (!admin.open()) {
                std::fprintf(stderr, "cannot reach the test cluster: %s\n", qPrintable(admin.lastError().text()));
            } else {
                QSqlQuery query(admin);
                // The name is ours: letters and digits only.
                if (!query.exec(QStringLiteral("CREATE DATABASE %1").arg(database)))
                    std::fprintf(stderr, "CREATE DATABASE: %s\n", qPrintable(query.lastError().text()));
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test-cluster"));
        m_databases.append(database);
    }
    // Both values go in with a single arg() call. The escaped folder contains sequences such as
    // %2F, which a further arg() would take for a place marker.
    return base.arg(database, QString::fromUtf8(QUrl::toPercentEncoding(m_folder)));
}

// Makes a role that has to sign in with a password, and a database of the same name that it owns.
// The URL returned leaves the password out, so the caller must hand it to the server in another
// way. An empty string means failure.
QString TestCluster::urlWithPassword(const QString& role, const QString& password)
{
    if (!failure().isEmpty())
        return {};
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("test-cluster"));
        admin.setHostName(m_folder);
        admin.setPort(m_port);
        admin.setUserName(QStringLiteral("brevant"));
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery query(admin);
            // The role name is ours; the password goes in as a literal with its quotes doubled.
            QString literal = password;
            literal.replace(QLatin1Char('\''), QStringLiteral("''"));
            // Two separate statements, because CREATE DATABASE cannot run inside a transaction
            // block and the role has to exist before it can own anything. arg(role, literal) fills
            // both markers at once, so a password containing "%1" goes in unchanged.
            for (const QString& sql : {QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, literal),
                                       QStringLiteral("CREATE DATABASE %1 OWNER %1").arg(role)}) {
                if (!query.exec(sql))
                    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(query.lastError().text()));
            }
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-cluster"));
    // Every other role keeps signing in without a password.
    QFile hba(m_folder + QStringLiteral("/data/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly))
        return {};
    const QByteArray rules = hba.readAll();
    hba.close();
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // PostgreSQL applies the first rule that matches, so the new one has to stand before the trust
    // rules; at the end of the file it would not be reached. "local" covers connections over the
    // Unix socket, the only kind this cluster takes.
    hba.write("local all " + role.toUtf8() + " scram-sha-256\n" + rules);
    hba.close();
    QString output;
    // The rules are read at start and on a reload, so without this the running server would go on
    // letting the role in with no password.
    if (!runAsOwner(m_bin + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("reload")}, &output)) {
        std::fprintf(stderr, "pg_ctl reload: %s\n", qPrintable(output));
        return {};
    }
    // The escaped folder goes in last, since a later arg() could mistake its % sequences for
    // markers.
    return QStringLiteral("postgres://%1@localhost:%2/%1?host=%3")
        .arg(role)
        .arg(m_port)
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(m_folder)));
}

// Without a data folder the object makes a temporary one, which is deleted along with it. A folder
// passed in stays the caller's, so another ServerProcess can be started on the same records.
ServerProcess::ServerProcess(const QString& dataDir, std::optional<Database> database)
    : m_database(database.value_or(testDatabase()))
{
    if (dataDir.isEmpty()) {
        m_ownDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_ownDir->path();
    } else {
        m_dataDir = dataDir;
    }
}

// A URL set explicitly wins over the one derived from the data folder. For PostgreSQL this call
// may start the cluster and create the database; an empty result means SQLite.
QString ServerProcess::databaseUrl() const
{
    if (!m_databaseUrl.isEmpty())
        return m_databaseUrl;
    return m_database == Database::postgresql ? TestCluster::instance().url(databaseFor(m_dataDir)) : QString();
}

// With PostgreSQL the data folder is not passed to the server here. It then only serves to derive
// the database's name.
QStringList ServerProcess::arguments() const
{
    if (m_database == Database::postgresql)
        return {QStringLiteral("--database"), databaseUrl()};
    return {QStringLiteral("--data"), m_dataDir};
}

// Opens the records the server process works on, making the same choice between folder and URL as
// arguments(). A failure is printed and gives a null pointer, which callers have to check.
std::unique_ptr<brevant::server::Storage> ServerProcess::storage()
{
    QString error;
    auto opened =
        brevant::server::Storage::open(m_database == Database::sqlite ? m_dataDir : QString(), databaseUrl(), &error);
    if (!opened)
        std::fprintf(stderr, "cannot open the server's records: %s\n", qPrintable(error));
    return opened;
}

// The temporary connection lives until the end of the statement, and by then the rows have been
// copied out as strings.
std::optional<QList<QStringList>> ServerProcess::query(const QString& sql) { return SideConnection(*this).exec(sql); }

SideConnection::SideConnection(const ServerProcess& server)
{
    // Qt keeps connections in one table by name for the whole program. A second connection under a
    // name in use would replace the first, so each object takes a number of its own.
    static int serial = 0;
    m_name = QStringLiteral("test-side-%1").arg(++serial);
    QSqlDatabase db;
    if (server.database() == Database::sqlite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QDir(server.dataDir()).filePath(QStringLiteral("workspace.sqlite")));
    } else {
        // The URL is taken apart again, because the driver wants its parts one by one. The socket
        // folder sits percent-encoded in the query and has to be decoded fully. mid(1) drops the
        // slash before the name: "/t0ab" becomes "t0ab".
        const QUrl url(server.databaseUrl());
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded));
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
    }
    if (!db.open())
        std::fprintf(stderr, "cannot open the server's database: %s\n", qPrintable(db.lastError().text()));
}

// As in TestCluster::url(), the handle has to go out of scope before the connection is removed.
// The false keeps database() from opening a closed connection just to close it again.
SideConnection::~SideConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// Returns each value as text, with NULL as an empty string. nullopt means that the statement
// failed, whereas one that yields no rows gives an empty list, so the two can be told apart.
std::optional<QList<QStringList>> SideConnection::exec(const QString& sql)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery query(db);
    if (!db.isOpen() || !query.exec(sql)) {
        std::fprintf(stderr, "%s: %s %s\n", qPrintable(sql), qPrintable(db.lastError().text()),
                     qPrintable(query.lastError().text()));
        return std::nullopt;
    }
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i).toString());
        rows.append(row);
    }
    return rows;
}

// Starts a second server on the same data and expects it to give up by itself; the result is what
// it wrote to standard error. If it still runs after 10 seconds it is killed, and the empty string
// says that it was not refused.
QString ServerProcess::startRefused()
{
    QProcess second;
    // Asks Linux to kill the child when the thread that started it ends, so it cannot outlive the
    // tests.
    second.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    second.start(QStringLiteral(BREVANT_SERVER_BIN),
                 QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments());
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(second.readAllStandardError()).trimmed();
}

// The members are destroyed after this body, so the process has been killed before a temporary
// data folder is deleted from under it.
ServerProcess::~ServerProcess()
{
    kill();
    // A TLS connection kept for reuse cannot be ended once the program's TLS
    // backend has gone at exit.
    if (!m_authorities.isEmpty())
        network().clearConnectionCache();
}

// Starts the binary and waits for the line in which it announces its address. Port 0 lets the
// system choose, and the real port is then read from that line. False covers a missing cluster, a
// binary that does not start, and a first line without an address.
bool ServerProcess::start(quint16 port)
{
    // The server's error messages go straight to the test's output, while its standard output
    // stays with QProcess to be searched for the address.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setReadChannel(QProcess::StandardOutput);
    // A test that crashes must not leave its server running (holding the test's
    // output open): the server goes with the test process.
    const int files = m_fileLimit;
    m_process.setChildProcessModifier([files] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (files > 0) {
            // The soft and the hard limit are set alike, so a server without privileges cannot
            // raise its own limit again. Limits survive exec and therefore hold for the server
            // from its first moment.
            const rlimit limit{static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    // Checked before arguments() is put together, because without a cluster the database URL in it
    // would be empty.
    if (m_database == Database::postgresql && !TestCluster::instance().failure().isEmpty())
        return false;
    // The tests' disk may be nearly full; the reserve is tried where it is the point.
    const QStringList server = QStringList{QStringLiteral("--listen"),
                                           m_listen.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port) : m_listen}
                               + arguments() + QStringList{QStringLiteral("--free-space-reserve"), QStringLiteral("0")}
                               + m_extraArguments;
    // A launcher is a program with its own arguments that gets the server's path and arguments
    // after them. m_process is then the launcher, so signals and the figures from /proc concern
    // the server only if the launcher replaces itself with it.
    if (m_launcher.isEmpty())
        m_process.start(QStringLiteral(BREVANT_SERVER_BIN), server);
    else
        m_process.start(m_launcher.first(),
                        m_launcher.mid(1) + QStringList{QStringLiteral(BREVANT_SERVER_BIN)} + server);
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Data may arrive in pieces, so one ready signal need not mean a whole line. If the server
    // exits early, waitForReadyRead() returns false and the loop ends without using up the time.
    while (!m_process.canReadLine() && timer.elapsed() < 10000) {
        if (!m_process.waitForReadyRead(10000))
            break;
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    // Tied to the end of the line, so the words before the address do not matter. What is captured
    // ends in a slash, which is why paths are appended to m_base without one. After a timeout the
    // line is empty and does not match.
    static const QRegularExpression pattern(QStringLiteral("(https?://[^/ ]+:\\d+/brevant/)$"));
    const auto match = pattern.match(line);
    if (!match.hasMatch())
        return false;
    m_base = match.captured(1);
    return true;
}

// Waiting for the end lets a start() that follows find the QProcess idle. On a process that is not
// running the call does nothing.
void ServerProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Only asks the server to stop and returns at once; waitExit() then tells how it ended.
void ServerProcess::terminate() { m_process.terminate(); }

// A number means that the server left by itself. nullopt stands both for one that still runs after
// the time given and for one ended by a signal. The state is checked first because
// waitForFinished() returns false for a process that has already ended.
std::optional<int> ServerProcess::waitExit(int timeoutMs)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    if (!ended || m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

qint64 ServerProcess::residentBytes() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (m_process.state() != QProcess::Running || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line gives the size in kB. From "VmRSS:  5120 kB" the label is cut off and the
        // blanks trimmed, the first word is 5120, and 5120 * 1024 gives 5242880 bytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Processor time in user and system mode together, counted in clock ticks since the process began,
// so a load is measured as the difference between two calls. 0 means that the process is not
// running.
qint64 ServerProcess::cpuTicks() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (m_process.state() != QProcess::Running || !stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's closing parenthesis; utime and stime are the
    // 12th and 13th of them.
    const QByteArray text = stat.readAll();
    // The command's name may itself contain blanks and parentheses, so the search is for the last
    // one; adding 2 steps over it and the blank behind it. value() returns an empty item when the
    // line is too short, which counts as 0.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// The kernel separates the arguments with NUL bytes, not blanks, so an option and its value have
// to be looked for separately.
QByteArray ServerProcess::commandLine() const
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(m_process.processId()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 ServerProcess::port() const { return static_cast<quint16>(QUrl(m_base).port()); }

// Replaces just the first four letters: "http" becomes "ws", and "https" becomes "wss" because its
// "s" stays. The second "ws" is the last part of the path.
QString ServerProcess::liveUrl() const
{
    QString url = m_base;
    return url.replace(0, 4, QStringLiteral("ws")) + QStringLiteral("ws");
}

namespace {

// Adds the test's certificates to the default authorities. Verification stays on, so the server's
// name must still match its certificate.
QSslConfiguration trusting(const QList<QSslCertificate>& authorities)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    return configuration;
}

} // namespace

// An empty token sends no Authorization header at all, which is how tests ask as someone who is
// not signed in. The JSON content type is set even when there is no body.
HttpReply ServerProcess::api(const QByteArray& method, const QString& path, const QString& token,
                             const std::optional<QByteArray>& body)
{
    QNetworkRequest request(QUrl(m_base + QStringLiteral("api/") + path));
    if (!m_authorities.isEmpty())
        request.setSslConfiguration(trusting(m_authorities));
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return send(request, method, body.value_or(QByteArray()));
}

// An empty object is sent as "{}", which is not the same as no body.
HttpReply ServerProcess::api(const QByteArray& method, const QString& path, const QString& token,
                             const QJsonObject& body)
{
    return api(method, path, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The caller's headers are set first, so with a form its content type replaces one from the list.
// The form has to be percent-encoded already.
HttpReply ServerProcess::page(const QByteArray& method, const QString& path, const QByteArray& form,
                              const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(QUrl(m_base + path));
    if (!m_authorities.isEmpty())
        request.setSslConfiguration(trusting(m_authorities));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!form.isEmpty())
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    return send(request, method, form);
}

// Lets the openssl program write a key without a passphrase and a self-signed certificate into the
// folder. Being self-signed, the certificate is its own authority, so the same file is loaded
// again as what clients are to trust. The alternative names need their kind in front, as in
// "DNS:localhost". nullopt means that openssl could not be run or failed, or that its certificate
// could not be read.
std::optional<TestCertificate> makeCertificate(const QString& folder, const QStringList& subjectAltNames)
{
    TestCertificate made{folder + QStringLiteral("/certificate.pem"), folder + QStringLiteral("/key.pem"), {}};
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Brevant test server"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + subjectAltNames.join(QLatin1Char(',')),
                   QStringLiteral("-keyout"), made.keyFile, QStringLiteral("-out"), made.certificateFile});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl req: %s\n", openssl.readAll().constData());
        return std::nullopt;
    }
    made.authorities = QSslCertificate::fromPath(made.certificateFile);
    if (made.authorities.isEmpty())
        return std::nullopt;
    return made;
}

// Port 0 makes the system choose. The probe closes on return, so the caller can use the number
// itself.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The accounts that signIn() and approve() make share this password, so a test can open another
// session for any of them.
QString ServerProcess::testPassword() { return QStringLiteral("correct horse battery"); }

// Sends the approval form as a browser would. Code, name and password are encoded, so that an "&"
// or "+" in them does not break the form. The action goes in as it is and has to be a plain word
// such as "create" or "sign-in".
HttpReply ServerProcess::approveWith(const QString& code, const QByteArray& action, const QString& name,
                                     const QString& password)
{
    return page("POST", QStringLiteral("device"),
                "code=" + QUrl::toPercentEncoding(code) + "&action=" + action + "&name=" + QUrl::toPercentEncoding(name)
                    + "&password=" + QUrl::toPercentEncoding(password));
}

// Makes the account, or signs in to it when the server answers 409 because the name is taken. The
// same name thus leads to the same account each time, unlike with signIn().
int ServerProcess::approve(const QString& code, const QString& name)
{
    const HttpReply created = approveWith(code, "create", name, testPassword());
    if (created.status != 409)
        return created.status;
    return approveWith(code, "sign-in", name, testPassword()).status;
}

// Goes through the whole device sign-in: ask for a code, approve it on the page with a new
// account, then poll for the token. A step that fails gives an empty string. The same code is sent
// with each attempt, so a 409 must leave it usable.
QString ServerProcess::signIn(const QString& name)
{
    const HttpReply device =
        api("POST", QStringLiteral("device"), {}, QJsonObject{{QStringLiteral("client"), QStringLiteral("mac")}});
    const QString code = device.body.value(QStringLiteral("code")).toString();
    // Always a new account: when the name is taken, under a numbered account name,
    // shown with the name asked for.
    QString accountName = name;
    int status = 0;
    // The first round tries the name itself. If "Ann" is taken, the next rounds try "Ann (2)",
    // then "Ann (3)" and so on. Any status other than 409 ends the loop, whether success or
    // another error.
    for (int n = 2; n < 1000; ++n) {
        status = approveWith(code, "create", accountName, testPassword()).status;
        if (status != 409)
            break;
        accountName = QStringLiteral("%1 (%2)").arg(name).arg(n);
    }
    if (status != 200)
        return {};
    const QString token = pollToken(device);
    if (!token.isEmpty() && accountName != name)
        api("PATCH", QStringLiteral("account"), token, QJsonObject{{QStringLiteral("name"), name}});
    return token;
}

// Polls once and does not wait, so the code has to be approved before. A reply without a token
// gives an empty string.
QString ServerProcess::pollToken(const HttpReply& device)
{
    return api("POST", QStringLiteral("device/poll"), {},
               QJsonObject{{QStringLiteral("id"), device.body.value(QStringLiteral("id"))},
                           {QStringLiteral("poll"), device.body.value(QStringLiteral("poll"))}})
        .body.value(QStringLiteral("token"))
        .toString();
}

QString ServerProcess::userId(const QString& token)
{
    return api("GET", QStringLiteral("session"), token)
        .body.value(QStringLiteral("user"))
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
}

QJsonObject ServerProcess::onePageTable()
{
    return {{QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                   {QStringLiteral("width"), 420},
                                                   {QStringLiteral("height"), 594}}}};
}

// Returns the new document's id, or an empty string when the server refuses the table.
QString ServerProcess::createDocument(const QString& token, const QJsonObject& nodes)
{
    // The server stores no document without a page: a table without one gets "page-1".
    QJsonObject table = nodes;
    const bool hasPage = std::any_of(nodes.begin(), nodes.end(), [](const QJsonValue& node) {
        return node.toObject().value(QLatin1StringView("kind")).toString() == QLatin1StringView("page");
    });
    // A node already called "page-1" is not overwritten, even if it is no page; such a table is
    // sent as it stands.
    if (!hasPage && !table.contains(QLatin1StringView("page-1")))
        table.insert(QStringLiteral("page-1"), onePageTable().value(QLatin1StringView("page-1")));
    QJsonObject body{{QStringLiteral("template"), QStringLiteral("blank")}, {QStringLiteral("document"), table}};
    return api("POST", QStringLiteral("documents"), token, body).body.value(QStringLiteral("documentID")).toString();
}

// The callbacks are connected before the socket is opened, so the first frame cannot be missed.
// The constructor then waits up to five seconds for the connection to open or fail, and the two
// flags say which.
LiveClient::LiveClient(const QString& url, const QList<QSslCertificate>& authorities)
{
    if (!authorities.isEmpty())
        m_socket.setSslConfiguration(trusting(authorities));
    QObject::connect(&m_socket, &QWebSocket::connected, [this] { m_connected = true; });
    QObject::connect(&m_socket, &QWebSocket::disconnected, [this] { m_closed = true; });
    // Text and binary messages go into one list in the order they arrive. A message that is not a
    // JSON object is kept as an empty one, which has no type.
    auto keep = [this](const QByteArray& bytes) { m_frames.append(QJsonDocument::fromJson(bytes).object()); };
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, keep);
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [keep](const QString& text) { keep(text.toUtf8()); });
    m_socket.open(QUrl(url));
    spinUntil([this] { return m_connected || m_closed; }, 5000);
}

LiveClient::~LiveClient()
{
    // The callbacks are cut off first, so that neither abort() nor the socket's own end calls into
    // an object that is being destroyed.
    m_socket.disconnect();
    m_socket.abort();
}

void LiveClient::send(const QJsonObject& frame)
{
    m_socket.sendBinaryMessage(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// Names the document, the account by its token and the actor under which the client will edit. It
// only sends; whether the server accepted it shows in the frames that follow, such as the
// snapshot.
void LiveClient::hello(const QString& token, const QString& documentId, const QString& actor)
{
    send({{QStringLiteral("type"), QStringLiteral("hello")},
          {QStringLiteral("key"), QString()},
          {QStringLiteral("actor"), actor},
          {QStringLiteral("platform"), QStringLiteral("mac")},
          {QStringLiteral("name"), actor},
          {QStringLiteral("doc"), documentId},
          {QStringLiteral("token"), token}});
}

// Removes and returns the oldest frame of this type. Others stay in the list, so a test may ask
// for frames in a different order from their arrival. A closed connection ends the wait, but only
// after the list has been searched, so frames that came before the close are still found.
std::optional<QJsonObject> LiveClient::take(const QString& type, int timeoutMs)
{
    std::optional<QJsonObject> found;
    auto look = [&] {
        for (qsizetype i = 0; i < m_frames.size(); ++i) {
            if (m_frames[i].value(QStringLiteral("type")).toString() == type) {
                found = m_frames.takeAt(i);
                return true;
            }
        }
        return m_closed;
    };
    spinUntil(look, timeoutMs);
    return found;
}

// Tells which of several outcomes came first, by the order of arrival and not the order of the
// types given. The frame itself is dropped. Unlike take(), a closed connection does not end the
// wait. Empty means that none came in time.
QString LiveClient::firstOf(const QStringList& types, int timeoutMs)
{
    QString found;
    spinUntil(
        [&] {
            for (qsizetype i = 0; i < m_frames.size(); ++i) {
                const QString type = m_frames[i].value(QStringLiteral("type")).toString();
                if (types.contains(type)) {
                    m_frames.removeAt(i);
                    found = type;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Waits for the server's verdict on one edit, whichever of the three kinds it is. The id has to
// match as well, so with several edits under way the answers to the others stay in the list.
std::optional<QJsonObject> LiveClient::answer(const QString& id, int timeoutMs)
{
    const QStringList types{QStringLiteral("committed"), QStringLiteral("conflict"), QStringLiteral("rejected")};
    std::optional<QJsonObject> found;
    spinUntil(
        [&] {
            for (qsizetype i = 0; i < m_frames.size(); ++i) {
                if (types.contains(m_frames[i].value(QStringLiteral("type")).toString())
                    && m_frames[i].value(QStringLiteral("id")).toString() == id) {
                    found = m_frames.takeAt(i);
                    return true;
                }
            }
            return m_closed;
        },
        timeoutMs);
    return found;
}

// Lets the full time pass, because only then can it be said that nothing came. Frames kept from
// before the call count too, so a test has to take the ones it expects first.
bool LiveClient::quiet(const QString& type, int ms)
{
    spinUntil([] { return false; }, ms);
    for (const auto& frame : m_frames) {
        if (frame.value(QStringLiteral("type")).toString() == type)
            return false;
    }
    return true;
}

// Returns -1 while the connection is still open, a value no close code can have.
int LiveClient::waitClosed(int timeoutMs)
{
    spinUntil([this] { return m_closed; }, timeoutMs);
    return m_closed ? static_cast<int>(m_socket.closeCode()) : -1;
}

// Ends the connection with a proper closing handshake and waits for it to finish, whereas the
// destructor simply breaks it off.
void LiveClient::close()
{
    m_socket.close(QWebSocketProtocol::CloseCodeGoingAway);
    spinUntil([this] { return m_closed; }, 3000);
}

// Gives the statements that strip the branch tables, index and columns from a database, to be run
// in this order. The index goes before the columns, since SQLite refuses to drop a column that an
// index uses.
QStringList withoutBranchFamilies()
{
    QStringList statements{QStringLiteral("DROP TABLE branch_base_nodes"),
                           QStringLiteral("DROP TABLE branch_creations"),
                           QStringLiteral("DROP INDEX documents_family")};
    for (const char* column : {"family", "parent", "branch_name", "status", "base_revision"})
        statements.append(QStringLiteral("ALTER TABLE documents DROP COLUMN %1").arg(QLatin1String(column)));
    return statements;
}

// Builds an edit with a single change, which sets one key of one node. The base is the revision
// that the edit was made against.
QJsonObject editFrame(const QString& opId, const QString& actor, qint64 base, const QString& node, const QString& key,
                      const QJsonValue& value)
{
    QJsonObject change{{QStringLiteral("id"), node}, {QStringLiteral("key"), key}};
    // Without a "value" the change removes the key. A JSON null is not undefined and is sent as a
    // value.
    if (!value.isUndefined())
        change.insert(QStringLiteral("value"), value);
    return {{QStringLiteral("type"), QStringLiteral("edit")},
            {QStringLiteral("op"), QJsonObject{{QStringLiteral("id"), opId},
                                               {QStringLiteral("actor"), actor},
                                               {QStringLiteral("label"), QStringLiteral("Edit")},
                                               {QStringLiteral("base"), base},
                                               {QStringLiteral("changes"), QJsonArray{change}}}}};
}

// A bare TCP client, for what QWebSocket does not let a test choose: the local address, a small
// receive buffer, frames built by hand and a pause in reading. When the constructor returns,
// either m_connected or m_closed is set.
RawPeer::RawPeer(quint16 port, const QHostAddress& from, int receiveBuffer)
{
    QObject::connect(&m_socket, &QTcpSocket::connected, [this] { m_connected = true; });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
    // An error does not have to end the connection, so the socket's state decides whether it
    // counts as closed.
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            m_closed = true;
    });
    // There are three modes: keep all bytes, keep only the frames' sizes, or read nothing. In the
    // last one the data is left in the socket, so that the buffers behind it fill up.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
        if (m_reading && m_sizesOnly)
            takeFrames(m_socket.readAll());
        else if (m_reading)
            m_received += m_socket.readAll();
    });
    // Connected here, so that the buffer size is set before the connection's
    // window is; loopback connects at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The port stays 0 from the initialisation, so bind() picks a free one for the address given.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from.toIPv4Address());
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that no longer accepts leaves the connection waiting: given up on
    // after two seconds.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    bool connected = bound && ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
    // A non-blocking connect() may still be under way when it returns. The socket becomes writable
    // once the attempt has ended, well or badly, so SO_ERROR has to be read to tell a connection
    // from a refusal.
    if (bound && !connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&waiting, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                    && error == 0;
    }
    // From here on the QTcpSocket owns the descriptor and closes it; if it was not taken over, it
    // is closed by hand. The flag is set directly because the connection was made outside Qt.
    if (connected && m_socket.setSocketDescriptor(fd)) {
        m_connected = true;
    } else {
        ::close(fd);
        m_closed = true;
    }
}

// flush() gives the bytes to the system now, as far as it takes them, instead of leaving them all
// to the next round of the event loop.
void RawPeer::write(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool RawPeer::waitClosed(int timeoutMs)
{
    spinUntil([this] { return m_closed; }, timeoutMs);
    return m_closed;
}

// Searches all that is kept since the start, so text that came before the call counts as well. If
// the server closes the connection, the last check still finds what it sent before.
bool RawPeer::waitFor(const QByteArray& text, int timeoutMs)
{
    spinUntil([&] { return m_received.contains(text) || m_closed; }, timeoutMs);
    return m_received.contains(text);
}

// Does the WebSocket handshake by hand, with the Host header chosen by the caller. Status 101 is
// enough here; the server's accept value is not compared.
bool RawPeer::upgrade(const QString& host)
{
    write("GET /brevant/ws HTTP/1.1\r\nHost: " + host.toUtf8()
          + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    if (!waitFor("\r\n\r\n", 5000) || !m_received.startsWith("HTTP/1.1 101"))
        return false;
    // The frames begin right after the blank line, which is four bytes long. The first may have
    // arrived together with the reply's head, so the place is remembered and the buffer kept.
    m_framesFrom = m_received.indexOf("\r\n\r\n") + 4;
    return true;
}

// Writes the payload as one masked frame, since the protocol requires a client to mask what it
// sends.
void RawPeer::sendFrame(const QByteArray& payload, int opcode)
{
    QByteArray frame;
    // 0x80 marks the last part of a message, so each message is a single frame. A binary message,
    // opcode 2, starts with 0x82.
    frame += static_cast<char>(0x80 | opcode);
    const quint64 size = static_cast<quint64>(payload.size());
    // The second byte holds the mask bit 0x80 and the size, or 126 or 127 when two or eight size
    // bytes follow, highest first. A payload of 300 bytes is sent as 126, then 0x01 and 0x2c, as 1
    // * 256 + 44 = 300.
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xff);
    }
    // The mask travels in the frame, so the server can undo a fixed one as well as a random one.
    // Byte i is combined with mask byte i % 4.
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    QByteArray masked = payload;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = static_cast<char>(masked[i] ^ mask[i % 4]);
    write(frame + masked);
}

// A buffer limit of one byte stops Qt from draining the connection. The system's receive buffer
// then fills, TCP closes its window, and the server can no longer get its data out.
void RawPeer::stopReading()
{
    m_reading = false;
    m_socket.setReadBufferSize(1);
}

// 0 means no limit. What the socket already holds is read here, because it may have been announced
// while the callback was ignoring it.
void RawPeer::startReading()
{
    m_reading = true;
    m_socket.setReadBufferSize(0);
    m_received += m_socket.readAll();
}

namespace {

// The header of the server frame at the place: its opcode, payload size and own
// size; false while it has not all arrived.
bool frameHeader(const QByteArray& data, qsizetype at, int* opcode, quint64* size, qsizetype* header)
{
    // Two bytes are the least a header has. The longer forms check the length again before they
    // read on, so nothing past the end of the data is touched. The results count only when true is
    // returned.
    if (at + 2 > data.size())
        return false;
    // char may be signed, and a byte such as 0xff would then become -1 and spoil the sizes built
    // from it.
    const auto byte = [&](qsizetype i) { return static_cast<quint8>(data[at + i]); };
    *opcode = byte(0) & 0x0f;
    *size = byte(1) & 0x7f;
    *header = 2;
    // 126 and 127 are not sizes but announce two or eight more bytes, highest first. The header
    // then has 4 or 10 bytes. Frames from a server carry no mask, so the payload follows directly.
    if (*size == 126) {
        if (at + 4 > data.size())
            return false;
        *size = (quint64(byte(2)) << 8) | byte(3);
        *header = 4;
    } else if (*size == 127) {
        if (at + 10 > data.size())
            return false;
        *size = 0;
        for (int i = 0; i < 8; ++i)
            *size = (*size << 8) | byte(2 + i);
        *header = 10;
    }
    return true;
}

} // namespace

// Collects for the whole time given and then splits everything received since the handshake. Each
// call begins at the start again, so earlier frames are returned once more. A last frame that has
// not fully arrived is left for a later call. upgrade() must have succeeded before.
QList<std::pair<int, QByteArray>> RawPeer::frames(int ms)
{
    spinUntil([] { return false; }, ms);
    m_received += m_socket.readAll();
    QList<std::pair<int, QByteArray>> result;
    qsizetype at = m_framesFrom;
    int opcode = 0;
    quint64 size = 0;
    qsizetype header = 0;
    while (at >= 0 && frameHeader(m_received, at, &opcode, &size, &header)
           && at + header + static_cast<qsizetype>(size) <= m_received.size()) {
        result.append({opcode, m_received.mid(at + header, static_cast<qsizetype>(size))});
        at += header + static_cast<qsizetype>(size);
    }
    return result;
}

// From here on only the frames' sizes and beginnings are kept, so that long traffic does not pile
// up in memory. The bytes already received after the handshake go through takeFrames() once, which
// lets the switch come in the middle of a frame.
void RawPeer::keepFrameSizesOnly()
{
    m_sizesOnly = true;
    const QByteArray framed = m_received.mid(m_framesFrom);
    m_received.truncate(m_framesFrom);
    takeFrames(framed);
}

// Splits a stream that may be cut anywhere, with its state kept between calls: while m_payloadLeft
// is above 0 the next bytes are payload, otherwise a header comes next. Only the first 64 bytes of
// each payload are stored.
void RawPeer::takeFrames(const QByteArray& bytes)
{
    constexpr qsizetype kStart = 64;
    // A header cut off by the previous call is put in front of the new bytes, and the exchange
    // empties the member so that it is used just once.
    const QByteArray data = m_headerBytes.isEmpty() ? bytes : std::exchange(m_headerBytes, {}) + bytes;
    qsizetype at = 0;
    while (at < data.size()) {
        if (m_payloadLeft > 0) {
            // A payload of 100 bytes may come as 40 and 60. The first part stores 40 bytes and
            // leaves 60 to come; the second stores 64 - 40 = 24 more, leaves 0 and makes the frame
            // whole.
            const qsizetype taken = std::min<qsizetype>(static_cast<qsizetype>(m_payloadLeft), data.size() - at);
            FrameSize& frame = m_sizes.back();
            frame.start += data.mid(at, std::min(taken, kStart - frame.start.size()));
            m_payloadLeft -= static_cast<quint64>(taken);
            frame.whole = m_payloadLeft == 0;
            at += taken;
            continue;
        }
        int opcode = 0;
        quint64 size = 0;
        qsizetype header = 0;
        // The rest is too short for a header, so it waits for the next call.
        if (!frameHeader(data, at, &opcode, &size, &header)) {
            m_headerBytes = data.mid(at);
            return;
        }
        // A frame without payload is whole at once, since the payload branch above, which
        // otherwise sets this, is not entered for it.
        m_sizes.append({opcode, size, {}, size == 0});
        m_payloadLeft = size;
        at += header;
    }
}
