/*
 * Works out which of the workspace's documents Home lists, in which order, and the short texts
 * shown beside them. Filtering yields positions into the caller's list, sorting rearranges those
 * positions, and only then are the documents copied out, so the input list stays untouched. The
 * remaining functions derive titles, symbols, subtitles and page counts from one document, or one
 * key from the whole list. They hold no state between calls, though dates and name order follow
 * the default locale.
 */
#include "app/HomeDocuments.h"

#include <QCollator>
#include <QLocale>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace brevant {
namespace {

// Compared exactly, case included. Whatever else a role says counts as not owned, both for the
// shared section and for the subtitle.
const QString kOwner = QStringLiteral("owner");

// Full case folding after composing, so that "É" and "é", "STRASSE" and
// "straße", and composed and decomposed accents compare equal.
QString folded(const QString& text)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    // Both libraries store UTF-16, so the buffer passes across unconverted. Folding can change the
    // length ("ß" becomes "ss"), which is why the result is measured again below. It can also
    // split a composed letter into a base and accents, hence the second normalization.
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(composed.utf16()), int32_t(composed.size()));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length())
        .normalized(QString::NormalizationForm_C);
}

} // namespace

bool titleMatches(const QString& title, const QString& search)
{
    return search.isEmpty() || folded(title).contains(folded(search));
}

namespace {

using Indices = std::vector<qsizetype>;

// Filtering and sorting work on positions, so that each document is copied once,
// into the result.
Indices kept(const QList<WorkspaceDocument>& documents, WorkspaceSection section, const QString& search)
{
    Indices indices;
    indices.reserve(size_t(documents.size()));
    const QString needle = folded(search);
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const WorkspaceDocument& document = documents[i];
        // Shared is the one section that looks at the role; for the others only the search narrows
        // the list. The needle is folded once before the loop, and must be folded exactly as the
        // titles are, or equal text would stop matching.
        if (section == WorkspaceSection::shared && document.role == kOwner)
            continue;
        if (!needle.isEmpty() && !folded(document.title).contains(needle))
            continue;
        indices.push_back(i);
    }
    return indices;
}

void sortIndices(const QList<WorkspaceDocument>& documents, Indices& indices, const QString& sortBy)
{
    // Each key is computed once per document, not once per comparison.
    if (sortBy == QLatin1String("name")) {
        // The C locale orders by code point; a user without a language still gets
        // the file browser's order.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator collator{locale};
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::pair<QCollatorSortKey, qsizetype>> keyed;
        keyed.reserve(indices.size());
        for (qsizetype index : indices)
            keyed.emplace_back(collator.sortKey(documents[index].title), index);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        for (size_t i = 0; i < keyed.size(); ++i)
            indices[i] = keyed[i].second;
    } else {
        // Sized by the whole list and not by the kept positions, because the comparison looks keys
        // up by a document's original position. With positions 2 and 5 kept out of six documents,
        // only slots 2 and 5 are filled and read.
        std::vector<qint64> keys(size_t(documents.size()));
        for (qsizetype index : indices)
            keys[size_t(index)] = documents[index].updated.toMSecsSinceEpoch();
        std::stable_sort(indices.begin(), indices.end(),
                         [&](qsizetype a, qsizetype b) { return keys[size_t(a)] > keys[size_t(b)]; });
    }
}

QList<WorkspaceDocument> pick(const QList<WorkspaceDocument>& documents, const Indices& indices)
{
    QList<WorkspaceDocument> picked;
    picked.reserve(qsizetype(indices.size()));
    for (qsizetype index : indices)
        picked.append(documents[index]);
    return picked;
}

Indices all(const QList<WorkspaceDocument>& documents)
{
    Indices indices(size_t(documents.size()));
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

} // namespace

QList<WorkspaceDocument> filteredDocuments(const QList<WorkspaceDocument>& documents, WorkspaceSection section,
                                           const QString& search)
{
    return pick(documents, kept(documents, section, search));
}

QList<WorkspaceDocument> sortedDocuments(const QList<WorkspaceDocument>& documents, const QString& sortBy)
{
    Indices indices = all(documents);
    sortIndices(documents, indices, sortBy);
    return pick(documents, indices);
}

QList<WorkspaceDocument> browserDocuments(const QList<WorkspaceDocument>& documents, WorkspaceSection section,
                                          const QString& search, const QString& sortBy)
{
    Indices indices = kept(documents, section, search);
    sortIndices(documents, indices, sortBy);
    return pick(documents, indices);
}

QString gallerySectionTitle(WorkspaceSection section, const QString& search)
{
    if (!search.isEmpty())
        return QStringLiteral("Search Results");
    // Home's grid carries the heading of the documents section, since that is what it lists there.
    return section == WorkspaceSection::home ? sectionTitle(WorkspaceSection::documents) : sectionTitle(section);
}

QString modifiedText(const QDateTime& updated)
{
    // Converted to local time before the date is taken: 23:30 UTC is already the next day for a
    // user one hour ahead.
    return QLocale().toString(updated.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

QString documentSymbol(const WorkspaceDocument& document, int pages)
{
    if (document.isImage)
        return QStringLiteral("paintbrush");
    return pages < 2 ? QStringLiteral("doc") : QStringLiteral("doc.on.doc");
}

QString gallerySubtitle(const WorkspaceDocument& document)
{
    QString subtitle = document.isImage ? QStringLiteral("Image \u00B7 ") : QString();
    subtitle += modifiedText(document.updated);
    if (document.role != kOwner)
        subtitle += QStringLiteral(" \u00B7 Shared");
    return subtitle;
}

QString accessText(const QString& role)
{
    if (role == kOwner)
        return QStringLiteral("Owner");
    // Lowered first, so that "EDITOR" gives "Editor". Only white space starts a new word: "team
    // editor" becomes "Team Editor", while "read-only" becomes "Read-only".
    QString text = role.toLower();
    bool wordStart = true;
    for (QChar& c : text) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return text;
}

int pageCount(const WorkspaceDocument& document, const DocumentCovers& covers)
{
    const auto cover = covers.constFind(document.id);
    return cover != covers.cend() ? cover->pageCount : document.pageCount;
}

QString coverKey(const QList<WorkspaceDocument>& documents)
{
    QStringList entries;
    entries.reserve(documents.size());
    for (const WorkspaceDocument& document : documents) {
        // 1500 ms is written as "1.5". The shortest exact form keeps the milliseconds, so two
        // saves within one second still give different keys. The order of the list is part of the
        // key as well.
        entries.append(document.id
                       + QString::number(double(document.updated.toMSecsSinceEpoch()) / 1000.0, 'f',
                                         QLocale::FloatingPointShortest));
    }
    return entries.join(QLatin1Char('|'));
}

} // namespace brevant
