/*
 * Each forwarding override that counts adds one to a tally under a name and then hands the call to
 * the owned inner engine, whose result goes back unchanged. Overrides with a result do both in one
 * comma expression, and the void ones in two statements. A subclass that answers an entry itself
 * replaces the counting too, so it has to call count() or the base version if the tally matters.
 * wrapEngine() slips such a fake around a session's engine and gives the test a reference through
 * which to read the tallies.
 */
#pragma once
// A document engine that hands every call to the engine it wraps: the base of the fakes
// that count calls or answer some of them themselves.
#include "model/DocumentSession.h"

#include <QHash>
#include <memory>

namespace brevant_test {

class ForwardingEngine : public brevant::DocumentEngine {
public:
    // The inner engine must not be null, since the forwarding methods dereference it without a
    // check.
    explicit ForwardingEngine(std::unique_ptr<brevant::DocumentEngine> inner) : m_inner(std::move(inner)) { }

    // Calls by entry name ("command", "vector", "liveQueue", …), and in all.
    QHash<QString, int> calls;
    int total() const
    {
        int sum = 0;
        // Iterating a QHash this way yields the values, not the keys: two "command" calls and one
        // "snap" call add up to 3, and an empty hash gives 0.
        for (int count : calls)
            sum += count;
        return sum;
    }

    using Reply = brevant::EngineReply;
    // The comma operator finishes its left side first, so a call is tallied even when the inner
    // engine throws.
    Reply command(const QJsonObject& command) override { return count("command"), m_inner->command(command); }
    Reply read() override { return count("read"), m_inner->read(); }
    Reply liveConfigure(const std::optional<QJsonObject>& state, const QString& actor) override
    {
        return count("liveConfigure"), m_inner->liveConfigure(state, actor);
    }
    Reply liveReceive(const QJsonObject& frame) override { return count("liveReceive"), m_inner->liveReceive(frame); }
    Reply liveReceiveText(const QByteArray& frame, const brevant::JsonWithout& split) override
    {
        return count("liveReceiveText"), m_inner->liveReceiveText(frame, split);
    }
    Reply liveAction(const QJsonObject& request) override { return count("liveAction"), m_inner->liveAction(request); }
    // Not tallied, so reading the document leaves total() unchanged. The reference points at what
    // the inner engine answers, not at a copy held here.
    const QJsonObject& engineDocument() const override { return m_inner->engineDocument(); }

    QJsonObject request(Request request, const QJsonObject& body) override
    {
        // Indexed by the numeric value of the request, so the order must match the Request
        // enumeration: value 0 is tallied as "vector" and value 4 as "snap". There is no "request"
        // key, and a new enumerator needs its name added here to stay within the array.
        static const char* const names[] = {"vector",     "component", "artworkClipboard",
                                            "pasteboard", "snap",      "snapPage"};
        return count(names[int(request)]), m_inner->request(request, body);
    }
    void beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids) override
    {
        count("beginSnapping");
        m_inner->beginSnapping(document, page, ids);
    }
    void beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page,
                                       const QStringList& ids) override
    {
        count("beginSnappingOnEngineDocument");
        m_inner->beginSnappingOnEngineDocument(overrides, page, ids);
    }
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options) override
    {
        return count("publication"), m_inner->publication(method, document, options);
    }
    QJsonArray responsivePreview(const QJsonObject& values) override
    {
        return count("responsivePreview"), m_inner->responsivePreview(values);
    }
    void beginPageSnapping(const QJsonObject& layout, const QString& id) override
    {
        count("beginPageSnapping");
        m_inner->beginPageSnapping(layout, id);
    }
    QJsonObject layoutGuides(double width, double height, const QString& raw, double zoom) override
    {
        return count("layoutGuides"), m_inner->layoutGuides(width, height, raw, zoom);
    }
    QJsonArray textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids, int offset) override
    {
        return count("textFlow"), m_inner->textFlow(mode, document, ids, offset);
    }
    QJsonObject grid(const QJsonArray& items, const QJsonObject& options) override
    {
        return count("grid"), m_inner->grid(items, options);
    }
    QJsonArray gridOrder(const QJsonArray& items) override { return count("gridOrder"), m_inner->gridOrder(items); }
    std::shared_ptr<brevant::EngineValue> value(const QJsonObject& table) override
    {
        return count("value"), m_inner->value(table);
    }
    // The base value goes to the inner engine as it came. Because value() returns the inner
    // engine's own values unwrapped, that engine gets back the objects it made.
    std::shared_ptr<brevant::EngineValue> shownDocument(const brevant::EngineValue& base,
                                                        const QJsonObject& overlay) override
    {
        return count("shownDocument"), m_inner->shownDocument(base, overlay);
    }
    QStringList multiTargets(const brevant::EngineValue& document, const QStringList& ids,
                             const QString& target) override
    {
        return count("multiTargets"), m_inner->multiTargets(document, ids, target);
    }
    QJsonArray multiInspector(const brevant::EngineValue& document, const QStringList& ids,
                              const QString& mode) override
    {
        return count("multiInspector"), m_inner->multiInspector(document, ids, mode);
    }
    QJsonArray multiProperty(const brevant::EngineValue& document, const QStringList& ids, const QString& key,
                             const QJsonValue& value, const QString& mode, bool constrain) override
    {
        return count("multiProperty"), m_inner->multiProperty(document, ids, key, value, mode, constrain);
    }
    QJsonObject liveQueue(const QString& query) override { return count("liveQueue"), m_inner->liveQueue(query); }
    QByteArray liveCacheParts(qint64 known) override { return count("liveCacheParts"), m_inner->liveCacheParts(known); }
    // Tallied once for a call, however many chunks the inner engine passes to the callback.
    bool liveBaseChunks(const std::function<bool(const QByteArray&)>& take) override
    {
        return count("liveBaseChunks"), m_inner->liveBaseChunks(take);
    }
    QByteArray liveState() override { return count("liveState"), m_inner->liveState(); }
    // Also left out of the tallies, and so is whatever a caller then does through the bridge
    // directly.
    brevant::CoreBridge* bridge() override { return m_inner->bridge(); }

protected:
    // The index operator inserts a zero for a name seen for the first time, so the first call
    // makes it 1 and names never called have no entry.
    void count(const char* name) { ++calls[QString::fromLatin1(name)]; }
    // Lets a subclass reach the wrapped engine without adding to the tallies.
    brevant::DocumentEngine& inner() { return *m_inner; }

private:
    std::unique_ptr<brevant::DocumentEngine> m_inner;
};

// Wraps the session's engine in a fake of type `Fake` (constructed from the engine and
// `arguments`) and answers the fake.
template <typename Fake, typename... Arguments>
Fake& wrapEngine(brevant::DocumentSession& session, Arguments&&... arguments)
{
    Fake* made = nullptr;
    // The lambda captures by reference and fills in the pointer, so the session has to run it
    // before its wrapEngine returns.
    session.wrapEngine([&](std::unique_ptr<brevant::DocumentEngine> inner) {
        auto fake = std::make_unique<Fake>(std::move(inner), std::forward<Arguments>(arguments)...);
        // Noted before ownership leaves with the return. Moving the unique_ptr does not move the
        // object, so the address stays right.
        made = fake.get();
        return fake;
    });
    // The reference is good only as long as the session keeps this engine.
    return *made;
}

} // namespace brevant_test
