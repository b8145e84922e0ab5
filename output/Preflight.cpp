/*
 * Turns a document into flat records and has a rules script judge them. records() prepares the
 * document through TextFlow, gathers the font names once, then walks the table and adds to the
 * keys copied from a visible node what needs layout, fonts or image headers to answer. issues()
 * hands those records to the script's preflightIssues in a fresh context and converts the answer
 * into PreflightIssue values. A verdict on an image source is shared between the nodes of one call
 * and does not outlive it. Cancellation travels as an exception, so a caller gets a complete list
 * or none.
 */
#include "output/Preflight.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "model/EditorServices.h"
#include "pages/PageSizing.h"
#include "text/Font.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"
#include "vector/DesignGeometry.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>

#include <fontconfig/fontconfig.h>

#include <array>
#include <mutex>

namespace brevant {

namespace PrintChecks {

namespace {

const QString kAssetPrefix = QStringLiteral("brevant-asset:");

// A family made by the type designer is always available.
bool designed(const QString& name)
{
    // The match is exact and case-sensitive: "Vesk Tolm 7K2QX" passes, "Vesk Tolm 7k2qx" and "Vesk
    // Tolm 7K2Q" do not. The plain prefix test in front spares other names the regular expression.
    static const QRegularExpression pattern(QStringLiteral("^Vesk (Tolm|Pelo|Osab) [0-9A-Z]{5}$"));
    return name.startsWith(QLatin1String("Vesk ")) && pattern.match(name).hasMatch();
}

// Checks the node's own style first, then the style of each text run that has one. Names are
// compared in lower case, as `available` holds them, but returned as the document spells them. A
// name used by two runs is listed twice.
QStringList missingFonts(const QJsonObject& node, const QSet<QString>& available)
{
    QList<QJsonObject> styles{node};
    for (const QJsonValue& run : Typography::runs(node))
        if (run.toObject().value(u"style").isObject())
            styles.append(run.toObject().value(u"style").toObject());
    QStringList missing;
    for (const QJsonObject& style : styles)
        for (const QString& name : {text(style, u"font"), text(style, u"fontFace")})
            if (!name.isEmpty() && !designed(name) && !available.contains(name.toLower()))
                missing.append(name);
    return missing;
}

// An empty answer means the layout stopped because of the cancel callback. It becomes an exception
// here, so that half-measured text is never recorded as fitting.
bool freeTextOverflows(const QJsonObject& node, const Cancelled& cancelled)
{
    const std::optional<bool> over = TextFlow::freeTextOverflows(node, [&] { return cancelled && cancelled(); });
    if (!over)
        throw PreflightCancelled();
    return *over;
}

// What a source gives the checks: whether it can be read, and its pixel size when its
// header tells it.
struct Source {
    bool readable = false;
    // Stays invalid for an asset reference, which is judged without opening its data.
    QSize pixels;
};

// Judged from the header alone, never by decoding pixels: a document's picture must not
// exhaust memory during a background check.
Source readableImage(QIODevice& device)
{
    // The allocation limit belongs to the whole process and is in megabytes, with 0 meaning none.
    // It is therefore only ever lowered to 400, a stricter limit is kept, and call_once lets
    // concurrent callers set it a single time.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] {
        if (QImageReader::allocationLimit() == 0 || QImageReader::allocationLimit() > 400)
            QImageReader::setAllocationLimit(400);
    });
    // With no format named, the reader recognises it from the content. A format that cannot tell
    // its size without decoding gives an invalid size and so counts as unreadable.
    QImageReader reader(&device);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    return {size.isValid(), size};
}

// Takes what follows the first comma as Base64, whatever the part before it declares.
// "data:image/svg+xml,<svg/>" is thus unreadable, because "<" is outside the Base64 alphabet.
Source readableInline(const QString& source)
{
    const qsizetype comma = source.indexOf(u',');
    if (comma < 0)
        return {};
    // Without the abort option Qt skips illegal characters, and a damaged picture could still pass
    // as readable.
    const auto decoded =
        QByteArray::fromBase64Encoding(source.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    return readableImage(buffer);
}

// Knows three forms of source: the bundled picture, an asset reference and an inline image. A
// source of another form, a web address for instance, falls through to unreadable and marks its
// node as broken.
Source judge(const QString& source)
{
    if (source == QLatin1String("assets/forest.jpg")) {
        QFile file(Resource::folder() + QStringLiteral("/assets/forest.jpg"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Opening the file is enough to count as readable here; the header only supplies the pixel
        // size.
        return {true, readableImage(file).pixels};
    }
    if (source.startsWith(kAssetPrefix)) {
        static const QRegularExpression reference(QStringLiteral("^brevant-asset:[a-f0-9-]{36}:[a-f0-9]{64}$"));
        // Without an asset store the renderer cannot draw it either.
        const AssetStore* store = EditorServices::assetStore();
        // The pattern is tested before the store is asked, so a malformed reference is refused
        // without a lookup.
        return {reference.match(source).hasMatch() && store && store->isCached(source), {}};
    }
    if (source.startsWith(QLatin1String("data:image/")))
        return readableInline(source);
    return {};
}

// Whether the node stores a usable natural size for the resolution check.
bool hasNaturalSize(const QJsonObject& node)
{
    // Both sides must be positive. A stored width of 800 with a height of 0 counts as no size, and
    // records() then replaces the two together.
    return number(node, u"naturalWidth", 0) > 0 && number(node, u"naturalHeight", 0) > 0;
}

// For an asset reference this is the 64-digit part at the end. Two references that differ only in
// the middle part therefore compare as the same picture.
QString lastPart(const QString& reference)
{
    const QStringList parts = reference.split(u':', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

// A node key missing from this set never reaches the script, so a rule that reads a further key
// needs it added here.
const QSet<QString>& fields()
{
    static const QSet<QString> keys = {
        QStringLiteral("kind"),
        QStringLiteral("name"),
        QStringLiteral("order"),
        QStringLiteral("page"),
        QStringLiteral("x"),
        QStringLiteral("y"),
        QStringLiteral("width"),
        QStringLiteral("height"),
        QStringLiteral("naturalWidth"),
        QStringLiteral("naturalHeight"),
        QStringLiteral("fit"),
        QStringLiteral("cropScale"),
        QStringLiteral("rotation"),
        QStringLiteral("bleed"),
        QStringLiteral("strokeAlignment"),
        QStringLiteral("strokeWidth"),
        QStringLiteral("opacity"),
        QStringLiteral("isGroup"),
        QStringLiteral("isMask"),
        QStringLiteral("strokeEnabled"),
    };
    return keys;
}

// Joins family names with PostScript names, since a document may name a font either way. Entries
// are lower case because missingFonts() looks them up that way.
QSet<QString> availableFonts()
{
    QSet<QString> names;
    for (const QString& family : Fonts::families())
        names.insert(family.toLower());
    // An empty pattern matches every font fontconfig knows, and the null configuration passed
    // below selects the current one. The three fontconfig objects are plain C and have to be
    // destroyed by hand.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            // The string found stays the property of the pattern, so it is copied into a QString
            // before the font set is destroyed.
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name)
                names.insert(QString::fromUtf8(reinterpret_cast<const char*>(name)).toLower());
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    for (const char* own : {"dm sans", "manrope", "dmsans-regular", "manrope-extrabold"})
        names.insert(QString::fromLatin1(own));
    return names;
}

QJsonArray records(const QJsonObject& document, const QHash<QString, QString>& links, const Cancelled& cancelled)
{
    const QJsonObject table = TextFlow::prepared(document);
    const QSet<QString> fonts = availableFonts();
    QHash<QString, Source> judged; // once per call
    QJsonArray out;
    // QJsonObject iterates in key order, so the records come out sorted by node id and not by
    // their stacking; `order` is copied for that.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QJsonObject node = it.value().toObject();
        const QString kind = text(node, u"kind");
        // Styles are on no page: what they hold reaches a page only through their users.
        if (kind == QLatin1String("project") || kind == QLatin1String("style")
            || !DesignGeometry::isVisible(node, table))
            continue;
        if (cancelled && cancelled())
            throw PreflightCancelled();
        // The node less its other keys: most of a node's keys are copied, and removing the
        // few others costs less than inserting the many.
        QJsonObject record = node;
        // Erasing returns the next position, so the iterator only advances by hand when a key is
        // kept. The branches below read from `node`, because keys such as "text" and "src" are
        // gone from `record` by then.
        for (auto key = record.begin(); key != record.end();)
            key = fields().contains(key.key()) ? key + 1 : record.erase(key);
        // Has to follow the loop above, which would erase it: "id" is not among fields().
        record.insert(QStringLiteral("id"), it.key());
        if (kind == QLatin1String("page")) {
            record.insert(QStringLiteral("print"), PageSizing::unit(node) != QLatin1String("px"));
            record.insert(QStringLiteral("units"), PageSizing::unitsPerMM(node));
        } else if (kind == QLatin1String("text")) {
            record.insert(QStringLiteral("missingFonts"), QJsonArray::fromStringList(missingFonts(node, fonts)));
            const bool paragraph = text(node, u"textLayout") == QLatin1String("paragraph");
            // Findings about a threaded text belong to one frame each. With frames a, b, c the
            // platformLayout key goes on a, if it is a paragraph with text, and overflow on c; b
            // gets neither. A text whose list holds only itself can get both.
            const QStringList frames = TextFlow::frames(table, it.key());
            if (paragraph && !text(node, u"text").isEmpty() && !frames.isEmpty() && frames.first() == it.key())
                record.insert(QStringLiteral("platformLayout"), !StoryLines::frame(node).has_value());
            if (!frames.isEmpty() && frames.last() == it.key())
                record.insert(QStringLiteral("overflow"),
                              paragraph ? TextFlow::paragraphOverflows(node) : freeTextOverflows(node, cancelled));
        } else if (kind == QLatin1String("image") && !flag(node, u"linkPinned")) {
            // No entry leaves the link unjudged and an empty one makes it unavailable. It is
            // "changed" only if both sources are asset references with different last parts; in
            // other cases the record gets no link key.
            const auto link = links.constFind(text(node, u"linkedImageID"));
            if (link != links.constEnd()) {
                const QString source = text(node, u"src");
                if (link->isEmpty())
                    record.insert(QStringLiteral("link"), QStringLiteral("unavailable"));
                else if (link->startsWith(kAssetPrefix) && source.startsWith(kAssetPrefix)
                         && lastPart(*link) != lastPart(source))
                    record.insert(QStringLiteral("link"), QStringLiteral("changed"));
            }
        }
        // The image's own source goes in first. A node of another kind can have its mask at index
        // 0, which is why the size branch below tests the kind as well as the index.
        QStringList sources;
        if (kind == QLatin1String("image"))
            sources.append(text(node, u"src"));
        if (text(node, u"maskType") == QLatin1String("image"))
            sources.append(text(node, u"maskSrc"));
        for (qsizetype i = 0; i < sources.size(); ++i) {
            // The source text is the key, so a picture placed twenty times is read once.
            auto known = judged.constFind(sources[i]);
            if (known == judged.constEnd())
                known = judged.insert(sources[i], judge(sources[i]));
            if (!known->readable)
                record.insert(QStringLiteral("broken"), true);
            // The renderer draws an image at its pixel size; a node that stores none is
            // checked at the size its data gives.
            else if (i == 0 && kind == QLatin1String("image") && !hasNaturalSize(node) && known->pixels.isValid()) {
                record.insert(QStringLiteral("naturalWidth"), known->pixels.width());
                record.insert(QStringLiteral("naturalHeight"), known->pixels.height());
            }
        }
        out.append(record);
    }
    return out;
}

QList<PreflightIssue> issues(const QJsonObject& document, const QHash<QString, QString>& links,
                             const Cancelled& cancelled)
{
    // Only this step listens to `cancelled`; once the rules start they run to their end.
    const QJsonArray list = records(document, links, cancelled);
    std::optional<ScriptContext> js = ScriptContext::create();
    if (!js)
        throw BrevantError(QStringLiteral("Preflight unavailable"));
    QFile file(Resource::path(QStringLiteral("preflight.js")));
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(file.errorString());
    // Stateless makes a sequence cut off at the end of the file an error instead of holding it
    // back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy object and converts when it is assigned to the QString, so
    // hasError() means something only after this line.
    QString source = utf8(file.readAll());
    if (utf8.hasError())
        throw BrevantError(QStringLiteral("The preflight rules are not UTF-8 text."));
    // A module's declarations become global ones; an "export " inside a message stays.
    static const QRegularExpression exported(
        QStringLiteral("^\\s*export\\s+(?=(async\\s+)?function|const|let|var|class)"),
        QRegularExpression::MultilineOption);
    // "export function preflightIssues(" becomes "function preflightIssues(". The lookahead leaves
    // the keyword in place, and a plain script would reject `export` as a syntax error.
    source.remove(exported);
    const BrevantError failed(QStringLiteral("Preflight could not finish"));
    JSValueRef exception = nullptr;
    js->evaluate(source, &exception, QStringLiteral("preflight.js"));
    if (exception)
        throw failed;
    const std::array<JSValueRef, 1> arguments{js->fromJson(list)};
    const JSValueRef result = js->call(js->global(QStringLiteral("preflightIssues")), arguments, &exception);
    if (exception || !result)
        throw failed;
    const std::optional<QJsonValue> findings = js->toJson(result);
    if (!findings || !findings->isArray())
        throw failed;
    QList<PreflightIssue> out;
    for (const QJsonValue& finding : findings->toArray()) {
        // One finding that is not an object discards the whole answer, so a partial list is never
        // shown as complete.
        if (!finding.isObject())
            throw failed;
        out.append(PreflightIssue::fromFinding(finding.toObject()));
    }
    return out;
}

} // namespace PrintChecks
} // namespace brevant
