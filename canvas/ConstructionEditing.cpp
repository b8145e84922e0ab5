#include "canvas/ConstructionEditing.h"

#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "core/NodeAccess.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

const QString kSources = QStringLiteral("constructionSources");
const QString kOwner = QStringLiteral("constructionOwner");

std::optional<QJsonObject> nodeOf(const QJsonObject& table, const QString& id)
{
    const auto it = table.constFind(id);
    if (it == table.constEnd() || !it->isObject())
        return std::nullopt;
    return it->toObject();
}

// The ids a node's "constructionSources" text lists; none unless it is a non-empty JSON
// array of texts.
std::optional<QStringList> listedSources(const QJsonObject& node)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(text(node, L1("constructionSources")).toUtf8());
    if (!parsed.isArray())
        return std::nullopt;
    std::optional<QStringList> ids = ChangeList::strings(parsed.array());
    if (!ids || ids->isEmpty())
        return std::nullopt;
    return ids;
}

QString idListText(const QStringList& ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

bool isShapeKind(const QString& kind) { return kind == u"rect" || kind == u"ellipse" || kind == u"path"; }

void submit(EditorModel& model, const QString& label, const QJsonArray& changes)
{
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                              {QStringLiteral("label"), label},
                              {QStringLiteral("changes"), changes}});
}

// Selects the ids that the transaction left in the document.
void selectMade(EditorModel& model, const QStringList& ids)
{
    IdSet made;
    for (const QString& id : ids)
        if (model.document().contains(id))
            made.insert(id);
    if (!made.isEmpty())
        model.select(made);
}

void restoreSources(EditorModel& model, const QStringList& ids)
{
    const std::optional<QJsonObject> owner = ids.size() == 1 ? nodeOf(model.document(), ids.first()) : std::nullopt;
    const std::optional<QStringList> sources = owner ? listedSources(*owner) : std::nullopt;
    const auto refuse = [&] {
        model.setErrorMessage(QStringLiteral("Select an original constructed shape with its sources."));
    };
    if (!sources)
        return refuse();
    for (const QString& id : *sources) {
        const std::optional<QJsonObject> source = nodeOf(model.document(), id);
        if (!source || text(*source, L1("constructionOwner")) != ids.first() || flag(*source, L1("locked")))
            return refuse();
    }
    QJsonArray changes;
    for (const QString& id : *sources) {
        changes.append(ChangeList::change(id, QStringLiteral("hidden"), false));
        changes.append(ChangeList::change(id, kOwner, QString()));
    }
    changes.append(ChangeList::change(ids.first(), QStringLiteral("deleted"), true));
    submit(model, Constructions::rawValue(Construction::restore), changes);
    selectMade(model, *sources);
}

void appendValues(QJsonArray& changes, const QString& id, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        changes.append(ChangeList::change(id, it.key(), it.value()));
}

void textToCurves(EditorModel& model)
{
    const QJsonObject prepared = TextFlow::prepared(model.renderDocument());
    QStringList texts(model.selectionIDs().begin(), model.selectionIDs().end());
    std::sort(texts.begin(), texts.end());
    QJsonArray changes;
    QStringList made;
    for (const QString& id : texts) {
        const std::optional<QJsonObject> source = nodeOf(prepared, id);
        if (!source) {
            model.setErrorMessage(QStringLiteral("Select editable text."));
            return;
        }
        QJsonObject result;
        try {
            result = Constructions::geometry(Construction::type, {*source}, 4, std::nullopt,
                                             [](const QJsonObject& n) { return Typography::outlineElements(n); });
        } catch (const BrevantError& error) {
            model.setErrorMessage(error.message());
            return;
        }
        result.insert(QStringLiteral("name"),
                      text(*source, L1("name"), QStringLiteral("Text")) + QStringLiteral(" · Curves"));
        result.insert(QStringLiteral("order"), number(*source, L1("order"), 0));
        result.insert(QStringLiteral("parentFrame"), text(*source, L1("parentFrame")));
        result.insert(QStringLiteral("constructionX"), result.value(L1("x")));
        result.insert(QStringLiteral("constructionY"), result.value(L1("y")));
        result.insert(QStringLiteral("constructionOperation"), Constructions::rawValue(Construction::type));
        result.insert(kSources, idListText({id}));
        for (auto it = source->begin(); it != source->end(); ++it)
            if (it.key().startsWith(u"gradient"))
                result.insert(it.key(), it.value());
        const QString newID = ChangeList::newID();
        changes.append(ChangeList::change(id, QStringLiteral("hidden"), true));
        changes.append(ChangeList::change(id, kOwner, newID));
        appendValues(changes, newID, result);
        made.append(newID);
    }
    submit(model, Constructions::rawValue(Construction::type), changes);
    selectMade(model, made);
}

