#pragma once
// A load of live editors for the server benchmarks, written on Boost.Beast so that
// the load generator itself takes little of the machine: clients spread over
// loopback addresses (127.0.0.2 and up, within the server's per-address limits),
// each sending one edit at a time on a fixed interval and reading every frame it
// is sent. And a trivial relay that answers the same protocol without storing
// anything: the floor of the generator and the machine.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace livebench {

// Milliseconds in bins of 0.1 ms up to 10 s; beyond that in the last bin.
class Histogram {
public:
    Histogram();
    void add(double ms);
    void merge(const Histogram& other);
    std::uint64_t count() const { return m_count; }
    double percentile(double p) const;

private:
    std::vector<std::uint64_t> m_bins;
    std::uint64_t m_count = 0;
};

struct LoadResult {
    int ready = 0; // clients that had their snapshot
    std::uint64_t sent = 0;
    std::uint64_t committed = 0; // acknowledged to their author
    std::uint64_t refused = 0; // conflict or rejected
    std::uint64_t skipped = 0; // ticks with an edit still in flight
    Histogram toPeer; // from an edit's sending to a peer's receiving its committed frame
    Histogram toAuthor; // from an edit's sending to its answer
    double seconds = 0;
};

struct LoadSettings {
    quint16 port = 0;
    QString token;
    QStringList documents; // client i edits documents[i % size]
    int clients = 0;
    int intervalMs = 100;
    int seconds = 60;
    int threads = 8;
};

// Connects the clients, waits until each has its snapshot, lets them edit for the
// time and gathers what they saw. Calls whileEditing (if given) once editing has
// begun, on the caller's thread, and waits for it before ending.
LoadResult runLoad(const LoadSettings& settings, const std::function<void()>& whileEditing = {});

// The relay: hello answered with an empty snapshot, each edit passed at once to
// every socket of its document (its author too) as committed, at the next revision.
class Relay {
public:
    Relay();
    ~Relay();
    quint16 port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace livebench
