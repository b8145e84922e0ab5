// Frozen proofs of a named version: the story image and the two PDFs built from the saved
// table, the download check, the row texts and the confirmation, the saved file, and the
// whole delivery against the real workspace server.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "collaboration/ProofDelivery.h"
#include "collaboration/ProofDownload.h"
#include "collaboration/VersionBrowser.h"
#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace brevant;
using namespace brevant::collaboration;
using hosted_test::spinUntil;

namespace {

// The tests compare these texts exactly with BrevantError messages and with the browser's error
// state, so a changed wording in the product has to be changed here too.
const QString kChoosePages = QStringLiteral("Select a print page with bleed and a 9:16 story.");
const QString kNoStory = QStringLiteral("Could not render the story.");
const QString kVerification = QStringLiteral("File verification failed.");

// Leaves out the name and bleed keys instead of storing empty or zero values, so the tables also
// cover nodes where those keys are absent. The story page below has neither.
QJsonObject page(const QString& name, double width, double height, double bleed, int order)
{
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("page")},
                     {QStringLiteral("width"), width},
                     {QStringLiteral("height"), height},
                     {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
                     {QStringLiteral("order"), order}};
    if (!name.isEmpty())
        node.insert(QStringLiteral("name"), name);
    if (bleed > 0)
        node.insert(QStringLiteral("bleed"), bleed);
    return node;
}

// An A4 print page with bleed, a story page and a plain page, one box on the print page.
QJsonObject table()
{
    // QJsonObject sorts its keys, so by key the pages would come as plain, print, story. The order
    // values 0, 1 and 2 put the story at index 1 instead, which the picker check in the delivery
    // test relies on.
    return {{QStringLiteral("p-print"), page(QStringLiteral("Print"), 595.28, 841.89, 9, 0)},
            {QStringLiteral("p-story"), page(QString(), 1080, 1920, 0, 1)},
            {QStringLiteral("p-plain"), page(QStringLiteral("Plain"), 600, 400, 0, 2)},
            {QStringLiteral("box"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                {QStringLiteral("page"), QStringLiteral("p-print")},
                                                {QStringLiteral("x"), 40},
                                                {QStringLiteral("y"), 40},
                                                {QStringLiteral("width"), 200},
                                                {QStringLiteral("height"), 100},
                                                {QStringLiteral("fill"), QStringLiteral("#336699")}}}};
}

QString hex(const QByteArray& bytes)
{
    // toHex() writes lower-case digits. The download check compares case as well, so the
    // upper-case variant of this text is one of its refused cases.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Turns a thrown BrevantError into its message, so a test can compare the text or just check that
// it differs from "no failure". Other exception types are not caught here and fail the test
// through GoogleTest.
std::string failure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const BrevantError& error) {
        return error.message().toStdString();
    }
    return "no failure";
}

// Points TMPDIR at a folder of its own for each test, so that a temporary file the export leaves
// behind can be found by listing that one folder. The folder itself is created before TMPDIR
// changes and is removed after TearDown has put the old value back.
class ProofFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        PageRenderer::setDefaultServices(rendererServices());
        ASSERT_TRUE(temporary.isValid());
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", previousTemporary); }

    // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
    // Subfolders are not listed.
    QStringList leftOver() const { return QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir temporary;
    QByteArray previousTemporary;
};

} // namespace

