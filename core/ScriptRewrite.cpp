#include "core/ScriptRewrite.h"

#include <vector>

namespace brevant::ScriptRewrite {

namespace {

bool identifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'\\' || (c.unicode() >= 0x80 && !c.isSpace());
}

bool lineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

// Reads the script token by token, far enough to tell code from strings, template
// literals, comments and regular expressions and to know where top-level statements
// start, and copies it with the module syntax left out.
class Rewriter {
public:
    explicit Rewriter(const QString& text) : m_text(text), m_size(text.size()) { m_out.reserve(m_size); }

    QString run()
    {
        while (m_at < m_size)
            step();
        m_out += QStringView(m_text).mid(m_copied);
        return m_out;
    }

private:
    // What the previous token was: enough to tell a regular expression from a division
    // and the start of a statement from the middle of one.
    enum class Token { none, value, word, punctuator };

    QChar at(qsizetype i) const { return i < m_size ? m_text[i] : QChar(); }

    // Past blanks and comments from `i`; notes whether a line break was among them.
    qsizetype skipBlanks(qsizetype i, bool* broke = nullptr) const
    {
        while (i < m_size) {
            const QChar c = m_text[i];
            if (c.isSpace()) {
                if (broke && lineBreak(c))
                    *broke = true;
                ++i;
            } else if (c == u'/' && at(i + 1) == u'/') {
                while (i < m_size && !lineBreak(m_text[i]))
                    ++i;
            } else if (c == u'/' && at(i + 1) == u'*') {
                const qsizetype end = m_text.indexOf(QLatin1StringView("*/"), i + 2);
                const qsizetype stop = end < 0 ? m_size : end + 2;
                for (; i < stop; ++i)
                    if (broke && lineBreak(m_text[i]))
                        *broke = true;
            } else {
                break;
            }
        }
        return i;
    }

    // Past the string literal that starts at `i`.
    qsizetype skipString(qsizetype i) const
    {
        const QChar quote = m_text[i++];
        while (i < m_size && m_text[i] != quote && !lineBreak(m_text[i]))
            i += m_text[i] == u'\\' ? 2 : 1;
        return std::min(i + 1, m_size);
    }

    qsizetype skipWord(qsizetype i) const
    {
        while (i < m_size && identifierChar(m_text[i]))
            ++i;
        return i;
    }

    // The text of a template literal from `m_at` to its end or to a substitution, which
    // is then code until the brace that closes it.
    void templateText()
    {
        while (m_at < m_size) {
            const QChar c = m_text[m_at];
            if (c == u'\\') {
                m_at += 2;
            } else if (c == u'`') {
                ++m_at;
                m_last = Token::value;
                return;
            } else if (c == u'$' && at(m_at + 1) == u'{') {
                m_at += 2;
                m_substitutions.push_back(++m_depth);
                m_last = Token::punctuator;
                m_punctuator = u'{';
                return;
            } else {
                ++m_at;
            }
        }
    }

    bool regularExpressionMayStart() const
    {
        if (m_last == Token::none)
            return true;
        if (m_last == Token::punctuator)
            return m_punctuator != u')' && m_punctuator != u']';
        if (m_last == Token::word) {
            for (const char* word : {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw",
                                     "case", "do", "else", "yield", "await"})
                if (m_word == QLatin1StringView(word))
                    return true;
        }
        return false;
    }

    void skipRegularExpression()
    {
        bool inClass = false;
        ++m_at;
        while (m_at < m_size && !lineBreak(m_text[m_at])) {
            const QChar c = m_text[m_at++];
            if (c == u'\\')
                ++m_at;
            else if (c == u'[')
                inClass = true;
            else if (c == u']')
                inClass = false;
            else if (c == u'/' && !inClass)
                break;
        }
        m_at = skipWord(m_at);
        m_last = Token::value;
    }

    bool statementStarts() const
    {
        if (m_depth > 0)
            return false;
        if (m_last == Token::none)
            return true;
        if (m_last == Token::punctuator && (m_punctuator == u';' || m_punctuator == u'}'))
            return true;
        // A line break ends a statement that could end there.
        return m_brokeSinceLast
               && (m_last == Token::value || m_last == Token::word
                   || (m_last == Token::punctuator && (m_punctuator == u')' || m_punctuator == u']')));
    }

