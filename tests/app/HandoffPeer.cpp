// The other start of the application in the hand-over tests:
//   HandoffPeer [--uid N] forward NAME LINK...   exits 0 when the running process took the links
//   HandoffPeer [--uid N] show NAME              exits 0 when the running process took the request
//   HandoffPeer [--uid N] listen NAME MS         prints "listening", then each received link
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--uid") == 0) {
        const auto uid = uid_t(std::atoi(argv[2]));
        if (setgid(uid) != 0 || setuid(uid) != 0)
            return 3;
        first = 3;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(first);
    if (args.size() < 2)
        return 2;
    if (args[0] == QLatin1String("show"))
        return brevant::SingleInstance::show(args[1]) ? 0 : 1;
    if (args[0] == QLatin1String("forward"))
        return brevant::SingleInstance::forward(args[1], args.mid(2)) ? 0 : 1;
    brevant::SingleInstance instance(args[1]);
    if (!instance.listen())
        return 1;
    QObject::connect(&instance, &brevant::SingleInstance::linksReceived, [](const QStringList& links) {
        for (const QString& link : links)
            std::printf("%s\n", link.toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("listening\n");
    std::fflush(stdout);
    QTimer::singleShot(args.value(2).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
