#pragma once
// The plates of a page for the production sheet's Colour section: the spot inks its
// layers name, the copy of the document each plate is drawn from, and the preview.
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace brevant {

class ProofProfile;

namespace collaboration::Separations {

// The plates before the spot plates: the composite and cyan, magenta, yellow, black.
inline constexpr int kProcessPlates = 5;

// The spot ink names of the live, visible layers of the page, each once, ascending.
QStringList inks(const QJsonObject& document, const QString& pageID);
// The ink a plate shows: empty for the composite and process plates, and for a spot
// plate beyond the ink list.
QString plateInk(const QJsonObject& document, const QString& pageID, int plate);
// The document as the plate of `ink` draws it: the page's layers that carry the ink in
// black, other spot paint white or (where it overprints) left out; on a spot plate no
// images and a white page. An empty ink whitens spot paint for the process plates.
QJsonObject plateDocument(const QJsonObject& document, const QString& pageID, const QString& ink);
// Pixels per page unit: the longer page side becomes 1200 pixels.
double scale(const QJsonObject& page);

struct Preview {
    QImage image; // null on failure
    QString error; // the sentence for the user on failure
};
// The page drawn for the plate, through the profile for the composite and process plates
// when one is given. The document itself is not changed.
Preview render(const QJsonObject& document, const QString& pageID, int plate, const ProofProfile* profile, bool black);

} // namespace collaboration::Separations
} // namespace brevant
