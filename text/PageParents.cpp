/*
 * Builds the node table that pages are drawn from: a page's stored layers plus copies of its
 * parent page's layers, with page number and section header tokens filled in. The document is one
 * flat table of nodes in which layers name their page and a page may name a parent. Pages are
 * sorted to find each one's number, layers are grouped by page, and prepareInto then adds to a
 * copy of the table while reading only the original. The ids made by copyID tie the prepared table
 * to drawnChanges, which turns edits of parent layers into changes of their copies.
 */
#include "text/PageParents.h"

#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace brevant {

namespace {

// Bounds a section's first number on both sides of zero.
constexpr int maxFirstNumber = 99999;

bool livePage(const QJsonObject& n) { return text(n, u"kind") == u"page" && !flag(n, u"deleted"); }

// An infinite or NaN order counts as 0: NaN would break the strict ordering std::sort relies on,
// and an infinity would spoil the arithmetic that places inherited layers below a page's own.
double order(const QJsonObject& n)
{
    const double o = number(n, u"order", 0);
    return std::isfinite(o) ? o : 0;
}

// Keys naming another layer of the same page: a copy names that layer's copy, or drops
// the link when it leads off the parent page (a story continuing elsewhere, say).
constexpr std::array<const char16_t*, 7> pageLinks = {
    u"parentFrame", u"maskID", u"groupID", u"textNext", u"textFlowRoot", u"componentOwner", u"constructionOwner"};

// `at` is a position in the source text, not in the result, so the edits before it must be summed
// to find where it lands.
struct Edit {
    qsizetype at = 0, removed = 0, inserted = 0;
};

// The text with its tokens replaced, and the edits that did it (sorted, apart).
QString replaced(const QString& source, const QString& page, const QString& section, std::vector<Edit>& edits)
{
    static const QString pageToken = QStringLiteral("{page}"), sectionToken = QStringLiteral("{section}");
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = source.indexOf(pageToken, from), s = source.indexOf(sectionToken, from);
        if (p < 0 && s < 0)
            break;
        // The token that comes first in the source wins, which keeps the edits sorted and apart as
        // shifted() needs.
        const bool isPage = s < 0 || (p >= 0 && p < s);
        const qsizetype at = isPage ? p : s;
        const QString& with = isPage ? page : section;
        const qsizetype removed = isPage ? pageToken.size() : sectionToken.size();
        out += QStringView(source).mid(from, at - from);
        out += with;
        // With page "12" and header "A", "{page}/{section}" becomes "12/A" through the edits {0,
        // 6, 2} and {7, 9, 1}.
        edits.push_back({at, removed, with.size()});
        // The search goes on after the token in the source, so text put in is not searched again:
        // a header that itself holds "{page}" shows it literally.
        from = at + removed;
    }
    if (edits.empty())
        return source;
    out += QStringView(source).mid(from);
    return out;
}

// Run positions after the edits: a run keeps the characters it held, a token's text taking
// the style of the token.
qsizetype shifted(const std::vector<Edit>& edits, qsizetype p, bool end)
{
    qsizetype delta = 0;
    for (const Edit& e : edits) {
        // An edit starting at or after p leaves it in place, so a run that starts exactly at a
        // token still covers the whole replacement.
        if (e.at >= p)
            break;
        // A position inside a token has no counterpart in the result and moves to the end of the
        // inserted text. With "{page} of 9" becoming "12 of 9", a run over 0 to 6 becomes 0 to 2
        // and one over 6 to 11 becomes 2 to 7; a run over 0 to 3 also becomes 0 to 2.
        if (p < e.at + e.removed || (end && p == e.at + e.removed))
            return e.at + delta + e.inserted;
        delta += e.inserted - e.removed;
    }
    return p + delta;
}

