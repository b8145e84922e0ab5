/*
 * Links text frames into stories and works out what each frame needs to lay its story out. The
 * links are resolved first, from any frame to its root and from the root down the chain; each
 * frame then takes over its root's typography, gets the wrap objects of its page and carries the
 * frame list of the whole story. A prepared table is a copy with those nodes put in, and the
 * layout code turns them into column rectangles and exclusions. The tables passed in are left
 * unchanged. Besides constant key sets, the state kept here between calls is a per-thread store of
 * decorated stories, matched by the identity of a table and not by comparing its content.
 */
#include "text/TextFlow.h"

#include "core/NodeAccess.h"
#include "text/Font.h"
#include "text/StoryLines.h"
#include "text/TextLayout.h"
#include "text/Typography.h"
#include "text/WritingSystem.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace brevant {

namespace {

// Decides whether a link may lead to a node: root() does not follow a link to a node that fails
// this, and frames() ends the chain there. An id that is absent or whose value is not an object
// fails too.
bool liveText(const QJsonObject& document, const QString& id)
{
    const auto it = document.constFind(id);
    if (it == document.constEnd() || !it->isObject())
        return false;
    const QJsonObject n = it->toObject();
    return text(n, u"kind") == u"text" && !flag(n, u"deleted");
}

// Needed after std::max and std::min, which return their first argument when it is NaN because the
// comparison is false.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

// The keys that describe a frame rather than its story. Having any one of them makes a story of a
// single frame decorated, and decorations() copies them into the frame list. The layout cache key
// in TextLayout.cpp includes them as well, so a key added here takes effect in all three places.
const QSet<QString>& TextFlow::frameKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("textColumns"),        QStringLiteral("textColumnGap"),      QStringLiteral("textInsetTop"),
        QStringLiteral("textInsetRight"),     QStringLiteral("textInsetBottom"),    QStringLiteral("textInsetLeft"),
        QStringLiteral("textVerticalAlign"),  QStringLiteral("textColumnMode"),     QStringLiteral("textColumnWidth"),
        QStringLiteral("textBalanceColumns"), QStringLiteral("textColumnDirection")};
    return keys;
}

// Follows root links until a node has none, or has one that leads to no live text. The result may
// therefore be the start itself, even when that id is not in the table.
QString TextFlow::root(const QJsonObject& document, const QString& start)
{
    QString id = start;
    QSet<QString> visited;
    for (;;) {
        const auto it = document.constFind(id);
        if (it == document.constEnd())
            return id;
        const QString r = text(it->toObject(), u"textFlowRoot");
        if (r.isEmpty() || !liveText(document, r))
            return id;
        // Links that form a ring end at the first id met twice. With A pointing to B and B to A,
        // starting at A gives A and starting at B gives B.
        if (visited.contains(id))
            return id;
        visited.insert(id);
        id = r;
    }
}

// Walks the chain from the root, whichever frame was asked for. The list is empty when the root is
// not live text, and it need not contain `id`: a frame can name a root whose next links never
// reach it.
QStringList TextFlow::frames(const QJsonObject& document, const QString& id)
{
    const QString start = root(document, id);
    QString current = start;
    QSet<QString> visited;
    QStringList result;
    for (;;) {
        if (!liveText(document, current) || visited.contains(current))
            break;
        visited.insert(current);
        result.append(current);
        const QString next = text(document.value(current).toObject(), u"textNext");
        // A next link counts only when the frame it names resolves to the same root, so a link
        // into another story ends the chain instead of merging the two.
        if (next.isEmpty() || root(document, next) != start)
            break;
        current = next;
    }
    return result;
}

