#include "server/Transport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace brevant::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResponse errorResponse(int status, const QString& sentence)
{
    return {status,
            {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
            QJsonDocument(QJsonObject{{QStringLiteral("error"), sentence}}).toJson(QJsonDocument::Compact)};
}

namespace {

constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// Private close code: the client reconnects and starts from a fresh snapshot.
constexpr int kCloseBehind = 4008;
// Private close code: the server cannot take another socket now; the client says
// so and tries again later, waiting longer each time.
constexpr int kCloseBusy = 4503;
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr std::size_t kLingerBytes = 64 * 1024 * 1024;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;
// Whether a session's stream is TLS over TCP or TCP alone.
template <class Stream> constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

// What the transport asks of a live socket, whatever its stream.
class LiveSocket {
public:
    virtual ~LiveSocket() = default;
    virtual void send(std::shared_ptr<const QByteArray> frame, bool preview) = 0;
    virtual void send(LiveSockets::Parts parts) = 0;
    virtual void close(int code, const std::string& reason) = 0;
    virtual void consumed(std::size_t bytes) = 0;
    virtual void authenticated() = 0;
    virtual void resume() = 0;
    // The strand its handlers run on.
    virtual asio::any_io_executor executor() = 0;
};

// An IPv4 client of a socket listening on IPv6 is counted and judged as the IPv4
// address it is (loopback included).
asio::ip::address plainAddress(asio::ip::address address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// What the sessions share with the transport; each session holds it, so it
// outlives them however the io_context ends.
struct Shared {
    TransportLimits limits;
    TransportHandlers handlers;
    QString livePath;
    QHostAddress address;
    quint16 port = 0;
    // Set before serving: connections speak TLS; the proxy whose X-Forwarded-For
    // names the client.
    std::unique_ptr<asio::ssl::context> tls;
    std::optional<asio::ip::address> proxy;

    // Sessions run on strands of several threads: what they share is guarded.
    std::mutex mutex;
    std::map<asio::ip::address, int> connections;
    std::map<asio::ip::address, int> unauthenticatedFrom;
    // Bytes of request bodies being read or handled, by client address and in all.
    std::map<asio::ip::address, std::size_t> bodiesFrom;
    std::size_t bodies = 0;
    // Open sockets; held here as well, since a socket that waits for its
    // messages to be handled has no operation pending that would hold it.
    std::map<SocketId, std::shared_ptr<LiveSocket>> sockets;
    std::set<SocketId> paused;
    std::size_t pendingInput = 0;
    int unauthenticated = 0;
    SocketId nextSocket = 0;
    std::atomic<bool> stopping{false};

    // Posting from other threads; cleared when the io_context goes.
    std::mutex postMutex;
    asio::io_context* io = nullptr;

    template <typename Executor, typename F> void post(const Executor& executor, F&& work)
    {
        std::lock_guard lock(postMutex);
        if (io)
            asio::post(executor, std::forward<F>(work));
    }
    void resumePaused();
    // The client of a request: its connection's peer, or for the trusted proxy the
    // address that proxy put last in X-Forwarded-For.
    asio::ip::address clientOf(const http::request<http::string_body>& message, const asio::ip::address& peer) const;
};

asio::ip::address Shared::clientOf(const http::request<http::string_body>& message, const asio::ip::address& peer) const
{
    if (!proxy || peer != *proxy)
        return peer;
    std::string_view forwarded;
    for (const auto& field : message) {
        if (beast::iequals(field.name_string(), "X-Forwarded-For"))
            forwarded = std::string_view(field.value().data(), field.value().size());
    }
    const std::size_t comma = forwarded.rfind(',');
    std::string last(comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1));
    last.erase(0, last.find_first_not_of(" \t"));
    last.erase(last.find_last_not_of(" \t") + 1);
    error_code invalid;
    const asio::ip::address client = asio::ip::make_address(last, invalid);
    return invalid ? peer : plainAddress(client);
}

// One open connection counted against its client address; counted by whoever
// makes it, under the shared lock.
class ConnectionSlot {
public:
    ConnectionSlot(std::shared_ptr<Shared> shared, asio::ip::address address)
        : shared_(std::move(shared)), address_(std::move(address))
    {
    }
    ~ConnectionSlot()
    {
        std::lock_guard lock(shared_->mutex);
        auto found = shared_->connections.find(address_);
        if (found != shared_->connections.end() && --found->second <= 0)
            shared_->connections.erase(found);
    }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    const asio::ip::address& address() const { return address_; }

private:
    std::shared_ptr<Shared> shared_;
    asio::ip::address address_;
};

QHostAddress qtAddress(const asio::ip::address& address)
{
    return QHostAddress(QString::fromStdString(address.to_string()));
}

HttpRequest requestFrom(const http::request<http::string_body>& message, const asio::ip::address& peer)
{
    HttpRequest request;
    request.method = QByteArray(message.method_string().data(), static_cast<qsizetype>(message.method_string().size()));
    const QByteArray target(message.target().data(), static_cast<qsizetype>(message.target().size()));
    const QUrl url(QStringLiteral("http://localhost") + QString::fromUtf8(target));
    request.path = url.path();
    request.query = QUrlQuery(url);
    for (const auto& field : message) {
        request.headers.append(
            {QByteArray(field.name_string().data(), static_cast<qsizetype>(field.name_string().size())),
             QByteArray(field.value().data(), static_cast<qsizetype>(field.value().size()))});
    }
    request.peer = qtAddress(peer);
    return request;
}

// A frame queued for a socket: its bytes, or its parts.
struct Outgoing {
    std::shared_ptr<const QByteArray> bytes;
    LiveSockets::Parts parts;
    std::size_t size = 0;
    bool preview = false;
};

// One WebSocket at the live path.
template <class Stream>
class LiveSession final : public LiveSocket, public std::enable_shared_from_this<LiveSession<Stream>> {
public:
    LiveSession(std::shared_ptr<Shared> shared, Stream stream, std::unique_ptr<ConnectionSlot> slot,
                asio::ip::address client)
        : shared_(std::move(shared)),
          ws_(std::move(stream)),
          slot_(std::move(slot)),
          client_(std::move(client)),
          helloTimer_(ws_.get_executor()),
          writeTimer_(ws_.get_executor())
    {
    }

    ~LiveSession() { release(); }

    // Among the sockets that have not said hello, as counted by the caller.
    void start(http::request<http::string_body> request)
    {
        request_ = std::move(request);
        {
            std::lock_guard lock(shared_->mutex);
            id_ = ++shared_->nextSocket;
        }
        counted_ = true; // by the upgrade that made this socket
        configure();
        ws_.async_accept(request_, [self = this->shared_from_this()](error_code ec) { self->accepted(ec); });
    }

    // Completes the upgrade only to close at once with the sentence: a client reads
    // a close frame's code and reason, never the body of a refused upgrade. The
    // socket is never handed on.
    void turnAway(http::request<http::string_body> request, int code, const std::string& reason)
    {
        request_ = std::move(request);
        turnedAway_ = true;
        configure();
        close(code, reason);
        ws_.async_accept(request_, [self = this->shared_from_this()](error_code ec) {
            if (ec)
                return self->finish();
            self->accepted_ = true;
            self->sendClose();
        });
    }

    void configure()
    {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = shared_->limits.header;
        // A peer that neither sends nor answers pings for a minute is gone.
        timeout.idle_timeout = std::chrono::seconds(60);
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(shared_->limits.helloBytes);
        ws_.binary(true);
        // One frame per message: the peers take whole messages.
        ws_.auto_fragment(false);
    }

    void send(std::shared_ptr<const QByteArray> frame, bool preview) override
    {
        const auto size = static_cast<std::size_t>(frame->size());
        send(Outgoing{std::move(frame), {}, size, preview});
    }

    void send(LiveSockets::Parts parts) override
    {
        std::size_t size = 0;
        for (const auto& part : parts)
            size += static_cast<std::size_t>(part->size());
        send(Outgoing{nullptr, std::move(parts), size, false});
    }

    void send(Outgoing frame)
    {
        if (closing_ || finished_)
            return;
        const std::size_t size = frame.size;
        const bool preview = frame.preview;
        const TransportLimits& limits = shared_->limits;
        if (preview && queued_ > 0 && queued_ + size > limits.previewBacklog)
            return;
        if (!preview && queued_ + size > limits.socketBacklog) {
            dropPreviews();
            if (queued_ + size > limits.socketBacklog) {
                behind();
                return;
            }
        }
        queue_.push_back(std::move(frame));
        queued_ += size;
        if (accepted_ && !writing_)
            writeNext();
    }

    void close(int code, const std::string& reason) override
    {
        if (closing_ || finished_)
            return;
        closing_ = true;
        closeCode_ = static_cast<std::uint16_t>(code);
        // A close frame's reason holds at most 123 bytes.
        closeReason_ = reason.substr(0, 123);
        dropPreviews();
        if (accepted_ && !writing_ && queue_.empty())
            sendClose();
    }

    void consumed(std::size_t bytes) override
    {
        bytes = std::min(bytes, pendingInput_);
        pendingInput_ -= bytes;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->pendingInput -= bytes;
        }
        if (paused_ && mayRead()) {
            paused_ = false;
            {
                std::lock_guard lock(shared_->mutex);
                shared_->paused.erase(id_);
            }
            read();
        }
        shared_->resumePaused();
    }

    void authenticated() override
    {
        if (authenticated_ || finished_)
            return;
        authenticated_ = true;
        helloTimer_.cancel();
        uncount();
        ws_.read_message_max(shared_->limits.messageBytes);
    }

    void resume() override
    {
        if (paused_ && mayRead()) {
            paused_ = false;
            read();
        }
    }

    // A message already begun is read to its end (at most messageBytes), so that
    // it can be handled and its bytes given back; a new one begins only while the
    // socket's and the sum of all sockets' unhandled bytes are within their limits.
    bool mayRead() const
    {
        if (partial_ > 0)
            return true;
        std::lock_guard lock(shared_->mutex);
        return pendingInput_ < shared_->limits.socketInputWindow
               && shared_->pendingInput < shared_->limits.pendingInputBytes;
    }

    SocketId id() const { return id_; }
    asio::any_io_executor executor() override { return ws_.get_executor(); }

private:
    void accepted(error_code ec)
    {
        if (ec) {
            finish();
            return;
        }
        accepted_ = true;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->sockets[id_] = this->shared_from_this();
        }
        if (shared_->handlers.opened)
            shared_->handlers.opened(id_);
        helloTimer_.expires_after(shared_->limits.hello);
        helloTimer_.async_wait([weak = this->weak_from_this()](error_code waited) {
            auto self = weak.lock();
            if (!waited && self && !self->authenticated_)
                self->close(1008, "The live connection did not begin with hello.");
        });
        read();
        if (!writing_ && !queue_.empty())
            writeNext();
    }

    void read()
    {
        if (reading_ || finished_ || readClosed_)
            return;
        if (!closing_ && !mayRead()) {
            paused_ = true;
            std::lock_guard lock(shared_->mutex);
            shared_->paused.insert(id_);
            return;
        }
        reading_ = true;
        // Read in pieces, so the bytes of a message still arriving count against
        // the limits as they come.
        ws_.async_read_some(buffer_, 64 * 1024, [self = this->shared_from_this()](error_code ec, std::size_t bytes) {
            self->received(ec, bytes);
        });
    }

    void received(error_code ec, std::size_t bytes)
    {
        reading_ = false;
        pendingInput_ += bytes;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->pendingInput += bytes;
        }
        partial_ += bytes;
        if (ec) {
            readClosed_ = true;
            finish();
            return;
        }
        if (closing_) {
            // Nothing more is handed on once closing; the bytes are dropped.
            buffer_.consume(buffer_.size());
            std::lock_guard lock(shared_->mutex);
            shared_->pendingInput -= std::min(shared_->pendingInput, pendingInput_);
            pendingInput_ = 0;
        } else if (ws_.is_message_done()) {
            const auto data = buffer_.data();
            QByteArray message(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
            buffer_.consume(buffer_.size());
            partial_ = 0;
            // The message's bytes stay counted until its handler says consumed().
            if (shared_->handlers.message)
                shared_->handlers.message(id_, std::move(message));
        }
        read();
    }

    void writeNext()
    {
        if (finished_)
            return;
        if (queue_.empty()) {
            if (closing_)
                sendClose();
            return;
        }
        writing_ = true;
        const Outgoing& front = queue_.front();
        // The time a write may take grows with its size, at 64 KiB a second.
        writeTimer_.expires_after(shared_->limits.writeStall + std::chrono::seconds(front.size / (64 * 1024)));
        writeTimer_.async_wait([weak = this->weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); !ec && self && self->writing_)
                self->abort();
        });
        buffers_.clear();
        if (front.bytes)
            buffers_.emplace_back(front.bytes->constData(), static_cast<std::size_t>(front.bytes->size()));
        for (const auto& part : front.parts)
            buffers_.emplace_back(part->constData(), static_cast<std::size_t>(part->size()));
        ws_.async_write(buffers_, [self = this->shared_from_this()](error_code ec, std::size_t) { self->written(ec); });
    }

    void written(error_code ec)
    {
        writing_ = false;
        writeTimer_.cancel();
        if (ec) {
            abort();
            return;
        }
        queued_ -= queue_.front().size;
        queue_.pop_front();
        writeNext();
    }

    void sendClose()
    {
        if (closeSent_ || finished_)
            return;
        closeSent_ = true;
        writing_ = true;
        writeTimer_.expires_after(shared_->limits.header);
        writeTimer_.async_wait([weak = this->weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); !ec && self)
                self->abort();
        });
        ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(closeCode_), closeReason_),
                        [self = this->shared_from_this()](error_code ec) {
                            self->writing_ = false;
                            if (ec)
                                return self->abort();
                            // The peer answers with its close frame, which ends the reading.
                            self->read();
                        });
    }

    void dropPreviews()
    {
        // The frame being written stays; it is the queue's front.
        for (auto it = queue_.begin() + (writing_ && !queue_.empty() ? 1 : 0); it != queue_.end();) {
            if (it->preview) {
                queued_ -= it->size;
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Fell too far behind: the client reloads from a fresh snapshot.
    void behind()
    {
        if (writing_) {
            abort(); // the close frame could not be written either
            return;
        }
        queue_.clear();
        queued_ = 0;
        close(kCloseBehind, "The connection fell behind. Reconnect for the current document.");
    }

    void abort()
    {
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        finish();
    }

    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        helloTimer_.cancel();
        writeTimer_.cancel();
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        const bool wasOpen = accepted_ && !turnedAway_;
        release();
        if (wasOpen && !shared_->stopping && shared_->handlers.closed)
            shared_->handlers.closed(id_);
    }

    // Returns what this socket holds of the shared limits.
    void release()
    {
        if (released_)
            return;
        released_ = true;
        uncount();
        // Whoever called holds this socket still; the map's hold ends here, once
        // the lock is given back.
        std::shared_ptr<LiveSocket> held;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->pendingInput -= pendingInput_;
            pendingInput_ = 0;
            shared_->paused.erase(id_);
            if (auto found = shared_->sockets.find(id_);
                found != shared_->sockets.end() && found->second.get() == this) {
                held = std::move(found->second);
                shared_->sockets.erase(found);
            }
        }
        queue_.clear();
        queued_ = 0;
        if (!shared_->stopping)
            shared_->resumePaused();
    }

    // No longer counted among the sockets that have not said hello.
    void uncount()
    {
        if (!counted_)
            return;
        counted_ = false;
        std::lock_guard lock(shared_->mutex);
        --shared_->unauthenticated;
        if (auto found = shared_->unauthenticatedFrom.find(client_);
            found != shared_->unauthenticatedFrom.end() && --found->second <= 0)
            shared_->unauthenticatedFrom.erase(found);
    }

    std::shared_ptr<Shared> shared_;
    websocket::stream<Stream> ws_;
    http::request<http::string_body> request_;
    std::unique_ptr<ConnectionSlot> slot_;
    asio::ip::address client_; // whose sockets without hello this one counts with
    beast::flat_buffer buffer_;
    asio::steady_timer helloTimer_;
    asio::steady_timer writeTimer_;
    std::deque<Outgoing> queue_;
    std::vector<asio::const_buffer> buffers_; // of the frame being written
    std::size_t queued_ = 0;
    std::size_t pendingInput_ = 0;
    std::size_t partial_ = 0;
    SocketId id_ = 0;
    std::uint16_t closeCode_ = 1000;
    std::string closeReason_;
    bool counted_ = false;
    bool turnedAway_ = false;
    bool accepted_ = false;
    bool authenticated_ = false;
    bool reading_ = false;
    bool readClosed_ = false;
    bool paused_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool closeSent_ = false;
    bool finished_ = false;
    bool released_ = false;
};