// Rewrites only the start and length of each run, so its other keys survive. Text that does not
// parse as a JSON array is returned unchanged.
QString shiftedRuns(const QString& runs, const std::vector<Edit>& edits)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(runs.toUtf8());
    if (!parsed.isArray())
        return runs;
    QJsonArray out;
    constexpr double limit = 2147483647.0;
    for (const QJsonValue& v : parsed.array()) {
        QJsonObject run = v.toObject();
        const QJsonValue s = run.value(u"start"), l = run.value(u"length");
        // The range is checked before any conversion, since casting a double that does not fit an
        // integer is undefined. The negated comparisons reject NaN too. Entries that fail are
        // passed through as they are.
        if (!v.isObject() || !s.isDouble() || !l.isDouble() || !(std::abs(s.toDouble()) <= limit)
            || !(std::abs(l.toDouble()) <= limit)) {
            out.append(v);
            continue;
        }
        const auto start = std::max<qsizetype>(qsizetype(std::trunc(s.toDouble())), 0);
        // The end is taken from the unclamped start: start -2 with length 5 covers 0 to 3, not 0
        // to 5.
        const auto end = qsizetype(std::trunc(s.toDouble())) + qsizetype(std::trunc(l.toDouble()));
        if (end <= start)
            continue;
        const qsizetype from = shifted(edits, start, false), to = shifted(edits, end, true);
        // A run that lay wholly inside a token, or covered just a token replaced by empty text,
        // has nothing left to style and is dropped.
        if (to <= from)
            continue;
        run.insert(QStringLiteral("start"), double(from));
        run.insert(QStringLiteral("length"), double(to - from));
        out.append(run);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// The node with its tokens replaced; itself when it holds none.
QJsonObject withTokens(QJsonObject n, const PageParents::Number& number)
{
    if (text(n, u"kind") != u"text")
        return n;
    const QString source = text(n, u"text");
    if (!source.contains(u'{'))
        return n;
    std::vector<Edit> edits;
    const QString result = replaced(source, QString::number(number.number), number.header, edits);
    if (edits.empty())
        return n;
    n.insert(QStringLiteral("text"), result);
    const QString runs = text(n, u"textRuns");
    if (!runs.isEmpty())
        n.insert(QStringLiteral("textRuns"), shiftedRuns(runs, edits));
    return n;
}

struct Layer {
    QString id;
    QJsonObject node;
};

using Layers = QHash<QString, std::vector<Layer>>;

// The live layers of each page, in one walk of the table; of pages `a` and `b` alone when
// they are given.
Layers layersByPage(const QJsonObject& document, const QString& a = {}, const QString& b = {})
{
    Layers result;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it->isObject())
            continue;
        const QJsonObject n = it->toObject();
        if (text(n, u"kind") == u"page" || flag(n, u"deleted"))
            continue;
        const QString page = text(n, u"page");
        // A null `a` means no filter; an empty but non-null one would still filter.
        if (a.isNull() || page == a || page == b)
            result[page].push_back({it.key(), n});
    }
    return result;
}