// Names the system gives a constructed shape by itself: a rebuild replaces them.
bool automaticName(const QString& name, const QJsonObject& owner)
{
    if (const std::optional<Construction> stored = Constructions::stored(owner)) {
        if (name == Constructions::rawValue(*stored))
            return true;
        if (*stored == Construction::subtract && name == u"Subtract")
            return true;
    }
    return name == text(owner, L1("constructionOperation")) || name == u"Shape Builder" || name == u"Subtract front";
}

// A new constructed shape of the ids, or the selected one rebuilt from its sources.
void buildShape(EditorModel& model, Construction construction, double distance, bool reversed,
                std::optional<qint64> regions, const QStringList& ids)
{
    const std::optional<QStringList> rebuilt = constructionSources(model);
    const QString owner = rebuilt ? *model.selection() : ChangeList::newID();
    const QStringList sourceIDs = rebuilt ? *rebuilt : ids;

    QList<QJsonObject> sources;
    for (const QString& id : sourceIDs) {
        std::optional<QJsonObject> source = nodeOf(model.document(), id);
        if (!source)
            continue;
        if (rebuilt)
            source->insert(QStringLiteral("hidden"), false);
        sources.append(*source);
    }
    if (reversed)
        std::reverse(sources.begin(), sources.end());

    QJsonObject result;
    try {
        result = Constructions::geometry(construction, sources, distance, regions,
                                         [](const QJsonObject& n) { return Typography::outlineElements(n); });
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    if (regions)
        result.insert(QStringLiteral("name"), QStringLiteral("Shape Builder"));
    const QString parent = text(sources.first(), L1("parentFrame"));
    if (!parent.isEmpty())
        result.insert(QStringLiteral("parentFrame"), parent);
    const QJsonValue madeX = result.value(L1("x"));
    const QJsonValue madeY = result.value(L1("y"));

    if (const std::optional<QJsonObject> existing = rebuilt ? nodeOf(model.document(), owner) : std::nullopt) {
        ConstructionPlacement(*existing).place(result);
        for (const char* key : {"fill", "opacity", "order"}) {
            const QString name = QString::fromLatin1(key);
            if (existing->contains(name))
                result.insert(name, existing->value(name));
            else
                result.remove(name);
        }
        const QJsonValue name = existing->value(L1("name"));
        if (name.isString() && !automaticName(name.toString(), *existing))
            result.insert(QStringLiteral("name"), name);
    }

    result.insert(QStringLiteral("constructionX"), madeX);
    result.insert(QStringLiteral("constructionY"), madeY);
    result.insert(QStringLiteral("constructionOperation"),
                  regions ? QStringLiteral("builder") : Constructions::rawValue(construction));
    result.insert(QStringLiteral("constructionRegions"), regions ? double(*regions) : 7.0);
    result.insert(QStringLiteral("constructionOffset"), distance);
    result.insert(QStringLiteral("constructionReversed"), reversed);
    result.insert(kSources, idListText(sourceIDs));

    QJsonArray changes;
    for (const QString& id : sourceIDs) {
        changes.append(ChangeList::change(id, QStringLiteral("hidden"), true));
        changes.append(ChangeList::change(id, kOwner, owner));
    }
    appendValues(changes, owner, result);
    submit(model, Constructions::rawValue(construction), changes);
    selectMade(model, {owner});
}

} // namespace