void Shared::resumePaused()
{
    std::vector<std::shared_ptr<LiveSocket>> waiting;
    {
        std::lock_guard lock(mutex);
        if (paused.empty() || pendingInput >= limits.pendingInputBytes)
            return;
        for (SocketId id : std::exchange(paused, {})) {
            if (auto found = sockets.find(id); found != sockets.end())
                waiting.push_back(found->second);
        }
    }
    // Each on its own strand.
    for (const std::shared_ptr<LiveSocket>& session : waiting)
        post(session->executor(), [session] { session->resume(); });
}

// One HTTP connection: requests one at a time, each read whole within the limits
// before it is handed on.
template <class Stream> class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    // A refused connection has no slot; its peer is its client.
    HttpSession(std::shared_ptr<Shared> shared, Stream stream, asio::ip::address peer,
                std::unique_ptr<ConnectionSlot> slot)
        : shared_(std::move(shared)),
          stream_(std::move(stream)),
          slot_(std::move(slot)),
          peer_(std::move(peer)),
          client_(peer_),
          buffer_(shared_->limits.headerBytes + 64 * 1024)
    {
    }

    ~HttpSession() { releaseBody(); }

    auto executor() { return stream_.get_executor(); }

    // Serves requests, or says the refusal and closes, after the TLS handshake when
    // there is one.
    void start(std::optional<HttpResponse> refusal = std::nullopt)
    {
        if constexpr (kTls<Stream>) {
            lowest().expires_after(shared_->limits.header);
            stream_.async_handshake(
                asio::ssl::stream_base::server,
                [self = this->shared_from_this(), refusal = std::move(refusal)](error_code ec) mutable {
                    if (ec)
                        return self->lowest().close();
                    self->begin(std::move(refusal));
                });
        } else {
            begin(std::move(refusal));
        }
    }

    // Says the sentence and closes, without reading anything.
    void refuse(HttpResponse response)
    {
        keepAlive_ = false;
        write(std::move(response));
    }

    void write(HttpResponse reply)
    {
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(reply.status));
        for (const auto& [name, value] : reply.headers)
            response_.set(std::string(name.constData(), static_cast<std::size_t>(name.size())),
                          std::string(value.constData(), static_cast<std::size_t>(value.size())));
        response_.body().assign(reply.body.constData(), static_cast<std::size_t>(reply.body.size()));
        response_.keep_alive(keepAlive_);
        response_.prepare_payload();
        lowest().expires_after(kWriteTimeout);
        http::async_write(stream_, response_, [self = this->shared_from_this()](error_code ec, std::size_t) {
            // The request has been handled: its body no longer counts.
            self->releaseBody();
            if (ec)
                return self->lowest().close();
            if (!self->keepAlive_)
                return self->linger();
            self->next();
        });
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void begin(std::optional<HttpResponse> refusal)
    {
        if (refusal)
            refuse(std::move(*refusal));
        else
            next();
    }

    // Ends the connection after the reply: what the peer still sends (the rest of
    // a refused body) is read and dropped for a while, so that closing with
    // unread bytes does not reset the connection before the reply is read.
    void linger()
    {
        // TLS has no half-closed connection: its peer reads to the reply's length.
        if constexpr (!kTls<Stream>) {
            error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
        lowest().expires_after(kLingerTime);
        lingerRead();
    }

    void lingerRead()
    {
        if (!scratch_)
            scratch_ = std::make_unique<std::array<char, 16 * 1024>>();
        stream_.async_read_some(asio::buffer(*scratch_),
                                [self = this->shared_from_this()](error_code ec, std::size_t bytes) {
                                    self->lingered_ += bytes;
                                    if (ec || self->lingered_ > kLingerBytes)
                                        return self->lowest().close();
                                    self->lingerRead();
                                });
    }

    void next()
    {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.headerBytes));
        parser_->body_limit(shared_->limits.bodyBytes);
        if (buffer_.size() > 0) {
            readHeader();
            return;
        }
        // Idle until the next request begins.
        lowest().expires_after(shared_->limits.idle);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = this->shared_from_this()](error_code ec, std::size_t bytes) {
                                    if (ec)
                                        return self->lowest().close();
                                    self->buffer_.commit(bytes);
                                    self->readHeader();
                                });
    }

    void readHeader()
    {
        lowest().expires_after(shared_->limits.header);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](error_code ec, std::size_t) { self->header(ec); });
    }

    void header(error_code ec)
    {
        keepAlive_ = false;
        if (ec == http::error::header_limit) {
            refuse(errorResponse(431, QStringLiteral("This request's header is larger than the server accepts.")));
            return;
        }
        if (ec == http::error::body_limit) {
            refuse(errorResponse(413, QStringLiteral("This request is larger than the server accepts.")));
            return;
        }
        if (ec) {
            if (ec != beast::error::timeout && ec != http::error::end_of_stream && ec != asio::error::eof
                && ec != asio::error::connection_reset)
                refuse(errorResponse(400, QStringLiteral("This request is not valid HTTP.")));
            else
                lowest().close();
            return;
        }
        const auto& message = parser_->get();
        client_ = shared_->clientOf(message, peer_);
        HttpRequest request = requestFrom(message, client_);
        keepAlive_ = message.keep_alive();
        if (auto refusal = shared_->handlers.screen ? shared_->handlers.screen(request) : std::nullopt) {
            // A body not read would be taken for the next request.
            if (!parser_->is_done())
                keepAlive_ = false;
            write(std::move(*refusal));
            return;
        }
        if (websocket::is_upgrade(message) && request.path == shared_->livePath) {
            bool admitted = false;
            {
                // Checked and counted at once: other threads take their sockets too.
                std::lock_guard lock(shared_->mutex);
                int& fromHere = shared_->unauthenticatedFrom[client_];
                admitted = shared_->unauthenticated < shared_->limits.unauthenticatedSockets
                           && fromHere < shared_->limits.unauthenticatedPerAddress;
                if (admitted) {
                    ++shared_->unauthenticated;
                    ++fromHere;
                } else if (fromHere == 0) {
                    shared_->unauthenticatedFrom.erase(client_);
                }
            }
            auto live = std::make_shared<LiveSession<Stream>>(shared_, std::move(stream_), std::move(slot_), client_);
            if (admitted)
                live->start(parser_->release());
            else
                live->turnAway(parser_->release(), kCloseBusy, "The server is busy. Try again in a moment.");
            return;
        }
        if (parser_->is_done()) {
            complete(std::move(request));
            return;
        }
        // A body without a declared length may be as large as any.
        const auto declared = parser_->content_length();
        const std::size_t size = declared ? static_cast<std::size_t>(*declared) : shared_->limits.bodyBytes;
        request_ = std::move(request);
        if (size <= shared_->limits.smallBodyBytes || !shared_->handlers.admit) {
            readBody(size);
            return;
        }
        // Nothing of a large body is read before its sender is let in.
        lowest().expires_after(shared_->limits.header);
        shared_->handlers.admit(*request_, [self = this->shared_from_this(), shared = shared_, size,
                                            strand = executor()](std::optional<HttpResponse> refusal) {
            shared->post(strand, [self, size, refusal = std::move(refusal)]() mutable {
                if (refusal)
                    return self->refuse(std::move(*refusal));
                self->readBody(size);
            });
        });
    }

    void readBody(std::size_t size)
    {
        const TransportLimits& limits = shared_->limits;
        enum class Over { None, Address, Total } over = Over::None;
        {
            // Checked and counted at once: other threads take their bodies too.
            std::lock_guard lock(shared_->mutex);
            std::size_t& fromHere = shared_->bodiesFrom[client_];
            if (fromHere + size > limits.bodyBytesPerAddress)
                over = Over::Address;
            else if (shared_->bodies + size > limits.bodyBytesInFlight)
                over = Over::Total;
            if (over == Over::None) {
                fromHere += size;
                shared_->bodies += size;
            } else if (fromHere == 0) {
                shared_->bodiesFrom.erase(client_);
            }
        }
        if (over == Over::Address)
            return refuse(errorResponse(429, QStringLiteral("Too many large requests are on their way from here. "
                                                            "Wait for them to finish and try again.")));
        if (over == Over::Total)
            return refuse(errorResponse(503, QStringLiteral("The server is receiving too much at once. Try again "
                                                            "in a moment.")));
        reserved_ = size;
        reservedBy_ = client_;
        lowest().expires_after(limits.body);
        http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code read, std::size_t) {
            if (read == http::error::body_limit) {
                self->refuse(errorResponse(413, QStringLiteral("This request is larger than the server accepts.")));
                return;
            }
            if (read)
                return self->lowest().close();
            self->complete(std::move(*self->request_));
        });
    }

    void releaseBody()
    {
        if (reserved_ == 0)
            return;
        std::lock_guard lock(shared_->mutex);
        shared_->bodies -= reserved_;
        if (auto found = shared_->bodiesFrom.find(reservedBy_); found != shared_->bodiesFrom.end()) {
            found->second -= std::min(found->second, reserved_);
            if (found->second == 0)
                shared_->bodiesFrom.erase(found);
        }
        reserved_ = 0;
    }

    void complete(HttpRequest request)
    {
        lowest().expires_never();
        std::string& body = parser_->get().body();
        request.body = QByteArray(body.data(), static_cast<qsizetype>(body.size()));
        std::string().swap(body);
        keepAlive_ = parser_->get().keep_alive();
        std::shared_ptr<Shared> shared = shared_;
        shared_->handlers.request(std::move(request), [self = this->shared_from_this(), shared,
                                                       executor = stream_.get_executor()](HttpResponse response) {
            shared->post(executor,
                         [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
        });
    }

    std::shared_ptr<Shared> shared_;
    Stream stream_;
    std::unique_ptr<ConnectionSlot> slot_;
    asio::ip::address peer_;
    asio::ip::address client_; // of the request being served
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::unique_ptr<std::array<char, 16 * 1024>> scratch_;
    std::optional<HttpRequest> request_; // its header, while its body is read
    std::size_t reserved_ = 0; // of the body budgets, until the reply is written
    asio::ip::address reservedBy_;
    std::size_t lingered_ = 0;
    bool keepAlive_ = false;
};

} // namespace