// Writes into `result` what page `pageID` is drawn from, reading only the stored layers.
void prepareInto(QJsonObject& result, const QJsonObject& document, const Layers& layers, const QString& pageID,
                 const PageParents::Number& number)
{
    const QJsonObject page = document.value(pageID).toObject();
    if (!livePage(page))
        return;
    const QString parentID = text(page, u"parentPage");
    // A page naming itself, or a parent that is deleted or not a page, is drawn without
    // inheritance. Just one level is followed: the parent's stored layers are copied, not those it
    // inherits itself.
    const bool hasParent = !parentID.isEmpty() && parentID != pageID && livePage(document.value(parentID).toObject());

    double lowest = std::numeric_limits<double>::infinity();
    const auto own = layers.constFind(pageID);
    if (own != layers.constEnd())
        for (const Layer& l : *own) {
            lowest = std::min(lowest, order(l.node));
            const QJsonObject replacedNode = withTokens(l.node, number);
            // An own layer is written only when its tokens changed it, as withTokens returns the
            // same object otherwise.
            if (!sharesData(replacedNode, l.node))
                result.insert(l.id, replacedNode);
        }
    const auto found = hasParent ? layers.constFind(parentID) : layers.constEnd();
    if (found == layers.constEnd() || found->empty())
        return;
    std::vector<Layer> inherited = *found;
    // Orders are finite, so an infinite minimum means the page has no live layers of its own.
    if (!std::isfinite(lowest))
        lowest = 0;
    // std::sort is not stable, so the id settles equal orders and the stacking stays the same from
    // one call to the next.
    std::sort(inherited.begin(), inherited.end(), [](const Layer& a, const Layer& b) {
        const double oa = order(a.node), ob = order(b.node);
        return oa != ob ? oa < ob : a.id < b.id;
    });
    // Filled before any copy is made, because a link may point to a layer that comes later in the
    // order. Deleted layers are not in it, so links to them are dropped as well.
    QSet<QString> copied;
    copied.reserve(qsizetype(inherited.size()));
    for (const Layer& l : inherited)
        copied.insert(l.id);
    const auto count = double(inherited.size());
    for (size_t i = 0; i < inherited.size(); ++i) {
        QJsonObject n = inherited[i].node;
        n.insert(QStringLiteral("page"), pageID);
        // Inherited layers take consecutive orders just below the page's lowest own one: with own
        // layers at 5 and 8, three inherited ones get 2, 3 and 4; with no own layers they get -3,
        // -2 and -1.
        n.insert(QStringLiteral("order"), lowest - count + double(i));
        for (const char16_t* key : pageLinks) {
            const auto it = n.constFind(QStringView(key));
            if (it == n.constEnd() || !it->isString() || it->toString().isEmpty())
                continue;
            // The target is copied out first, since the insert or remove below invalidates the
            // iterator.
            const QString target = it->toString();
            if (copied.contains(target))
                n.insert(QStringView(key), PageParents::copyID(pageID, target));
            else
                n.remove(QStringView(key));
        }
        // Tokens in a copy are filled with the number and header of the inheriting page, not the
        // parent's.
        result.insert(PageParents::copyID(pageID, inherited[i].id), withTokens(n, number));
    }
}

} // namespace

// Fractions are cut towards zero and the value is clamped before the cast to int: 3.9 gives 3, and
// 250000 gives 99999. Zero and negative numbers are allowed.
int PageParents::firstNumber(const QJsonObject& page)
{
    const double v = number(page, u"sectionNumber", 1);
    if (!std::isfinite(v))
        return 1;
    return int(std::clamp(std::trunc(v), double(-maxFirstNumber), double(maxFirstNumber)));
}