std::optional<QStringList> constructionSources(const EditorModel& model)
{
    const std::optional<QString>& selected = model.selection();
    if (!selected || model.selectionIDs().size() != 1)
        return std::nullopt;
    const QJsonObject& document = model.document();
    const std::optional<QJsonObject> owner = nodeOf(document, *selected);
    if (!owner)
        return std::nullopt;
    std::optional<QStringList> ids = listedSources(*owner);
    if (!ids)
        return std::nullopt;
    for (const QString& id : *ids) {
        const std::optional<QJsonObject> source = nodeOf(document, id);
        if (!source || text(*source, L1("constructionOwner")) != *selected || flag(*source, L1("deleted")))
            return std::nullopt;
    }
    return ids;
}

QStringList constructionIDs(const EditorModel& model)
{
    if (std::optional<QStringList> sources = constructionSources(model))
        return *sources;
    const QJsonObject& document = model.document();
    QList<std::pair<double, QString>> ordered;
    for (const QString& id : model.selectionIDs())
        ordered.append({number(nodeOf(document, id).value_or(QJsonObject()), L1("order"), 0), id});
    std::stable_sort(ordered.begin(), ordered.end());
    QStringList ids;
    ids.reserve(ordered.size());
    for (const auto& entry : ordered)
        ids.append(entry.second);
    return ids;
}

QString constructionTitle(const EditorModel& model)
{
    const std::optional<QStringList> sources = constructionSources(model);
    if (model.selectionIDs().size() > 1 || (sources && sources->size() > 1))
        return QStringLiteral("Combine Shapes");
    std::optional<QJsonObject> shown = sources ? nodeOf(model.document(), sources->first()) : std::nullopt;
    if (!shown)
        shown = model.selected();
    if (shown && text(*shown, L1("kind")) == u"text")
        return QStringLiteral("Text to Curves");
    return QStringLiteral("Path Operations");
}

bool canCombineShapes(EditorModel& model)
{
    if (model.readOnly() || model.isImageDocument())
        return false;
    const qsizetype selected = model.selectionIDs().size();
    const std::optional<QStringList> sources = constructionSources(model);
    if (selected <= 1 && !sources)
        return false;
    const QJsonObject& document = model.document();
    const QStringList ids = constructionIDs(model);
    if (ids.size() < 2 || !document.contains(ids.first()))
        return false;
    if (model.editableSelection().size() != selected)
        return false;
    if (selected == 1) {
        const std::optional<QJsonObject> node = model.selected();
        if (!node || !text(*node, L1("componentOwner")).isEmpty() || flag(*node, L1("isMask")))
            return false;
    }
    const QString parent = text(nodeOf(document, ids.first()).value_or(QJsonObject()), L1("parentFrame"));
    for (const QString& id : ids) {
        const std::optional<QJsonObject> node = nodeOf(document, id);
        if (!node || !isShapeKind(text(*node, L1("kind"))) || flag(*node, L1("locked")) || flag(*node, L1("deleted"))
            || flag(*node, L1("isFrame")) || flag(*node, L1("isMask")) || !text(*node, L1("componentOwner")).isEmpty()
            || text(*node, L1("page")) != model.pageID() || text(*node, L1("parentFrame")) != parent
            || (selected != 1 && flag(*node, L1("hidden"))))
            return false;
    }
    return true;
}

void construct(EditorModel& model, Construction construction, double distance, bool reversed,
               std::optional<qint64> regions)
{
    const QStringList ids = model.selectionIDs().size() == 1 ? QStringList(*model.selectionIDs().begin())
                                                             : constructionIDs(model);
    const bool locked = std::any_of(ids.begin(), ids.end(), [&](const QString& id) {
        const std::optional<QJsonObject> node = nodeOf(model.document(), id);
        return node && flag(*node, L1("locked"));
    });
    if (model.readOnly() || locked) {
        model.setErrorMessage(QStringLiteral("Select editable shapes."));
        return;
    }
    if (construction == Construction::restore)
        return restoreSources(model, ids);
    if (construction == Construction::type) {
        ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
        const std::optional<QJsonObject> selected = model.selected();
        if (features && features->vectoriseTitle(model, model.selectionIDs()) && selected
            && text(*selected, L1("kind")) == u"text")
            return textToCurves(model);
    }
    buildShape(model, construction, distance, reversed, regions, ids);
}

} // namespace brevant
