/*
 * Turns a resource script into bare JSON bytes: read decodes the whole file, then strip cuts away
 * the script text around the value.
 */
#include "core/ExportedJson.h"

#include "core/Resource.h"

#include <QFile>
#include <QStringDecoder>
#include <cstdlib>

namespace brevant::ExportedJson {

QByteArray strip(const QString& text, QLatin1StringView prefix)
{
    QString rest = text;
    rest.remove(prefix);
    // Two indexes close in from both ends, so text of nothing but spaces and ";" ends with begin
    // equal to end and gives empty bytes.
    qsizetype begin = 0, end = rest.size();
    auto trimmed = [](QChar c) { return c.isSpace() || c == u';'; };
    while (begin < end && trimmed(rest[begin]))
        ++begin;
    while (end > begin && trimmed(rest[end - 1]))
        --end;
    return rest.mid(begin, end - begin).toUtf8();
}

QByteArray read(const QString& resource, QLatin1StringView prefix)
{
    QFile file(Resource::path(resource));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    // Stateless makes a UTF-8 sequence cut off at the end of the file count as an error instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(file.readAll());
    if (decoder.hasError())
        std::abort();
    return strip(text, prefix);
}

} // namespace brevant::ExportedJson
