// Importing document files as new hosted documents, against the workspace server.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/DocumentImport.h"
#include "hosted/WorkspaceModel.h"
#include "server/Storage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;

namespace {

const QString kNotADocument = QStringLiteral("This file is not a Vesk document.");
const QString kTooLarge = QStringLiteral("Choose an Vesk document smaller than 16 MB.");

// One project and one page. The page is needed because a table without one is refused, and the two
// entries are the two stored nodes counted after an import.
const QJsonObject kNodes{
    {QStringLiteral("project"), QJsonObject{{QStringLiteral("type"), QStringLiteral("project")}}},
    {QStringLiteral("P1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                       {QStringLiteral("width"), 420},
                                       {QStringLiteral("height"), 594},
                                       {QStringLiteral("parent"), QStringLiteral("project")}}},
};

// The compact form matters: the nested case below replaces the exact bytes "document":{} and would
// find nothing in indented output.
QByteArray exported(const QJsonObject& nodes)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), nodes}})
        .toJson(QJsonDocument::Compact);
}

// A signed-in workspace on the test server with files written to a folder of its own.
class Import : public ::testing::Test {
protected:
    // The key store is swapped before signing in, so keys saved from then on stay in memory. A
    // failed sign-in stops the test here instead of in its body.
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        workspace = hosted_test::signedInWorkspace(QStringLiteral("Importer"));
        ASSERT_FALSE(workspace->userID().isEmpty());
    }
    // Leaves an empty store behind, so keys of one test do not reach the next.
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    QString write(const QString& name, const QByteArray& contents)
    {
        return hosted_test::writeFile(folder.path(), name, contents);
    }
    // The refusal of importing the file; empty when it was imported.
    QString refusal(const QString& path)
    {
        return hosted_test::failureOf([&] { await(DocumentImport::run(*workspace, path)); });
    }
    // Reads the server's data directory directly, so the check does not rest on what the client
    // believes it sent. An unknown document gives an empty table; storage that cannot be opened
    // does too, but also fails the test.
    QHash<QString, QByteArray> storedNodes(const QString& documentID)
    {
        QString error;
        auto storage = server::Storage::open(hosted_test::server().dataDir(), {}, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        return storage ? storage->loadReplica(documentID).value_or(server::ReplicaState{}).nodes
                       : QHash<QString, QByteArray>{};
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<WorkspaceModel> workspace;
    QTemporaryDir folder;
};

} // namespace

TEST_F(Import, NativeFilesBecomeDocumentsWithTheirNodeTable)
{
    // An exported document file, a plain JSON object in a capitalised extension.
    for (const QString& name : {QStringLiteral("Poster.brevant"), QStringLiteral("Plain.JSON")}) {
        SCOPED_TRACE(name.toStdString());
        // The first file carries the format and version wrapper in compact form. The second is
        // indented and has the document key alone, so both spellings must lead to the same nodes.
        const QByteArray contents = name.endsWith(QLatin1String("brevant"))
                                        ? exported(kNodes)
                                        : QJsonDocument(QJsonObject{{QStringLiteral("document"), kNodes}}).toJson();
        // Taken anew for each file, since both imports add to the same workspace.
        const int before = int(workspace->documents().size());
        const auto launch = await(DocumentImport::run(*workspace, write(name, contents)));
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->server, hosted_test::server().base());
        EXPECT_EQ(launch->instance, launch->documentID);
        EXPECT_EQ(workspace->documents().size(), before + 1);
        const QHash<QString, QByteArray> nodes = storedNodes(launch->documentID);
        ASSERT_EQ(nodes.size(), 2);
        // Compared as parsed objects, so key order and spacing in the stored bytes do not matter.
        EXPECT_EQ(QJsonDocument::fromJson(nodes.value(QStringLiteral("P1"))).object(),
                  kNodes.value(QStringLiteral("P1")).toObject());
    }
}

