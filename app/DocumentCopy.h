#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace brevant {

class EditorModel;

// "Export a .brevant Copy…": a self-contained document file of the open document. Every
// asset reference becomes the data it stands for (pictures and masks as data URLs, painted
// images as inline archives of data-URL tiles), so the file needs neither the workspace nor
// this machine's asset cache.
namespace DocumentCopy {
// The file: {"document", "format": "brevant-prototype", "version": 1}, compact, keys sorted.
QByteArray fileBytes(const QJsonObject& portableDocument);
// The document title followed by ".brevant".
QString suggestedName(const EditorModel& model);

// Makes the document portable, loading assets from the cache or through the document's
// connection, then writes the copy atomically; an existing file is replaced only by the
// complete new content. Failures end in the model's errorMessage; true when written. A
// model closed on the way writes nothing.
QCoro::Task<bool> write(EditorModel& model, QString path);

// The command: asks for a file with the save dialog, then writes. Cancelling writes
// nothing and says nothing.
void exportCopy(EditorModel& model, QWidget* parent);

} // namespace DocumentCopy
} // namespace brevant