struct Transport::Impl {
    explicit Impl(int threadCount) : io(threadCount), calls(asio::make_strand(io)) { }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    asio::io_context io;
    // The callers' calls, in the order made: handed on to the sockets' strands from
    // here, so that one socket's frames keep their order and a caller does not do
    // the fan-out of a broadcast itself.
    asio::strand<asio::io_context::executor_type> calls;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> backoff;
    std::vector<std::thread> threads;
    int spare = -1; // a descriptor kept free for refusing connections at the limit

    void accept();
    void accepted(error_code ec, tcp::socket socket);
    void serve(tcp::socket socket, const asio::ip::address& peer, std::unique_ptr<ConnectionSlot> slot,
               std::optional<HttpResponse> refusal);
    void retryLater();
    // Runs the work on each open socket's strand, in the order the calls are made.
    template <typename F> void onSessions(std::vector<SocketId> ids, F work)
    {
        shared->post(calls, [this, ids = std::move(ids), work = std::move(work)] { toSessions(ids, work); });
    }
    template <typename F> void onSession(SocketId id, F work) { onSessions({id}, std::move(work)); }
    template <typename F> void toSessions(const std::vector<SocketId>& ids, const F& work)
    {
        std::vector<std::shared_ptr<LiveSocket>> open;
        {
            std::lock_guard lock(shared->mutex);
            for (SocketId id : ids) {
                if (auto found = shared->sockets.find(id); found != shared->sockets.end())
                    open.push_back(found->second);
            }
        }
        for (const std::shared_ptr<LiveSocket>& session : open)
            shared->post(session->executor(), [session, work] { work(*session); });
    }
};

