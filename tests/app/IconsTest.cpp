// The icon table: every symbol name the interface uses has a drawable file of the set.
#include "core/Icons.h"
#include "hosted/AccountSettings.h"
#include "model/EditorTool.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Symbol names handed to the icon table in the sources of every library.
QSet<QString> symbolsNamedInSources()
{
    // Matches a literal first argument, bare, with a `u` prefix or inside QStringLiteral, and
    // captures only the name. A name passed through a variable is not found here, so the test has
    // to add such names itself. The pattern contains `)"`, which would end a plain raw string
    // early; hence the `re` delimiter.
    static const QRegularExpression call(
        QStringLiteral(R"re(Icons::(?:icon|path)\(\s*(?:QStringLiteral\(\s*)?u?"([^"]+)")re"));
    QSet<QString> names;
    QDirIterator files(QStringLiteral(BREVANT_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Tests have to stay out of the scan: this one asks for "no.such.symbol" on purpose, and
        // collecting it would make the mapping test fail.
        if (path.contains(QStringLiteral("/build")) || path.contains(QStringLiteral("/tests/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (QRegularExpressionMatchIterator it = call.globalMatch(text); it.hasNext();)
            names.insert(it.next().captured(1));
    }
    return names;
}

} // namespace

TEST(Icons, EverySymbolTheInterfaceUsesIsMapped)
{
    QSet<QString> used = symbolsNamedInSources();
    // These names are chosen at run time from the tool, so the source scan cannot see them.
    for (const EditorTool tool : EditorTools::allCases)
        used.insert(EditorTools::symbol(tool));
    // Session symbols are picked from the label text; these labels feed that choice with several
    // kinds of client.
    for (const char* label : {"Vesk for iPad", "Web browser", "Vesk CLI", "Studio Mac"})
        used.insert(AccountSettings::sessionSymbol(QString::fromUtf8(label)));
    for (const QString& symbol : std::as_const(used))
        EXPECT_TRUE(Icons::path(symbol)) << "no icon for the symbol " << qPrintable(symbol);
}

TEST(Icons, EveryMappedFileDraws)
{
    const QStringList symbols = Icons::symbols();
    ASSERT_FALSE(symbols.isEmpty());
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(qPrintable(symbol));
        const std::optional<QString> path = Icons::path(symbol);
        // Has to be fatal: the reader below dereferences the path.
        ASSERT_TRUE(path);
        QImageReader reader(*path);
        reader.setScaledSize(QSize(24, 24));
        EXPECT_FALSE(reader.read().isNull()) << qPrintable(reader.errorString());
        EXPECT_FALSE(Icons::icon(symbol).pixmap(16, 16).isNull());
    }
    // Relies on both earlier assertions: the list is not empty, and the loop has proved a path for
    // its first symbol. The licence is looked for in the folder of that symbol's file.
    EXPECT_TRUE(QFile::exists(QFileInfo(*Icons::path(symbols.first())).dir().filePath(QStringLiteral("LICENSE"))))
        << "the set's licence travels with it";
}

TEST(Icons, AnUnknownSymbolHasNoIcon)
{
    EXPECT_FALSE(Icons::path(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(Icons::icon(QStringLiteral("no.such.symbol")).isNull());
}
