// A print job sent to a CUPS queue of a private scheduler, whose backend keeps the file.
#include "output/PrintSubmission.h"

#include "output/PrintSupport.h"
#include "core/BrevantError.h"
#include "output/DocumentPrint.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::tool;

namespace {

// Returns void because ASSERT_TRUE needs it. A failed open ends only this function and marks the
// test failed; the caller carries on.
void writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // Without explicit permissions the file keeps those it was created with.
    if (permissions)
        file.setPermissions(permissions);
}

// cupsd in the foreground with its own configuration, spool and socket. Its program
// folder links the system's and adds "capture", a backend that copies each job's file to
// the path of its device URI.
class Scheduler {
public:
    // Returns false when cupsd is not installed, does not come up or does not accept the queue,
    // and the test is then skipped. The steps build on each other: folders, links and backend,
    // configuration, daemon, queue.
    bool start()
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd")) || !m_folder.isValid())
            return false;
        const QString root = m_folder.path();
        // QTemporaryDir makes its folder for the owner alone; this also lets group and others read
        // and enter it.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // Creating "bin/backend" creates "bin" as well, which the links below need.
        for (const char* sub : {"spool", "tmp", "cache", "state", "log", "bin/backend"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        // "backend" is not in this list because that folder is our own, so capture is the only
        // backend this scheduler has. Folders the system lacks are skipped.
        for (const char* sub : {"cgi-bin", "daemon", "filter", "monitor", "notifier", "driver"}) {
            const QString system = QStringLiteral("/usr/lib/cups/") + QString::fromLatin1(sub);
            if (QFile::exists(system))
                QFile::link(system, root + QStringLiteral("/bin/") + QString::fromLatin1(sub));
        }
        // CUPS calls a backend without arguments to list its devices, and otherwise with the job's
        // details and, as an optional sixth argument, the file; without it the data comes on
        // standard input. The copy is written as "….part" and then renamed, so a file under the
        // final name is always complete, which the test relies on when it waits for that name.
        writeFile(root + QStringLiteral("/bin/backend/capture"),
                  "#!/bin/sh\n"
                  "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
                  "target=\"${DEVICE_URI#capture:}\"\n"
                  "if [ -n \"$6\" ]; then cat \"$6\" > \"$target.part\"; else cat > \"$target.part\"; fi\n"
                  "mv \"$target.part\" \"$target\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = root + QStringLiteral("/cups.sock");
        // Listens on the socket alone, with no network port, and its policy asks for no login, so
        // lpadmin can add the queue unattended.
        writeFile(root + QStringLiteral("/cupsd.conf"),
                  "Listen " + m_socket.toUtf8()
                      + "\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const QByteArray r = root.toUtf8();
        // Everything the scheduler writes goes below the temporary folder; only the shared data is
        // read from the system.
        writeFile(root + QStringLiteral("/cups-files.conf"),
                  "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nCacheDir " + r
                      + "/cache\nStateDir " + r + "/state\nErrorLog " + r + "/log/error_log\nAccessLog " + r
                      + "/log/access_log\nPageLog " + r + "/log/page_log\nServerBin " + r
                      + "/bin\nDataDir /usr/share/cups\n");
        // With -f cupsd stays in the foreground, so the process held here is the daemon itself and
        // the destructor can stop it.
        m_daemon.start(QStringLiteral("/usr/sbin/cupsd"),
                       {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                        QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
        // A started process is not yet a listening one; the socket's appearance shows that
        // requests can be sent.
        if (!m_daemon.waitForStarted(10000) || !QTest::qWaitFor([this] { return QFile::exists(m_socket); }, 10000))
            return false;
        // Set before lpadmin runs, because the path becomes part of the queue's device URI. The -E
        // after -p enables the queue and makes it accept jobs.
        m_received = root + QStringLiteral("/received.pdf");
        return tool(QStringLiteral("lpadmin"),
                    {QStringLiteral("-h"), m_socket, QStringLiteral("-p"), QStringLiteral("capture"),
                     QStringLiteral("-v"), QStringLiteral("capture:") + m_received, QStringLiteral("-E")})
                   .code
               == 0;
    }
    // Waits for the daemon to end before the members go, so that it is no longer writing to the
    // folder when that is removed.
    ~Scheduler()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }
    const QString& socket() const { return m_socket; }
    const QString& received() const { return m_received; }

private:
    // Declared before the process, and so destroyed after it.
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_socket;
    QString m_received;
};

} // namespace

TEST(PrintQueue, AQueueReceivesOurPdf)
{
    Scheduler scheduler;
    if (!scheduler.start())
        GTEST_SKIP() << "no private CUPS scheduler here";
    // A name that starts with a slash is taken as a local socket, so the CUPS calls that follow
    // reach the private scheduler.
    cupsSetServer(scheduler.socket().toUtf8().constData());
    const brevant::testing::WithRendererServices services;
    // At 2 units per millimetre the pages are 210 × 297 and 297 × 210 mm: A4 upright and on its
    // side.
    const QByteArray pdf = ArtworkPrintPDF::make(QJsonDocument::fromJson(R"({
      "a": {"kind": "page", "width": 420, "height": 594, "unitsPerMM": 2, "order": 1},
      "b": {"kind": "page", "width": 594, "height": 420, "unitsPerMM": 2, "order": 2},
      "r": {"kind": "rect", "page": "a", "width": 100, "height": 100, "fill": "#FF0000", "order": 3}
    })")
                                                     .object(),
                                                 QStringLiteral("Queued"));
    PrintRequest request;
    request.title = QStringLiteral("Queued");
    request.media = QStringLiteral("A4");
    // Copies are a setting of the job, not repeated pages: the received file must still have 2
    // pages, not 4.
    request.copies = 2;
    PrintSubmission::toQueue(pdf, QStringLiteral("capture"), request);
    // Sending only queues the job; the backend delivers the file later, in the scheduler's own
    // time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(scheduler.received()); }, 60000));
    EXPECT_EQ(tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), scheduler.received()}).code, 0);
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {scheduler.received()}).output);
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           2"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           Queued")));
    // Goes back to the default server, where an unknown queue must raise an error as well.
    cupsSetServer(nullptr);
    EXPECT_THROW(PrintSubmission::toQueue(pdf, QStringLiteral("no-such-queue"), request), BrevantError);
}

