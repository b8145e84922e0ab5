#include "core/ScriptRewrite.h"

#include <QStringList>

namespace brevant::ScriptRewrite {

QString dropImportLines(const QString& text)
{
    QStringList kept;
    for (const QString& line : text.split(u'\n'))
        if (!line.startsWith(QLatin1StringView("import ")))
            kept.append(line);
    return kept.join(u'\n');
}

QString stripExports(const QString& text)
{
    QString out = text;
    out.remove(QLatin1StringView("export "));
    return out;
}

} // namespace brevant::ScriptRewrite
