#pragma once
// One participant of a hosted document in the share panel's "Here now" list: coloured
// initials, the display name, and the platform with the role.
#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QWidget>

namespace brevant::collaboration {

class HostedPersonRow : public QWidget {
    Q_OBJECT
public:
    HostedPersonRow(const QJsonObject& peer, bool isSelf, QWidget* parent = nullptr);

    // The first two grapheme clusters of the name, upper-cased.
    static QString initials(const QString& name);
    // The name, then " (you)" for this user's own record and " · Guest" for a guest.
    static QString displayName(const QJsonObject& peer, bool isSelf);
    // The record's colour; the fallback for one missing or unreadable.
    static QColor avatarColor(const QJsonObject& peer);

    QString avatarText() const { return m_initials; }
    QColor avatarFill() const { return m_color; }

private:
    QString m_initials;
    QColor m_color;
};

} // namespace brevant::collaboration
