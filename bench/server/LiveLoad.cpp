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

const Clock::time_point kEpoch = Clock::now();

std::int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kEpoch).count();
}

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
    const std::size_t end = text.find('"', at);
    return end == std::string_view::npos ? std::string_view() : text.substr(at, end - at);
}

// Writes one message at a time, in the order queued; each write holds its owner.
template <typename Stream> class Outbox {
public:
    void push(Stream& ws, std::shared_ptr<const std::string> message, std::shared_ptr<void> owner)
    {
        queue_.push_back(std::move(message));
        if (!writing_)
            next(ws, std::move(owner));
    }

private:
    void next(Stream& ws, std::shared_ptr<void> owner)
    {
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        const std::shared_ptr<const std::string> front = queue_.front();
        ws.async_write(asio::buffer(*front), [this, &ws, front, owner](error_code ec, std::size_t) {
            queue_.pop_front();
            if (ec) {
                writing_ = false;
                queue_.clear();
                return;
            }
            next(ws, owner);
        });
    }

    std::deque<std::shared_ptr<const std::string>> queue_;
    bool writing_ = false;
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

class Client : public std::enable_shared_from_this<Client> {
public:
    Client(asio::io_context& io, Stats& stats, std::atomic<int>& ready, int index, const LoadSettings& settings)
        : ws_(io),
          timer_(io),
          stats_(stats),
          readyCount_(ready),
          index_(index),
          port_(settings.port),
          interval_(settings.intervalMs),
          actor_("engine-" + std::to_string(index)),
          node_("n" + std::to_string(index))
    {
        const QString doc = settings.documents[index % settings.documents.size()];
        hello_ = std::make_shared<const std::string>(
            "{\"actor\":\"" + actor_ + "\",\"doc\":\"" + doc.toStdString() + "\",\"key\":\"\",\"name\":\"" + actor_
            + "\",\"platform\":\"mac\",\"token\":\"" + settings.token.toStdString() + "\",\"type\":\"hello\"}");
    }

    void start()
    {
        tcp::socket& socket = beast::get_lowest_layer(ws_).socket();
        error_code ec;
        socket.open(tcp::v4(), ec);
        // Spread over loopback addresses, within the server's limits per address.
        const auto from = asio::ip::make_address_v4("127.0.0." + std::to_string(2 + index_ % 32));
        socket.bind(tcp::endpoint(from, 0), ec);
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port_), [self = shared_from_this()](error_code e) {
                if (e)
                    return;
                error_code ignored;
                beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
                self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->port_), "/brevant/ws",
                                          [self](error_code h) {
                                              if (h)
                                                  return;
                                              self->ws_.binary(true);
                                              self->ws_.read_message_max(64 * 1024 * 1024);
                                              self->send(self->hello_);
                                              self->read();
                                          });
            });
    }

    void startEditing(int clients)
    {
        editing_ = true;
        // The clients' first edits are spread over one interval.
        timer_.expires_after(std::chrono::microseconds(static_cast<std::int64_t>(index_) * interval_ * 1000 / clients));
        tick();
    }

    void stopEditing()
    {
        editing_ = false;
        timer_.cancel();
    }

    void close()
    {
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    bool waiting() const { return !pending_.empty(); }

private:
    void tick()
    {
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || !self->editing_)
                return;
            self->edit();
            self->timer_.expires_at(self->timer_.expiry() + std::chrono::milliseconds(self->interval_));
            self->tick();
        });
    }

    void edit()
    {
        if (!ready_)
            return;
        if (!pending_.empty()) {
            ++stats_.skipped; // one edit in flight at a time, as the client does
            return;
        }
        pending_ = actor_ + "-" + std::to_string(sent_++);
        sentAt_ = nowMicros();
        ++stats_.sent;
        send(std::make_shared<const std::string>(
            "{\"op\":{\"actor\":\"" + actor_ + "\",\"base\":" + std::to_string(base_) + ",\"changes\":[{\"id\":\""
            + node_ + "\",\"key\":\"x\",\"value\":" + std::to_string(sentAt_) + "}],\"id\":\"" + pending_
            + "\",\"label\":\"Edit\"},\"type\":\"edit\"}"));
    }

    void send(std::shared_ptr<const std::string> message) { outbox_.push(ws_, std::move(message), shared_from_this()); }

    void read()
    {
        ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return;
            const auto data = self->buffer_.cdata();
            self->received(std::string_view(static_cast<const char*>(data.data()), data.size()));
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void received(std::string_view frame)
    {
        if (!ready_) {
            if (frame.find("\"snapshot\"") == std::string_view::npos)
                return;
            ready_ = true;
            const std::size_t at = frame.find("\"revision\":");
            base_ = at == std::string_view::npos ? 0 : numberAfter(frame, at + 11);
            ++readyCount_;
            return;
        }
        constexpr std::string_view committed = "\"type\":\"committed\"}";
        if (frame.size() > committed.size() && frame.substr(frame.size() - committed.size()) == committed) {
            const std::size_t idAt = frame.find("\"id\":\"");
            const std::string_view id = idAt == std::string_view::npos ? std::string_view()
                                                                       : stringAfter(frame, idAt + 6);
            const std::int64_t now = nowMicros();
            if (!pending_.empty() && id == pending_) {
                stats_.toAuthor.add(static_cast<double>(now - sentAt_) / 1000.0);
                ++stats_.committed;
                const std::size_t revisionAt = frame.rfind("\"revision\":");
                base_ = std::max(base_, numberAfter(frame, revisionAt + 11));
                pending_.clear();
            } else if (const std::size_t valueAt = frame.find("\"value\":"); valueAt != std::string_view::npos) {
                stats_.toPeer.add(static_cast<double>(now - numberAfter(frame, valueAt + 8)) / 1000.0);
                base_ = std::max(base_, numberAfter(frame, frame.rfind("\"revision\":") + 11));
            }
            return;
        }
        if (!pending_.empty() && frame.find("\"" + pending_ + "\"") != std::string_view::npos
            && (frame.find("\"conflict\"") != std::string_view::npos
                || frame.find("\"rejected\"") != std::string_view::npos)) {
            ++stats_.refused;
            pending_.clear();
        }
    }

    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    Outbox<websocket::stream<beast::tcp_stream>> outbox_;
    Stats& stats_;
    std::atomic<int>& readyCount_;
    int index_;
    quint16 port_;
    int interval_;
    std::string actor_;
    std::string node_;
    std::shared_ptr<const std::string> hello_;
    bool ready_ = false;
    bool editing_ = false;
    std::string pending_;
    std::int64_t sentAt_ = 0;
    std::int64_t base_ = 0;
    int sent_ = 0;
};