namespace {

// The frame with its story's typography, and with the story's text and runs when
// `storyText` holds.
QJsonObject frameNode(const QJsonObject& document, const QString& id, bool storyText)
{
    QJsonObject n = document.value(id).toObject();
    const QString r = TextFlow::root(document, id);
    // A root is returned as stored, so it keeps its text and runs whatever `storyText` says.
    if (r != id && document.contains(r)) {
        const QJsonObject rootNode = document.value(r).toObject();
        for (const QString& key : Typography::keys()) {
            // The frame's own value goes first, so a key that the root lacks ends up absent and
            // cannot linger as a leftover that differs from the rest of the story.
            n.remove(key);
            if (!storyText && (key == u"text" || key == u"textRuns"))
                continue;
            const auto it = rootNode.constFind(key);
            if (it != rootNode.constEnd())
                n.insert(key, *it);
        }
    }
    return n;
}

} // namespace

QJsonObject TextFlow::node(const QJsonObject& document, const QString& id) { return frameNode(document, id, true); }

// The result is in the frame's own unrotated space, with the origin at its top left corner. The
// frame must be in `nodes`, since its geometry is read from there.
QJsonArray TextFlow::wrapObjects(const QJsonObject& nodes, const QString& id)
{
    if (!nodes.contains(id))
        return {};
    const QJsonObject frame = nodes.value(id).toObject();
    const QString page = text(frame, u"page");
    const double fw = number(frame, u"width", 0);
    const double fh = number(frame, u"height", 0);
    const double cx = number(frame, u"x", 0) + fw / 2;
    const double cy = number(frame, u"y", 0) + fh / 2;
    // The opposite of the frame's rotation: page points are turned back about the frame's centre
    // to reach its own axes.
    const double t = -number(frame, u"rotation", 0) * std::numbers::pi / 180;
    // Contour wrap: the script traces the page's nodes when any of them asks for it; an
    // answer it cannot give falls back to the bounds.
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        const QJsonObject o = it->toObject();
        if (!flag(o, u"wrapContour") || text(o, u"page") != page)
            continue;
        // An empty array is still an answer and means that nothing wraps; only nullopt falls
        // through to the bounds.
        if (auto contour = contourWrapObjects(nodes, id))
            return *contour;
        // One call answers for the whole table, so further nodes that ask for contours would not
        // change the outcome.
        break;
    }
    QJsonArray objects;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it.key() == id)
            continue;
        const QJsonObject o = it->toObject();
        if (text(o, u"page") != page || flag(o, u"deleted") || flag(o, u"hidden") || flag(o, u"isMask")
            || text(o, u"textWrap") != u"bounds")
            continue;
        // A negative margin counts as zero, so it cannot shrink the bounds.
        const double margin = std::max(number(o, u"textWrapMargin", 12), 0.0);
        const double a = number(o, u"rotation", 0) * std::numbers::pi / 180;
        const double hw = number(o, u"width", 0) / 2;
        const double hh = number(o, u"height", 0) / 2;
        const double ox = number(o, u"x", 0) + hw;
        const double oy = number(o, u"y", 0) + hh;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        // Each corner is rotated about the object's centre into page space, then brought into the
        // frame's space; the box around the four results is the object's bounds there. Take a
        // frame at (100, 100) sized 200 by 100 and an object at (150, 120) sized 50 by 20, both
        // unrotated. The corners span 50 to 100 across and 20 to 40 down, and a margin of 12 makes
        // that x 38, y 8, width 74, height 44.
        for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            const double px = ox + sx * hw * std::cos(a) - sy * hh * std::sin(a);
            const double py = oy + sx * hw * std::sin(a) + sy * hh * std::cos(a);
            const double dx = px - cx;
            const double dy = py - cy;
            const double lx = dx * std::cos(t) - dy * std::sin(t) + fw / 2;
            const double ly = dx * std::sin(t) + dy * std::cos(t) + fh / 2;
            minX = std::min(minX, lx);
            maxX = std::max(maxX, lx);
            minY = std::min(minY, ly);
            maxY = std::max(maxY, ly);
        }
        objects.append(QJsonObject{{QStringLiteral("x"), minX - margin},
                                   {QStringLiteral("y"), minY - margin},
                                   {QStringLiteral("width"), maxX - minX + 2 * margin},
                                   {QStringLiteral("height"), maxY - minY + 2 * margin},
                                   {QStringLiteral("side"), text(o, u"textWrapSide", QStringLiteral("largest"))}});
    }
    return objects;
}

