#pragma once
// brevant-server's HTTP side: the REST API under /brevant/api/, the pages under
// /brevant/ and the hand-over of /brevant/ws upgrades to the live hub. Every
// address is one row of the route table; requests are answered on the database
// thread, the live hub runs on the thread that created the server.
#include "core/Base64Json.h"
#include "server/DatabaseThread.h"
#include "server/LiveHub.h"
#include "server/MailSender.h"
#include "server/MergeReview.h"
#include "server/Secrets.h"
#include "server/Storage.h"
#include "server/Throttle.h"
#include "server/Transport.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

namespace brevant::server {

class WorkspaceServer {
public:
    static constexpr qint64 kDefaultAccountQuota = 1024LL << 20;
    static constexpr qint64 kDefaultFreeReserve = 512LL << 20;

    // The reader is a second connection to the same store, for the live hub's
    // hellos and openings.
    WorkspaceServer(DatabaseThread& database, DatabaseThread& reader, TransportLimits limits = {});
    ~WorkspaceServer();
    WorkspaceServer(const WorkspaceServer&) = delete;
    WorkspaceServer& operator=(const WorkspaceServer&) = delete;

    // How the server is reached from other machines; set before start().
    struct Deployment {
        // PEM files of the certificate chain and its key: connections speak TLS.
        QString certificateFile;
        QString keyFile;
        // The origin clients reach the server at (scheme, host, port), used in every
        // link and by the Host/Origin screen; empty: the bound address.
        QUrl publicUrl;
        // The reverse proxy whose X-Forwarded-For names the client.
        std::optional<QHostAddress> trustedProxy;
    };
    // False with *error set when the certificate or its key cannot be used.
    bool setDeployment(Deployment deployment, QString* error);
    // Returns false with *error set when the address cannot be bound.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    // What one account's documents may take up, and the free space of the data
    // folder's disk below which no new document is stored (edits go on in it).
    void setStorageLimits(qint64 accountQuotaBytes, qint64 freeReserveBytes);
    // Invitations are mailed through this sendmail-compatible program (none: no
    // mail is sent), from the address given (empty: the program's own).
    void setMail(const QString& program, const QString& from);
    // Answers one request as the transport hands it over, before or without start():
    // its body parsed here or, when large, on a parser thread. respond runs exactly
    // once, from any thread.
    void handle(HttpRequest request, std::function<void(HttpResponse)> respond);
    // "http(s)://host:port/brevant/" of the bound address.
    QString base() const;
    // The base of the links handed out: the public URL's, else the bound one.
    QString publicBase() const;

private:
    struct Reply {
        int status = 200;
        QJsonObject body;
    };
    struct Caller {
        Session session;
        User user;
    };
    // What a handler is given: the request, its JSON body (API routes), the
    // values of the pattern's {…} segments, and who calls when the route needs it.
    struct ApiBody;
    struct Call {
        const HttpRequest& request;
        QJsonObject body;
        QStringList values;
        std::optional<Caller> caller;
        QString documentId; // lower case, for routes with {document}
        QString role; // the caller's role in that document
        const ApiBody* parsed = nullptr; // API routes
    };
    // Who may use a route: anyone, a signed-in caller, or a member of the
    // route's {document} with at least that role.
    enum class Access { anyone, signedIn, viewer, commenter, editor, owner };
    using ApiHandler = Reply (WorkspaceServer::*)(const Call&);
    using PageHandler = HttpResponse (WorkspaceServer::*)(const Call&);
    using Respond = std::function<void(HttpResponse)>;
    // Answers later, exactly once, from any thread; copies what it needs of the call.
    using DeferredHandler = void (WorkspaceServer::*)(const Call&, Respond);
    struct Route {
        QByteArray method; // "*" for any
        QString pattern; // below /brevant/; "{name}" matches one segment
        Access access;
        ApiHandler api = nullptr; // JSON in and out
        PageHandler page = nullptr; // anything else
        // Its work done elsewhere: JSON out below api/, a page elsewhere.
        DeferredHandler deferred = nullptr;
        // Below api/: JSON in and out, whoever answers.
        bool isApi() const { return pattern.startsWith(QLatin1String("api/")); }
    };
    static const QList<Route>& routes();

    std::optional<HttpResponse> screen(const HttpRequest& request) const;
    bool trustedHost(const HttpRequest& request) const;
    // An API request's body, parsed before it reaches the database thread: the
    // object, or the reply that refuses it.
    struct ApiBody {
        QJsonObject object;
        std::optional<HttpResponse> refusal;
        // An image upload's bytes, decoded and hashed with the body (off the database
        // thread), or the sentence that refuses them once the caller's right is known.
        QList<StoredAsset> assets;
        QString assetRefusal;
        int assetStatus = 0;
        // The proof files of a freeze, decoded, checked and hashed the same way.
        QList<ProofFile> proofs;
        QString proofRefusal;
        int proofStatus = 0;
    };
    // Decodes the upload's "data" (or "assets" of a batch) into body.assets; the
    // files' text is read where the body holds it.
    static void decodeAssets(const HttpRequest& request, ApiBody& body, const LiftedJson& read);
    // Decodes the "files" of a freeze into body.proofs.
    static void decodeProofs(ApiBody& body, const LiftedJson& read);
    static ApiBody parseBody(const HttpRequest& request);
    // Lets a large body be read only when its request carries a live session.
    void admit(const HttpRequest& request, std::function<void(std::optional<HttpResponse>)> verdict);
    // The reply, or none when a deferred handler has taken respond.
    std::optional<HttpResponse> dispatch(const HttpRequest& request, const ApiBody& body, const Respond& respond);
    std::optional<HttpResponse> run(const Route& route, const HttpRequest& request, const QStringList& values,
                                    const ApiBody& body, const Respond& respond);

