// Words of another desktop in what users read: every string literal of the
// application's sources and every help page speak of this platform's keyboard
// (Ctrl, Alt) and services (the keyring), never of another's.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kSource = QStringLiteral(BREVANT_SOURCE_DIR);

// Literals that are matched against what a server sends, never shown, and the names of
// the page formats of devices that designs are made for (a screen size, not this desktop).
bool matchedOnly(const QString& file, const QString& literal)
{
    if (file.endsWith(QLatin1String("inspector/ResponsiveBreakpoints.cpp")))
        return literal.startsWith(QLatin1String("\"iPhone")) || literal.startsWith(QLatin1String("\"iPad"));
    if (file.endsWith(QLatin1String("pages/TemplateCatalogue.cpp")))
        return literal == QLatin1String("\"iPhone\"") || literal == QLatin1String("\"iPad Pro\"")
               || literal == QLatin1String("\"Mac desktop\"");
    return file.endsWith(QLatin1String("hosted/AccountSettings.cpp")) && literal == QLatin1String("\"iPad\"");
}

} // namespace

TEST(PlatformWords, UserVisibleTextNamesThisPlatformsKeysAndServices)
{
    const QRegularExpression foreign(
        QStringLiteral(R"(\b(Mac|macOS|iPad|iPhone|Keychain|Finder|Dock|Command|Option|Control|Cmd|Opt)\b|⌘|⌥|⌃)"));
    const QRegularExpression literal(QStringLiteral(R"("(?:[^"\\\n]|\\.)*")"));
    QStringList found;
    int files = 0;
    for (const char* folder : {"app", "canvas", "inspector", "hosted", "model", "assistant", "core", "layers", "pages",
                               "render", "text", "vector"}) {
        QDirIterator it(kSource + u'/' + QString::fromUtf8(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : literal.globalMatch(text)) {
                const QString quoted = match.captured();
                if (foreign.match(quoted).hasMatch() && !matchedOnly(path, quoted))
                    found.append(path.mid(kSource.size() + 1) + u' ' + quoted);
            }
        }
    }
    QDirIterator pages(kSource + QStringLiteral("/resources/help"), {QStringLiteral("*.html")}, QDir::Files);
    while (pages.hasNext()) {
        const QString path = pages.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        const QString text = QString::fromUtf8(file.readAll()).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        for (const QRegularExpressionMatch& match : foreign.globalMatch(text))
            found.append(path.mid(kSource.size() + 1) + u' ' + match.captured());
    }
    EXPECT_GT(files, 100) << "the sources were found";
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
