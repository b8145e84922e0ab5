/*
 * Drives a set of WebSocket clients against a server, measures how long edits take to come back,
 * and holds a small relay that can stand in for that server. Clients are dealt out to threads,
 * each with its own io_context, so a client's state and its thread's Stats need no lock. A client
 * sends hello, becomes ready on the snapshot, then edits on a timer with its send time inside the
 * edit, from which every receiver works out a delay. runLoad moves all clients through connecting,
 * editing, draining and closing, and merges the Stats once the threads have been joined. Relay
 * sessions share one table of documents under a mutex and pass messages to each other through
 * their strands.
 */
#include "LiveLoad.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace livebench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBinMs = 0.1;
constexpr std::size_t kBins = 100000;

// One epoch for the whole process: an edit carries its author's nowMicros(), and a client on
// another thread subtracts it from its own. The difference means something only because both count
// from here on the same steady clock.
const Clock::time_point kEpoch = Clock::now();

std::int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kEpoch).count();
}

// Reads the digits from the place up to the first other character, so with the place just after
// the colon of "revision":42, it gives 42. No digits, or a place past the end, gives 0.
std::int64_t numberAfter(std::string_view text, std::size_t at)
{
    std::int64_t value = 0;
    bool negative = at < text.size() && text[at] == '-';
    for (std::size_t i = at + (negative ? 1 : 0); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The text of the string whose opening quote ends the marker at the place.
std::string_view stringAfter(std::string_view text, std::size_t at)
{
    // The result is a view into the text and lives no longer than it. Escaped quotes are not
    // recognised: the string ends at the first quote. Without a closing quote the result is empty.
    const std::size_t end = text.find('"', at);
    return end == std::string_view::npos ? std::string_view() : text.substr(at, end - at);
}

// Writes one message at a time, in the order queued; each write holds its owner.
template <typename Stream> class Outbox {
public:
    // Beast allows one async_write at a time on a stream, so a message pushed during a write only
    // joins the queue and the running write's handler picks it up. There is no lock: call this on
    // the stream's own thread or strand. The owner must be the object that holds both the stream
    // and this Outbox, since the handler uses both after push has returned.
    void push(Stream& ws, std::shared_ptr<const std::string> message, std::shared_ptr<void> owner)
    {
        m_queue.push_back(std::move(message));
        if (!m_writing)
            next(ws, std::move(owner));
    }

private:
    void next(Stream& ws, std::shared_ptr<void> owner)
    {
        if (m_queue.empty()) {
            m_writing = false;
            return;
        }
        // Set before the write starts, so that a push made before the handler runs queues its
        // message and does not begin a second write.
        m_writing = true;
        const std::shared_ptr<const std::string> front = m_queue.front();
        ws.async_write(asio::buffer(*front), [this, &ws, front, owner](error_code ec, std::size_t) {
            m_queue.pop_front();
            // After a failed write the messages still queued are dropped, and the handler's hold
            // on the owner ends with it.
            if (ec) {
                m_writing = false;
                m_queue.clear();
                return;
            }
            next(ws, owner);
        });
    }

    std::deque<std::shared_ptr<const std::string>> m_queue;
    bool m_writing = false;
};

// What the clients of one thread saw; touched only on that thread.
struct Stats {
    Histogram toPeer;
    Histogram toAuthor;
    std::uint64_t sent = 0;
    std::uint64_t committed = 0;
    std::uint64_t refused = 0;
    std::uint64_t skipped = 0;
};

// Lives on one io_context run by one thread; the public methods after construction are called
// there through onEach. Each pending handler holds a shared pointer to the client, so it lives
// until its last operation has ended, even after runLoad has let go of it.
class Client : public std::enable_shared_from_this<Client> {
public:
    Client(asio::io_context& io, Stats& stats, std::atomic<int>& ready, int index, const LoadSettings& settings)
        : m_ws(io),
          m_timer(io),
          m_stats(stats),
          m_readyCount(ready),
          m_index(index),
          m_port(settings.port),
          m_interval(settings.intervalMs),
          m_actor("engine-" + std::to_string(index)),
          m_node("n" + std::to_string(index))
    {
        // The list of documents must not be empty, as its size is the divisor.
        const QString doc = settings.documents[index % settings.documents.size()];
        m_hello = std::make_shared<const std::string>(
            "{\"actor\":\"" + m_actor + "\",\"doc\":\"" + doc.toStdString() + "\",\"key\":\"\",\"name\":\"" + m_actor
            + "\",\"platform\":\"mac\",\"token\":\"" + settings.token.toStdString() + "\",\"type\":\"hello\"}");
    }

    // Connects, shakes hands, sends hello and begins reading, each step started from the handler
    // of the one before. If the connect or the handshake fails the chain stops: the client never
    // becomes ready and sends no edits.
    void start()
    {
        tcp::socket& socket = beast::get_lowest_layer(m_ws).socket();
        error_code ec;
        socket.open(tcp::v4(), ec);
        // Spread over loopback addresses, within the server's limits per address.
        const auto from = asio::ip::make_address_v4("127.0.0." + std::to_string(2 + m_index % 32));
        socket.bind(tcp::endpoint(from, 0), ec);
        beast::get_lowest_layer(m_ws).async_connect(
            tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), m_port), [self = shared_from_this()](error_code e) {
                if (e)
                    return;
                error_code ignored;
                beast::get_lowest_layer(self->m_ws).socket().set_option(tcp::no_delay(true), ignored);
                self->m_ws.async_handshake("127.0.0.1:" + std::to_string(self->m_port), "/brevant/ws",
                                           [self](error_code h) {
                                               if (h)
                                                   return;
                                               self->m_ws.binary(true);
                                               self->m_ws.read_message_max(64 * 1024 * 1024);
                                               self->send(self->m_hello);
                                               self->read();
                                           });
            });
    }

    void startEditing(int clients)
    {
        // The first delay is the client's share of the interval in microseconds. With 50 clients
        // and 100 ms, client 5 waits 5 * 100 * 1000 / 50 = 10000 µs, or 10 ms, and the last one 98
        // ms.
        m_editing = true;
        // The clients' first edits are spread over one interval.
        m_timer.expires_after(
            std::chrono::microseconds(static_cast<std::int64_t>(m_index) * m_interval * 1000 / clients));
        tick();
    }

    void stopEditing()
    {
        // Cancelling does not reach a timer handler that is already queued as expired; such a
        // handler sees this flag and stops.
        m_editing = false;
        m_timer.cancel();
    }

    void close()
    {
        error_code ignored;
        // Closes the TCP socket without a WebSocket closing handshake. The outstanding read ends
        // with an error and releases its hold on the client.
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

    bool waiting() const { return !m_pending.empty(); }

private:
    void tick()
    {
        m_timer.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || !self->m_editing)
                return;
            self->edit();
            // The next tick is counted from the last planned time, not from now, so delays do not
            // add up. A tick due at 100 ms that runs at 107 ms is still followed by one at 200 ms.
            self->m_timer.expires_at(self->m_timer.expiry() + std::chrono::milliseconds(self->m_interval));
            self->tick();
        });
    }

    void edit()
    {
        // Until the snapshot has come there is no base revision to edit from; such ticks count
        // neither as sent nor as skipped.
        if (!m_ready)
            return;
        if (!m_pending.empty()) {
            ++m_stats.skipped; // one edit in flight at a time, as the client does
            return;
        }
        // The id is the actor and a running number, such as engine-3-0, unique within the run. It
        // stays in m_pending until the answer comes, and received() uses it to tell this client's
        // own edit from those of its peers.
        m_pending = m_actor + "-" + std::to_string(m_sent++);
        m_sentAt = nowMicros();
        ++m_stats.sent;
        // The value written is the send time itself, so a peer can work out the delay from the
        // frame alone.
        send(std::make_shared<const std::string>(
            "{\"op\":{\"actor\":\"" + m_actor + "\",\"base\":" + std::to_string(m_base) + ",\"changes\":[{\"id\":\""
            + m_node + "\",\"key\":\"x\",\"value\":" + std::to_string(m_sentAt) + "}],\"id\":\"" + m_pending
            + "\",\"label\":\"Edit\"},\"type\":\"edit\"}"));
    }

    void send(std::shared_ptr<const std::string> message)
    {
        m_outbox.push(m_ws, std::move(message), shared_from_this());
    }

    void read()
    {
        m_ws.async_read(m_buffer, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return;
            // A flat_buffer keeps the message in one piece, so a single view covers it. The view
            // is valid only until consume, which must come before the next read or the next
            // message would be appended to this one.
            const auto data = self->m_buffer.cdata();
            self->received(std::string_view(static_cast<const char*>(data.data()), data.size()));
            self->m_buffer.consume(self->m_buffer.size());
            self->read();
        });
    }

    void received(std::string_view frame)
    {
        // Before the snapshot every other frame is ignored. The snapshot's revision, or 0 if it
        // has none, becomes the base of the first edit.
        if (!m_ready) {
            if (frame.find("\"snapshot\"") == std::string_view::npos)
                return;
            m_ready = true;
            const std::size_t at = frame.find("\"revision\":");
            m_base = at == std::string_view::npos ? 0 : numberAfter(frame, at + 11);
            ++m_readyCount;
            return;
        }
        constexpr std::string_view committed = "\"type\":\"committed\"}";
        // Compares only the end of the frame, which spares a search through it. This relies on
        // type being the last key, as the relay writes it.
        if (frame.size() > committed.size() && frame.substr(frame.size() - committed.size()) == committed) {
            // The first id in the frame is taken as the edit's. In the relay's frames that is the
            // outer one, which stands before the op with the ids of its changes.
            const std::size_t idAt = frame.find("\"id\":\"");
            const std::string_view id = idAt == std::string_view::npos ? std::string_view()
                                                                       : stringAfter(frame, idAt + 6);
            const std::int64_t now = nowMicros();
            if (!m_pending.empty() && id == m_pending) {
                m_stats.toAuthor.add(static_cast<double>(now - m_sentAt) / 1000.0);
                ++m_stats.committed;
                const std::size_t revisionAt = frame.rfind("\"revision\":");
                // The maximum keeps the base from going back when committed frames arrive out of
                // order.
                m_base = std::max(m_base, numberAfter(frame, revisionAt + 11));
                m_pending.clear();
            } else if (const std::size_t valueAt = frame.find("\"value\":"); valueAt != std::string_view::npos) {
                // Somebody else's edit: its value is the author's send time. Sent at 5000000 and
                // received at 5002370, it adds 2.37 ms.
                m_stats.toPeer.add(static_cast<double>(now - numberAfter(frame, valueAt + 8)) / 1000.0);
                m_base = std::max(m_base, numberAfter(frame, frame.rfind("\"revision\":") + 11));
            }
            return;
        }
        // The id is searched with its quotes, so engine-1-1 does not match a frame about
        // engine-1-10. A refusal frees the client to edit at its next tick but adds no delay to
        // the histograms.
        if (!m_pending.empty() && frame.find("\"" + m_pending + "\"") != std::string_view::npos
            && (frame.find("\"conflict\"") != std::string_view::npos
                || frame.find("\"rejected\"") != std::string_view::npos)) {
            ++m_stats.refused;
            m_pending.clear();
        }
    }

    websocket::stream<beast::tcp_stream> m_ws;
    asio::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    Outbox<websocket::stream<beast::tcp_stream>> m_outbox;
    Stats& m_stats;
    std::atomic<int>& m_readyCount;
    int m_index;
    quint16 m_port;
    int m_interval;
    std::string m_actor;
    std::string m_node;
    std::shared_ptr<const std::string> m_hello;
    bool m_ready = false;
    bool m_editing = false;
    std::string m_pending;
    std::int64_t m_sentAt = 0;
    std::int64_t m_base = 0;
    int m_sent = 0;
};

