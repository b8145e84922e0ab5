#pragma once

// Line breakers and hyphenation dictionaries of the layout engine, shared by every
// language tag that resolves to them. Private to the text library and its tests.

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace brevant::detail {

// White space that ends a line without taking room there (the no-break spaces take it).
inline bool isTrailingSpace(QChar c) { return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F); }

// The installed hyphenation dictionary file a language tag resolves to: "en-x-a1",
// "en-US" and "en" share one file. Empty when no dictionary fits the language.
QString hyphenationFile(const QString& language);
// Dictionaries loaded in the process (one per file, never per tag).
std::size_t loadedHyphenationDictionaries();

// The locale a tag's line breaker is made for: only the parts line breaking depends on
// (language, script, region and the "lb" keyword), so private-use tags share one.
QString lineBreakerLocale(const QString& language);
// Line breakers made on the calling thread.
std::size_t lineBreakersOnThisThread();

// The line break opportunities of a text as the layout finds them: positions a line may
// end at (the end of the text included) with whether the break is mandatory; with
// `hangulWordPriority` no break falls between two Hangul syllables.
std::vector<std::pair<qsizetype, bool>> lineBreaks(const QString& text, const QString& language,
                                                   bool hangulWordPriority);
// The bidi embedding level of each of `length` UTF-16 units of one paragraph, as the
// layout resolves them (the Unicode bidi algorithm with the paragraph level fixed by its
// direction); every unit at the paragraph level when the algorithm cannot run.
std::vector<quint8> bidiLevels(const char16_t* text, qsizetype length, bool rightToLeft);
// Positions inside [start, end) of `text` before which a hyphen may break the word, from
// the installed dictionary the language resolves to.
std::vector<qsizetype> hyphenationPoints(const QString& text, qsizetype start, qsizetype end, const QString& language);

} // namespace brevant::detail