// Runs the work on each context's thread and waits for all.
void onEach(std::vector<std::unique_ptr<asio::io_context>>& contexts, const std::function<void(std::size_t)>& work)
{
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

Histogram::Histogram() : bins_(kBins, 0) { }

void Histogram::add(double ms)
{
    const auto bin = static_cast<std::size_t>(std::max(0.0, ms) / kBinMs);
    ++bins_[std::min(bin, kBins - 1)];
    ++count_;
}

void Histogram::merge(const Histogram& other)
{
    for (std::size_t i = 0; i < kBins; ++i)
        bins_[i] += other.bins_[i];
    count_ += other.count_;
}

double Histogram::percentile(double p) const
{
    if (count_ == 0)
        return 0;
    const auto wanted = static_cast<std::uint64_t>(p * static_cast<double>(count_ - 1));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBins; ++i) {
        seen += bins_[i];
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
    std::vector<Stats> stats(threads);
    std::vector<std::vector<std::shared_ptr<Client>>> clients(threads);
    std::vector<std::thread> running;
    std::atomic<int> ready{0};
    for (std::size_t i = 0; i < threads; ++i) {
        contexts.push_back(std::make_unique<asio::io_context>(1));
        guards.push_back(asio::make_work_guard(*contexts.back()));
    }
    for (std::size_t i = 0; i < threads; ++i)
        running.emplace_back([io = contexts[i].get()] { io->run(); });
    onEach(contexts, [&](std::size_t t) {
        for (int i = static_cast<int>(t); i < settings.clients; i += static_cast<int>(threads)) {
            clients[t].push_back(std::make_shared<Client>(*contexts[t], stats[t], ready, i, settings));
            clients[t].back()->start();
        }
    });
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
    std::this_thread::sleep_until(began + std::chrono::seconds(settings.seconds));
    onEach(contexts, [&](std::size_t t) {
        for (const auto& client : clients[t])
            client->stopEditing();
    });
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The edits in flight are answered before the counts are taken.
    for (int tries = 0; tries < 100; ++tries) {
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
    std::vector<std::weak_ptr<RelaySession>> sockets;
};

struct Documents {
    std::mutex mutex;
    std::map<std::string, RelayDocument> byId;
};

class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(tcp::socket socket, Documents& documents) : ws_(std::move(socket)), documents_(documents) { }

    void start()
    {
        ws_.binary(true);
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.async_accept([self = shared_from_this()](error_code ec) {
            if (!ec)
                self->read();
        });
    }

    void send(std::shared_ptr<const std::string> message)
    {
        asio::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
            self->outbox_.push(self->ws_, std::move(message), self);
        });
    }

