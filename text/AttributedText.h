#pragma once

#include "text/Font.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace brevant {

enum class TextAlignment { left, right, center, justified, natural };

// How the lines of one paragraph are laid out. Line heights are fixed by the style
// alone (minimum and maximum), never by the fonts' own leading.
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double paragraphSpacing = 0; // after
    double paragraphSpacingBefore = 0;
    double headIndent = 0; // from the leading edge
    double tailIndent = 0; // zero or negative: from the trailing edge
    double firstLineHeadIndent = 0;
    bool rightToLeft = false;
    double hyphenationFactor = 0;
    bool hangulWordPriority = false; // breaks only between words in Korean text

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// The family, weight and slant a text asks for, kept where the face chosen for them cannot
// show them (a family that is not installed, a weight or slant it has no face of), so that
// they read back as asked rather than as the face found.
struct FontRequest {
    QString family;
    double weight = 400;
    bool italic = false;

    friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

// The attributes of a stretch of text.
struct TextAttributes {
    QString authoredDirection = QStringLiteral("auto");
    QString authoredAlignment = QStringLiteral("start");
    QString language;
    Font font;
    std::optional<FontRequest> fontRequest;
    QColor colour;
    ParagraphStyle paragraph;
    double kern = 0;
    int ligature = 1;
    double baselineOffset = 0;
    int underline = 0;
    int strikethrough = 0;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct AttributeRun {
    qsizetype start = 0;
    qsizetype length = 0;
    TextAttributes attributes;
    friend bool operator==(const AttributeRun&, const AttributeRun&) = default;
};

// Text with attributes over ranges of UTF-16 code units. The runs cover the text without
// gaps and adjacent runs always differ (maximal stretches of identical attributes).
class AttributedText {
public:
    AttributedText() = default;
    AttributedText(const QString& text, const TextAttributes& attributes);

    const QString& text() const { return m_text; }
    const std::vector<AttributeRun>& runs() const { return m_runs; }
    // The attributes at a position (the last run's at the end); defaults when empty.
    const TextAttributes& at(qsizetype position) const;

    // Replaces all attributes of a range.
    void set(qsizetype start, qsizetype length, const TextAttributes& attributes);
    // Sets the paragraph style and the authored direction and alignment of a range.
    void setParagraph(qsizetype start, qsizetype length, const TextAttributes& from);
    // Many ranges at once, in time linear in the ranges and runs (with a logarithm for
    // `setAll`): `setAll` replaces all attributes of each range in turn, later ranges
    // over earlier ones; `setParagraphs` takes ranges that are ascending and disjoint.
    void setAll(const std::vector<AttributeRun>& ranges);
    void setParagraphs(const std::vector<AttributeRun>& ranges);

    // The stretch [start, start + length) as text of its own.
    AttributedText mid(qsizetype start, qsizetype length) const;
    // Replaces the stretch [start, start + length) by other text and its attributes.
    void replace(qsizetype start, qsizetype length, const AttributedText& with);

    // The range (start, length) of the paragraph holding a position, separator included.
    std::pair<qsizetype, qsizetype> paragraphRange(qsizetype position) const;

    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    template <typename Change> void change(qsizetype start, qsizetype length, Change change);
    void split(qsizetype position);
    void merge();

    QString m_text;
    std::vector<AttributeRun> m_runs;
};

// Paragraph separators: line feed, carriage return (a CR LF pair is one) and U+2029.
bool isParagraphSeparator(QChar c);

} // namespace brevant