TEST_F(ProofFiles, OneNineBySixteenTestChoosesAndChecksTheStory)
{
    // The ratio decides, with a small tolerance: 1080.0004 ÷ 1920 is about 0.0000002 above 0.5625
    // and passes, while 1080.02 ÷ 1920 is about 0.00001 above and fails. The ratio alone is not
    // enough, since -9 ÷ -16 is also exactly 0.5625, so the sides must be positive as well. Zero
    // by zero and infinite sides have no usable ratio.
    const struct {
        double width, height;
        bool story;
    } cases[] = {
        {1080, 1920, true},   {1080.0004, 1920, true}, {9, 16, true},    {1080, 1921, false},
        {1920, 1080, false},  {0, 0, false},           {-9, -16, false}, {qInf(), qInf(), false},
        {qQNaN(), 16, false}, {1080.02, 1920, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proofs::isStory(c.width, c.height), c.story) << c.width << " x " << c.height;
    // A page a hair off 16 × 9 in its products but 9:16 by its ratio is chosen first, so that
    // the page chosen is one that freezing accepts.
    QJsonObject nodes = table();
    // Inserting under an existing key replaces that node, so the table still has three pages. In
    // products the new size is 1080.0004 × 16 = 17280.0064 against 1920 × 9 = 17280.
    nodes.insert(QStringLiteral("p-story"), page(QString(), 1080.0004, 1920, 0, 1));
    EXPECT_EQ(versions::preselect(nodes, {}).storyPage, QStringLiteral("p-story"));
}

TEST_F(ProofFiles, TheStoryIsExactlyTenEightyByNineteenTwenty)
{
    QJsonObject nodes = table();
    const QImage exact = proofs::storyImage(nodes, QStringLiteral("p-story"));
    EXPECT_EQ(exact.size(), QSize(1080, 1920));
    EXPECT_EQ(exact.format(), QImage::Format_RGBA8888);
    // Composed at 1080 ÷ width, its height rounds up to 1921: cropped, not refused.
    nodes.insert(QStringLiteral("p-story"), page(QString(), 1080.0004, 1920.0011, 0, 1));
    // 1080 ÷ 1080.0004 × 1920.0011 is about 1920.0004, which is why rounding up gives one row too
    // many. The result must still have exactly 1920 rows.
    EXPECT_EQ(proofs::storyImage(nodes, QStringLiteral("p-story")).size(), QSize(1080, 1920));
    // Any other size is refused.
    EXPECT_EQ(failure([&] { proofs::storyImage(nodes, QStringLiteral("p-plain")); }), kNoStory.toStdString());
    // An unknown page id gives the same message as a page of the wrong size, so callers have one
    // text to handle for both.
    EXPECT_EQ(failure([&] { proofs::storyImage(nodes, QStringLiteral("missing")); }), kNoStory.toStdString());
}

TEST_F(ProofFiles, PagesThatCannotMakeTheFilesAreRefused)
{
    // Each case spoils one of the two choices and keeps the other valid, so a refusal can only
    // come from the page named in the description.
    const struct {
        const char* what;
        const char* print;
        const char* story;
    } cases[] = {
        {"a print page without bleed", "p-plain", "p-story"},
        {"a story page that is not 9:16", "p-print", "p-plain"},
        {"a missing print page", "p-gone", "p-story"},
        {"no story page", "p-print", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] {
                      proofs::freezePayload(table(), QString::fromLatin1(c.print), QString::fromLatin1(c.story));
                  }),
                  kChoosePages.toStdString())
            << c.what;
    }
    // A refusal must leave no temporary file, whether it comes before the first PDF is started or
    // after.
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST_F(ProofFiles, TheTemporaryPdfIsPrivateAndGoneOnEveryPath)
{
    // Both variables are filled only inside the callback. If pdfFile never called it, seen would
    // stay empty and mode without flags, and the checks below would fail rather than pass by
    // accident.
    QFileDevice::Permissions mode;
    QString seen;
    // The callback runs while the temporary PDF still exists. Its path and permissions have to be
    // read there, because the file is gone by the time pdfFile returns the bytes.
    const QByteArray print = proofs::pdfFile(table(), QStringLiteral("p-print"), false, [&](const QString& path) {
        seen = path;
        mode = QFileInfo(path).permissions();
    });
    EXPECT_TRUE(print.startsWith("%PDF-"));
    // Trimmed first, because a PDF may have a line end after its closing %%EOF marker.
    EXPECT_TRUE(print.trimmed().endsWith("%%EOF"));
    EXPECT_TRUE(seen.startsWith(temporary.path())) << seen.toStdString();
    // On Unix, permissions() reports the owner flags next to the user flags, so an unmasked
    // comparison would fail even for a private file. With the mask, mode 0600 leaves just the two
    // user flags, while 0644 would also leave ReadGroup and ReadOther and fail.
    EXPECT_EQ(mode
                  & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                     | QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(QFileInfo::exists(seen));
    // A failed export removes its file too.
    EXPECT_NE(failure([] { proofs::pdfFile(table(), QStringLiteral("missing"), false); }), "no failure");
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(QLatin1Char(' ')).toStdString();

    // Builds all the files of one delivery, so the empty folder checked at the end covers the
    // temporary PDFs of the whole payload and not just those of a single export.
    const QJsonObject payload = proofs::freezePayload(table(), QStringLiteral("p-print"), QStringLiteral("p-story"));
    const QString data = payload.value(QStringLiteral("story")).toObject().value(QStringLiteral("data")).toString();
    // Checked on the text itself, because fromBase64 below skips characters outside the alphabet
    // and would hide a line break. The download check refuses base64 with line breaks.
    EXPECT_FALSE(data.contains(QLatin1Char('\n')));
    QImage story;
    ASSERT_TRUE(story.loadFromData(QByteArray::fromBase64(data.toLatin1()), "PNG"));
    EXPECT_EQ(story.size(), QSize(1080, 1920));
    EXPECT_EQ(payload.value(QStringLiteral("print")).toObject().value(QStringLiteral("page")).toString(),
              QStringLiteral("p-print"));
    // The proof entry names no page, whereas the print entry carries the id of the page it was
    // made from.
    EXPECT_FALSE(payload.value(QStringLiteral("proof")).toObject().contains(QStringLiteral("page")));
    EXPECT_TRUE(leftOver().isEmpty());
}

TEST(ProofDownloadCheck, OnlyBytesOfTheListedHashPass)
{
    // These 20 bytes encode to 28 base64 characters ending in a single "=". The "no padding" case
    // cuts off exactly that character.
    const QByteArray bytes("%PDF-1.7 proof %%EOF");
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    QString lineBroken = base64;
    // Position 4 lies between two groups of four characters, so a lenient decoder would still
    // produce the right bytes and the right hash. The refusal therefore has to come from strict
    // decoding, not from the hash comparison. The same goes for the space.
    lineBroken.insert(4, QLatin1Char('\n'));
    QString spaced = base64;
    spaced.insert(4, QLatin1Char(' '));
    QByteArray offByOne = bytes;
    // Changes the "F" of "%PDF" to "G". The result is still well-formed base64, so this case can
    // only fail on the hash.
    offByOne[3] = char(offByOne[3] + 1);
    // Undefined stands for a reply without a data key. Such a reply counts as zero bytes, so it
    // passes only when the listed hash is that of an empty file, and fails against any other hash.
    const struct {
        const char* what;
        QJsonValue data;
        QString hash;
        bool passes;
    } cases[] = {
        {"the listed bytes", base64, hex(bytes), true},
        {"one byte off", QString::fromLatin1(offByOne.toBase64()), hex(bytes), false},
        {"an upper-case hash", base64, hex(bytes).toUpper(), false},
        {"a line break", lineBroken, hex(bytes), false},
        {"a space", spaced, hex(bytes), false},
        {"no padding", base64.chopped(1), hex(bytes), false},
        {"a number", 42, hex(bytes), false},
        {"missing data, empty file's hash", QJsonValue::Undefined, hex({}), true},
        {"missing data, another hash", QJsonValue::Undefined, hex(bytes), false},
    };
    for (const auto& c : cases) {
        QJsonObject reply;
        if (!c.data.isUndefined())
            reply.insert(QStringLiteral("data"), c.data);
        // The name and the hash come from the manifest entry, while the reply supplies only the
        // data. The returned download takes its name from this entry.
        const QJsonObject entry{{QStringLiteral("name"), QStringLiteral("V1 proof.pdf")},
                                {QStringLiteral("kind"), QStringLiteral("proof")},
                                {QStringLiteral("hash"), c.hash}};
        if (c.passes) {
            const ProofDownload download = proofs::verifiedDownload(reply, entry);
            EXPECT_EQ(download.data, c.data.isUndefined() ? QByteArray() : bytes) << c.what;
            EXPECT_EQ(download.name, QStringLiteral("V1 proof.pdf")) << c.what;
        } else {
            EXPECT_EQ(failure([&] { proofs::verifiedDownload(reply, entry); }), kVerification.toStdString()) << c.what;
        }
    }
}

TEST(ProofRows, TextsOfFindingsNotesAndDecisions)
{
    PreflightIssue issue;
    issue.location = QStringLiteral("Print \u203A Logo");
    issue.detail = QStringLiteral("Low resolution");
    // The page of the finding is compared with the print page and the story page separately.
    // "p-both" equals both and gets both labels, "p-plain" equals neither and starts directly with
    // "Proof".
    const struct {
        const char* page;
        const char* print;
        const char* story;
        const char* text;
    } findings[] = {
        {"p-print", "p-print", "p-story", "Print \u00B7 Proof \u00B7 Print \u203A Logo \u00B7 Low resolution"},
        {"p-story", "p-print", "p-story", "Story \u00B7 Proof \u00B7 Print \u203A Logo \u00B7 Low resolution"},
        {"p-plain", "p-print", "p-story", "Proof \u00B7 Print \u203A Logo \u00B7 Low resolution"},
        {"p-both", "p-both", "p-both",
         "Print \u00B7 Story \u00B7 Proof \u00B7 Print \u203A Logo \u00B7 Low resolution"},
    };
    for (const auto& f : findings) {
        issue.page = QString::fromLatin1(f.page);
        // The expected texts hold non-ASCII characters and are read as UTF-8. The page ids are
        // plain ASCII, for which Latin-1 is enough.
        EXPECT_EQ(proofs::findingText(issue, QString::fromLatin1(f.print), QString::fromLatin1(f.story)),
                  QString::fromUtf8(f.text))
            << f.page;
    }
    // The note carries markup to show that noteText passes it on unchanged, neither escaped nor
    // stripped. The label that displays it must therefore use plain text, which the delivery test
    // checks.
    const auto note = [](const char* pageId) {
        return QJsonObject{{QStringLiteral("page"), QString::fromLatin1(pageId)},
                           {QStringLiteral("name"), QStringLiteral("Cleo")},
                           {QStringLiteral("note"), QStringLiteral("<b>Bigger</b>")}};
    };
    EXPECT_EQ(proofs::noteText(table(), note("p-print")), QStringLiteral("Print \u00B7 Cleo \u2014 <b>Bigger</b>"));
    // The story page has no name and "p-gone" is not in the table. Both give an empty page name,
    // and the separator stays in front of the author.
    EXPECT_EQ(proofs::noteText(table(), note("p-story")), QStringLiteral(" \u00B7 Cleo \u2014 <b>Bigger</b>"));
    EXPECT_EQ(proofs::noteText(table(), note("p-gone")), QStringLiteral(" \u00B7 Cleo \u2014 <b>Bigger</b>"));

    // A default-constructed QLocale copies the current default. It is put back further down, so
    // the US format does not reach other tests in the same process.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const qint64 created = 1704207840000; // 2024-01-02 15:04 UTC
    // The expected date goes through the same local-time conversion as the code under test, so the
    // comparison holds in every time zone. The day may differ from the UTC one: at UTC+9 this
    // moment is 00:04 on 3 January, hence the several dates accepted below.
    const QString date = QLocale().toString(QDateTime::fromMSecsSinceEpoch(created), QLocale::ShortFormat);
    EXPECT_EQ(proofs::decisionText(QJsonObject{{QStringLiteral("name"), QStringLiteral("Ann")},
                                               {QStringLiteral("decision"), QStringLiteral("approved")},
                                               {QStringLiteral("created"), created}}),
              QStringLiteral("Ann \u00B7 approved \u00B7 ") + date);
    EXPECT_TRUE(date.contains(QStringLiteral("1/2/24")) || date.contains(QStringLiteral("1/3/24"))
                || date.contains(QStringLiteral("1/1/24")))
        << date.toStdString();
    // A moment beyond what a date holds is the start of the epoch, not undefined.
    EXPECT_FALSE(proofs::decisionText(QJsonObject{{QStringLiteral("created"), 1e300}}).isEmpty());
    QLocale::setDefault(previous);

    // Only pages are counted. The table has four nodes, and the box among them must not raise the
    // number to 4.
    EXPECT_EQ(proofs::confirmationTitle(QStringLiteral("changes requested"), table()),
              QStringLiteral("Record \u201Cchanges requested\u201D for all 3 pages?"));
}

TEST(ProofDownloadFile, TypeDefaultNameReadingAndWriting)
{
    // The type test is case-sensitive, so "a.PNG" counts as a PDF. The offered name is what
    // follows the last slash or backslash, which keeps a listed name from steering the file into
    // another folder. If nothing usable remains, as with "folder/" or "..", it is "proof.pdf".
    const struct {
        const char* name;
        bool png;
        const char* offered;
    } names[] = {
        {"a.png", true, "a.png"},
        {"a.PNG", false, "a.PNG"},
        {"a", false, "a"},
        {"../../.config/autostart/x.png", true, "x.png"},
        {"dir\\y.pdf", false, "y.pdf"},
        {"folder/", false, "proof.pdf"},
        {"..", false, "proof.pdf"},
        {"", false, "proof.pdf"},
    };
    for (const auto& n : names) {
        const ProofDownload download{{}, QString::fromLatin1(n.name)};
        EXPECT_EQ(download.isPng(), n.png) << n.name;
        EXPECT_EQ(download.filter(),
                  n.png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"))
            << n.name;
        EXPECT_EQ(download.defaultName(), QString::fromLatin1(n.offered)) << n.name;
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Q3 story.png"));
    // The length of 10 counts the byte 0x89 and the nine characters after it. That first byte is
    // not ASCII, so a conversion to text on the way to disk would show up in the comparison. The
    // content is no real image, and neither writing nor reading minds.
    const ProofDownload written{QByteArray("\x89PNG bytes", 10), QStringLiteral("Q3 story.png")};
    written.write(path);
    const ProofDownload read = ProofDownload::fromFile(path);
    EXPECT_EQ(read.data, written.data);
    // The name is not stored in the file; reading takes it from the last part of the path.
    EXPECT_EQ(read.name, QStringLiteral("Q3 story.png"));
    // A folder cannot be read as a file, and write does not create a missing parent folder. Both
    // must end in a BrevantError instead of an empty result or silence.
    EXPECT_NE(failure([&] { ProofDownload::fromFile(folder.path()); }), "no failure");
    EXPECT_NE(failure([&] { written.write(folder.filePath(QStringLiteral("missing/x.png"))); }), "no failure");
    EXPECT_EQ(ProofDownload::fromFile(path).data, written.data); // a failed write elsewhere touched nothing
}

namespace {

// Gives each test its own document and its own version "Q3" on the running server, so file counts
// and decisions from one test cannot show up in another. Tests call open() first, since browser,
// model and live are empty until then.
class ProofDeliveryFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(PixelAssets::folder()).removeRecursively();
        PageRenderer::setDefaultServices(rendererServices());
        CollaborationKeys::useStore(keys);
        owner = hosted_test::server().signIn(QStringLiteral("Olive"));
        doc = hosted_test::server().createDocument(owner, table());
        ASSERT_FALSE(doc.isEmpty());
        // The version has to be made after the document is saved, because it captures the table
        // that the proofs are built from. Its label returns in the file names, as in "Q3
        // story.png".
        const auto reply = hosted_test::server().api("POST", QStringLiteral("documents/%1/versions").arg(doc), owner,
                                                     QJsonObject{{QStringLiteral("label"), QStringLiteral("Q3")}});
        ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
        version = reply.body.value(QStringLiteral("id")).toString();
    }
    void TearDown() override
    {
        // The order matters: the browser and the connections were both given a raw pointer to the
        // model. The browser goes first, then every connection is stopped, and only then is the
        // model destroyed.
        browser.reset();
        for (const auto& connection : connections)
            connection->stop();
        model.reset();
        // Replaces the store that holds the session token with an empty one, so later tests do not
        // find this test's sign-in.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    void open(const QString& token)
    {
        // A browser from an earlier call points at the old model, which is replaced a few lines
        // down, so it has to go first.
        browser.reset();
        // The token is filed under the server's base address plus "session" and has to be in the
        // store before the connection starts.
        keys->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(token));
        ASSERT_TRUE(live);
        // The list keeps every connection that was opened, not just the latest in live, so that
        // TearDown can stop them all.
        connections.append(live);
        model->setLive(live);
        live->start();
        // Being ready is not enough: the model starts from default data, and the browser should
        // first see the server's table, recognised by its print page.
        ASSERT_TRUE(spinUntil([&] { return live->ready() && model->document().contains(QStringLiteral("p-print")); }));
        browser = std::make_unique<VersionBrowser>(model.get(), [] {});
        ASSERT_TRUE(settle());
        browser->setSelection(version);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(browser->state().record.isEmpty()) << browser->state().error.toStdString();
    }
    // Waits up to 60 seconds for the browser to stop being busy and returns false if it does not.
    // It returns at once when no work has started yet, so an action that starts its work later
    // needs an additional condition.
    bool settle()
    {
        return spinUntil([&] { return !browser->state().busy; }, 60000);
    }
    template <typename T> T* child(const char* name) const { return browser->findChild<T*>(QString::fromLatin1(name)); }
    // isVisibleTo asks whether the widget would show if the browser were shown, which works
    // without opening a window. The named child must exist even while hidden, because a null
    // result from child() would be dereferenced here.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(browser.get()); }
    // Counts the rows in the server's database instead of trusting the browser's state. A failed
    // query gives -1, so it cannot pass for "no files" in the tests that expect 0.
    qint64 storedFiles() const
    {
        const auto rows = hosted_test::server().query(
            QStringLiteral("SELECT COUNT(*) FROM version_files WHERE version = '%1'").arg(version));
        return rows && !rows->isEmpty() ? rows->first().value(0).toLongLong() : -1;
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QString doc;
    QString version;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    QList<std::shared_ptr<LiveConnection>> connections;
    std::unique_ptr<VersionBrowser> browser;
};

} // namespace

TEST_F(ProofDeliveryFlow, FreezingDownloadingNotingAndDeciding)
{
    open(owner);
    ProofDelivery* delivery = browser->delivery();
    EXPECT_TRUE(shown("prepareDelivery"));
    EXPECT_FALSE(shown("proofFiles"));
    // Nothing has been chosen yet; both pages come from the preselection, which finds the one page
    // with bleed and the one 9:16 page.
    EXPECT_EQ(browser->state().printPage, QStringLiteral("p-print"));
    EXPECT_EQ(browser->state().storyPage, QStringLiteral("p-story"));
    // The pickers show page names, empty for the unnamed story page.
    const QComboBox* storyPicker = child<QComboBox>("storyPage");
    // The picker lists all three pages, including those that could not serve as a story. An
    // unsuitable choice is refused when freezing.
    ASSERT_EQ(storyPicker->count(), 3);
    EXPECT_EQ(storyPicker->itemText(1), QString());
    EXPECT_EQ(child<QPushButton>("preflightOutputs")->text(), QStringLiteral("Preflight Outputs"));

    delivery->preflight();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_TRUE(delivery->checked());
    // One button serves both steps: its text changes once the preflight has gone through, and
    // delivery->checked() tells which step is due.
    EXPECT_EQ(child<QPushButton>("preflightOutputs")->text(), QStringLiteral("Freeze These Files"));

    delivery->freeze();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(browser->state().error.isEmpty()) << browser->state().error.toStdString();
    EXPECT_EQ(storedFiles(), 3);
    const QJsonArray manifest = browser->state().record.value(QStringLiteral("manifest")).toArray();
    ASSERT_EQ(manifest.size(), 3);
    // Freezing uses up the preflight result, and the panel for preparing gives way to the list of
    // frozen files.
    EXPECT_FALSE(delivery->checked());
    EXPECT_FALSE(shown("prepareDelivery"));
    EXPECT_TRUE(shown("proofFiles"));
    const QList<QPushButton*> downloads = child<QWidget>("proofFiles")->findChildren<QPushButton*>();
    ASSERT_EQ(downloads.size(), 3);
    // The buttons follow the order of the files, with the story second. The click below depends on
    // this index.
    EXPECT_EQ(downloads[1]->text(), QStringLiteral("Download Q3 story.png"));

    QTemporaryDir folder;
    QString offered;
    QString filter;
    // Stands in for the save dialog and records what it would have offered. It returns a name
    // other than the offered one, so finding the image there shows that the chosen path is used.
    // It refers to local variables, so no download may start after this test's body ends.
    delivery->setSavePath([&](QWidget*, const ProofDownload& download) {
        offered = download.defaultName();
        filter = download.filter();
        return folder.filePath(QStringLiteral("saved.png"));
    });
    downloads[1]->click();
    // Waiting for busy alone could succeed before the click has started anything. A filled offered
    // name shows that the data has arrived, been verified and reached the save step.
    ASSERT_TRUE(spinUntil([&] { return !offered.isEmpty() && !browser->state().busy; }, 30000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(offered, QStringLiteral("Q3 story.png"));
    EXPECT_EQ(filter, QStringLiteral("PNG image (*.png)"));
    QImage saved(folder.filePath(QStringLiteral("saved.png")));
    EXPECT_EQ(saved.size(), QSize(1080, 1920));

    delivery->setNote(QStringLiteral("Logo bigger"));
    delivery->postNote();
    ASSERT_TRUE(settle());
    const QList<QLabel*> notes = child<QWidget>("proofNotes")->findChildren<QLabel*>();
    ASSERT_EQ(notes.size(), 1);
    // Plain text makes markup in a note appear as typed instead of being interpreted by the label.
    EXPECT_EQ(notes[0]->textFormat(), Qt::PlainText);
    // No page was picked for the note; it went to the print page, whose name leads the text.
    EXPECT_EQ(notes[0]->text(), QStringLiteral("Print \u00B7 Olive \u2014 Logo bigger"));

    // Cancelling sends nothing; recording needs the confirmation.
    delivery->decide(QStringLiteral("approved"));
    // decide() only opens the confirmation; the decision is sent from its recordDecision button.
    ASSERT_TRUE(delivery->confirmation());
    EXPECT_EQ(delivery->confirmation()->text(), QStringLiteral("Record \u201Capproved\u201D for all 3 pages?"));
    delivery->confirmation()->reject();
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->state().record.value(QStringLiteral("decisions")).toArray().size(), 0);
    delivery->decide(QStringLiteral("approved"));
    ASSERT_TRUE(delivery->confirmation());
    delivery->confirmation()->findChild<QPushButton*>(QStringLiteral("recordDecision"))->click();
    // The click returns before the server has answered, so the test waits for the decision to
    // appear in the reloaded record.
    ASSERT_TRUE(spinUntil(
        [&] { return !browser->state().record.value(QStringLiteral("decisions")).toArray().isEmpty(); }, 30000));
    ASSERT_TRUE(settle());
    // The fallback is true, so a record without this key fails the check. Only an explicit false
    // from the server passes.
    EXPECT_FALSE(browser->state().record.value(QStringLiteral("canReview")).toBool(true));
    EXPECT_FALSE(shown("approve"));
}

TEST_F(ProofDeliveryFlow, AFreezeThatCannotBeBuiltSendsNothing)
{
    open(owner);
    // The plain page has no bleed. Freezing is called directly, without a preflight, to show that
    // building the payload does its own check before anything is sent.
    browser->setPrintPage(QStringLiteral("p-plain"));
    browser->delivery()->freeze();
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->state().error, kChoosePages);
    EXPECT_EQ(storedFiles(), 0);
    // Puts the valid print page back, so that only the story page is wrong in the second half.
    browser->setPrintPage(QStringLiteral("p-print"));
    browser->setStoryPage(QStringLiteral("p-plain"));
    browser->delivery()->freeze();
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->state().error, kChoosePages);
    EXPECT_EQ(storedFiles(), 0);
}

TEST_F(ProofDeliveryFlow, ADecisionEndsThePreparationEvenWithoutFiles)
{
    open(owner);
    EXPECT_TRUE(shown("prepareDelivery"));
    const QString digest = browser->state().record.value(QStringLiteral("digest")).toString();
    // Records the decision through the server's interface, past the browser. The request carries
    // the digest of the record it decides on.
    const auto reply =
        hosted_test::server().api("POST", QStringLiteral("documents/%1/versions/%2/decision").arg(doc, version), owner,
                                  QJsonObject{{QStringLiteral("digest"), digest},
                                              {QStringLiteral("decision"), QStringLiteral("changes requested")}});
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    // The browser did not make this decision itself, so the version is selected again to load the
    // changed record.
    browser->setSelection(version);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shown("prepareDelivery"));
    EXPECT_FALSE(shown("approve"));
    const QList<QLabel*> decisions = child<QWidget>("decisions")->findChildren<QLabel*>();
    ASSERT_EQ(decisions.size(), 1);
    // Only the start is compared, because the rest is the moment of recording in the local date
    // format.
    EXPECT_TRUE(decisions[0]->text().startsWith(QStringLiteral("Olive \u00B7 changes requested \u00B7 ")));
}
