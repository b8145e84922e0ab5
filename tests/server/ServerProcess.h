#pragma once
// The real brevant-server run as a child on a free loopback port, with helpers
// that speak to it as the application does.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <memory>
#include <optional>

namespace brevant::server {
class Storage;
}

struct HttpReply {
    int status = 0;
    QByteArray contentType;
    QByteArray raw;
    QJsonObject body;
    bool isObject = false;
};

enum class Database { sqlite, postgresql };
// The database the tests run on: PostgreSQL when BREVANT_TEST_DATABASE is
// "postgres", SQLite otherwise.
Database testDatabase();
const char* databaseName(Database database);

// A private PostgreSQL cluster for the whole test program, started on first use:
// initdb and pg_ctl in a temporary folder, reached on a Unix socket only. Run as
// "nobody" when the program runs as root, as PostgreSQL refuses root.
class TestCluster {
public:
    static TestCluster& instance();
    // Empty when the cluster runs, else why it could not start.
    QString failure();
    // postgres:// address of a database of the cluster, created when new.
    QString url(const QString& database);
    // The postgres:// address, without its password, of a database owned by a new
    // role that must sign in with that password.
    QString urlWithPassword(const QString& role, const QString& password);
    // Stops and starts the cluster, as a restart of the database server would.
    bool stop();
    bool start();

private:
    TestCluster() = default;
    bool launch();
    bool runAsOwner(const QString& program, const QStringList& arguments, QString* output);

    bool m_tried = false;
    QString m_failure;
    QString m_folder;
    QString m_bin;
    quint16 m_port = 0;
    QStringList m_databases;
};

class ServerProcess {
public:
    // A fresh data folder (or database) unless one is given (to restart on the same
    // data); the database of the tests unless one is named.
    explicit ServerProcess(const QString& dataDir = {}, std::optional<Database> database = std::nullopt);
    ~ServerProcess();

    // On a free port unless one is given (to restart where clients look for it).
    bool start(quint16 port = 0);
    // Options given after the store's (before start()), and the store's own
    // --database address in place of the test's.
    void setExtraArguments(const QStringList& arguments) { m_extraArguments = arguments; }
    void setDatabaseUrl(const QString& url) { m_databaseUrl = url; }
    void setEnvironment(const QProcessEnvironment& environment) { m_process.setProcessEnvironment(environment); }
    // Listens there ("HOST:PORT", PORT 0 for a free one) instead of on loopback, and
    // is started through the program and arguments given (such as "ip netns exec NAME").
    void setListen(const QString& hostAndPort) { m_listen = hostAndPort; }
    void setLauncher(const QStringList& launcher) { m_launcher = launcher; }
    // The authorities the helpers' requests trust for a server that speaks TLS.
    void setAuthorities(const QList<QSslCertificate>& authorities) { m_authorities = authorities; }
    // What the process was started with, as every local user can read it.
    QByteArray commandLine() const;
    // Runs a second server on the same data that is expected to refuse to start;
    // returns what it printed on standard error (empty when it kept running).
    QString startRefused();
    // The server is started with at most this many open files (before start()).
    void setFileLimit(int files) { m_fileLimit = files; }
    // Ends the process at once, as a crash would.
    void kill();
    // Asks the server to end (SIGTERM), and waits for it: its exit code, none when
    // it did not end by itself within the time.
    void terminate();
    std::optional<int> waitExit(int timeoutMs = 10000);

    Database database() const { return m_database; }
    qint64 processId() const { return m_process.processId(); }
    // The data folder; with PostgreSQL it names the test's database.
    QString dataDir() const { return m_dataDir; }
    // The --database address, empty for SQLite.
    QString databaseUrl() const;
    // The server's records opened beside it, as another process would.
    std::unique_ptr<brevant::server::Storage> storage();
    // Runs SQL on the server's database as it is, beside the server: the rows as
    // text, none when the statement fails (the driver's text goes to standard error).
    std::optional<QList<QStringList>> query(const QString& sql);
    QString base() const { return m_base; }
    QString liveUrl() const;
    quint16 port() const;
    // The server's resident memory in bytes and the processor time it has used
    // in clock ticks (0 when it is not running).
    qint64 residentBytes() const;
    qint64 cpuTicks() const;

    // A request below api/, as the client sends it: JSON content type always,
    // Bearer only with a token.
    HttpReply api(const QByteArray& method, const QString& path, const QString& token = {},
                  const std::optional<QByteArray>& body = std::nullopt);
    HttpReply api(const QByteArray& method, const QString& path, const QString& token, const QJsonObject& body);
    // Any address below the base, optionally with a form body.
    HttpReply page(const QByteArray& method, const QString& path, const QByteArray& form = {},
                   const QList<std::pair<QByteArray, QByteArray>>& headers = {});

    // The password of every account the helpers create.
    static QString testPassword();
    // Approves a pending device code as the named account, as its user does in the
    // browser: creates the account with the test password, or signs in to it when an
    // account of that name exists. Returns the status of the approving reply.
    int approve(const QString& code, const QString& name);
    // The approval form sent as given: action "sign-in" or "create".
    HttpReply approveWith(const QString& code, const QByteArray& action, const QString& name, const QString& password);
    // Device sign-in approved as a new account shown with the given name (its
    // account name is numbered when the name is taken); returns the token.
    QString signIn(const QString& name);
    // The token a device poll answers for the device code reply `device`, once approved.
    QString pollToken(const HttpReply& device);
    // The user id behind a token.
    QString userId(const QString& token);
    // A new document owned by the token's user; a table without a page gets an A4 "page-1".
    QString createDocument(const QString& token, const QJsonObject& nodes = {});
    // {"page-1": an A4 page} as the engine writes it.
    static QJsonObject onePageTable();