// Runs the work on each context's thread and waits for all.
void onEach(std::vector<std::unique_ptr<asio::io_context>>& contexts, const std::function<void(std::size_t)>& work)
{
    // The contexts' threads must already be running, or the wait never ends. Work runs on several
    // threads at once, so it may touch only what belongs to its index or is atomic. Capturing it
    // by reference is sound because this function returns only after every call has finished.
    std::vector<std::future<void>> done;
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        asio::post(*contexts[i], [promise, &work, i] {
            work(i);
            promise->set_value();
        });
    }
    for (auto& wait : done)
        wait.wait();
}

} // namespace

Histogram::Histogram() : m_bins(kBins, 0) { }

void Histogram::add(double ms)
{
    // Negative times count as 0. For example 2.37 ms gives 23.7, so bin 23, and 12000 ms gives
    // 120000, which is held to the last bin, 99999.
    const auto bin = static_cast<std::size_t>(std::max(0.0, ms) / kBinMs);
    ++m_bins[std::min(bin, kBins - 1)];
    ++m_count;
}

void Histogram::merge(const Histogram& other)
{
    for (std::size_t i = 0; i < kBins; ++i)
        m_bins[i] += other.m_bins[i];
    m_count += other.m_count;
}

// p is a fraction from 0 to 1. The answer is the middle of the bin holding the sample of that
// rank: with 200 samples and p = 0.95, wanted is 189 (from 189.05), so the 190th smallest is
// looked for, and if it lies in bin 23 the result is 2.35 ms. No samples give 0.
double Histogram::percentile(double p) const
{
    if (m_count == 0)
        return 0;
    const auto wanted = static_cast<std::uint64_t>(p * static_cast<double>(m_count - 1));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBins; ++i) {
        seen += m_bins[i];
        if (seen > wanted)
            return (static_cast<double>(i) + 0.5) * kBinMs;
    }
    return static_cast<double>(kBins) * kBinMs;
}

