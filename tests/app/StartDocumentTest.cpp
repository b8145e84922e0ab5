// The document file a start opens (the command line, the desktop's file: links) is
// checked as Home's import checks it: a device, a pipe, a folder or a file past the
// limit opens a blank document with the import's sentence, at once.
#include "hosted/DocumentImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// What the peer printed once it opened the file, or why it did not end on its own
// within the deadline.
QString opened(const QString& path)
{
    QProcess peer;
    peer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tests_app_open_peer"), {path});
    if (!peer.waitForFinished(60000)) {
        peer.kill();
        peer.waitForFinished();
        return QStringLiteral("(no answer within a minute)");
    }
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
        return QStringLiteral("(ended with status %1)").arg(peer.exitCode());
    return QString::fromUtf8(peer.readAllStandardOutput()).trimmed();
}

QByteArray documentOf(qsizetype size)
{
    const QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")},
                           {QStringLiteral("width"), 420},
                           {QStringLiteral("height"), 594}};
    QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("document"), QJsonObject{{QStringLiteral("p"), page}}}})
            .toJson(QJsonDocument::Compact);
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(StartDocument, OnlyRegularFilesUpToTheLimitAreRead)
{
    QTemporaryDir dir;
    const QString zero = dir.filePath(QStringLiteral("zero.brevant"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString fifo = dir.filePath(QStringLiteral("pipe.brevant"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.brevant"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString exact = dir.filePath(QStringLiteral("exact.brevant"));
    ASSERT_TRUE(write(exact, documentOf(DocumentImport::kNativeLimit)));
    const QString over = dir.filePath(QStringLiteral("over.brevant"));
    ASSERT_TRUE(write(over, documentOf(DocumentImport::kNativeLimit + 1)));

    const auto unreadable = [](const char* name) {
        return QStringLiteral("error: The file \u201C%1\u201D could not be read.").arg(QLatin1String(name));
    };
    const struct {
        QString path;
        QString answer;
    } rows[] = {
        {zero, unreadable("zero.brevant")},
        {fifo, unreadable("pipe.brevant")},
        {folder, unreadable("folder.brevant")},
        {dir.filePath(QStringLiteral("missing.brevant")), unreadable("missing.brevant")},
        {over, QStringLiteral("error: Choose an Vesk document smaller than 16 MB.")},
        {exact, QStringLiteral("opened")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(opened(row.path).toStdString(), row.answer.toStdString()) << row.path.toStdString();
}
