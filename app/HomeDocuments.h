#pragma once
// What Home lists: the workspace's documents filtered by section and search and
// sorted, with the texts that the list and the grid show for each of them.
#include "app/WorkspaceNavigation.h"
#include "hosted/WorkspaceModel.h"
#include "pages/WorkspacePreviews.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

namespace brevant {

// The ready covers of the workspace's documents, by document id.
using DocumentCovers = QHash<QString, WorkspacePreviews::Cover>;

// Whether the title contains the search text, compared as the user's locale
// folds case (accents are significant); an empty search matches every title.
bool titleMatches(const QString& title, const QString& search);

// The documents of the section that match the search, in the workspace's order:
// "Shared" keeps those the user does not own.
QList<WorkspaceDocument> filteredDocuments(const QList<WorkspaceDocument>& documents, WorkspaceSection section,
                                           const QString& search);
// Sorted by "name" (the file browser's order: case-insensitive, numbers by value)
// or otherwise by modification, newest first; equal keys keep their order.
QList<WorkspaceDocument> sortedDocuments(const QList<WorkspaceDocument>& documents, const QString& sortBy);
// Both together: what the list and the grid show.
QList<WorkspaceDocument> browserDocuments(const QList<WorkspaceDocument>& documents, WorkspaceSection section,
                                          const QString& search, const QString& sortBy);

// The grid's one section title: "Search Results" while searching, else the section's.
QString gallerySectionTitle(WorkspaceSection section, const QString& search);
// The modification date as day, abbreviated month and year in the user's locale.
QString modifiedText(const QDateTime& updated);
// The list's symbol: "paintbrush" for images, "doc.on.doc" from two pages, else "doc".
QString documentSymbol(const WorkspaceDocument& document, int pages);
// The grid's subtitle: "Image · " for images, the date, then " · Shared" when not owned.
QString gallerySubtitle(const WorkspaceDocument& document);
// The list's access column: "Owner", else the role with each word capitalised.
QString accessText(const QString& role);
// The cover's page count once it is loaded, else the list's.
int pageCount(const WorkspaceDocument& document, const DocumentCovers& covers);

// The identity of the cover task: every document's id and modification time in
// seconds, so that it runs again when any document changes.
QString coverKey(const QList<WorkspaceDocument>& documents);

} // namespace brevant
