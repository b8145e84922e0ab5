/*
 * Shows the link of one layer and carries out its three buttons. refresh() works out labels and
 * enabled states from the model's document, the hosted session and m_busy; nothing here listens to
 * the model, so a change shows once refresh() or setID() is called. updateLink() sets m_busy and
 * starts updating(), which awaits linkImage(), reports a failure through the model and calls back
 * to clear the flag. The source opener is one function shared by all sections of the process.
 */
#include "links/LinkedImageControls.h"

#include "canvas/SymbolIcon.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/SessionServices.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorView.h"
#include "links/LinkImage.h"
#include "model/EditorModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// A local static exists from its first use, so the opener can be installed at any point in
// start-up. It is empty until then.
LinkedImageControls::SourceOpener& sourceOpener()
{
    static LinkedImageControls::SourceOpener opener;
    return opener;
}

QJsonObject layerOf(EditorModel* model, const QString& id)
{
    return model ? model->document().value(id).toObject() : QJsonObject();
}

// Null without a model, when the live link is no SessionConnection, or when the session has no
// launch. The pointer leads into the session's own data: read it at once and do not keep it across
// a wait.
const SharedLaunch* hostedLaunch(EditorModel* model)
{
    if (!model)
        return nullptr;
    const auto* session = dynamic_cast<const SessionConnection*>(model->live().get());
    return session && session->launch() ? &*session->launch() : nullptr;
}

// An update that outlives neither the section nor the model.
QCoro::Task<void> updating(QPointer<EditorModel> model, QString source, QString id,
                           QPointer<LinkedImageControls> controls, std::function<void()> finished)
{
    // The failure is kept in a local because model and section can both disappear during the wait;
    // each is tested again before it is used.
    std::optional<QString> failure;
    try {
        if (!model)
            throw BrevantError(LinkImage::notHostedMessage);
        const QCoro::Task<void> task = linkImage(*model, source, id);
        co_await task;
    } catch (const std::exception& error) {
        failure = describeFailure(error);
    }
    if (failure && model)
        model->setErrorMessage(*failure);
    // The callback uses the section without a test of its own, so this check has to come first.
    if (controls)
        finished();
}

} // namespace

LinkedImageControls::LinkedImageControls(EditorModel* model, QString id, QWidget* parent)
    : QWidget(parent), m_model(model), m_id(std::move(id))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_linked = new QWidget(this);
    auto* linkedColumn = new QVBoxLayout(m_linked);
    linkedColumn->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QHBoxLayout;
    m_symbol = new QLabel(m_linked);
    m_symbol->setPixmap(symbolIcon(QStringLiteral("link"), InspectorEnvironment::secondary(this), 12).pixmap(16, 16));
    heading->addWidget(m_symbol);
    // The title is the source's: plain text, one line, elided by width.
    m_title = new QLabel(m_linked);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(false);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading->addWidget(m_title, 1);
    linkedColumn->addLayout(heading);
    auto* row = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("Open Source"), m_linked);
    m_update = new QPushButton(QStringLiteral("Update Link"), m_linked);
    row->addWidget(m_open);
    row->addWidget(m_update);
    linkedColumn->addLayout(row);
    column->addWidget(m_linked);

    // A child of the section rather than of m_linked, so it stays visible when refresh() hides the
    // title and the other two buttons.
    m_detach = new QPushButton(QStringLiteral("Detach Image"), this);
    m_detach->setToolTip(QStringLiteral("Keep the placed layers and edit them independently"));
    column->addWidget(m_detach);

    connect(m_open, &QPushButton::clicked, this, &LinkedImageControls::openSource);
    connect(m_update, &QPushButton::clicked, this, &LinkedImageControls::updateLink);
    connect(m_detach, &QPushButton::clicked, this, &LinkedImageControls::detach);
    // Comes last because refresh() uses all the widgets made above.
    refresh();
}

void LinkedImageControls::setID(const QString& id)
{
    // A running update keeps the id it was started with, and m_busy stays set until it ends, even
    // though the section now shows another layer.
    m_id = id;
    refresh();
}

void LinkedImageControls::setSourceOpener(SourceOpener opener) { sourceOpener() = std::move(opener); }

std::optional<SharedLaunch> LinkedImageControls::sourceLaunch() const
{
    const SharedLaunch* launch = hostedLaunch(m_model);
    if (!launch)
        return std::nullopt;
    const QString source = text(layerOf(m_model, m_id), u"linkedImageID");
    SharedLaunch out;
    out.server = launch->server;
    // The source id is copied unchecked and may be empty; openSource() tests it before use.
    out.documentID = source;
    out.instance = source;
    return out;
}

void LinkedImageControls::refresh()
{
    const QJsonObject node = layerOf(m_model, m_id);
    const bool shown = m_model && m_model->document().contains(m_id) && hostedLaunch(m_model);
    const bool readOnly = !m_model || m_model->readOnly();
    m_linked->setVisible(shown);
    const QString title = text(node, u"linkedImageTitle", QStringLiteral("Linked Image"));
    // One line whatever the title holds.
    QString line = title;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The floor of 120 keeps a label that has no proper width yet from losing nearly all its text:
    // at a width of 80 the title is still cut for 120.
    const QString elided = m_title->fontMetrics().elidedText(line, Qt::ElideRight, std::max(m_title->width(), 120));
    m_title->setText(elided);
    // Tooltips can be read as rich text, so markup characters in the title are escaped.
    m_title->setToolTip(line.toHtmlEscaped());
    m_open->setEnabled(isUuidText(text(node, u"linkedImageID")) && text(node, u"linkedImageID").size() == 36);
    m_update->setText(m_busy ? QStringLiteral("Updating…") : QStringLiteral("Update Link"));
    // A locked layer cannot be updated, but it can still be detached.
    m_update->setEnabled(!m_busy && !readOnly && !flag(node, u"locked"));
    m_detach->setEnabled(!m_busy && !readOnly);
}

void LinkedImageControls::openSource()
{
    const std::optional<SharedLaunch> launch = sourceLaunch();
    if (!launch || !isUuidText(launch->documentID) || !sourceOpener())
        return;
    sourceOpener()(*launch);
}

void LinkedImageControls::updateLink()
{
    if (!m_model || m_busy)
        return;
    const QString source = text(layerOf(m_model, m_id), u"linkedImageID");
    // Set before the task starts: updating() runs at once up to its first real wait and may even
    // finish there. Setting the flag afterwards could leave the section busy for good.
    m_busy = true;
    refresh();
    const QPointer<LinkedImageControls> self = this;
    updating(m_model, source, m_id, self, [self] {
        self->m_busy = false;
        self->refresh();
    });
}

void LinkedImageControls::detach()
{
    if (!m_model || m_busy || m_model->readOnly())
        return;
    // Both values are emptied in one patch, and the patch names no other value of the layer. With
    // an empty id, "Open Source" is disabled at the next refresh().
    m_model->patch({{QStringLiteral("linkedImageID"), QString()}, {QStringLiteral("linkedImageTitle"), QString()}},
                   m_id, QStringLiteral("Detach image"));
}

QWidget* LinkedImageControls::section(InspectorView& view, std::function<void()>& update)
{
    auto* controls = new LinkedImageControls(view.model(), view.target(), view.content());
    // The callback holds the view by reference and the section by plain pointer, so it must not be
    // called after either is gone.
    update = [&view, controls] { controls->setID(view.target()); };
    return controls;
}

} // namespace brevant
