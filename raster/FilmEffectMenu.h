#pragma once
// "Add Effect": the menu that appends a film effect layer to the painting, one item per film
// effect. Shown by the image layers panel and, while that panel is hidden, by the raster
// inspector. Disabled while the session saves, without a model, on a read-only document and
// when the painting holds more than 255 layers.
#include "raster/FilmEffect.h"

#include <QPointer>
#include <QToolButton>

class QMenu;

namespace brevant {

class RastrelSession;

class FilmEffectMenu : public QToolButton {
    Q_OBJECT
public:
    explicit FilmEffectMenu(RastrelSession* session, QWidget* parent = nullptr);

    // "Add Effect", or its Danish title.
    static QString title();
    // The menu can add an effect now.
    static bool available(RastrelSession& session);
    // Appends the effect's layer as one undo step, unless the session no longer allows it.
    void choose(FilmEffect effect);
    // Enablement from the session as it is now.
    void refresh();

private:
    QPointer<RastrelSession> m_session;
};

} // namespace brevant
