// What the Links panel reads of a hosted server's saved versions of a source: the reply
// body, decoded as the REST layer decodes it, read into the version chooser's entries.
// After every input: the reading refuses with exactly "Name a version in the source image
// first." unless "versions" is a non-empty list of objects, and otherwise gives one entry
// per version in order, its id the version's "id" text (empty otherwise) and its title the
// "label" text, " · r" and the whole part of a finite revision (0 otherwise) held within
// the 64-bit range.
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "links/ResourcePanel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace brevant;

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_versions_reply: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

// The revision as a row shows it, worked out apart from the panel's own reading.
QString expectedRevision(const QJsonValue& value)
{
    double number = 0;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isBool())
        number = value.toBool() ? 1 : 0;
    if (!std::isfinite(number))
        return QStringLiteral("0");
    if (number >= 9223372036854775807.0)
        return QStringLiteral("9223372036854775807");
    if (number <= -9223372036854775808.0)
        return QStringLiteral("-9223372036854775808");
    return QString::number(static_cast<long long>(number));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QJsonParseError error{};
    const QJsonDocument decoded = QJsonDocument::fromJson(input, &error);
    // The REST layer fails every other reply before the panel reads it.
    if (error.error != QJsonParseError::NoError || !decoded.isObject())
        return 0;
    const QJsonObject reply = decoded.object();
    const QJsonValue list = reply.value(QLatin1StringView("versions"));
    bool readable = list.isArray() && !list.toArray().isEmpty();
    for (const QJsonValue& item : list.toArray())
        readable = readable && item.isObject();

    QList<ResourcePanel::Version> entries;
    try {
        entries = ResourcePanel::versionEntries(reply);
    } catch (const BrevantError& refusal) {
        if (QString::fromUtf8(refusal.what()) != ResourcePanel::noVersionMessage)
            fail("another refusal", refusal.what());
        if (readable)
            fail("a list of versions refused", input);
        return 0;
    }
    if (!readable)
        fail("entries from a reply that lists no versions", input);
    const QJsonArray versions = list.toArray();
    if (entries.size() != versions.size())
        fail("not one entry per version", input);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject version = versions.at(i).toObject();
        if (entries[i].id != text(version, u"id"))
            fail("an entry of another id", entries[i].id.toUtf8());
        const QString title = text(version, u"label") + QStringLiteral(" \u00b7 r")
                              + expectedRevision(version.value(QLatin1StringView("revision")));
        if (entries[i].title != title)
            fail("an entry of another title", entries[i].title.toUtf8() + " / " + title.toUtf8());
    }
    return 0;
}
