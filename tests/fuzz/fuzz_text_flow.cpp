// Linking and splitting stories: bytes become a small document of text frames with
// arbitrary link keys (loops, missing roots, links into other stories), two frame ids and
// an offset into text with surrogate pairs. Each call through the bridge is a refusal, or
// a change list after which the stories it touched are healthy chains and the text of
// those stories is what it was.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "text/TextFlow.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

// Created once in LLVMFuzzerInitialize and shared by all inputs.
CoreBridge* bridge = nullptr;

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Gives 0 to bound - 1, and 0 once the input is used up. The bound must lie between 1 and 255,
    // as the cast would turn 256 into a division by zero.
    int next(int bound) { return at < size ? int(data[at++] % uint8_t(bound)) : 0; }
};

const QStringList kIDs{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
// The emoji takes two UTF-16 units, so an offset can fall in its middle.
const QString kPieces[] = {QStringLiteral("ab"), QString::fromUtf8("😀"), QStringLiteral(" "), QString::fromUtf8("é")};

// One value in eight names a frame that is not in the table, which makes a dangling link or
// request.
QString anyID(Bytes& bytes) { return bytes.next(8) == 7 ? QStringLiteral("gone") : kIDs.at(bytes.next(6)); }

// Kind, deletion, text, runs and links are drawn independently, so they may contradict each other.
// Exhausted input gives deleted rects without text or links.
QJsonObject document(Bytes& bytes)
{
    QJsonObject table;
    for (const QString& id : kIDs) {
        QJsonObject node{{QStringLiteral("kind"), bytes.next(6) ? QStringLiteral("text") : QStringLiteral("rect")}};
        if (bytes.next(8) == 0)
            node.insert(QStringLiteral("deleted"), true);
        QString text;
        for (int i = bytes.next(5); i > 0; --i)
            text += kPieces[bytes.next(4)];
        if (!text.isEmpty())
            node.insert(QStringLiteral("text"), text);
        // The runs are stored as JSON text in a string, not as an array. Their range ignores the
        // text's length: start 3 with length 3 may sit on "ab", or on a frame with no text.
        if (bytes.next(2))
            node.insert(QStringLiteral("textRuns"),
                        QStringLiteral(R"([{"start":%1,"length":%2,"style":{"weight":700}}])")
                            .arg(bytes.next(4))
                            .arg(bytes.next(4)));
        if (bytes.next(2))
            node.insert(QStringLiteral("textNext"), anyID(bytes));
        if (bytes.next(2))
            node.insert(QStringLiteral("textFlowRoot"), anyID(bytes));
        table.insert(id, node);
    }
    return table;
}

// Plays the change list in order on its own copy of the table, so the caller's stays as the
// reference. A change without a value removes its key: id "b" with key "textNext" unlinks b from
// its successor.
QJsonObject applied(QJsonObject table, const QJsonArray& changes)
{
    for (const QJsonValue& value : changes) {
        const QJsonObject change = value.toObject();
        const QString id = change.value(u"id").toString();
        QJsonObject node = table.value(id).toObject();
        if (change.contains(u"value"))
            node.insert(change.value(u"key").toString(), change.value(u"value"));
        else
            node.remove(change.value(u"key").toString());
        // value() returned a copy of the node, so it has to be put back for the change to count.
        table.insert(id, node);
    }
    return table;
}

// The chain's link keys are healthy and every run stays inside the story's text.
void checkStory(const QJsonObject& table, const QStringList& frames)
{
    // For the chain a, b, c: a names no root, b and c name a, a points to b, b to c, and c to
    // nothing. A missing key reads as an empty string and passes as one. Text and runs may sit on
    // the first frame alone.
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QJsonObject node = table.value(frames.at(i)).toObject();
        if (node.value(u"textFlowRoot").toString() != (i == 0 ? QString() : frames.first()))
            std::abort();
        if (node.value(u"textNext").toString() != (i + 1 < frames.size() ? frames.at(i + 1) : QString()))
            std::abort();
        if (i > 0 && (node.contains(u"text") || node.contains(u"textRuns")))
            std::abort();
    }
}

// The text a frame's story holds; a frame its story's walk misses holds its own.
QString storyText(const QJsonObject& table, const QString& id)
{
    const QStringList frames = TextFlow::frames(table, id);
    // An empty walk contains no id, so first() is not called on an empty list.
    return table.value(frames.contains(id) ? frames.first() : id).toObject().value(u"text").toString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes bytes{data, size};
    const QJsonObject before = document(bytes);
    const bool link = bytes.next(2);
    const QString first = anyID(bytes);
    const QString second = anyID(bytes);
    // Runs from -2 to 9, while one frame's text has at most 8 units, so offsets on both sides of
    // the text occur.
    const int offset = bytes.next(12) - 2;
    QJsonArray changes;
    try {
        changes = bridge->textFlow(link ? QStringLiteral("link") : QStringLiteral("split"), before,
                                   link ? QStringList{first, second} : QStringList{first}, offset);
    } catch (const BrevantError& error) {
        // A refusal has to say something; there is then no change list to judge.
        if (error.message().isEmpty())
            std::abort();
        return 0;
    }
    const QJsonObject after = applied(before, changes);
    if (link) {
        // Linking must give one chain that holds both frames, with the first story's text before
        // the second's.
        const QStringList story = TextFlow::frames(after, first);
        if (!story.contains(second))
            std::abort();
        checkStory(after, story);
        if (storyText(after, first) != storyText(before, first) + storyText(before, second))
            std::abort();
    } else {
        // The root comes from the table before the split, because afterwards the frame must head
        // its own story and no longer leads to the old one.
        const QStringList head = TextFlow::frames(after, TextFlow::root(before, first));
        const QStringList tail = TextFlow::frames(after, first);
        if (tail.isEmpty() || tail.first() != first || head.contains(first))
            std::abort();
        checkStory(after, head);
        checkStory(after, tail);
        if (storyText(after, head.first()) + storyText(after, first) != storyText(before, first))
            std::abort();
        // The comparison above cannot notice a split pair, since joining the halves restores it.
        // With "ab😀", a cut at 3 would leave a lone high surrogate at the end of the head.
        const QString cut = storyText(after, head.first());
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            std::abort();
    }
    return 0;
}
