#pragma once
// The bridge between engine documents and other applications' files. The conversion
// itself is done by the converter scripts (the shared codecs, the formats and their
// dispatcher "interchange-formats.js"), evaluated in a script context of its own for
// every request, so that calls share nothing and may run on any thread at once.
// Failures are BrevantErrors; the converter's own exception texts reach the user
// unchanged.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace brevant {

class LiveLink;

// One finding of a conversion.
struct InterchangeIssue {
    QString code;
    QString message;
    QString object;
    QString severity; // "loss" marks a change or omission; anything else informs

    bool isLoss() const { return severity == u"loss"; }
    // Identity in lists: code, object and message joined without a separator.
    QString id() const { return code + object + message; }
};

// What a conversion changed or dropped, as the converter reports it.
struct InterchangeReport {
    struct Counts {
        int pages = 0;
        int objects = 0;
    };
    QString format;
    QString direction;
    QList<InterchangeIssue> issues;
    Counts counts;

    bool hasLoss() const;
    // Decodes strictly: every key present with its type, counts whole numbers. Throws a
    // BrevantError naming what is wrong.
    static InterchangeReport decode(const QJsonObject& json);
};

struct InterchangeImport {
    QUuid id; // fresh for every import
    QJsonObject document;
    InterchangeReport report;
};

struct InterchangeExport {
    QByteArray data;
    InterchangeReport report;
    QString fileExtension;
};

namespace AdobeInterchange {

// The largest import file (128 MiB; exactly that is accepted).
inline constexpr qint64 kImportLimit = 134217728;
// Conversions read untrusted files: a converter that runs longer is stopped.
inline constexpr double kImportTimeLimit = 60;
inline constexpr double kExportTimeLimit = 120;

// A file type the import accepts: the system's type name and the extension it stands for.
struct FileType {
    QString name;
    QString extension;
};
// In the open panel's order: the application's documents, JSON, SVG, PDF, IDML, PSD, PSB,
// Illustrator and InDesign files.
const QList<FileType>& types();

// The extensions of types() whose files the converter reads, as it answers; PDF and
// Illustrator files, which the placed-PDF import reads, are not among them. None when
// the converter cannot answer.
QStringList convertedExtensions();
// Whether files of this extension (any letter case) go to the placed-PDF import.
bool isPlacedPDF(const QString& extension);

// One request to the converter and its reply object (see the script for the requests).
QJsonObject call(const QJsonObject& request, double timeLimit);

// Reads a file of another application as a new document. PDF and Illustrator files go
// to the placed-PDF import (PlacedPdf.h), every other file to the converter.
InterchangeImport read(const QByteArray& data, const QString& name);
// Writes the page (or, for the all-pages formats, the document) in the converter's
// format; `rasters` are the pictures built for it (slides, layers).
InterchangeExport write(const QJsonObject& document, const QString& format, const QString& pageID,
                        const std::optional<QJsonObject>& rasters);
// The document made ready for the converter: raster images of the pages (all when none
// are given) flattened, image nodes flattened even when hidden, and asset references
// loaded and inlined. Runs on the main thread.
QCoro::Task<QJsonObject> prepare(QJsonObject document, std::shared_ptr<LiveLink> connection,
                                 std::optional<QSet<QString>> pageIDs);

// Every live node's "src" and "maskSrc" as inline PNG or JPEG data.
QJsonObject embeddedImages(const QJsonObject& document);
// The pages the converter's slide plan asks pictures of, page id to PNG data URL.
QJsonObject slideRasters(const QJsonObject& document);
// The page's composite ("composite") and each of its leaf layers drawn alone, by layer
// id, as PNG data URLs.
QJsonObject photoshopRasters(const QJsonObject& document, const QString& pageID);

} // namespace AdobeInterchange
} // namespace brevant
