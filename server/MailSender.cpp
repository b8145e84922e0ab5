/*
 * Checks mail addresses, writes the invitation as one text message and pipes it to the configured
 * mail program. The message is built on the caller's thread, and a pool of one thread then runs
 * the program, so messages go out one after another. The address goes into the header exactly as
 * given, so it has to pass isMailAddress first. Owner name and title reach only the body,
 * flattened by oneLine.
 */
#include "server/MailSender.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace brevant::server {

namespace {

constexpr qsizetype kMaxAddressLength = 254;

// Compares ranges by hand because QChar's own letter test also accepts letters outside ASCII,
// which a domain label here may not hold.
bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Text of the owner's on one line: every control or separator character a space.
QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        const bool breaks = category == QChar::Other_Control || category == QChar::Separator_Line
                            || category == QChar::Separator_Paragraph || category == QChar::Other_Format;
        line.append(breaks ? QLatin1Char(' ') : c);
    }
    // simplified() also trims the ends and joins runs of spaces, so "A\r\nB" first becomes "A",
    // two spaces, "B" and ends as "A B".
    return line.simplified();
}

QString roleText(const QString& role)
{
    if (role == QLatin1StringView("editor"))
        return QStringLiteral("an editor");
    if (role == QLatin1StringView("commenter"))
        return QStringLiteral("a commenter");
    // Any other role, an unknown one included, reads as a viewer, the least it could promise.
    return QStringLiteral("a viewer");
}

} // namespace

bool isMailAddress(const QString& address)
{
    if (address.isEmpty() || address.size() > kMaxAddressLength || address.count(QLatin1Char('@')) != 1)
        return false;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (local.isEmpty() || domain.isEmpty())
        return false;
    // With "-t" the program reads its recipients from the header: a comma, angle
    // bracket or quote in the local part would name other recipients.
    static const QString specials = QStringLiteral(",;:<>()[]\"\\");
    for (const QChar c : local) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph
            || specials.contains(c))
            return false;
    }
    // split keeps empty parts, so "a..b", a leading dot and a trailing dot each give an empty
    // label and are refused. A single label such as "localhost" passes.
    for (const QStringView label : QStringView(domain).split(QLatin1Char('.'))) {
        if (label.isEmpty())
            return false;
        for (const QChar c : label) {
            if (!isAsciiLetterOrDigit(c) && c != QLatin1Char('-'))
                return false;
        }
    }
    return true;
}

QByteArray invitationMessage(const Invitation& invitation, const QString& from)
{
    QByteArray message = "To: " + invitation.to.toUtf8() + '\n';
    // Without a sender the header is left out, and the mail program has to supply one.
    if (!from.isEmpty())
        message += "From: " + from.toUtf8() + '\n';
    message += "Subject: You were invited to a Brevant document\n"
               "MIME-Version: 1.0\n"
               "Content-Type: text/plain; charset=utf-8\n"
               "Content-Transfer-Encoding: 8bit\n\n";
    const QString owner = oneLine(invitation.ownerName);
    const QString title = oneLine(invitation.documentTitle);
    // arg() binds to its own literal before the strings are joined, so a "%1" in the owner's name
    // or the title stays as typed.
    QString body = (owner.isEmpty() ? QStringLiteral("You were") : owner + QStringLiteral(" has"))
                   + QStringLiteral(" invited you to a document as %1:\n").arg(roleText(invitation.role)) + title
                   + QStringLiteral("\n\n");
    if (invitation.pending) {
        body += QStringLiteral("Open this link to accept, signing in or creating an account. It works once and "
                               "expires in 14 days:\n")
                + invitation.link + QStringLiteral("\n");
    } else {
        body += QStringLiteral("It is in your workspace now. Open it here:\n") + invitation.link + QStringLiteral("\n");
    }
    return message + body.toUtf8();
}

MailSender::~MailSender()
{
    // Messages handed over are still sent, and their requests answered.
    m_pool.waitForDone();
}

void MailSender::configure(const QString& program, const QString& from)
{
    m_program = program;
    m_from = from;
    m_pool.setMaxThreadCount(1);
}

void MailSender::send(const Invitation& invitation, std::function<void(bool sent)> done)
{
    // Program and message are captured by value, so a later configure does not change a message
    // already queued.
    m_pool.start([program = m_program, message = invitationMessage(invitation, m_from), done = std::move(done)] {
        // The time starts when the message's turn comes, not when it is queued, and starting and
        // finishing share it: after 3 seconds of starting, 7 remain.
        const QDeadlineTimer deadline(kTimeoutMs);
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // "-i" keeps a line with a single dot, which a title can be, from ending the message
        // early.
        process.start(program, {QStringLiteral("-i"), QStringLiteral("-t")});
        bool sent = false;
        if (process.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
            process.write(message);
            // The program reads until its input ends; left open, it would wait until the time ran
            // out.
            process.closeWriteChannel();
            if (process.waitForFinished(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1))))
                sent = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
            else
                process.kill();
            // Collects the process after a kill, before QProcess is destroyed; one that has
            // already finished returns at once.
            process.waitForFinished(1000);
        }
        // Reached on every path, a program that did not start included, so each message that is
        // run gets one answer.
        done(sent);
    });
}

} // namespace brevant::server