LoadResult runLoad(const LoadSettings& settings, const std::function<void()>& whileEditing)
{
    const std::size_t threads = static_cast<std::size_t>(std::max(1, settings.threads));
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    // Given its full size at once, because clients keep references to its elements and growing
    // would move them.
    std::vector<Stats> stats(threads);
    std::vector<std::vector<std::shared_ptr<Client>>> clients(threads);
    std::vector<std::thread> running;
    std::atomic<int> ready{0};
    for (std::size_t i = 0; i < threads; ++i) {
        contexts.push_back(std::make_unique<asio::io_context>(1));
        // Without a guard, run() would return as soon as a context had nothing to do, and work
        // posted later would never run.
        guards.push_back(asio::make_work_guard(*contexts.back()));
    }
    for (std::size_t i = 0; i < threads; ++i)
        running.emplace_back([io = contexts[i].get()] { io->run(); });
    onEach(contexts, [&](std::size_t t) {
        // Thread t takes clients t, t + threads and so on: with 8 threads, client 11 is on thread
        // 3. Clients are created on the thread that will run them.
        for (int i = static_cast<int>(t); i < settings.clients; i += static_cast<int>(threads)) {
            clients[t].push_back(std::make_shared<Client>(*contexts[t], stats[t], ready, i, settings));
            clients[t].back()->start();
        }
    });
    // After two minutes the run goes on with the clients that are ready; result.ready tells how
    // many that was.
    const Clock::time_point waitUntil = Clock::now() + std::chrono::seconds(120);
    while (ready < settings.clients && Clock::now() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    LoadResult result;
    result.ready = ready;
    const Clock::time_point began = Clock::now();
    onEach(contexts, [&](std::size_t t) {
        for (const auto& client : clients[t])
            client->startEditing(settings.clients);
    });
    if (whileEditing)
        whileEditing();
    // Counted from the start of editing, so the time spent in whileEditing is part of it. If that
    // took longer, this returns at once and result.seconds shows the longer time.
    std::this_thread::sleep_until(began + std::chrono::seconds(settings.seconds));
    onEach(contexts, [&](std::size_t t) {
        for (const auto& client : clients[t])
            client->stopEditing();
    });
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The edits in flight are answered before the counts are taken.
    for (int tries = 0; tries < 100; ++tries) {
        // Asked on the clients' own threads, as m_pending belongs to them. At most 100 tries with
        // 50 ms between them, about 5 seconds, so an edit that is never answered cannot hold up
        // the end; it then stays in sent without being committed or refused.
        std::atomic<int> waiting{0};
        onEach(contexts, [&](std::size_t t) {
            for (const auto& client : clients[t])
                waiting += client->waiting() ? 1 : 0;
        });
        if (waiting == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    onEach(contexts, [&](std::size_t t) {
        for (const auto& client : clients[t])
            client->close();
        clients[t].clear();
    });
    guards.clear();
    for (auto& io : contexts)
        io->stop();
    for (auto& thread : running)
        thread.join();
    // Read only after the joins, when no thread can still be writing to its Stats.
    for (const Stats& part : stats) {
        result.sent += part.sent;
        result.committed += part.committed;
        result.refused += part.refused;
        result.skipped += part.skipped;
        result.toPeer.merge(part.toPeer);
        result.toAuthor.merge(part.toAuthor);
    }
    return result;
}

namespace {

class RelaySession;

struct RelayDocument {
    std::int64_t revision = 0;
    // Weak pointers, so that the table does not keep a session alive; its own pending handlers do
    // that.
    std::vector<std::weak_ptr<RelaySession>> sockets;
};

struct Documents {
    std::mutex mutex;
    std::map<std::string, RelayDocument> byId;
};

// The socket comes with its own strand, so a session's handlers never overlap although four
// threads run the context. Only Documents is shared between sessions.
class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(tcp::socket socket, Documents& documents) : m_ws(std::move(socket)), m_documents(documents) { }

    void start()
    {
        m_ws.binary(true);
        m_ws.read_message_max(64 * 1024 * 1024);
        m_ws.async_accept([self = shared_from_this()](error_code ec) {
            if (!ec)
                self->read();
        });
    }

    // Called from other sessions' strands, so the message is posted to this one's before it
    // touches the Outbox.
    void send(std::shared_ptr<const std::string> message)
    {
        asio::post(m_ws.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
            self->m_outbox.push(self->m_ws, std::move(message), self);
        });
    }

private:
    void read()
    {
        m_ws.async_read(m_buffer, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return;
            const auto data = self->m_buffer.cdata();
            self->received(std::string(static_cast<const char*>(data.data()), data.size()));
            self->m_buffer.consume(self->m_buffer.size());
            self->read();
        });
    }

    void received(const std::string& frame)
    {
        // An empty m_document means hello has not come yet. The first frame that names a document
        // joins the session to it, and later frames are taken as edits.
        if (m_document.empty()) {
            const std::size_t at = frame.find("\"doc\":\"");
            if (at == std::string::npos)
                return;
            m_document = std::string(stringAfter(frame, at + 7));
            {
                std::lock_guard lock(m_documents.mutex);
                m_documents.byId[m_document].sockets.push_back(weak_from_this());
            }
            // Pushed directly, as this already runs on the session's strand. A peer's edit that
            // finds this session in the table is posted to the same strand and so is queued behind
            // the snapshot, which the client needs first.
            m_outbox.push(
                m_ws,
                std::make_shared<const std::string>("{\"applied\":[],\"document\":{},\"peerID\":\"p\","
                                                    "\"revision\":0,\"role\":\"editor\",\"type\":\"snapshot\"}"),
                shared_from_this());
            return;
        }
        // The generator's edits: {"op":{…,"changes":[…],"id":"…",…},"type":"edit"}.
        const std::size_t opAt = frame.find("\"op\":");
        const std::size_t opEnd = frame.rfind(",\"type\":\"edit\"}");
        // The bracket before the id marks the end of the changes, so this finds the edit's own id
        // and not that of a change inside the list.
        const std::size_t idAt = frame.find("],\"id\":\"");
        if (opAt == std::string::npos || opEnd == std::string::npos || idAt == std::string::npos)
            return;
        const std::string id(stringAfter(frame, idAt + 8));
        std::vector<std::shared_ptr<RelaySession>> receivers;
        std::int64_t revision = 0;
        {
            // The revision is raised and the receivers are collected under one lock, so each edit
            // of a document gets a number of its own. The locked pointers keep the receivers alive
            // until the sending below, which is done without the mutex.
            std::lock_guard lock(m_documents.mutex);
            RelayDocument& document = m_documents.byId[m_document];
            revision = ++document.revision;
            for (const auto& socket : document.sockets) {
                if (auto open = socket.lock())
                    receivers.push_back(std::move(open));
            }
        }
        // The op is cut out unparsed: it begins 5 characters after its marker, the length of
        // "op":, and ends where the closing type begins. All receivers share this one string.
        const auto committed = std::make_shared<const std::string>(
            "{\"actor\":\"a\",\"id\":\"" + id + "\",\"op\":" + frame.substr(opAt + 5, opEnd - opAt - 5)
            + ",\"revision\":" + std::to_string(revision) + ",\"type\":\"committed\"}");
        for (const auto& receiver : receivers)
            receiver->send(committed);
    }

    websocket::stream<beast::tcp_stream> m_ws;
    beast::flat_buffer m_buffer;
    Outbox<websocket::stream<beast::tcp_stream>> m_outbox;
    Documents& m_documents;
    std::string m_document;
};

} // namespace