void Transport::Impl::accept()
{
    // Each connection on a strand of its own: its handlers run one at a time, on any
    // of the transport's threads.
    acceptor->async_accept(asio::make_strand(io),
                           [this](error_code ec, tcp::socket socket) { accepted(ec, std::move(socket)); });
}

void Transport::Impl::retryLater()
{
    // Out of descriptors (or another failure that would repeat at once): wait
    // instead of spinning on a listening socket that stays readable.
    backoff->expires_after(kAcceptBackoff);
    backoff->async_wait([this](error_code ec) {
        if (!ec && !shared->stopping)
            accept();
    });
}

void Transport::Impl::accepted(error_code ec, tcp::socket socket)
{
    if (shared->stopping || ec == asio::error::operation_aborted)
        return;
    if (ec) {
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
            // Take the waiting connection with the spare descriptor and end it, so
            // the peer is told at once instead of waiting in the backlog.
            if (spare >= 0) {
                ::close(spare);
                spare = -1;
                const int waiting = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
                if (waiting >= 0)
                    ::close(waiting);
                spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
        }
        retryLater();
        return;
    }
    error_code endpointError;
    const tcp::endpoint peer = socket.remote_endpoint(endpointError);
    if (endpointError) {
        accept();
        return;
    }
    socket.set_option(tcp::no_delay(true), endpointError);
    const asio::ip::address address = plainAddress(peer.address());
    bool over = false;
    {
        std::lock_guard lock(shared->mutex);
        int& open = shared->connections[address];
        // The trusted proxy brings the connections of many clients.
        over = open >= shared->limits.connectionsPerAddress && address != shared->proxy;
        if (!over)
            ++open; // the slot's
        else if (open == 0)
            shared->connections.erase(address);
    }
    if (over) {
        // Not counted: the refusal is written at once and the connection ends.
        serve(std::move(socket), address, nullptr,
              errorResponse(503, QStringLiteral("Too many connections are open from this address.")));
        accept();
        return;
    }
    serve(std::move(socket), address, std::make_unique<ConnectionSlot>(shared, address), std::nullopt);
    accept();
}

