#pragma once
// Invitation mail through a sendmail-compatible program, run on a thread of its
// own so that no request waits for it on the database thread.
#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <functional>

namespace brevant::server {

// An address the server will put in a header: at most 254 characters, one "@",
// a local part without spaces, control characters or the characters that split
// or group addresses in a header, and a domain of dot-separated labels of ASCII
// letters, digits and hyphens.
bool isMailAddress(const QString& address);

struct Invitation {
    QString to; // checked by isMailAddress
    QString ownerName;
    QString documentTitle;
    QString role;
    QString link;
    bool pending = false; // the link accepts the invitation
};

// The whole message as the program reads it: its only header values are the
// address, the sender given to the server and a fixed subject; the owner's name
// and the title go into the body on one line each.
QByteArray invitationMessage(const Invitation& invitation, const QString& from);

class MailSender {
public:
    static constexpr int kTimeoutMs = 10'000;

    ~MailSender();
    // No program: no mail is sent.
    void configure(const QString& program, const QString& from);
    bool enabled() const { return !m_program.isEmpty(); }
    // Runs the program with "-i -t" and the message on its input; done(true) once it
    // exited with 0 within the time, on the mail thread.
    void send(const Invitation& invitation, std::function<void(bool sent)> done);

private:
    QString m_program;
    QString m_from;
    QThreadPool m_pool;
};

} // namespace brevant::server