struct Relay::Impl {
    asio::io_context io{4};
    // Port 0 lets the system choose a free port, which Relay::port() reads back.
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    Documents documents;
    std::vector<std::thread> threads;

    void accept()
    {
        // Every accepted socket gets a new strand. The handler starts the next accept itself, so
        // one is pending at a time, and an error ends the accepting.
        acceptor.async_accept(asio::make_strand(io), [this](error_code ec, tcp::socket socket) {
            if (ec)
                return;
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<RelaySession>(std::move(socket), documents)->start();
            accept();
        });
    }
};

Relay::Relay() : m_impl(std::make_unique<Impl>())
{
    // Comes before the threads start, so that run() finds work and does not return at once. From
    // then on there is a pending accept or a session to keep it going.
    m_impl->accept();
    for (int i = 0; i < 4; ++i)
        m_impl->threads.emplace_back([io = &m_impl->io] { io->run(); });
}

Relay::~Relay()
{
    // The threads must have left run() before the Impl with its io_context is destroyed. Stopping
    // does not wait for open sessions; handlers not yet run are dropped with the context.
    m_impl->io.stop();
    for (auto& thread : m_impl->threads)
        thread.join();
}

quint16 Relay::port() const { return m_impl->acceptor.local_endpoint().port(); }

} // namespace livebench