// Sends the script a cut-down table and accepts its answer only as a whole: a single element that
// is not an object discards everything, so traced and bounds objects never mix.
std::optional<QJsonArray> TextFlow::contourWrapObjects(const QJsonObject& nodes, const QString& id)
{
    // The script sees these keys and no others. A new node property that should affect contours
    // has to be listed here first.
    static const QStringList keys = {QStringLiteral("x"),
                                     QStringLiteral("y"),
                                     QStringLiteral("width"),
                                     QStringLiteral("height"),
                                     QStringLiteral("kind"),
                                     QStringLiteral("page"),
                                     QStringLiteral("path"),
                                     QStringLiteral("pathWidth"),
                                     QStringLiteral("pathHeight"),
                                     QStringLiteral("rotation"),
                                     QStringLiteral("isMask"),
                                     QStringLiteral("isFrame"),
                                     QStringLiteral("hidden"),
                                     QStringLiteral("deleted"),
                                     QStringLiteral("textWrap"),
                                     QStringLiteral("textWrapMargin"),
                                     QStringLiteral("textWrapSide"),
                                     QStringLiteral("wrapContour"),
                                     QStringLiteral("radius"),
                                     QStringLiteral("independentCorners"),
                                     QStringLiteral("radiusTopLeft"),
                                     QStringLiteral("radiusTopRight"),
                                     QStringLiteral("radiusBottomLeft"),
                                     QStringLiteral("radiusBottomRight")};
    StoryLines& engine = StoryLines::current();
    if (!engine.hasNamespace())
        return std::nullopt;
    QJsonObject table;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        const QJsonObject n = it->toObject();
        QJsonObject reduced;
        for (const QString& key : keys)
            if (const auto v = n.constFind(key); v != n.constEnd())
                reduced.insert(key, *v);
        table.insert(it.key(), reduced);
    }
    const auto answer = engine.call("textWrapObjects", {table, id});
    if (!answer || !answer->isArray())
        return std::nullopt;
    const QJsonArray objects = answer->toArray();
    for (const QJsonValue& v : objects)
        if (!v.isObject())
            return std::nullopt;
    return objects;
}

namespace {

// What the frames of one story share once decorated: the chain, the frames' keys that
// lay the story out (the story's text and runs only on the first) and each frame's wrap
// objects. A frame's decorated node is made from it on demand.
struct Story {
    QStringList chain;
    // The position of each frame in the chain, which is also its position in `frames` and `wraps`;
    // the three must stay parallel.
    QHash<QString, qsizetype> index;
    QJsonArray frames;
    std::vector<QJsonArray> wraps;
    // False only for a story of one frame that needs no paragraph layout. Such a story is stored
    // as well, so the question is not worked out again for the same table.
    bool decorated = true;
};

// The stories decorated from the last tables, per thread: the pages of one document drawn
// in turn (thumbnails, tiles, the canvas) decorate each story once, not once per page.
// Each entry pins its table, so that its identity cannot be reused meanwhile.
struct DecoratedTable {
    QJsonObject document;
    QHash<QString, std::shared_ptr<const Story>> byRoot;
};

// Finds the entry for this very table or takes over a slot for it. The reference points into a
// per-thread slot that a later miss can overwrite, so it should not be held across calls that look
// up other tables.
DecoratedTable& decoratedTable(const QJsonObject& document)
{
    thread_local std::array<DecoratedTable, 2> kept;
    thread_local size_t next = 0;
    // Unused slots hold an empty document and are passed over, so an empty table never matches
    // one.
    for (DecoratedTable& entry : kept)
        if (!entry.document.isEmpty() && sharesData(entry.document, document))
            return entry;
    DecoratedTable& entry = kept[next];
    // Slots are reused in turn, regardless of which was read last. Work that alternates between
    // two tables keeps both; a third pushes out the one stored first.
    next = (next + 1) % kept.size();
    entry = DecoratedTable{document, {}};
    return entry;
}

} // namespace

