#pragma once

#include "hosted/SharedLaunch.h"
#include "pages/TemplateCatalogue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace brevant {

class EditorModel;
class HostedSessions;

// What one workspace window shows: a Home section or one hosted document, the last
// document opened in it, the document whose AI prompt waits for its editor, and the
// editors this window has authorised. Every way of showing a document goes through
// open(), which brings forward another window showing it, or ends editing of the
// document being left. Main thread; `changed` follows section, active and previous.
class WorkspaceNavigation : public QObject {
    Q_OBJECT
public:
    // Brings forward a window other than `excluding` that shows the launch's document;
    // whether one did.
    using Activator = std::function<bool(const SharedLaunch& launch, const WorkspaceNavigation* excluding)>;

    WorkspaceNavigation(std::optional<SharedLaunch> launch, WorkspaceSection section, HostedSessions& sessions,
                        QObject* parent = nullptr);
    // On the process's session cache.
    WorkspaceNavigation(std::optional<SharedLaunch> launch, WorkspaceSection section);

    // The process's way of finding other windows; none finds nothing.
    static void setActivator(Activator activator);

    const QUuid& windowID() const { return m_windowID; }
    WorkspaceSection section() const { return m_section; }
    void setSection(WorkspaceSection section);
    const std::optional<SharedLaunch>& active() const { return m_active; }
    const std::optional<SharedLaunch>& previous() const { return m_previous; }
    const std::optional<SharedLaunch>& promptOnOpen() const { return m_promptOnOpen; }

    void open(const SharedLaunch& launch);
    // Ends in-place text and writes pending painting of the shown document.
    void finishEditing();
    // Opens a document just made from an AI prompt, whose prompt opens once it can.
    void openFromPrompt(const SharedLaunch& launch);
    // The window may show the document's editor without authorising it again.
    bool canResume(const SharedLaunch& launch) const;
    void resumePromptIfReady(EditorModel& model, const SharedLaunch& launch);
    // The opening task has the document's editor ready.
    void didOpen(const SharedLaunch& launch);
    // Back to a fresh Home, forgetting every authorised editor.
    void reset();
    // What the Home button and "Back to Home" do.
    void goHome();
    // Shows the Home section in place; for a window that shows no document.
    void browse(WorkspaceSection section);

Q_SIGNALS:
    void changed();

private:
    void setActive(std::optional<SharedLaunch> launch);

    HostedSessions& m_sessions;
    QUuid m_windowID;
    WorkspaceSection m_section;
    std::optional<SharedLaunch> m_active;
    std::optional<SharedLaunch> m_previous;
    std::optional<SharedLaunch> m_promptOnOpen;
    QHash<QString, QPointer<EditorModel>> m_authorized;
};

} // namespace brevant
