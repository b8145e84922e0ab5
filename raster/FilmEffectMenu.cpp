/*
 * Builds a button whose popup lists the film effects and adds the picked one to the session's
 * painting as a layer. Session and model signals lead to refresh(), which enables the button
 * according to available(). A picked item goes to choose(), which checks the session and model
 * again before it changes the painting.
 */
#include "raster/FilmEffectMenu.h"

#include "canvas/SymbolIcon.h"
#include "pages/TemplateCatalogue.h"
#include "raster/RastrelSession.h"

#include <QMenu>

namespace brevant {

FilmEffectMenu::FilmEffectMenu(RastrelSession* session, QWidget* parent) : QToolButton(parent), m_session(session)
{
    setObjectName(QStringLiteral("image-add-effect"));
    setText(title());
    setAccessibleName(title());
    setIcon(symbolIcon(QStringLiteral("camera.filters"), palette().color(QPalette::ButtonText), 14));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* menu = new QMenu(this);
    for (FilmEffect effect : film::allCases())
        connect(menu->addAction(film::title(effect)), &QAction::triggered, this, [this, effect] { choose(effect); });
    setMenu(menu);
    if (session) {
        connect(session, &RastrelSession::savingChanged, this, &FilmEffectMenu::refresh);
        connect(session, &RastrelSession::revisionChanged, this, &FilmEffectMenu::refresh);
        // Queued, so refresh() runs from the event loop after the emitting call has returned and
        // reads the model as it is then.
        if (EditorModel* model = session->model().data())
            connect(model, &EditorModel::willChange, this, &FilmEffectMenu::refresh, Qt::QueuedConnection);
    }
    refresh();
}

QString FilmEffectMenu::title()
{
    // The language is read once, on the first call; a later change of language leaves the title as
    // it is.
    static const bool danish = TemplateStyle::language() == QLatin1String("da");
    return danish ? QStringLiteral("Tilf\u00f8j effekt") : QStringLiteral("Add Effect");
}

bool FilmEffectMenu::available(RastrelSession& session)
{
    const EditorModel* model = session.model().data();
    // One more layer must fit: with a limit of 256, 255 layers still enable the button and 256
    // disable it.
    return !session.saving() && model && !model->readOnly()
           && std::as_const(session.gpu()).layers().size() <= RastrelGPU::layerLimit - 1;
}

void FilmEffectMenu::choose(FilmEffect effect)
{
    RastrelSession* session = m_session.data();
    if (!session || session->saving())
        return;
    EditorModel* model = session->model().data();
    // The session must still be the model's current pixel editor; otherwise the layer would go
    // into a painting the model no longer edits.
    if (!model || model->pixelEditor().get() != static_cast<RasterSession*>(session))
        return;
    if (model->readOnly())
        return;
    session->gpu().addFilm(effect);
    session->changed();
}

void FilmEffectMenu::refresh() { setEnabled(m_session && available(*m_session)); }

} // namespace brevant