// Builds each story at most once while its table stays in the store, then makes the decorated node
// of each requested frame from it. Ids that are missing, deleted or not text are left out of the
// result, as are frames whose story needs no decoration, so callers keep the stored node for
// those.
QHash<QString, QJsonObject> TextFlow::decorations(const QJsonObject& document, const QStringList& ids,
                                                  const PageNodes& pageNodes, bool storyText)
{
    // The wrapping nodes of a page, read once per page that a story crosses.
    QHash<QString, QJsonObject> candidates;
    const auto candidatesOf = [&](const QString& page) -> const QJsonObject& {
        auto it = candidates.find(page);
        if (it != candidates.end())
            return *it;
        QJsonObject table;
        pageNodes(page, [&](const QString& id, const QJsonObject& n) {
            if (text(n, u"textWrap") == u"bounds" && !flag(n, u"deleted") && !flag(n, u"hidden"))
                table.insert(id, n);
        });
        return *candidates.insert(page, table);
    };
    const auto storyOf = [&](const QStringList& chain) {
        auto story = std::make_shared<Story>();
        story->chain = chain;
        std::vector<QJsonObject> nodes;
        bool anyWrap = false;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            const QString& f = chain[i];
            story->index.insert(f, i);
            QJsonObject n = frameNode(document, f, i == 0);
            // A copy, because the frame is added to it below. Working on the shared table would
            // make this frame a candidate for the next frame on the same page.
            QJsonObject table = candidatesOf(text(n, u"page"));
            QJsonArray objects;
            // Without candidates the page has nothing to wrap around, and both the geometry and
            // the script call are skipped.
            if (!table.isEmpty()) {
                // wrapObjects() reads the frame's geometry from the table it is given, and the
                // frame is often not a wrapping node itself. It skips the frame's own id, so the
                // frame does not wrap around itself.
                if (document.contains(f))
                    table.insert(f, document.value(f));
                else
                    table.remove(f);
                objects = wrapObjects(table, f);
                anyWrap = anyWrap || !objects.isEmpty();
            }
            n.insert(QStringLiteral("_textWrap"), objects);
            story->wraps.push_back(objects);
            nodes.push_back(n);
        }
        const QJsonObject first = document.value(chain.front()).toObject();
        // A chain of several frames is always decorated. A lone frame is decorated only if
        // something calls for paragraph layout: more than one column, its writing system, a frame
        // key or a wrap object, for instance. Otherwise it stays free text.
        if (chain.size() == 1) {
            bool frameKey = false;
            for (const QString& k : frameKeys())
                frameKey = frameKey || first.contains(k);
            story->decorated = number(first, u"textColumns", 1) > 1 || WritingSystem::needsLayout(first)
                               || flag(first, u"portableType") || text(first, u"textLayout") == u"paragraph" || frameKey
                               || anyWrap;
        }
        // The story's text and runs go in once, with the first frame, which holds them.
        for (qsizetype i = 0; i < qsizetype(nodes.size()); ++i) {
            QJsonObject reduced;
            for (auto k = nodes[size_t(i)].begin(); k != nodes[size_t(i)].end(); ++k) {
                const QString key = k.key();
                if (i > 0 && (key == u"text" || key == u"textRuns"))
                    continue;
                // Keys outside this set do not reach the frame list, so a property that should
                // influence the layout of a story has to pass this test.
                if (Typography::keySet().contains(key) || frameKeys().contains(key) || key == u"width"
                    || key == u"height" || key == u"y" || key == u"_textWrap" || key == u"gradientType")
                    reduced.insert(key, k.value());
            }
            story->frames.append(reduced);
        }
        return std::shared_ptr<const Story>(std::move(story));
    };

    DecoratedTable& kept = decoratedTable(document);
    QHash<QString, QJsonObject> result;
    for (const QString& id : ids) {
        const auto found = document.constFind(id);
        if (found == document.constEnd() || result.contains(id))
            continue;
        const QJsonObject stored = found->toObject();
        if (text(stored, u"kind") != u"text" || flag(stored, u"deleted"))
            continue;
        const QString start = root(document, id);
        // On a hit `pageNodes` is not called and the wrap objects from the earlier call are used.
        // Callers that pass the same table must therefore visit the same nodes for a page.
        std::shared_ptr<const Story> story = kept.byRoot.value(start);
        if (!story) {
            const QStringList chain = frames(document, id);
            if (chain.isEmpty() || !document.contains(chain.front()))
                continue;
            story = storyOf(chain);
            kept.byRoot.insert(start, story);
        }
        // A frame that names this root but is not reached by its next links has no position in the
        // chain and stays undecorated.
        const auto at = story->index.constFind(id);
        if (!story->decorated || at == story->index.constEnd())
            continue;
        QJsonObject n = frameNode(document, id, storyText || *at == 0);
        n.insert(QStringLiteral("_textWrap"), story->wraps[size_t(*at)]);
        n.insert(QStringLiteral("_textFrames"), story->frames);
        n.insert(QStringLiteral("_textFrameIndex"), double(*at));
        n.insert(QStringLiteral("_textRoot"), story->chain.front());
        // Readers choose between paragraph and free text layout by this key, as overflows() does,
        // so a decorated frame is always treated as a paragraph whatever was stored.
        n.insert(QStringLiteral("textLayout"), QStringLiteral("paragraph"));
        result.insert(id, n);
    }
    return result;
}

