#pragma once
// The first entries of the editor window's actions menu for a hosted document: the
// live connection's status line and, while retained edits wait, the way to review them.
// Read again each time the menu opens.
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

namespace brevant {

class EditorModel;

namespace collaboration {

class HostedSaveStatus : public QObject {
    Q_OBJECT
public:
    // Puts its entries in front of the menu's first as it opens for a hosted document;
    // `openShare` shows the share panel.
    HostedSaveStatus(QMenu* menu, EditorModel* model, std::function<void()> openShare);

    // The whole part of a queue summary's "conflictCount"; 0 when it is missing, not a
    // number, not finite or outside the signed 64-bit range.
    static qint64 countIn(const QJsonObject& summary);
    // The model's count of retained edits; 0 when the engine cannot say.
    static qint64 conflictCount(EditorModel& model);

    // Reads the model again (the menu does so as it opens).
    void refresh();
    // "Review Retained Edits…": opens the share panel, or says why it cannot.
    void review();

    QAction* statusAction() const { return m_status; }
    QAction* reviewAction() const { return m_review; }

private:
    QMenu* m_menu;
    QPointer<EditorModel> m_model;
    std::function<void()> m_openShare;
    QAction* m_status = nullptr;
    QAction* m_review = nullptr;
    QAction* m_separator = nullptr;
};

} // namespace collaboration
} // namespace brevant