// Walks the live pages in order, each taking the number after the one before. A section start
// resets both number and header, and the pages after it keep that header: a start at 5 gives 5, 6,
// 7 until the next start. Deleted pages use up no number and have no entry.
QHash<QString, PageParents::Number> PageParents::numbering(const QJsonObject& document)
{
    struct Entry {
        double order;
        QString id;
        QJsonObject node;
    };
    std::vector<Entry> pages;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it->isObject())
            continue;
        const QJsonObject n = it->toObject();
        if (livePage(n))
            pages.push_back({order(n), it.key(), n});
    }
    // prepared() sorts and counts by the same rules; the two must stay in step or a page's number
    // would depend on which path was taken.
    std::sort(pages.begin(), pages.end(),
              [](const Entry& a, const Entry& b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
    QHash<QString, Number> result;
    result.reserve(qsizetype(pages.size()));
    Number current;
    for (const Entry& p : pages) {
        if (flag(p.node, u"sectionStart")) {
            current.number = firstNumber(p.node);
            current.header = text(p.node, u"sectionHeader");
        }
        result.insert(p.id, current);
        ++current.number;
    }
    return result;
}

// Holds both ids, so two pages sharing a parent get distinct copies: layer L7 drawn on page P2 is
// "parent:P2:L7".
QString PageParents::copyID(const QString& pageID, const QString& id)
{
    return QStringLiteral("parent:") + pageID + u':' + id;
}

// Adds to the changed ids those of the copies on pages whose parent holds, or held, a changed
// layer.
NodeChanges PageParents::drawnChanges(const NodeChanges& changes, const QJsonObject& before, const QJsonObject& after)
{
    if (changes.everything || changes.ids.isEmpty())
        return changes;
    // Both tables are needed: a removed layer is found only in `before`, a new one only in
    // `after`, and a moved one affects the children of both its pages.
    const std::array tables{&before, &after};
    QSet<QString> layerPages;
    for (const QString& id : changes.ids) {
        for (const QJsonObject* table : tables) {
            const QJsonObject node = table->value(id).toObject();
            // A changed page can renumber later pages or alter what is inherited, so a list of
            // layer ids cannot describe the effect.
            if (text(node, u"kind") == u"page")
                return NodeChanges{};
            if (const QString page = text(node, u"page"); !page.isEmpty())
                layerPages.insert(page);
        }
    }
    if (layerPages.isEmpty())
        return changes;
    NodeChanges drawn = changes;
    for (const QJsonObject* table : tables) {
        for (auto it = table->begin(); it != table->end(); ++it) {
            const QJsonObject node = it->toObject();
            if (text(node, u"kind") != u"page" || !layerPages.contains(text(node, u"parentPage")))
                continue;
            // Every changed id is paired with each such page, so some of the added ids may name no
            // copy at all.
            for (const QString& id : changes.ids)
                drawn.ids.insert(copyID(it.key(), id));
        }
    }
    return drawn;
}

// Returns the document unchanged when the page is not live. `numbers`, when given, must come from
// numbering() on this same document; a page missing from it gets a default Number.
QJsonObject PageParents::prepared(const QJsonObject& document, const QString& pageID,
                                  const QHash<QString, Number>* numbers)
{
    const QJsonObject page = document.value(pageID).toObject();
    if (!livePage(page))
        return document;
    if (numbers != nullptr) {
        QJsonObject result = document;
        prepareInto(result, document, layersByPage(document, pageID, text(page, u"parentPage", pageID)), pageID,
                    numbers->value(pageID));
        return result;
    }
    // One walk finds the pages to number and the layers of this page and its parent.
    const QString parentID = text(page, u"parentPage", pageID);
    struct Entry {
        double order;
        QString id;
        QJsonObject node;
    };
    std::vector<Entry> pages;
    Layers layers;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it->isObject())
            continue;
        const QJsonObject n = it->toObject();
        if (flag(n, u"deleted"))
            continue;
        if (text(n, u"kind") == u"page") {
            pages.push_back({order(n), it.key(), n});
            continue;
        }
        const QString on = text(n, u"page");
        if (on == pageID || on == parentID)
            layers[on].push_back({it.key(), n});
    }
    std::sort(pages.begin(), pages.end(),
              [](const Entry& a, const Entry& b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
    Number current;
    for (const Entry& p : pages) {
        if (flag(p.node, u"sectionStart")) {
            current.number = firstNumber(p.node);
            current.header = text(p.node, u"sectionHeader");
        }
        // The walk stops after the section reset but before the increment, so `current` is this
        // page's own number even when it starts a section.
        if (p.id == pageID)
            break;
        ++current.number;
    }
    QJsonObject result = document;
    prepareInto(result, document, layers, pageID, current);
    return result;
}

QJsonObject PageParents::preparedAll(const QJsonObject& document)
{
    const QHash<QString, Number> numbers = numbering(document);
    const Layers layers = layersByPage(document);
    QJsonObject result = document;
    // Layers are read from `document` while copies go into `result`, so the outcome does not
    // depend on the hash's page order, and copies made for one page are not inherited by another.
    for (auto it = numbers.constBegin(); it != numbers.constEnd(); ++it)
        prepareInto(result, document, layers, it.key(), *it);
    return result;
}

} // namespace brevant