void Transport::Impl::serve(tcp::socket socket, const asio::ip::address& peer, std::unique_ptr<ConnectionSlot> slot,
                            std::optional<HttpResponse> refusal)
{
    // Started on the connection's strand, like everything it does after.
    auto run = [](auto session, std::optional<HttpResponse> saying) {
        asio::post(session->executor(),
                   [session, saying = std::move(saying)]() mutable { session->start(std::move(saying)); });
    };
    if (shared->tls)
        run(std::make_shared<HttpSession<TlsStream>>(shared, TlsStream(std::move(socket), *shared->tls), peer,
                                                     std::move(slot)),
            std::move(refusal));
    else
        run(std::make_shared<HttpSession<beast::tcp_stream>>(shared, beast::tcp_stream(std::move(socket)), peer,
                                                             std::move(slot)),
            std::move(refusal));
}

namespace {

int threadsFor(const TransportLimits& limits)
{
    if (limits.threads > 0)
        return limits.threads;
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 4, 1, 4);
}

} // namespace

Transport::Transport(TransportLimits limits) : impl_(std::make_unique<Impl>(threadsFor(limits)))
{
    impl_->shared->limits = limits;
    impl_->shared->io = &impl_->io;
}

Transport::~Transport()
{
    stop();
    impl_->acceptor.reset();
    impl_->backoff.reset();
    if (impl_->spare >= 0)
        ::close(impl_->spare);
}

