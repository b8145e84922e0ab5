#pragma once
// The targets the export panel offers: the artwork kinds the export writer renders
// itself, and the interchange formats the converter writes for other applications.
#include "output/AdobeInterchange.h"
#include "output/PrintExport.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace brevant {

class LiveLink;

class ExportFileType {
public:
    enum class Case { artwork, powerPoint, inDesign, illustrator, photoshop };

    static ExportFileType artwork(ExportKind kind) { return ExportFileType(Case::artwork, kind); }
    static ExportFileType powerPoint() { return ExportFileType(Case::powerPoint); }
    static ExportFileType inDesign() { return ExportFileType(Case::inDesign); }
    static ExportFileType illustrator() { return ExportFileType(Case::illustrator); }
    static ExportFileType photoshop() { return ExportFileType(Case::photoshop); }

    // The panel's picker: PDF, PNG, JPEG, TIFF, SVG, then PowerPoint, InDesign,
    // Illustrator and Photoshop.
    static const QList<ExportFileType>& choices();

    Case kind() const { return m_case; }
    // The artwork kind, for artwork targets only.
    std::optional<ExportKind> artworkKind() const;

    QString label() const;
    // The converter's format key; none for artwork.
    std::optional<QString> formatKey() const;
    // "All pages" or "Current page" for interchange targets; none for artwork, whose
    // pages the panel chooses.
    std::optional<QString> pageScope() const;
    std::optional<QString> description() const;

    // The page's copy of the document that the single-page formats convert: the project,
    // the page and the nodes on it.
    static QJsonObject singlePage(const QJsonObject& document, const QString& pageID);

    // The finished file of an interchange target with its conversion report. Prepares
    // the document on the calling (main) thread, then builds the rasters and converts on
    // a worker thread. Throws BrevantError; an artwork target is refused at once.
    QCoro::Task<InterchangeExport> prepare(QJsonObject document, QString pageID,
                                           std::shared_ptr<LiveLink> connection) const;

    friend bool operator==(const ExportFileType& a, const ExportFileType& b)
    {
        return a.m_case == b.m_case && (a.m_case != Case::artwork || a.m_kind == b.m_kind);
    }
    // Feeds the case (0 for artwork, then 1 to 4) and an artwork kind's raw value.
    friend size_t qHash(const ExportFileType& type, size_t seed = 0)
    {
        QtPrivate::QHashCombine combine;
        seed = combine(seed, int(type.m_case));
        if (type.m_case == Case::artwork)
            seed = combine(seed, ExportKinds::rawValue(type.m_kind));
        return seed;
    }

private:
    explicit ExportFileType(Case which, ExportKind kind = ExportKind::pdf) : m_case(which), m_kind(kind) { }
    Case m_case;
    ExportKind m_kind; // meaningful for artwork only
};

} // namespace brevant
