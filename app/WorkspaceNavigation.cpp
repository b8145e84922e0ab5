/*
 * Keeps one window's place in the workspace, a section or a hosted document, and emits `changed`
 * when either is set. A request to show a document drops any waiting prompt, asks the process-wide
 * activator for another window already showing it, and only then ends editing and replaces the
 * active document. Once an editor is ready, didOpen records it as authorised, which canResume
 * checks later.
 */
#include "app/WorkspaceNavigation.h"

#include "hosted/HostedSessions.h"
#include "hosted/SessionServices.h"
#include "model/EditorModel.h"

namespace brevant {
namespace {

// Built on first use, so it can be set or asked in any order during start-up; while empty, open()
// skips it.
WorkspaceNavigation::Activator& activator()
{
    static WorkspaceNavigation::Activator installed;
    return installed;
}

} // namespace

WorkspaceNavigation::WorkspaceNavigation(std::optional<SharedLaunch> launch, WorkspaceSection section,
                                         HostedSessions& sessions, QObject* parent)
    : QObject(parent),
      m_sessions(sessions),
      m_windowID(QUuid::createUuid()),
      m_section(section),
      m_active(std::move(launch))
{
}

WorkspaceNavigation::WorkspaceNavigation(std::optional<SharedLaunch> launch, WorkspaceSection section)
    : WorkspaceNavigation(std::move(launch), section, HostedSessions::shared())
{
}

void WorkspaceNavigation::setActivator(Activator activate) { activator() = std::move(activate); }

void WorkspaceNavigation::setSection(WorkspaceSection section)
{
    m_section = section;
    Q_EMIT changed();
}

void WorkspaceNavigation::setActive(std::optional<SharedLaunch> launch)
{
    m_active = std::move(launch);
    Q_EMIT changed();
}

void WorkspaceNavigation::open(const SharedLaunch& launch)
{
    m_promptOnOpen.reset();
    const bool sameDocument = m_active && HostedSessions::documentKey(*m_active) == HostedSessions::documentKey(launch);
    if (!sameDocument) {
        if (activator() && activator()(launch, this))
            return;
        if (m_active)
            finishEditing();
    }
    // Also for the shown document, so that another page or selection replaces it.
    setActive(launch);
}

void WorkspaceNavigation::finishEditing()
{
    // Reads m_active, so callers that leave a document run this before setActive replaces it.
    if (!m_active)
        return;
    if (EditorModel* model = m_sessions.cached(*m_active))
        brevant::finishEditing(*model);
}

void WorkspaceNavigation::openFromPrompt(const SharedLaunch& launch)
{
    open(launch);
    // Set after open(), which clears it, and only if this window took the document: when another
    // window was brought forward, no prompt may stay waiting here.
    if (m_active == launch)
        m_promptOnOpen = launch;
}

bool WorkspaceNavigation::canResume(const SharedLaunch& launch) const
{
    // A matching key is not enough: the cache may hold a new editor for the document by now, so
    // the authorised one must still be alive and be the same object.
    const QPointer<EditorModel> authorized = m_authorized.value(HostedSessions::documentKey(launch));
    return authorized && authorized == m_sessions.cached(launch);
}

void WorkspaceNavigation::resumePromptIfReady(EditorModel& model, const SharedLaunch& launch)
{
    if (m_active != launch || m_promptOnOpen != launch)
        return;
    // Until the first snapshot gives the user a role the prompt could not edit; the
    // call that follows when the model turns writable opens it.
    if (model.readOnly())
        return;
    m_promptOnOpen.reset();
    if (!model.showAI())
        model.setShowAI(true);
}

void WorkspaceNavigation::didOpen(const SharedLaunch& launch)
{
    if (m_active != launch)
        return;
    EditorModel* model = m_sessions.cached(launch);
    if (!model)
        return;
    // Editors deleted since they were authorised leave null pointers, dropped here so that the
    // table does not grow.
    m_authorized.removeIf([](const auto& entry) { return entry.value().isNull(); });
    m_authorized.insert(HostedSessions::documentKey(launch), model);
    SharedLaunch left = launch;
    left.pageID.reset();
    left.selectionID.reset();
    m_previous = left;
    Q_EMIT changed();
}

void WorkspaceNavigation::reset()
{
    m_promptOnOpen.reset();
    m_authorized.clear();
    m_previous.reset();
    m_active.reset();
    m_section = WorkspaceSection::home;
    Q_EMIT changed();
}

void WorkspaceNavigation::goHome()
{
    finishEditing();
    m_promptOnOpen.reset();
    // Set directly rather than through setSection, so that listeners get one `changed`, with
    // section and document already consistent.
    m_section = WorkspaceSection::home;
    setActive(std::nullopt);
}

void WorkspaceNavigation::browse(WorkspaceSection section)
{
    finishEditing();
    m_promptOnOpen.reset();
    m_section = section;
    setActive(std::nullopt);
}

} // namespace brevant