bool Transport::listen(const QHostAddress& address, quint16 port, QString* error)
{
    error_code ec;
    const auto ip = asio::ip::make_address(address.toString().toStdString(), ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    tcp::acceptor acceptor(impl_->io);
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    impl_->shared->address = address;
    impl_->shared->port = acceptor.local_endpoint().port();
    impl_->acceptor.emplace(std::move(acceptor));
    impl_->backoff.emplace(impl_->io);
    impl_->spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return true;
}

quint16 Transport::port() const { return impl_->shared->port; }

bool Transport::useTls(const QString& certificateFile, const QString& keyFile, QString* error)
{
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    error_code ec;
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                             | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                             | asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                         ec);
    if (!ec)
        context->use_certificate_chain_file(QFile::encodeName(certificateFile).toStdString(), ec);
    if (ec) {
        *error = QStringLiteral("cannot use the certificate %1: %2")
                     .arg(certificateFile, QString::fromStdString(ec.message()));
        return false;
    }
    context->use_private_key_file(QFile::encodeName(keyFile).toStdString(), asio::ssl::context::pem, ec);
    if (ec) {
        *error = QStringLiteral("cannot use the key %1: %2").arg(keyFile, QString::fromStdString(ec.message()));
        return false;
    }
    impl_->shared->tls = std::move(context);
    return true;
}

