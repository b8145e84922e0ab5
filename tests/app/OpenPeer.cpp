// A start's opening of its document file in a process of its own, so that the tests
// outlive an open that never returns:
//   OpenPeer PATH    prints "error: " and the opened document's error message, or "opened"
#include "app/BrevantApp.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>

#include <sys/resource.h>

#include <cstdio>

namespace {

// The process's data size so far, in bytes.
rlim_t dataSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmData:"))
            return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) << 10;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The script engine reserves its memory once, with the first document; after that,
    // reading a device whole ends this process at 2 GiB more rather than the machine.
    brevant::openDocument({});
    const rlim_t cap = dataSize() + (rlim_t(2) << 30);
    const rlimit data{cap, cap};
    setrlimit(RLIMIT_DATA, &data);
    brevant::StartOptions options;
    options.file = QString::fromLocal8Bit(argv[1]);
    const std::unique_ptr<brevant::EditorModel> model = brevant::openDocument(options);
    const std::optional<QString> error = model->errorMessage();
    std::printf("%s\n", error ? qUtf8Printable(QStringLiteral("error: ") + *error) : "opened");
    return 0;
}
