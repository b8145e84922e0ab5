#pragma once
// The server's HTTP and WebSocket transport on an Asio io_context of its own
// threads, each connection on a strand. It bounds what a peer can make the server hold and wait for: header and
// body sizes, header, idle and body time-outs, connections per client address,
// unauthenticated sockets, the bytes of received messages not yet handled and the
// frames queued for a socket that does not read. What arrives is handed on
// whole; routes, replies and sockets' meaning belong to the callers.
#include "server/RequestLimits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevant::server {

struct TransportLimits {
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = static_cast<std::size_t>(kMaxMessageBytes);
    // The body limit of a document's image uploads (isAssetUpload), chosen by the
    // path before any of the body is read.
    std::size_t assetBodyBytes = static_cast<std::size_t>(kMaxAssetBodyBytes);
    // A body that may be larger than this is read only once handlers.admit has
    // let it in; the bytes of bodies being read or handled are bounded per client
    // address and in all (a body of unknown length counts as its path's limit); a
    // body above the per-address bound is read only while the address sends no other.
    std::size_t smallBodyBytes = 64 * 1024;
    std::size_t bodyBytesPerAddress = 64 * 1024 * 1024;
    std::size_t bodyBytesInFlight = 256 * 1024 * 1024;
    // Waiting for a request to begin, for its header once begun, for its body.
    std::chrono::milliseconds idle{15000};
    std::chrono::milliseconds header{10000};
    std::chrono::milliseconds body{180000};
    int connectionsPerAddress = 1024;
    // Sockets that have not been told authenticated(): few, small and brief.
    int unauthenticatedSockets = 1024;
    int unauthenticatedPerAddress = 64;
    std::size_t helloBytes = 64 * 1024;
    std::chrono::milliseconds hello{10000};
    std::size_t messageBytes = static_cast<std::size_t>(kMaxMessageBytes);
    // A socket reads on while less than this of its messages is unhandled; no
    // socket reads while the sum over all of them is at the second limit.
    std::size_t socketInputWindow = 1024 * 1024;
    std::size_t pendingInputBytes = 256 * 1024 * 1024;
    // A socket's queue of frames not yet written: previews are dropped above the
    // first, the socket is closed as fallen behind above the second or when one
    // write takes longer than the time and a second for each 64 KiB.
    std::size_t previewBacklog = 256 * 1024;
    std::size_t socketBacklog = 48 * 1024 * 1024;
    std::chrono::milliseconds writeStall{30000};
    // Threads that serve the connections; 0: a quarter of the machine's, 1 to 4.
    int threads = 0;
};

struct HttpRequest {
    QByteArray method;
    QString path; // as QUrl::path() gives it
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress peer; // the client: a trusted proxy's X-Forwarded-For names it

    // The first header of the name, in any case; empty when there is none.
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A JSON reply carrying {"error": sentence}.
HttpResponse errorResponse(int status, const QString& sentence);

using SocketId = quint64;

// The calls a socket's owner makes; each is safe from any thread and returns at once.
class LiveSockets {
public:
    virtual ~LiveSockets() = default;
    // Frames go out in the order sent; previews may be dropped for a socket that
    // does not read.
    virtual void send(SocketId socket, std::shared_ptr<const QByteArray> frame, bool preview = false) = 0;
    virtual void send(const std::vector<SocketId>& sockets, std::shared_ptr<const QByteArray> frame,
                      bool preview = false) = 0;
    // One frame sent as its parts one after another, so that a large part shared by
    // many frames (a document's text) is not copied for each.
    using Parts = std::vector<std::shared_ptr<const QByteArray>>;
    virtual void send(SocketId socket, Parts parts) = 0;
    // Closes after the frames already sent.
    virtual void close(SocketId socket, int code, const QString& reason) = 0;
    // A received message of that many bytes has been handled.
    virtual void consumed(SocketId socket, qsizetype bytes) = 0;
    // The socket said a valid hello: it may now send messages of full size.
    virtual void authenticated(SocketId socket) = 0;
};

struct TransportHandlers {
    // Run on the transport's thread for every request once its header is read;
    // a response refuses the request. Must return at once.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> screen;
    // Run on the transport's thread for a request whose body may be larger than
    // smallBodyBytes, before any of it is read; the verdict, from any thread, is
    // none to read on or a response that refuses the request.
    std::function<void(const HttpRequest&, std::function<void(std::optional<HttpResponse>)>)> admit;
    // A whole request; respond exactly once, from any thread.
    std::function<void(HttpRequest, std::function<void(HttpResponse)>)> request;
    // A WebSocket at the live path: opened, each message, closed (exactly once).
    std::function<void(SocketId)> opened;
    std::function<void(SocketId, QByteArray)> message;
    std::function<void(SocketId)> closed;
};

class Transport : public LiveSockets {
public:
    explicit Transport(TransportLimits limits = {});
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    // Before start(): connections speak TLS with the certificate chain and key (PEM
    // files); false with *error set when they cannot be used.
    bool useTls(const QString& certificateFile, const QString& keyFile, QString* error);
    bool secure() const;
    // Before start(): requests over connections from this address are taken to come
    // from the address it appended last to X-Forwarded-For, and its own connections
    // are not capped per address.
    void trustProxy(const QHostAddress& address);
    // Starts serving on threads of the transport's own.
    void start(QString livePath, TransportHandlers handlers);
    // Ends every connection and the threads; no handler runs afterwards.
    void stop();

    void send(SocketId socket, std::shared_ptr<const QByteArray> frame, bool preview = false) override;
    void send(const std::vector<SocketId>& sockets, std::shared_ptr<const QByteArray> frame,
              bool preview = false) override;
    void send(SocketId socket, Parts parts) override;
    void close(SocketId socket, int code, const QString& reason) override;
    void consumed(SocketId socket, qsizetype bytes) override;
    void authenticated(SocketId socket) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevant::server
