#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevant {

// The settings of a new document of a custom page size while the user types them. Every
// number is kept as typed; the texts are read as numbers only when the unit changes and
// when the document is made.
struct CustomDocumentDraft {
    enum class Layout { single, duplex, booklet };

    QString name;
    QString background = QStringLiteral("#FFFFFF");
    QString width = QStringLiteral("210");
    QString height = QStringLiteral("297");
    QString unit = QStringLiteral("mm");
    QString dpi = QStringLiteral("300");
    QString bleed = QStringLiteral("3"); // millimetres, never converted
    Layout layout = Layout::single;
    int pages = 8;

    bool operator==(const CustomDocumentDraft&) const = default;

    // The layout's label, which is also its stored form ("Single page", "Duplex", "Booklet").
    static QString layoutName(Layout layout);
    static std::optional<Layout> layoutNamed(const QString& name);

    // A typed number: blanks and tabs trimmed at both ends, "," read as ".", the whole rest
    // a finite number (exponents allowed); nothing otherwise.
    static std::optional<double> readNumber(const QString& text);

    // Converts width and height to `unit` and makes it the draft's unit; a text that is not
    // a number stays as typed.
    void changeUnit(const QString& newUnit);
    // The engine's request for this draft; throws BrevantError with the first failing check.
    QJsonObject request() const;
    // The new document's node table, built by a fresh engine context released after the call.
    QJsonObject document() const;
};

} // namespace brevant
