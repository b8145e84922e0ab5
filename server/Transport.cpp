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
#include <limits>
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

// A message body held in a QByteArray: a request's read into the array handed on, a
// reply's written from the array it came in, so that a file of tens of megabytes is not
// copied between the two string types on its way.
struct ByteArrayBody {
    using value_type = QByteArray;

    static std::uint64_t size(const value_type& body) { return static_cast<std::uint64_t>(body.size()); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : m_body(body)
        {
        }
        void init(const boost::optional<std::uint64_t>& length, error_code& ec)
        {
            // The parser has held the length to the path's limit already.
            if (length && *length > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / 2)) {
                ec = http::error::buffer_overflow;
                return;
            }
            if (length)
                m_body.reserve(static_cast<qsizetype>(*length));
            ec = {};
        }
        template <class ConstBufferSequence> std::size_t put(const ConstBufferSequence& buffers, error_code& ec)
        {
            std::size_t taken = 0;
            for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
                const asio::const_buffer buffer = *it;
                m_body.append(static_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
                taken += buffer.size();
            }
            ec = {};
            return taken;
        }
        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
    };

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : m_body(body)
        {
        }
        void init(error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec)
        {
            ec = {};
            return {{const_buffers_type(m_body.constData(), static_cast<std::size_t>(m_body.size())), false}};
        }

    private:
        const value_type& m_body;
    };
};
using Request = http::request<ByteArrayBody>;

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
    asio::ip::address clientOf(const Request& message, const asio::ip::address& peer) const;
};

asio::ip::address Shared::clientOf(const Request& message, const asio::ip::address& peer) const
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
        : m_shared(std::move(shared)), m_address(std::move(address))
    {
    }
    ~ConnectionSlot()
    {
        std::lock_guard lock(m_shared->mutex);
        auto found = m_shared->connections.find(m_address);
        if (found != m_shared->connections.end() && --found->second <= 0)
            m_shared->connections.erase(found);
    }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    const asio::ip::address& address() const { return m_address; }

private:
    std::shared_ptr<Shared> m_shared;
    asio::ip::address m_address;
};

QHostAddress qtAddress(const asio::ip::address& address)
{
    return QHostAddress(QString::fromStdString(address.to_string()));
}

HttpRequest requestFrom(const Request& message, const asio::ip::address& peer)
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
        : m_shared(std::move(shared)),
          m_ws(std::move(stream)),
          m_slot(std::move(slot)),
          m_client(std::move(client)),
          m_helloTimer(m_ws.get_executor()),
          m_writeTimer(m_ws.get_executor())
    {
    }

    ~LiveSession() { release(); }

    // Among the sockets that have not said hello, as counted by the caller.
    void start(Request request)
    {
        m_request = std::move(request);
        {
            std::lock_guard lock(m_shared->mutex);
            m_id = ++m_shared->nextSocket;
        }
        m_counted = true; // by the upgrade that made this socket
        configure();
        m_ws.async_accept(m_request, [self = this->shared_from_this()](error_code ec) { self->accepted(ec); });
    }

    // Completes the upgrade only to close at once with the sentence: a client reads
    // a close frame's code and reason, never the body of a refused upgrade. The
    // socket is never handed on.
    void turnAway(Request request, int code, const std::string& reason)
    {
        m_request = std::move(request);
        m_turnedAway = true;
        configure();
        close(code, reason);
        m_ws.async_accept(m_request, [self = this->shared_from_this()](error_code ec) {
            if (ec)
                return self->finish();
            self->m_accepted = true;
            self->sendClose();
        });
    }

    void configure()
    {
        beast::get_lowest_layer(m_ws).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = m_shared->limits.header;
        // A peer that neither sends nor answers pings for a minute is gone.
        timeout.idle_timeout = std::chrono::seconds(60);
        timeout.keep_alive_pings = true;
        m_ws.set_option(timeout);
        m_ws.read_message_max(m_shared->limits.helloBytes);
        m_ws.binary(true);
        // One frame per message: the peers take whole messages.
        m_ws.auto_fragment(false);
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
        if (m_closing || m_finished)
            return;
        const std::size_t size = frame.size;
        const bool preview = frame.preview;
        const TransportLimits& limits = m_shared->limits;
        if (preview && m_queued > 0 && m_queued + size > limits.previewBacklog)
            return;
        if (!preview && m_queued + size > limits.socketBacklog) {
            dropPreviews();
            if (m_queued + size > limits.socketBacklog) {
                behind();
                return;
            }
        }
        m_queue.push_back(std::move(frame));
        m_queued += size;
        if (m_accepted && !m_writing)
            writeNext();
    }

    void close(int code, const std::string& reason) override
    {
        if (m_closing || m_finished)
            return;
        m_closing = true;
        m_closeCode = static_cast<std::uint16_t>(code);
        // A close frame's reason holds at most 123 bytes.
        m_closeReason = reason.substr(0, 123);
        dropPreviews();
        if (m_accepted && !m_writing && m_queue.empty())
            sendClose();
    }

    void consumed(std::size_t bytes) override
    {
        bytes = std::min(bytes, m_pendingInput);
        m_pendingInput -= bytes;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->pendingInput -= bytes;
        }
        if (m_paused && mayRead()) {
            m_paused = false;
            {
                std::lock_guard lock(m_shared->mutex);
                m_shared->paused.erase(m_id);
            }
            read();
        }
        m_shared->resumePaused();
    }

    void authenticated() override
    {
        if (m_authenticated || m_finished)
            return;
        m_authenticated = true;
        m_helloTimer.cancel();
        uncount();
        m_ws.read_message_max(m_shared->limits.messageBytes);
    }

    void resume() override
    {
        if (m_paused && mayRead()) {
            m_paused = false;
            read();
        }
    }

    // A message already begun is read to its end (at most messageBytes), so that
    // it can be handled and its bytes given back; a new one begins only while the
    // socket's and the sum of all sockets' unhandled bytes are within their limits.
    bool mayRead() const
    {
        if (m_partial > 0)
            return true;
        std::lock_guard lock(m_shared->mutex);
        return m_pendingInput < m_shared->limits.socketInputWindow
               && m_shared->pendingInput < m_shared->limits.pendingInputBytes;
    }

    SocketId id() const { return m_id; }
    asio::any_io_executor executor() override { return m_ws.get_executor(); }