    Reply session(const Call& call);
    Reply device(const Call& call);
    Reply devicePoll(const Call& call);
    Reply listDocuments(const Call& call);
    Reply createDocument(const Call& call);
    Reply claim(const Call& call);
    Reply access(const Call& call);
    void snapshot(const Call& call, Respond respond);
    Reply members(const Call& call);
    // Role links, for the document's owner.
    Reply listInvites(const Call& call);
    Reply createInvite(const Call& call);
    Reply revokeInvite(const Call& call);
    // The document's branch family, and new branches of it.
    Reply listBranches(const Call& call);
    void createBranch(const Call& call, Respond respond);
    // The review of a branch's merge into its destination, and the merge it allows.
    Reply mergeReview(const Call& call);
    void merge(const Call& call, Respond respond);
    // Personal grants to e-mail addresses, for the document's owner.
    void listPeople(const Call& call, Respond respond);
    void invitePerson(const Call& call, Respond respond);
    void changePerson(const Call& call, Respond respond);
    void removePerson(const Call& call, Respond respond);
    // The document's grants as the JSON text of the "people" array, written straight
    // from the rows; none when they cannot be read.
    std::optional<QByteArray> people(const QString& documentId);
    // The bound user's live sockets follow a grant's change.
    void follow(const QString& documentId, const GrantChange& change);
    HttpResponse invitationPage(const Call& call);
    void acceptInvitation(const Call& call, Respond respond);
    Reply postThread(const Call& call);
    Reply postMessage(const Call& call);
    Reply patchThread(const Call& call);
    Reply removeMessage(const Call& call);
    Reply markRead(const Call& call);
    // The reply to a comment change, and its frame to the document's sockets.
    Reply commentReply(const Call& call, const CommentChange& change);
    // A document's image bytes: uploaded by its owner and editors, read by its members.
    Reply uploadAsset(const Call& call);
    Reply uploadAssets(const Call& call);
    HttpResponse downloadAsset(const Call& call);
    // A document's named versions: named by its owner and editors, read by its members.
    Reply listVersions(const Call& call);
    Reply createVersion(const Call& call);
    // The record with its digest, proof manifest, notes, decisions and the caller's rights.
    HttpResponse readVersion(const Call& call);
    // Proof files: frozen once by the owner and editors, read by every member; notes
    // by commenters, editors and the owner; one decision each by the owner and commenters.
    Reply freezeFiles(const Call& call);
    HttpResponse versionFile(const Call& call);
    Reply postVersionNote(const Call& call);
    Reply recordDecision(const Call& call);
    Reply readAccount(const Call& call);
    Reply renameAccount(const Call& call);
    Reply deleteAccount(const Call& call);
    Reply signOut(const Call& call);
    Reply prepareDeletion(const Call& call);
    HttpResponse devicePage(const Call& call);
    void approveDevice(const Call& call, Respond respond);
    // The page that refuses the code, or none with *found set to its pending sign-in.
    std::optional<HttpResponse> refuseCode(const QString& code, std::optional<Device>* found);
    void finishApproval(const QString& deviceId, const QString& userId, const Respond& respond);
    // The sign-in or new account of a form (fields action, name and password),
    // under the failure limits; then, on the database thread, signedIn with the
    // account's id. refused answers the storage's failures.
    void checkAccount(const HttpRequest& request, const QHash<QString, QString>& fields, const Respond& respond,
                      std::function<HttpResponse(bool reachable)> refused,
                      std::function<void(const QString& userId)> signedIn);
    HttpResponse editorPage(const Call& call);
    HttpResponse staticPage(const Call& call);
    HttpResponse liveWithoutUpgrade(const Call& call);

    DatabaseThread& m_database;
    DatabaseThread& m_reader;
    Storage& m_storage; // only on the database thread
    ReviewBook m_reviews; // only on the database thread: a restart makes every review stale
    Transport m_transport;
    LiveHub m_hub;
    FailureLimit m_accountFailures;
    FailureLimit m_addressFailures;
    RateLimit m_deviceStarts;
    RateLimit m_invitations; // per owner
    MailSender m_mail;
    PasswordHasher m_hasher;
    QThreadPool m_parsers; // large bodies are parsed here, never on the database thread
    Deployment m_deployment;
    qint64 m_accountQuota = kDefaultAccountQuota;
    qint64 m_freeReserve = kDefaultFreeReserve;
    QHostAddress m_address;
    quint16 m_port = 0;
};

} // namespace brevant::server