bool Transport::secure() const { return impl_->shared->tls != nullptr; }

void Transport::trustProxy(const QHostAddress& address)
{
    error_code invalid;
    const asio::ip::address proxy = asio::ip::make_address(address.toString().toStdString(), invalid);
    if (!invalid)
        impl_->shared->proxy = plainAddress(proxy);
}

void Transport::start(QString livePath, TransportHandlers handlers)
{
    impl_->shared->livePath = std::move(livePath);
    impl_->shared->handlers = std::move(handlers);
    asio::post(impl_->io, [impl = impl_.get()] { impl->accept(); });
    for (int i = 0; i < threadsFor(impl_->shared->limits); ++i)
        impl_->threads.emplace_back([impl = impl_.get()] { impl->io.run(); });
}

void Transport::stop()
{
    if (impl_->threads.empty())
        return;
    asio::post(impl_->io, [impl = impl_.get()] {
        impl->shared->stopping = true;
        error_code ignored;
        if (impl->acceptor)
            impl->acceptor->close(ignored);
        std::map<SocketId, std::shared_ptr<LiveSocket>> open;
        {
            std::lock_guard lock(impl->shared->mutex);
            open = std::exchange(impl->shared->sockets, {});
        }
        open.clear();
        impl->io.stop();
    });
    for (std::thread& thread : impl_->threads)
        thread.join();
    impl_->threads.clear();
    std::lock_guard lock(impl_->shared->postMutex);
    impl_->shared->io = nullptr;
}