// A null page takes in every text node. When no node needs decoration the document itself is
// returned, still sharing its data, so the decorated stories kept for it can be found again.
QJsonObject TextFlow::prepared(const QJsonObject& document, const QString& page)
{
    QStringList ids;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QJsonObject n = it->toObject();
        if (text(n, u"kind") == u"text" && (page.isNull() || text(n, u"page") == page))
            ids.append(it.key());
    }
    if (ids.isEmpty())
        return document;
    // A page's stories are decorated whole, whichever pages their frames lie on.
    if (!page.isNull()) {
        QSet<QString> whole(ids.begin(), ids.end());
        // Iterates over a copy, since `ids` grows inside the loop and appending to it would
        // invalidate its iterators.
        for (const QString& id : QStringList(ids))
            for (const QString& f : frames(document, id))
                if (!whole.contains(f)) {
                    whole.insert(f);
                    ids.append(f);
                }
    }
    // Without a page index, a page's nodes are found by a walk, once per page a story
    // crosses (decorations() keeps what it read of each page).
    const QHash<QString, QJsonObject> decorated = decorations(document, ids, [&](const QString& p, const auto& visit) {
        for (auto it = document.begin(); it != document.end(); ++it) {
            const QJsonObject n = it->toObject();
            if (text(n, u"page") == p)
                visit(it.key(), n);
        }
    });
    if (decorated.isEmpty())
        return document;
    // The first insert detaches this copy, which leaves the caller's table and the one pinned in
    // the store as they were.
    QJsonObject result = document;
    for (auto it = decorated.constBegin(); it != decorated.constEnd(); ++it)
        result.insert(it.key(), *it);
    return result;
}

// Prefers the script's plan for the frame. Without one, text overflows when the frame's columns
// end before the last character of the story; a layout without data counts as fitting.
bool TextFlow::paragraphOverflows(const QJsonObject& node)
{
    if (const std::optional<QJsonObject> plan = StoryLines::frame(node))
        return flag(*plan, u"overflow");
    const Typography::Layout layout = Typography::layout(node);
    if (!layout.data)
        return false;
    return layout.characterEnd() < layout.data->storage.text().size();
}