private:
    void accepted(error_code ec)
    {
        if (ec) {
            finish();
            return;
        }
        m_accepted = true;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->sockets[m_id] = this->shared_from_this();
        }
        if (m_shared->handlers.opened)
            m_shared->handlers.opened(m_id);
        m_helloTimer.expires_after(m_shared->limits.hello);
        m_helloTimer.async_wait([weak = this->weak_from_this()](error_code waited) {
            auto self = weak.lock();
            if (!waited && self && !self->m_authenticated)
                self->close(1008, "The live connection did not begin with hello.");
        });
        read();
        if (!m_writing && !m_queue.empty())
            writeNext();
    }

    void read()
    {
        if (m_reading || m_finished || m_readClosed)
            return;
        if (!m_closing && !mayRead()) {
            m_paused = true;
            std::lock_guard lock(m_shared->mutex);
            m_shared->paused.insert(m_id);
            return;
        }
        m_reading = true;
        // Read in pieces, so the bytes of a message still arriving count against
        // the limits as they come.
        m_ws.async_read_some(m_buffer, 64 * 1024, [self = this->shared_from_this()](error_code ec, std::size_t bytes) {
            self->received(ec, bytes);
        });
    }

    void received(error_code ec, std::size_t bytes)
    {
        m_reading = false;
        m_pendingInput += bytes;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->pendingInput += bytes;
        }
        m_partial += bytes;
        if (ec) {
            m_readClosed = true;
            finish();
            return;
        }
        if (m_closing) {
            // Nothing more is handed on once closing; the bytes are dropped.
            m_buffer.consume(m_buffer.size());
            std::lock_guard lock(m_shared->mutex);
            m_shared->pendingInput -= std::min(m_shared->pendingInput, m_pendingInput);
            m_pendingInput = 0;
        } else if (m_ws.is_message_done()) {
            const auto data = m_buffer.data();
            QByteArray message(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
            m_buffer.consume(m_buffer.size());
            m_partial = 0;
            // The message's bytes stay counted until its handler says consumed().
            if (m_shared->handlers.message)
                m_shared->handlers.message(m_id, std::move(message));
        }
        read();
    }

    void writeNext()
    {
        if (m_finished)
            return;
        if (m_queue.empty()) {
            if (m_closing)
                sendClose();
            return;
        }
        m_writing = true;
        const Outgoing& front = m_queue.front();
        // The time a write may take grows with its size, at 64 KiB a second.
        m_writeTimer.expires_after(m_shared->limits.writeStall + std::chrono::seconds(front.size / (64 * 1024)));
        m_writeTimer.async_wait([weak = this->weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); !ec && self && self->m_writing)
                self->abort();
        });
        m_buffers.clear();
        if (front.bytes)
            m_buffers.emplace_back(front.bytes->constData(), static_cast<std::size_t>(front.bytes->size()));
        for (const auto& part : front.parts)
            m_buffers.emplace_back(part->constData(), static_cast<std::size_t>(part->size()));
        m_ws.async_write(m_buffers,
                         [self = this->shared_from_this()](error_code ec, std::size_t) { self->written(ec); });
    }

    void written(error_code ec)
    {
        m_writing = false;
        m_writeTimer.cancel();
        if (ec) {
            abort();
            return;
        }
        m_queued -= m_queue.front().size;
        m_queue.pop_front();
        writeNext();
    }

    void sendClose()
    {
        if (m_closeSent || m_finished)
            return;
        m_closeSent = true;
        m_writing = true;
        m_writeTimer.expires_after(m_shared->limits.header);
        m_writeTimer.async_wait([weak = this->weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); !ec && self)
                self->abort();
        });
        m_ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(m_closeCode), m_closeReason),
                         [self = this->shared_from_this()](error_code ec) {
                             self->m_writing = false;
                             if (ec)
                                 return self->abort();
                             // The peer answers with its close frame, which ends the reading.
                             self->read();
                         });
    }

    void dropPreviews()
    {
        // The frame being written stays; it is the queue's front.
        for (auto it = m_queue.begin() + (m_writing && !m_queue.empty() ? 1 : 0); it != m_queue.end();) {
            if (it->preview) {
                m_queued -= it->size;
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Fell too far behind: the client reloads from a fresh snapshot.
    void behind()
    {
        if (m_writing) {
            abort(); // the close frame could not be written either
            return;
        }
        m_queue.clear();
        m_queued = 0;
        close(kCloseBehind, "The connection fell behind. Reconnect for the current document.");
    }

    void abort()
    {
        error_code ignored;
        beast::get_lowest_layer(m_ws).socket().close(ignored);
        finish();
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_helloTimer.cancel();
        m_writeTimer.cancel();
        error_code ignored;
        beast::get_lowest_layer(m_ws).socket().close(ignored);
        const bool wasOpen = m_accepted && !m_turnedAway;
        release();
        if (wasOpen && !m_shared->stopping && m_shared->handlers.closed)
            m_shared->handlers.closed(m_id);
    }

    // Returns what this socket holds of the shared limits.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        uncount();
        // Whoever called holds this socket still; the map's hold ends here, once
        // the lock is given back.
        std::shared_ptr<LiveSocket> held;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->pendingInput -= m_pendingInput;
            m_pendingInput = 0;
            m_shared->paused.erase(m_id);
            if (auto found = m_shared->sockets.find(m_id);
                found != m_shared->sockets.end() && found->second.get() == this) {
                held = std::move(found->second);
                m_shared->sockets.erase(found);
            }
        }
        m_queue.clear();
        m_queued = 0;
        if (!m_shared->stopping)
            m_shared->resumePaused();
    }

    // No longer counted among the sockets that have not said hello.
    void uncount()
    {
        if (!m_counted)
            return;
        m_counted = false;
        std::lock_guard lock(m_shared->mutex);
        --m_shared->unauthenticated;
        if (auto found = m_shared->unauthenticatedFrom.find(m_client);
            found != m_shared->unauthenticatedFrom.end() && --found->second <= 0)
            m_shared->unauthenticatedFrom.erase(found);
    }

    std::shared_ptr<Shared> m_shared;
    websocket::stream<Stream> m_ws;
    Request m_request;
    std::unique_ptr<ConnectionSlot> m_slot;
    asio::ip::address m_client; // whose sockets without hello this one counts with
    beast::flat_buffer m_buffer;
    asio::steady_timer m_helloTimer;
    asio::steady_timer m_writeTimer;
    std::deque<Outgoing> m_queue;
    std::vector<asio::const_buffer> m_buffers; // of the frame being written
    std::size_t m_queued = 0;
    std::size_t m_pendingInput = 0;
    std::size_t m_partial = 0;
    SocketId m_id = 0;
    std::uint16_t m_closeCode = 1000;
    std::string m_closeReason;
    bool m_counted = false;
    bool m_turnedAway = false;
    bool m_accepted = false;
    bool m_authenticated = false;
    bool m_reading = false;
    bool m_readClosed = false;
    bool m_paused = false;
    bool m_writing = false;
    bool m_closing = false;
    bool m_closeSent = false;
    bool m_finished = false;
    bool m_released = false;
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
        : m_shared(std::move(shared)),
          m_stream(std::move(stream)),
          m_slot(std::move(slot)),
          m_peer(std::move(peer)),
          m_client(m_peer),
          m_buffer(m_shared->limits.headerBytes + 64 * 1024)
    {
    }

    ~HttpSession() { releaseBody(); }

    auto executor() { return m_stream.get_executor(); }

    // Serves requests, or says the refusal and closes, after the TLS handshake when
    // there is one.
    void start(std::optional<HttpResponse> refusal = std::nullopt)
    {
        if constexpr (kTls<Stream>) {
            lowest().expires_after(m_shared->limits.header);
            m_stream.async_handshake(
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
        m_keepAlive = false;
        write(std::move(response));
    }

    void write(HttpResponse reply)
    {
        m_response = {};
        m_response.version(11);
        m_response.result(static_cast<unsigned>(reply.status));
        for (const auto& [name, value] : reply.headers)
            m_response.set(std::string(name.constData(), static_cast<std::size_t>(name.size())),
                           std::string(value.constData(), static_cast<std::size_t>(value.size())));
        m_response.body() = std::move(reply.body);
        m_response.keep_alive(m_keepAlive);
        m_response.prepare_payload();
        lowest().expires_after(kWriteTimeout);
        http::async_write(m_stream, m_response, [self = this->shared_from_this()](error_code ec, std::size_t) {
            // The request has been handled: its body no longer counts, and the reply's
            // (a file, maybe) is not kept while the connection waits.
            self->releaseBody();
            self->m_response.body().clear();
            if (ec)
                return self->lowest().close();
            if (!self->m_keepAlive)
                return self->linger();
            self->next();
        });
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(m_stream); }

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
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
        lowest().expires_after(kLingerTime);
        lingerRead();
    }

    void lingerRead()
    {
        if (!m_scratch)
            m_scratch = std::make_unique<std::array<char, 16 * 1024>>();
        m_stream.async_read_some(asio::buffer(*m_scratch),
                                 [self = this->shared_from_this()](error_code ec, std::size_t bytes) {
                                     self->m_lingered += bytes;
                                     if (ec || self->m_lingered > kLingerBytes)
                                         return self->lowest().close();
                                     self->lingerRead();
                                 });
    }

    void next()
    {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_shared->limits.headerBytes));
        // The largest any path takes: the request's own limit is set once its path is known.
        m_parser->body_limit(std::max({m_shared->limits.bodyBytes, m_shared->limits.assetBodyBytes,
                                       static_cast<std::size_t>(kMaxProofBodyBytes)}));
        acknowledgeAtOnce();
        if (m_buffer.size() > 0) {
            readHeader();
            return;
        }
        // Idle until the next request begins.
        lowest().expires_after(m_shared->limits.idle);
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = this->shared_from_this()](error_code ec, std::size_t bytes) {
                                     if (ec)
                                         return self->lowest().close();
                                     self->m_buffer.commit(bytes);
                                     self->readHeader();
                                 });
    }

    void readHeader()
    {
        lowest().expires_after(m_shared->limits.header);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](error_code ec, std::size_t) { self->header(ec); });
    }

    void header(error_code ec)
    {
        m_keepAlive = false;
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
        const auto& message = m_parser->get();
        m_client = m_shared->clientOf(message, m_peer);
        HttpRequest request = requestFrom(message, m_client);
        m_keepAlive = message.keep_alive();
        if (auto refusal = m_shared->handlers.screen ? m_shared->handlers.screen(request) : std::nullopt) {
            // A body not read would be taken for the next request.
            if (!m_parser->is_done())
                m_keepAlive = false;
            write(std::move(*refusal));
            return;
        }
        if (websocket::is_upgrade(message) && request.path == m_shared->livePath) {
            bool admitted = false;
            {
                // Checked and counted at once: other threads take their sockets too.
                std::lock_guard lock(m_shared->mutex);
                int& fromHere = m_shared->unauthenticatedFrom[m_client];
                admitted = m_shared->unauthenticated < m_shared->limits.unauthenticatedSockets
                           && fromHere < m_shared->limits.unauthenticatedPerAddress;
                if (admitted) {
                    ++m_shared->unauthenticated;
                    ++fromHere;
                } else if (fromHere == 0) {
                    m_shared->unauthenticatedFrom.erase(m_client);
                }
            }
            auto live =
                std::make_shared<LiveSession<Stream>>(m_shared, std::move(m_stream), std::move(m_slot), m_client);
            if (admitted)
                live->start(m_parser->release());
            else
                live->turnAway(m_parser->release(), kCloseBusy, "The server is busy. Try again in a moment.");
            return;
        }
        if (m_parser->is_done()) {
            complete(std::move(request));
            return;
        }
        std::size_t limit = m_shared->limits.bodyBytes;
        if (isAssetUpload(request.path))
            limit = std::max(limit, m_shared->limits.assetBodyBytes);
        else if (isProofUpload(request.path))
            limit = std::max(limit, static_cast<std::size_t>(kMaxProofBodyBytes));
        // A body without a declared length may be as large as its path allows.
        const auto declared = m_parser->content_length();
        if (declared && *declared > limit) {
            refuse(errorResponse(413, QStringLiteral("This request is larger than the server accepts.")));
            return;
        }
        m_parser->body_limit(limit);
        const std::size_t size = declared ? static_cast<std::size_t>(*declared) : limit;
        m_request = std::move(request);
        if (size <= m_shared->limits.smallBodyBytes || !m_shared->handlers.admit) {
            readBody(size);
            return;
        }
        // Nothing of a large body is read before its sender is let in.
        lowest().expires_after(m_shared->limits.header);
        m_shared->handlers.admit(*m_request, [self = this->shared_from_this(), shared = m_shared, size,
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
        const TransportLimits& limits = m_shared->limits;
        enum class Over { none, address, total } over = Over::none;
        {
            // Checked and counted at once: other threads take their bodies too.
            std::lock_guard lock(m_shared->mutex);
            std::size_t& fromHere = m_shared->bodiesFrom[m_client];
            // A body larger than the bound alone (an image upload) is read while it is the only one.
            if (fromHere > 0 && fromHere + size > limits.bodyBytesPerAddress)
                over = Over::address;
            else if (m_shared->bodies + size > limits.bodyBytesInFlight)
                over = Over::total;
            if (over == Over::none) {
                fromHere += size;
                m_shared->bodies += size;
            } else if (fromHere == 0) {
                m_shared->bodiesFrom.erase(m_client);
            }
        }
        if (over == Over::address)
            return refuse(errorResponse(429, QStringLiteral("Too many large requests are on their way from here. "
                                                            "Wait for them to finish and try again.")));
        if (over == Over::total)
            return refuse(errorResponse(503, QStringLiteral("The server is receiving too much at once. Try again "
                                                            "in a moment.")));
        m_reserved = size;
        m_reservedBy = m_client;
        lowest().expires_after(limits.body);
        readBodyPart();
    }

    // The body in the parts the socket gives, each acknowledged at once.
    void readBodyPart()
    {
        if (m_parser->is_done())
            return complete(std::move(*m_request));
        acknowledgeAtOnce();
        http::async_read_some(
            m_stream, m_buffer, *m_parser, [self = this->shared_from_this()](error_code read, std::size_t) {
                if (read == http::error::body_limit) {
                    self->refuse(errorResponse(413, QStringLiteral("This request is larger than the server accepts.")));
                    return;
                }
                if (read)
                    return self->lowest().close();
                self->readBodyPart();
            });
    }

    // A client that leaves Nagle's algorithm on (Qt's HTTP client does) holds a body's
    // last short segment until all it sent before is acknowledged, and the kernel delays
    // that acknowledgement by up to 40 ms while it waits for a reply to carry it: every
    // upload then stalls. Leaving that mode acknowledges the body as it arrives; the
    // kernel enters it again once the reply is sent.
    void acknowledgeAtOnce()
    {
#if defined(TCP_QUICKACK)
        using QuickAck = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>;
        error_code ignored;
        lowest().socket().set_option(QuickAck(true), ignored);
#endif
    }

    void releaseBody()
    {
        if (m_reserved == 0)
            return;
        std::lock_guard lock(m_shared->mutex);
        m_shared->bodies -= m_reserved;
        if (auto found = m_shared->bodiesFrom.find(m_reservedBy); found != m_shared->bodiesFrom.end()) {
            found->second -= std::min(found->second, m_reserved);
            if (found->second == 0)
                m_shared->bodiesFrom.erase(found);
        }
        m_reserved = 0;
    }

    void complete(HttpRequest request)
    {
        lowest().expires_never();
        request.body = std::move(m_parser->get().body());
        m_keepAlive = m_parser->get().keep_alive();
        std::shared_ptr<Shared> shared = m_shared;
        m_shared->handlers.request(std::move(request), [self = this->shared_from_this(), shared,
                                                        executor = m_stream.get_executor()](HttpResponse response) {
            shared->post(executor,
                         [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
        });
    }

    std::shared_ptr<Shared> m_shared;
    Stream m_stream;
    std::unique_ptr<ConnectionSlot> m_slot;
    asio::ip::address m_peer;
    asio::ip::address m_client; // of the request being served
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<ByteArrayBody>> m_parser;
    http::response<ByteArrayBody> m_response;
    std::unique_ptr<std::array<char, 16 * 1024>> m_scratch;
    std::optional<HttpRequest> m_request; // its header, while its body is read
    std::size_t m_reserved = 0; // of the body budgets, until the reply is written
    asio::ip::address m_reservedBy;
    std::size_t m_lingered = 0;
    bool m_keepAlive = false;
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

Transport::Transport(TransportLimits limits) : m_impl(std::make_unique<Impl>(threadsFor(limits)))
{
    m_impl->shared->limits = limits;
    m_impl->shared->io = &m_impl->io;
}

Transport::~Transport()
{
    stop();
    m_impl->acceptor.reset();
    m_impl->backoff.reset();
    if (m_impl->spare >= 0)
        ::close(m_impl->spare);
}

bool Transport::listen(const QHostAddress& address, quint16 port, QString* error)
{
    error_code ec;
    const auto ip = asio::ip::make_address(address.toString().toStdString(), ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    tcp::acceptor acceptor(m_impl->io);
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
    m_impl->shared->address = address;
    m_impl->shared->port = acceptor.local_endpoint().port();
    m_impl->acceptor.emplace(std::move(acceptor));
    m_impl->backoff.emplace(m_impl->io);
    m_impl->spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return true;
}

quint16 Transport::port() const { return m_impl->shared->port; }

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
    m_impl->shared->tls = std::move(context);
    return true;
}

bool Transport::secure() const { return m_impl->shared->tls != nullptr; }

void Transport::trustProxy(const QHostAddress& address)
{
    error_code invalid;
    const asio::ip::address proxy = asio::ip::make_address(address.toString().toStdString(), invalid);
    if (!invalid)
        m_impl->shared->proxy = plainAddress(proxy);
}

void Transport::start(QString livePath, TransportHandlers handlers)
{
    m_impl->shared->livePath = std::move(livePath);
    m_impl->shared->handlers = std::move(handlers);
    asio::post(m_impl->io, [impl = m_impl.get()] { impl->accept(); });
    for (int i = 0; i < threadsFor(m_impl->shared->limits); ++i)
        m_impl->threads.emplace_back([impl = m_impl.get()] { impl->io.run(); });
}

void Transport::stop()
{
    if (m_impl->threads.empty())
        return;
    asio::post(m_impl->io, [impl = m_impl.get()] {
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
    for (std::thread& thread : m_impl->threads)
        thread.join();
    m_impl->threads.clear();
    std::lock_guard lock(m_impl->shared->postMutex);
    m_impl->shared->io = nullptr;
}

void Transport::send(SocketId socket, std::shared_ptr<const QByteArray> frame, bool preview)
{
    m_impl->onSession(socket,
                      [frame = std::move(frame), preview](LiveSocket& session) { session.send(frame, preview); });
}

void Transport::send(const std::vector<SocketId>& sockets, std::shared_ptr<const QByteArray> frame, bool preview)
{
    m_impl->onSessions(sockets,
                       [frame = std::move(frame), preview](LiveSocket& session) { session.send(frame, preview); });
}

void Transport::send(SocketId socket, Parts parts)
{
    m_impl->onSession(socket, [parts = std::move(parts)](LiveSocket& session) { session.send(parts); });
}

void Transport::close(SocketId socket, int code, const QString& reason)
{
    m_impl->onSession(socket,
                      [code, reason = reason.toStdString()](LiveSocket& session) { session.close(code, reason); });
}

void Transport::consumed(SocketId socket, qsizetype bytes)
{
    m_impl->onSession(socket, [bytes](LiveSocket& session) {
        session.consumed(static_cast<std::size_t>(std::max<qsizetype>(bytes, 0)));
    });
}

void Transport::authenticated(SocketId socket)
{
    m_impl->onSession(socket, [](LiveSocket& session) { session.authenticated(); });
}

} // namespace brevant::server
