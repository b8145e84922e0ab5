// Stories linked through frames: the first bytes choose up to ten text frames over up to
// three pages, their sizes and columns, the font (one the story-lines script lays out or
// one our own layout does) and each frame's link: to the next frame, to an earlier one
// (a loop), to a frame that is missing or to none; the rest is the story's text. Checked
// after the frames are decorated as a page's drawing decorates them: a story's text is
// held once, by its first frame's entry of the frame list all its frames share; frames
// after the first carry no text of their own; with our own layout, the frames of a story
// take consecutive shares of one layout. Every page is then composed, and composing
// them all again paints nothing anew.
#include "core/NodeAccess.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

namespace {

const PageRenderer::Services& services()
{
    static const PageRenderer::Services s = rendererServices();
    return s;
}

QString pageID(int i) { return QStringLiteral("p%1").arg(i); }
QString frameID(int i) { return QStringLiteral("t%1").arg(i); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto byte = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    const int frames = 1 + byte(0) % 10;
    const int pages = 1 + byte(1) % 3;
    const uint8_t style = byte(2);
    const bool ownLayout = style & 1;
    const size_t head = std::min(size, size_t(3 + 2 * frames));
    const QString story = QString::fromUtf8(reinterpret_cast<const char*>(data) + head, qsizetype(size - head));

    QJsonObject table;
    for (int i = 0; i < pages; ++i)
        table.insert(pageID(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                            {QStringLiteral("width"), 200},
                                            {QStringLiteral("height"), 200},
                                            {QStringLiteral("order"), i},
                                            {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    for (int i = 0; i < frames; ++i) {
        const uint8_t link = byte(3 + 2 * size_t(i)), box = byte(4 + 2 * size_t(i));
        QJsonObject frame{{QStringLiteral("kind"), QStringLiteral("text")},
                          {QStringLiteral("page"), pageID(i % pages)},
                          {QStringLiteral("x"), 4 + (box % 5) * 20},
                          {QStringLiteral("y"), 4 + (i / pages) * 16},
                          {QStringLiteral("width"), 20 + (box % 16) * 10},
                          {QStringLiteral("height"), 10 + (box >> 4) * 6},
                          {QStringLiteral("order"), i}};
        switch (link % 8) {
        case 0: break; // the story ends here
        case 1: frame.insert(QStringLiteral("textNext"), frameID(link / 8 % frames)); break; // a loop, or itself
        case 2: frame.insert(QStringLiteral("textNext"), QStringLiteral("gone")); break;
        default:
            if (i + 1 < frames)
                frame.insert(QStringLiteral("textNext"), frameID(i + 1));
        }
        if (i == 0 || (link & 0x40)) {
            frame.insert(QStringLiteral("text"), story);
            frame.insert(QStringLiteral("font"), ownLayout ? QStringLiteral("DejaVu Sans") : QStringLiteral("DM Sans"));
            frame.insert(QStringLiteral("size"), 4 + (style >> 1) % 24);
            frame.insert(QStringLiteral("fill"), QStringLiteral("#202020"));
            frame.insert(QStringLiteral("textColumns"), 1 + (style >> 5) % 3);
        } else {
            frame.insert(QStringLiteral("textFlowRoot"), frameID(link & 0x80 ? link / 8 % frames : 0));
        }
        table.insert(frameID(i), frame);
    }
    // Read only from here on: the renderer and the decorations know a table by its identity.
    const QJsonObject doc = table;
    qsizetype written = 0;
    for (const QJsonValue& node : doc)
        written += text(node.toObject(), u"text").size();

    const TextFlow::PageNodes pageNodes = [&](const QString& page, const auto& visit) {
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (text(it->toObject(), u"page") == page)
                visit(it.key(), it->toObject());
    };
    // The frames as each page's drawing decorates them, page after page.
    QHash<QString, QJsonObject> drawn;
    for (int p = 0; p < pages; ++p) {
        QStringList ids;
        for (int i = p; i < frames; i += pages)
            ids.append(frameID(i));
        const QHash<QString, QJsonObject> decorated = TextFlow::decorations(doc, ids, pageNodes, false);
        for (auto it = decorated.begin(); it != decorated.end(); ++it) {
            if (!ids.contains(it.key()))
                std::abort(); // a frame that was not asked for
            drawn.insert(it.key(), *it);
        }
    }
    // By story: its frames by their place in it.
    std::map<QString, std::map<int, QJsonObject>> stories;
    for (auto it = drawn.begin(); it != drawn.end(); ++it) {
        const QJsonObject& frame = *it;
        const QJsonArray list = frame.value(u"_textFrames").toArray();
        qsizetype listed = 0;
        for (const QJsonValue& entry : list)
            listed += text(entry.toObject(), u"text").size();
        if (listed > written)
            std::abort(); // the story's text held more than once
        const int index = int(number(frame, u"_textFrameIndex", -1));
        if (index < 0 || index >= list.size())
            std::abort();
        if (index > 0 && frame.contains(u"text"))
            std::abort(); // a later frame holding a copy of the story
        auto& byIndex = stories[text(frame, u"_textRoot")];
        if (!byIndex.empty() && !sharesData(byIndex.begin()->second.value(u"_textFrames").toArray(), list))
            std::abort(); // frames of one story with lists of their own // frames of one story with lists of their own
        if (!byIndex.emplace(index, frame).second)
            std::abort(); // two frames in one place
    }
    if (ownLayout)
        for (const auto& [root, byIndex] : stories) {
            if (byIndex.begin()->first != 0)
                continue; // the story's start is not on these pages
            const Typography::Layout first = Typography::layout(byIndex.begin()->second);
            qsizetype next = 0;
            int expected = 0;
            for (const auto& [index, frame] : byIndex) {
                if (index != expected++)
                    break; // shares follow one another only without a gap
                const Typography::Layout share = Typography::layout(frame);
                if (share.data != first.data || (index > 0 && share.glyphs().location != next))
                    std::abort();
                next = share.glyphs().location + share.glyphs().length;
            }
            if (first.data && next > qsizetype(first.data->glyphs.size()))
                std::abort();
        }

    PageRenderer renderer(false, services());
    for (int round = 0; round < 2; ++round) {
        const qsizetype painted = renderer.paintCount();
        for (int p = 0; p < pages; ++p)
            if (!renderer.composition(doc, pageID(p), 0.5 + 0.5 * (style >> 7), false))
                std::abort();
        if (round == 1 && renderer.paintCount() != painted)
            std::abort(); // a frame keyed differently by the same table
    }
    return 0;
}