// Tests the height first, which needs no font, and then measures line by line. Nothing is returned
// when the answer is still open at the moment `stop` ends the walk.
std::optional<bool> TextFlow::freeTextOverflows(const QJsonObject& node, const std::function<bool()>& stop)
{
    const QString all = text(node, u"text");
    const double size = number(node, u"size", 32);
    const double leading = number(node, u"leading", 1.2);
    // The first line takes one size and each line feed adds one leading. Three lines at size 32
    // and leading 1.2 need (1.2 * 2 + 1) * 32 = 108.8, so with the half unit of tolerance a height
    // of 108 overflows and 108.5 does not.
    const double needed = (leading * double(all.count(u'\n')) + 1) * size;
    if (number(node, u"height", 0) + 0.5 < needed)
        return true;
    const Font font = Typography::font(node);
    const double kern = number(node, u"spacing", 0);
    const double limit = (node.value(u"width").isDouble() ? node.value(u"width").toDouble() : 0) + 0.5;
    const auto stopped = [&] { return stop && stop(); };
    for (const QStringView line : all.tokenize(u'\n')) {
        if (stopped())
            return std::nullopt;
        const Typography::LineExtent extent = Typography::lineExtent(line, font, kern, limit, stopped);
        if (extent.width > limit)
            return true;
        // The part measured still fits but the line was not read to its end, so neither yes nor no
        // would be justified.
        if (extent.measured < line.size())
            return std::nullopt;
    }
    return false;
}

bool TextFlow::overflows(const QJsonObject& document, const QString& story)
{
    const QStringList chain = frames(document, story);
    if (chain.isEmpty())
        return false;
    // Preparing the page of the first frame is enough even if the last one lies elsewhere, because
    // prepared() decorates the stories of a page whole.
    const QJsonObject table = prepared(document, text(node(document, chain.first()), u"page"));
    // The chain is read again from the prepared table, with the last id of the original chain as
    // the fallback.
    const QJsonObject last = table.value(frames(table, story).value(chain.size() - 1, chain.last())).toObject();
    if (text(last, u"kind") != u"text")
        return false;
    // No `stop` is passed here; an undecided answer would count as fitting.
    return text(last, u"textLayout") == u"paragraph" ? paragraphOverflows(last)
                                                     : freeTextOverflows(last).value_or(false);
}

