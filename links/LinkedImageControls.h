#pragma once
// The inspector section of a linked image layer: the link's title, opening the source
// document, bringing the copy up to date with it, and detaching the layer.
#include "hosted/SharedLaunch.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace brevant {

class EditorModel;
class InspectorView;

class LinkedImageControls : public QWidget {
    Q_OBJECT

public:
    using SourceOpener = std::function<void(const SharedLaunch& launch)>;

    LinkedImageControls(EditorModel* model, QString id, QWidget* parent = nullptr);

    // Follows the layer `id` (the inspector reuses the section for the next layer).
    void setID(const QString& id);
    const QString& id() const { return m_id; }
    bool busy() const { return m_busy; }
    void refresh();

    // How "Open Source" shows a document; the application installs it. Without one the
    // button does nothing.
    static void setSourceOpener(SourceOpener opener);
    // The launch "Open Source" asks for: the current launch's server, the source as
    // document and instance, no page or selection; none when not hosted.
    std::optional<SharedLaunch> sourceLaunch() const;

    // The section as the inspector builds it for the layer it inspects.
    static QWidget* section(InspectorView& view, std::function<void()>& update);

    QLabel* titleLabel() const { return m_title; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* detachButton() const { return m_detach; }

private:
    void openSource();
    void updateLink();
    void detach();

    QPointer<EditorModel> m_model;
    QString m_id;
    bool m_busy = false;
    QWidget* m_linked = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_detach = nullptr;
};

} // namespace brevant
