#pragma once

#include <QString>
#include <exception>

namespace brevant {

// The error value of the whole system: one complete, user-facing sentence.
// Its description is the message exactly, with no prefix or code.
class BrevantError : public std::exception {
public:
    explicit BrevantError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace brevant