    // The options that name the server's store (--data or --database).
    QStringList arguments() const;

private:
    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_dataDir;
    Database m_database;
    QProcess m_process;
    QString m_base;
    QStringList m_extraArguments;
    QString m_databaseUrl;
    QString m_listen;
    QStringList m_launcher;
    QList<QSslCertificate> m_authorities;
    int m_fileLimit = 0;
};

// Statements that take a store of this server back to the schema before branch
// families (version 5), for tests of the migrations from older versions.
QStringList withoutBranchFamilies();

// A connection to a server's database beside it, held open: for statements that
// must run at a chosen moment, or a transaction that holds a lock.
class SideConnection {
public:
    explicit SideConnection(const ServerProcess& server);
    ~SideConnection();
    SideConnection(const SideConnection&) = delete;
    SideConnection& operator=(const SideConnection&) = delete;
    // The rows as text, none when the statement fails (the driver's text goes to
    // standard error).
    std::optional<QList<QStringList>> exec(const QString& sql);

private:
    QString m_name;
};

// A certificate and key made for the test by the openssl program, for the names
// and addresses given (DNS:… and IP:…), trusted as its own authority.
struct TestCertificate {
    QString certificateFile;
    QString keyFile;
    QList<QSslCertificate> authorities;
};
std::optional<TestCertificate> makeCertificate(const QString& folder, const QStringList& subjectAltNames);
// A port no socket of this machine's loopback listens on now.
quint16 freePort();

// One live socket with the frames it has received.
class LiveClient {
public:
    explicit LiveClient(const QString& url, const QList<QSslCertificate>& authorities = {});
    ~LiveClient();
    bool connected() const { return m_connected; }

    void send(const QJsonObject& frame);
    void hello(const QString& token, const QString& documentId, const QString& actor);
    // The first not yet taken frame of the type, waiting up to the time-out or
    // until the socket has closed.
    std::optional<QJsonObject> take(const QString& type, int timeoutMs = 3000);
    // The type of the first frame, in arrival order, of one of the types; the
    // frame is taken. Empty when none arrives within the time.
    QString firstOf(const QStringList& types, int timeoutMs = 3000);
    // The answer (committed, conflict or rejected) to the edit of this id, taken; none
    // when the socket closed or the time ran out first. Others' commits stay.
    std::optional<QJsonObject> answer(const QString& id, int timeoutMs = 3000);
    // True when no frame of the type arrives within the time.
    bool quiet(const QString& type, int ms = 250);
    // The close code the server ended the socket with (-1 while open).
    int waitClosed(int timeoutMs = 3000);
    QString closeReason() const { return m_socket.closeReason(); }
    void close();

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    bool m_connected = false;
    bool m_closed = false;
};

QJsonObject editFrame(const QString& opId, const QString& actor, qint64 base, const QString& node, const QString& key,
                      const QJsonValue& value);

// A TCP peer driven byte by byte, for what the application never sends: partial
// headers, bodies without end, WebSocket frames of any size, a socket that does
// not read.
class RawPeer {
public:
    // Connects to the server's port from the given loopback address, with the
    // system's receive buffer of that size (0: the system's own choice).
    RawPeer(quint16 port, const QHostAddress& from = QHostAddress(QHostAddress::LocalHost), int receiveBuffer = 0);
    bool connected() const { return m_connected; }
    void write(const QByteArray& bytes);
    // Waits until the server has ended the connection; false on time-out.
    bool waitClosed(int timeoutMs);
    bool closed() const { return m_closed; }
    // Waits up to the time for the bytes received to hold the text.
    bool waitFor(const QByteArray& text, int timeoutMs);
    QByteArray received() const { return m_received; }
    // HTTP upgrade of the live path; true on 101.
    bool upgrade(const QString& host);
    // One masked client frame (binary unless another opcode is given).
    void sendFrame(const QByteArray& payload, int opcode = 2);
    // True once any byte after the upgrade has arrived.
    bool frameBytes() const { return m_framesFrom >= 0 && m_received.size() > m_framesFrom; }
    // Stops taking bytes from the system, so the server's sends back up.
    void stopReading();
    void startReading();
    // The server frames received after the upgrade, as {opcode, payload}; reading
    // for the given time first.
    QList<std::pair<int, QByteArray>> frames(int ms);
    // From now on only each frame's opcode, size and first bytes are kept, not its
    // payload (nor the bytes of received()): many peers can take large frames at once.
    struct FrameSize {
        int opcode = 0;
        quint64 size = 0;
        QByteArray start;
        bool whole = false; // all of it has arrived
    };
    void keepFrameSizesOnly();
    const QList<FrameSize>& frameSizes() const { return m_sizes; }

private:
    QTcpSocket m_socket;
    void takeFrames(const QByteArray& bytes);

    QByteArray m_received;
    qsizetype m_framesFrom = -1;
    bool m_sizesOnly = false;
    QList<FrameSize> m_sizes;
    QByteArray m_headerBytes; // of a frame whose header has not all arrived
    quint64 m_payloadLeft = 0; // of the last frame in m_sizes
    bool m_reading = true;
    bool m_connected = false;
    bool m_closed = false;
};