private:
    void read()
    {
        ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return;
            const auto data = self->buffer_.cdata();
            self->received(std::string(static_cast<const char*>(data.data()), data.size()));
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void received(const std::string& frame)
    {
        if (document_.empty()) {
            const std::size_t at = frame.find("\"doc\":\"");
            if (at == std::string::npos)
                return;
            document_ = std::string(stringAfter(frame, at + 7));
            {
                std::lock_guard lock(documents_.mutex);
                documents_.byId[document_].sockets.push_back(weak_from_this());
            }
            outbox_.push(
                ws_,
                std::make_shared<const std::string>("{\"applied\":[],\"document\":{},\"peerID\":\"p\","
                                                    "\"revision\":0,\"role\":\"editor\",\"type\":\"snapshot\"}"),
                shared_from_this());
            return;
        }
        // The generator's edits: {"op":{…,"changes":[…],"id":"…",…},"type":"edit"}.
        const std::size_t opAt = frame.find("\"op\":");
        const std::size_t opEnd = frame.rfind(",\"type\":\"edit\"}");
        const std::size_t idAt = frame.find("],\"id\":\"");
        if (opAt == std::string::npos || opEnd == std::string::npos || idAt == std::string::npos)
            return;
        const std::string id(stringAfter(frame, idAt + 8));
        std::vector<std::shared_ptr<RelaySession>> receivers;
        std::int64_t revision = 0;
        {
            std::lock_guard lock(documents_.mutex);
            RelayDocument& document = documents_.byId[document_];
            revision = ++document.revision;
            for (const auto& socket : document.sockets) {
                if (auto open = socket.lock())
                    receivers.push_back(std::move(open));
            }
        }
        const auto committed = std::make_shared<const std::string>(
            "{\"actor\":\"a\",\"id\":\"" + id + "\",\"op\":" + frame.substr(opAt + 5, opEnd - opAt - 5)
            + ",\"revision\":" + std::to_string(revision) + ",\"type\":\"committed\"}");
        for (const auto& receiver : receivers)
            receiver->send(committed);
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    Outbox<websocket::stream<beast::tcp_stream>> outbox_;
    Documents& documents_;
    std::string document_;
};

} // namespace

struct Relay::Impl {
    asio::io_context io{4};
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    Documents documents;
    std::vector<std::thread> threads;

    void accept()
    {
        acceptor.async_accept(asio::make_strand(io), [this](error_code ec, tcp::socket socket) {
            if (ec)
                return;
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<RelaySession>(std::move(socket), documents)->start();
            accept();
        });
    }
};

Relay::Relay() : impl_(std::make_unique<Impl>())
{
    impl_->accept();
    for (int i = 0; i < 4; ++i)
        impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

Relay::~Relay()
{
    impl_->io.stop();
    for (auto& thread : impl_->threads)
        thread.join();
}

quint16 Relay::port() const { return impl_->acceptor.local_endpoint().port(); }

} // namespace livebench