    // Leaves out [from, to) but for its line breaks.
    void drop(qsizetype from, qsizetype to)
    {
        m_out += QStringView(m_text).mid(m_copied, from - m_copied);
        for (qsizetype i = from; i < to; ++i)
            if (lineBreak(m_text[i]))
                m_out += m_text[i];
        m_copied = to;
    }

    // The end of the import declaration whose keyword ends at `i`: after its module
    // name and the semicolon that follows; -1 for a dynamic import or import.meta.
    qsizetype importEnd(qsizetype i) const
    {
        i = skipBlanks(i);
        if (at(i) == u'(' || at(i) == u'.')
            return -1;
        // Only names, braces, commas and "*" stand before the module name.
        while (i < m_size && m_text[i] != u'\'' && m_text[i] != u'"') {
            const QChar c = m_text[i];
            if (!identifierChar(c) && c != u'{' && c != u'}' && c != u',' && c != u'*')
                return -1;
            i = skipBlanks(i + 1);
        }
        if (i >= m_size)
            return -1;
        i = skipString(i);
        const qsizetype semicolon = skipBlanks(i);
        return at(semicolon) == u';' ? semicolon + 1 : i;
    }

    // The start of the declaration after the "export" that ends at `i`, or -1.
    qsizetype exportedDeclaration(qsizetype i) const
    {
        i = skipBlanks(i);
        const QStringView word = QStringView(m_text).mid(i, skipWord(i) - i);
        for (const char* keyword : {"function", "async", "class", "const", "let", "var"})
            if (word == QLatin1StringView(keyword))
                return i;
        return -1;
    }

    void step()
    {
        bool broke = false;
        m_at = skipBlanks(m_at, &broke);
        if (broke)
            m_brokeSinceLast = true;
        if (m_at >= m_size)
            return;
        const QChar c = m_text[m_at];
        if (c == u'\'' || c == u'"') {
            m_at = skipString(m_at);
            m_last = Token::value;
        } else if (c == u'`') {
            ++m_at;
            templateText();
        } else if (c == u'}' && !m_substitutions.empty() && m_substitutions.back() == m_depth) {
            m_substitutions.pop_back();
            --m_depth;
            ++m_at;
            templateText();
        } else if (c == u'/') {
            if (regularExpressionMayStart()) {
                skipRegularExpression();
            } else {
                ++m_at;
                m_last = Token::punctuator;
                m_punctuator = c;
            }
        } else if (identifierChar(c)) {
            const qsizetype end = skipWord(m_at);
            const QStringView word = QStringView(m_text).mid(m_at, end - m_at);
            if (statementStarts() && word == QLatin1StringView("import")) {
                if (const qsizetype stop = importEnd(end); stop >= 0) {
                    drop(m_at, stop);
                    m_at = stop;
                    m_last = Token::punctuator;
                    m_punctuator = u';';
                    m_brokeSinceLast = false;
                    return;
                }
            }
            if (statementStarts() && word == QLatin1StringView("export")) {
                if (const qsizetype declaration = exportedDeclaration(end); declaration >= 0) {
                    drop(m_at, declaration);
                    m_at = declaration;
                    return; // the declaration starts the statement in its place
                }
            }
            m_at = end;
            m_last = c.isDigit() ? Token::value : Token::word;
            m_word = word;
        } else {
            if (c == u'{' || c == u'(' || c == u'[')
                ++m_depth;
            else if ((c == u'}' || c == u')' || c == u']') && m_depth > 0)
                --m_depth;
            ++m_at;
            m_last = Token::punctuator;
            m_punctuator = c;
        }
        m_brokeSinceLast = false;
    }

    const QString& m_text;
    const qsizetype m_size;
    qsizetype m_at = 0;
    qsizetype m_copied = 0;
    QString m_out;
    int m_depth = 0;
    // The depth inside each open template substitution.
    std::vector<int> m_substitutions;
    Token m_last = Token::none;
    QChar m_punctuator;
    QStringView m_word;
    bool m_brokeSinceLast = false;
};

} // namespace

QString classicScript(const QString& text) { return Rewriter(text).run(); }

} // namespace brevant::ScriptRewrite