void Transport::send(SocketId socket, std::shared_ptr<const QByteArray> frame, bool preview)
{
    impl_->onSession(socket,
                     [frame = std::move(frame), preview](LiveSocket& session) { session.send(frame, preview); });
}

void Transport::send(const std::vector<SocketId>& sockets, std::shared_ptr<const QByteArray> frame, bool preview)
{
    impl_->onSessions(sockets,
                      [frame = std::move(frame), preview](LiveSocket& session) { session.send(frame, preview); });
}

void Transport::send(SocketId socket, Parts parts)
{
    impl_->onSession(socket, [parts = std::move(parts)](LiveSocket& session) { session.send(parts); });
}

void Transport::close(SocketId socket, int code, const QString& reason)
{
    impl_->onSession(socket,
                     [code, reason = reason.toStdString()](LiveSocket& session) { session.close(code, reason); });
}

void Transport::consumed(SocketId socket, qsizetype bytes)
{
    impl_->onSession(socket, [bytes](LiveSocket& session) {
        session.consumed(static_cast<std::size_t>(std::max<qsizetype>(bytes, 0)));
    });
}

void Transport::authenticated(SocketId socket)
{
    impl_->onSession(socket, [](LiveSocket& session) { session.authenticated(); });
}

} // namespace brevant::server