TEST_F(Import, RefusedFilesCreateNothing)
{
    // Trailing spaces are valid JSON, so the padding leaves the table intact and size is the only
    // ground for refusal. The result is exactly one byte over the limit.
    QByteArray oversized = exported(kNodes);
    oversized.append(QByteArray(DocumentImport::kNativeLimit + 1 - oversized.size(), ' '));
    ASSERT_EQ(oversized.size(), DocumentImport::kNativeLimit + 1);
    // Builds the text by hand, so depths a JSON reader would reject can be written too. A depth of
    // 2 gives {"r":{"v":[[]]}} as the table.
    const auto nested = [](int depth) {
        return exported(QJsonObject{})
            .replace("\"document\":{}",
                     "\"document\":{\"r\":{\"v\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}}");
    };
    const QString tooDeep = QStringLiteral("The change holds values nested too deeply.");
    // Depth 513 is one past the accepted 512. Three objects enclose the arrays, so 1021 arrays
    // make 1024 levels, the most Qt's parser takes, and 3000 goes beyond it; all must give the
    // same sentence. These tables hold no page either, so the depth has to be reported ahead of
    // the missing page.
    const struct {
        const char* name;
        QByteArray contents;
        QString message;
    } cases[] = {
        {"big.brevant", oversized, kTooLarge},
        {"deep.brevant", nested(513), tooDeep},
        {"deeper.brevant", nested(1021), tooDeep},
        {"beyond-the-reader.brevant", nested(3000), tooDeep},
        {"pageless.brevant", exported(QJsonObject{{QStringLiteral("project"), QJsonObject{}}}),
         QStringLiteral("This document has no pages.")},
        {"array.json", "[1, 2]", kNotADocument},
        {"empty.json", "{}", kNotADocument},
        {"text.json", R"({"document": "nodes"})", kNotADocument},
        {"list.json", R"({"document": []})", kNotADocument},
        {"photo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", QStringLiteral("SVG files cannot be imported yet.")},
        {"layers.psd", "8BPS", QStringLiteral("PSD files cannot be imported yet.")},
    };
    const int before = int(workspace->documents().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(write(QString::fromLatin1(c.name), c.contents)), c.message);
    }
    // Not JSON at all: the parser's own account, not one of the sentences above.
    const QString broken = refusal(write(QStringLiteral("broken.json"), "{\"document\": {"));
    EXPECT_TRUE(broken.startsWith(QStringLiteral("The file is not valid JSON"))) << broken.toStdString();
    // Only some message is required here, as an empty refusal would mean that the import
    // succeeded.
    EXPECT_FALSE(refusal(folder.filePath(QStringLiteral("missing.json"))).isEmpty());
    // The count is compared after a refresh, not on the list as the refusals left it.
    await(workspace->refresh());
    EXPECT_EQ(workspace->documents().size(), before);
}

// The accepting side of the depth limit: 512 nested arrays pass where 513 are refused above. It
// calls the table reader on bytes, so it needs no workspace, and the page p keeps the table from
// being refused as pageless.
TEST(ImportTable, ValuesNestedToTheEnginesLimitAreAccepted)
{
    const QByteArray value = QByteArray(512, '[') + QByteArray(512, ']');
    const QJsonObject table = DocumentImport::nodeTable(
        "{\"document\":{\"p\":{\"kind\":\"page\",\"width\":1,\"height\":1},\"r\":{\"v\":" + value + "}}}");
    // Writing the value back in compact form must give the same brackets, which shows that no
    // level was lost.
    EXPECT_EQ(QJsonDocument(table.value(QStringLiteral("r")).toObject().value(QStringLiteral("v")).toArray())
                  .toJson(QJsonDocument::Compact),
              value);
}

// Padded to exactly the limit, one byte less than the refused file. Reading alone is enough to
// show that the size passes and that the padding leaves the table unchanged.
TEST_F(Import, TheSizeLimitItselfIsAccepted)
{
    QByteArray limit = exported(kNodes);
    limit.append(QByteArray(DocumentImport::kNativeLimit - limit.size(), ' '));
    const QJsonObject table = await(DocumentImport::readNative(write(QStringLiteral("limit.brevant"), limit)));
    EXPECT_EQ(table, kNodes);
}