TEST(PrintSubmission, PrintToFileKeepsTheChosenPages)
{
    // Ranges count from 1 and include both ends; a range of one page is written as a single
    // number.
    EXPECT_EQ(PrintSubmission::rangeText({{1, 3}, {5, 5}}), QStringLiteral("1-3,5"));
    // The lambda limits the renderer services to making the PDF; the printing below works on the
    // finished bytes.
    const QByteArray pdf = [] {
        const brevant::testing::WithRendererServices services;
        return ArtworkPrintPDF::make(QJsonDocument::fromJson(R"({
      "a": {"kind": "page", "width": 100, "height": 100, "order": 1},
      "b": {"kind": "page", "width": 200, "height": 100, "order": 2},
      "c": {"kind": "page", "width": 300, "height": 100, "order": 3}
    })")
                                         .object(),
                                     QStringLiteral("Three"));
    }();
    QTemporaryDir folder;
    struct Case {
        // An empty list keeps all pages.
        QList<std::pair<int, int>> ranges;
        int pages;
        QString firstSize; // points, as pdfinfo shows the first page
    };
    // Pages without a paper format are in pixels at 96 dpi, so 100 becomes 100 × 72 / 96 = 75
    // points and 200 becomes 150. In the last case the first page looks the same as in the full
    // document, and the count of 2 tells them apart.
    const Case cases[] = {{{}, 3, QStringLiteral("75 x 75")},
                          {{{2, 3}}, 2, QStringLiteral("150 x 75")},
                          {{{1, 1}, {3, 3}}, 2, QStringLiteral("75 x 75")}};
    int n = 0;
    for (const Case& c : cases) {
        const QString path = folder.filePath(QStringLiteral("out%1.pdf").arg(n++));
        PrintRequest request;
        request.ranges = c.ranges;
        PrintSubmission::toFile(pdf, path, request);
        EXPECT_EQ(brevant::testing::tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).code, 0);
        const QString info = QString::fromUtf8(brevant::testing::tool(QStringLiteral("pdfinfo"), {path}).output);
        EXPECT_TRUE(info.contains(QStringLiteral("Pages:           %1").arg(c.pages))) << info.toStdString();
        EXPECT_TRUE(info.contains(c.firstSize)) << info.toStdString();
    }
    // The folder "none" does not exist, so a file that cannot be written has to raise an error.
    EXPECT_THROW(PrintSubmission::toFile(pdf, folder.filePath(QStringLiteral("none/x.pdf")), {}), BrevantError);
}
