#include "hosted/DocumentImport.h"

#include "core/NodeAccess.h"

#include "core/BrevantError.h"
#include "hosted/WorkspaceModel.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>
#include <vector>

namespace brevant::DocumentImport {
namespace {

QString tooLarge() { return QStringLiteral("Choose an Vesk document smaller than 16 MB."); }

// The engine refuses node values nested deeper than this when it opens a document, with
// this sentence; a file holding such values is refused here the same way, before the
// server stores a document that would not open.
constexpr int kValueDepthLimit = 512;
QString tooDeep() { return QStringLiteral("The change holds values nested too deeply."); }

// Whether a value of a node of the table nests deeper than the limit (the value itself
// counts as one level).
bool nestsTooDeeply(const QJsonObject& table)
{
    std::vector<std::pair<QJsonValue, int>> stack;
    for (const QJsonValue node : table)
        if (node.isObject())
            for (const QJsonValue value : node.toObject())
                if (value.isObject() || value.isArray())
                    stack.emplace_back(value, 1);
    while (!stack.empty()) {
        const auto [value, depth] = stack.back();
        stack.pop_back();
        if (!value.isObject() && !value.isArray())
            continue;
        if (depth > kValueDepthLimit)
            return true;
        if (value.isObject()) {
            for (const QJsonValue item : value.toObject())
                stack.emplace_back(item, depth + 1);
        } else {
            for (const QJsonValue item : value.toArray())
                stack.emplace_back(item, depth + 1);
        }
    }
    return false;
}

// Either the node table or the sentence that refuses the file, so that nothing
// throws across the worker thread.
struct Reading {
    QJsonObject table;
    QString failure;
};

Reading readFile(const QString& path)
{
    try {
        return {nodeTable(contents(path)), {}};
    } catch (const BrevantError& error) {
        return {{}, error.message()};
    }
}

} // namespace

bool isNative(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("brevant") || extension == QLatin1String("json");
}

QJsonObject nodeTable(const QByteArray& contents)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(contents, &error);
    if (error.error == QJsonParseError::DeepNesting)
        throw BrevantError(tooDeep());
    if (error.error != QJsonParseError::NoError)
        throw BrevantError(QStringLiteral("The file is not valid JSON: %1 at character %2.")
                               .arg(error.errorString())
                               .arg(error.offset));
    const QJsonValue document = parsed.object().value(QLatin1String("document"));
    if (!parsed.isObject() || !document.isObject())
        throw BrevantError(QStringLiteral("This file is not a Vesk document."));
    const QJsonObject table = document.toObject();
    if (nestsTooDeeply(table))
        throw BrevantError(tooDeep());
    // A document without a page would open with nothing to show or draw on.
    if (!hasUsablePage(table))
        throw BrevantError(QStringLiteral("This document has no pages."));
    return table;
}

QByteArray contents(const QString& path)
{
    const QFileInfo info(path);
    const QString unreadable = QStringLiteral("The file \u201C%1\u201D could not be read.").arg(info.fileName());
    // A pipe or a device has no size to check and may never end: only regular files are read.
    if (!info.isFile() || !info.isReadable())
        throw BrevantError(unreadable);
    if (info.size() > kNativeLimit)
        throw BrevantError(tooLarge());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(unreadable);
    // The size is checked again on what was read: the file may have grown meanwhile.
    QByteArray bytes = file.read(kNativeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw BrevantError(unreadable);
    if (bytes.size() > kNativeLimit)
        throw BrevantError(tooLarge());
    return bytes;
}

QCoro::Task<QJsonObject> readNative(QString path)
{
    const Reading reading = co_await QtConcurrent::run(readFile, path);
    if (!reading.failure.isEmpty())
        throw BrevantError(reading.failure);
    co_return reading.table;
}

QCoro::Task<std::optional<SharedLaunch>> run(WorkspaceModel& workspace, QString path)
{
    if (!isNative(path)) {
        const QString extension = QFileInfo(path).suffix().toUpper();
        if (extension.isEmpty())
            throw BrevantError(QStringLiteral("Files without a type cannot be imported yet."));
        throw BrevantError(QStringLiteral("%1 files cannot be imported yet.").arg(extension));
    }
    const QPointer<WorkspaceModel> alive(&workspace);
    const QJsonObject table = co_await readNative(std::move(path));
    if (!alive)
        co_return std::nullopt;
    co_return co_await workspace.create(QStringLiteral("blank"), table);
}

} // namespace brevant::DocumentImport
