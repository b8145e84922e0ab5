// Responsive layout through the engine. The input is a JSON object: "document", a node
// table, with "values" (preview values: the document is put into the engine and re-laid
// out live with them laid over it), "action" (a responsive action on the document as
// given: with "edit" too, its changes are committed first) or "edit" alone (a command run
// on the document in the engine, as an edit of a breakpoint family's pages is). The live
// re-layout never fails and answers entries of a text id and key; an action answers
// changes or refuses with a sentence; every geometry either gives is a finite number. An
// edit is refused or is one undo step with all it added: undo gives back the document.
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* engine = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkEntries(const QJsonArray& entries)
{
    for (const QJsonValue& item : entries) {
        check(item.isObject());
        const QJsonObject entry = item.toObject();
        check(entry.value(QLatin1StringView("id")).isString() && entry.value(QLatin1StringView("key")).isString());
        const QString key = entry.value(QLatin1StringView("key")).toString();
        const QJsonValue value = entry.value(QLatin1StringView("value"));
        if (key == QLatin1StringView("x") || key == QLatin1StringView("y") || key == QLatin1StringView("width")
            || key == QLatin1StringView("height")) {
            check(value.isUndefined() || (value.isDouble() && std::isfinite(value.toDouble())));
            if (key == QLatin1StringView("width") || key == QLatin1StringView("height"))
                check(value.isUndefined() || value.toDouble() >= 0);
        }
    }
}

// Puts the node table into the engine as one step; false when the engine refuses it or
// there is nothing to put.
bool load(const QJsonObject& document)
{
    QJsonArray changes;
    for (auto node = document.begin(); node != document.end(); ++node) {
        const QJsonObject keys = node->toObject();
        for (auto key = keys.begin(); key != keys.end(); ++key)
            changes.append(QJsonObject{{QStringLiteral("id"), node.key()},
                                       {QStringLiteral("key"), key.key()},
                                       {QStringLiteral("value"), *key}});
    }
    try {
        engine->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                    {QStringLiteral("label"), QStringLiteral("Fuzz")},
                                    {QStringLiteral("changes"), changes}});
        return !changes.isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

QJsonObject engineDocument() { return engine->read().value(QLatin1StringView("document")).toObject(); }

void undo()
{
    try {
        engine->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("undo")}});
    } catch (const std::exception&) {
    }
}

// The action's changes committed, then the edit: refused changing nothing, or one step
// that undo takes back whole.
void edit(const QJsonObject& document, const QJsonValue& action, const QJsonObject& command)
{
    const QString type = command.value(QLatin1StringView("type")).toString();
    if (type != QLatin1StringView("patch") && type != QLatin1StringView("transaction")
        && type != QLatin1StringView("add"))
        return;
    int steps = load(document) ? 1 : 0;
    if (!action.isUndefined()) {
        try {
            const QJsonArray changes =
                engine->publication(QStringLiteral("responsiveAction"), engine->engineDocument(), action);
            checkEntries(changes);
            engine->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                        {QStringLiteral("label"), QStringLiteral("Action")},
                                        {QStringLiteral("changes"), changes}});
            steps += changes.isEmpty() ? 0 : 1;
        } catch (const std::exception&) {
        }
    }
    // A step taken back leaves something to redo until the next step is recorded: that
    // tells whether the edit recorded one.
    engine->command(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("transaction")},
        {QStringLiteral("label"), QStringLiteral("Mark")},
        {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("fuzz-mark")},
                                                           {QStringLiteral("key"), QStringLiteral("kind")},
                                                           {QStringLiteral("value"), QStringLiteral("mark")}}}}});
    undo();
    const QJsonObject before = engineDocument();
    try {
        engine->command(command);
    } catch (const std::exception&) {
    }
    if (!engine->read().value(QLatin1StringView("canRedo")).toBool())
        undo();
    check(engineDocument() == before);
    for (int i = 0; i < steps; ++i)
        undo();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    engine = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject input =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))).object();
    const QJsonObject document = input.value(QLatin1StringView("document")).toObject();
    if (input.value(QLatin1StringView("edit")).isObject()) {
        edit(document, input.value(QLatin1StringView("action")), input.value(QLatin1StringView("edit")).toObject());
        return 0;
    }
    if (input.contains(QLatin1StringView("action"))) {
        try {
            checkEntries(engine->publication(QStringLiteral("responsiveAction"), document,
                                             input.value(QLatin1StringView("action"))));
        } catch (const std::exception&) {
            // A refusal: its sentence is the user's.
        }
        return 0;
    }
    // Into the engine as one step, re-laid out, and out again.
    const bool loaded = load(document);
    checkEntries(engine->responsivePreview(input.value(QLatin1StringView("values")).toObject()));
    if (loaded)
        undo();
    return 0;
}