// Sizes are held to at least 1, so a tiny frame or huge insets still give usable rectangles. The
// count is held to 1 through 12.
std::vector<QRectF> TextFlow::columns(const QJsonObject& n)
{
    const double w = std::max(number(n, u"width", 0), 1.0);
    const double insetLeft = number(n, u"textInsetLeft", 0);
    const double insetRight = number(n, u"textInsetRight", 0);
    const double insetTop = number(n, u"textInsetTop", 0);
    const double insetBottom = number(n, u"textInsetBottom", 0);
    double raw = 1;
    if (text(n, u"textColumnMode") == u"width") {
        const double inner = w - insetLeft - insetRight;
        const double g = number(n, u"textColumnGap", 12);
        // Each column needs its width plus a gap, except that the last needs no gap, hence the gap
        // added to the inner width. An inner width of 500 with columns of 160 and a gap of 12
        // gives 512 / 172 = 2.97, so two columns, which then share the space at (500 - 12) / 2 =
        // 244 each.
        raw = std::floor((std::max(inner, 1.0) + g) / (std::max(number(n, u"textColumnWidth", 160), 1.0) + g));
    } else {
        raw = std::round(number(n, u"textColumns", 1));
    }
    // A count that is not a finite number counts as one column.
    const int count = !std::isfinite(raw) ? 1 : raw >= 12 ? 12 : raw < 2 ? 1 : int(raw);
    // Negative insets count as zero, so columns do not reach outside the frame on that account.
    const double left = std::max(insetLeft, 0.0);
    const double top = std::max(insetTop, 0.0);
    const double innerW = std::max(insetRight >= 0 ? w - left - insetRight : w - left, 1.0);
    double gap = number(n, u"textColumnGap", 12);
    // Limits the gap so that each column keeps a width of 1. Three columns in 30 units with a gap
    // of 20 get a gap of (30 - 3) / 2 = 13.5, which leaves 3 units for the columns.
    gap = std::min(gap, (innerW - count) / std::max(count - 1, 1));
    gap = finiteOr(std::max(gap, 0.0), 0.0);
    const double columnWidth = std::max((innerW - (count - 1) * gap) / count, 1.0);
    const double h = std::max(number(n, u"height", 0), 1.0);
    const double innerH = std::max(insetBottom >= 0 ? h - top - insetBottom : h - top, 1.0);
    // An explicit column direction wins, then the direction of the text, and finally the one
    // detected from the content.
    QString direction = text(n, u"textColumnDirection");
    if (direction != u"rtl" && direction != u"ltr") {
        direction = text(n, u"textDirection", QStringLiteral("auto"));
        if (direction != u"rtl" && direction != u"ltr")
            direction = WritingSystem::direction(text(n, u"text"));
    }
    const bool rtl = direction == u"rtl";
    std::vector<QRectF> result;
    for (int i = 0; i < count; ++i) {
        // The list is in reading order, so right-to-left text starts in the rightmost slot: with
        // three columns the first entry takes slot 2.
        const int slot = rtl ? count - 1 - i : i;
        result.emplace_back(slot * (columnWidth + gap) + left, top, columnWidth, innerH);
    }
    return result;
}

// Clips each object to the column and extends it to one edge or both, because text runs on one
// side of an object at most. Objects that miss the column add nothing.
std::vector<QRectF> TextFlow::exclusions(const QJsonArray& objects, const QRectF& column)
{
    std::vector<QRectF> result;
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        const double ox = number(o, u"x", 0), oy = number(o, u"y", 0);
        const double ow = number(o, u"width", 0), oh = number(o, u"height", 0);
        const double top = finiteOr(std::max(oy - column.top(), 0.0), 0.0);
        const double left = finiteOr(std::max(ox - column.left(), 0.0), 0.0);
        const double bottom = std::min(oy + oh - column.top(), column.height());
        const double right = std::min(ox + ow - column.left(), column.width());
        // Written as negated comparisons so that a NaN edge is rejected too.
        if (!(top < bottom) || !(left < right))
            continue;
        QString side = text(o, u"side", QStringLiteral("largest"));
        // The side names where the text stays. In a column 200 wide, an object from 120 to 160
        // leaves 120 on the left and 40 on the right, so the text keeps left and the exclusion
        // runs from 120 to 200. Equal room goes to the right.
        if (side == u"largest")
            side = left > column.width() - right ? QStringLiteral("left") : QStringLiteral("right");
        if (side == u"left")
            result.emplace_back(left, top, column.width() - left, bottom - top);
        else if (side == u"jump")
            result.emplace_back(0, top, column.width(), bottom - top);
        else
            result.emplace_back(0, top, right, bottom - top);
    }
    double leftMost = 0, rightMost = 0;
    for (const QRectF& r : result) {
        if (r.x() == 0)
            leftMost = std::max(leftMost, r.width());
        else
            rightMost = std::max(rightMost, r.width());
    }
    // When the widest exclusion from the left and the widest from the right overlap, all of them
    // block the full width, whatever their heights. In a column 200 wide, 120 and 100 add up to
    // 220 and trigger this; 120 and 80 just meet and do not.
    if (leftMost + rightMost > column.width())
        for (QRectF& r : result)
            r = QRectF(0, r.y(), column.width(), r.height());
    return result;
}

} // namespace brevant
