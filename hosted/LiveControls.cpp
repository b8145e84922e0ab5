/*
 * Opens a lab session from a local JSON file and gives it a small panel of buttons and status
 * text. The panel keeps no copy of the session's state: each click looks up the model's current
 * connection and hands it a request, and signals from the model and the connection lead back to
 * one refresh that reads everything anew. A colour change therefore shows its result through the
 * document, not through the button that asked for it.
 */
#include "hosted/LiveControls.h"

#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// The two fills changeHeading() switches between. They are compared as exact strings with the fill
// in the document, so the spelling, including upper case, matters.
const QString kMauve = QStringLiteral("#764BA2");
const QString kForest = QStringLiteral("#203B30");

// Wraps a single layer edit in the request form that LiveConnection::action() is given: a
// "changes" array with one entry, and the label beside it. The template button, for example,
// yields one change with target "template", id "poster", key "language" and value "da".
QJsonObject layerChange(const QString& target, const QString& id, const QString& key, const QString& value,
                        const QString& label)
{
    return {{QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("target"), target},
                                                               {QStringLiteral("id"), id},
                                                               {QStringLiteral("key"), key},
                                                               {QStringLiteral("value"), value}}}},
            {QStringLiteral("label"), label}};
}

} // namespace

// Returns null, leaving the model as it was, when there is no model, when it already has a
// connection, or when the lab file cannot be opened or holds no JSON object.
std::shared_ptr<LiveConnection> startLabConnection(EditorModel* model)
{
    if (!model || model->live())
        return nullptr;
    QFile file(QDir(Resource::folder()).filePath(QStringLiteral("usd-lab.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Malformed text gives a null document, so the object check below covers both a parse error
    // and a top-level array.
    const QJsonDocument parsed = QJsonDocument::fromJson(file.readAll());
    if (!parsed.isObject())
        return nullptr;
    const QJsonObject lab = parsed.object();
    auto connection =
        LiveConnection::forLab(model, text(lab, QLatin1StringView("server")), text(lab, QLatin1StringView("key")));
    // The model holds the connection before start() runs, so code reached from start() already
    // finds it through live().
    model->setLive(connection);
    connection->start();
    return connection;
}

// True only for a lab connection while the interface is visible. With no connection the cast
// yields null, so the answer is false.
bool LiveControls::shows(const EditorModel& model)
{
    const auto* connection = dynamic_cast<const LiveConnection*>(model.live().get());
    return connection && !connection->hosted() && !model.interfaceHidden();
}

LiveControls::LiveControls(EditorModel* model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_status(new QLabel(this)),
      m_source(new QLabel(this)),
      m_heading(new QPushButton(QStringLiteral("Change shared heading colour"), this)),
      m_reset(new QPushButton(QStringLiteral("Reset selected overrides"), this)),
      m_template(new QPushButton(QStringLiteral("Danish template"), this)),
      m_offline(new QPushButton(this))
{
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("USD composition experiment"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    top->addWidget(title);
    top->addStretch(1);
    QFont caption = m_status->font();
    // Scales the point size relative to the label's own font: 10 pt becomes 8.5 pt. The buttons
    // and the source line share this font.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_status->setFont(caption);
    m_status->setObjectName(QStringLiteral("live-status"));
    m_status->setAccessibleName(QStringLiteral("live-status"));
    top->addWidget(m_status);
    column->addLayout(top);

    auto* actions = new QHBoxLayout;
    for (QPushButton* button : {m_heading, m_reset, m_template, m_offline}) {
        button->setFont(caption);
        actions->addWidget(button, 0, Qt::AlignVCenter);
    }
    actions->addStretch(1);
    m_source->setFont(caption);
    m_source->setForegroundRole(QPalette::PlaceholderText);
    actions->addWidget(m_source, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    connect(m_heading, &QPushButton::clicked, this, &LiveControls::changeHeading);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (auto live = connection())
            live->reset();
    });
    connect(m_template, &QPushButton::clicked, this, [this] {
        if (auto live = connection())
            live->action(layerChange(QStringLiteral("template"), QStringLiteral("poster"), QStringLiteral("language"),
                                     QStringLiteral("da"), QStringLiteral("Change template language")));
    });
    connect(m_offline, &QPushButton::clicked, this, [this] {
        if (auto live = connection())
            live->toggleOffline();
        // Updates the button's wording at once, without relying on a signal from the connection.
        refresh();
    });
    if (m_model) {
        connect(m_model, &EditorModel::collaborationStatusChanged, this, &LiveControls::refresh);
        connect(m_model, &EditorModel::primarySelectionChanged, this, &LiveControls::refresh);
        connect(m_model, &EditorModel::documentChanged, this, &LiveControls::refresh);
        connect(m_model, &EditorModel::liveChanged, this, &LiveControls::refresh);
    }
    if (const std::shared_ptr<LiveConnection> live = connection())
        connect(live.get(), &LiveConnection::changed, this, &LiveControls::refresh);
    // Gives the offline button its first text, since it is created without one.
    refresh();
}

// Null without a model, without a connection, or with one of another type. The shared pointer
// returned keeps the connection alive while the caller uses it.
std::shared_ptr<LiveConnection> LiveControls::connection() const
{
    return m_model ? std::dynamic_pointer_cast<LiveConnection>(m_model->live()) : nullptr;
}

void LiveControls::changeHeading()
{
    const std::shared_ptr<LiveConnection> live = connection();
    if (!live)
        return;
    // Alternates once each change has come back from the engine.
    const QString fill =
        text(m_model->document().value(QStringLiteral("poster_alt_title")).toObject(), QLatin1StringView("fill"));
    // Any fill other than mauve, including a missing node's, leads to mauve; mauve leads to
    // forest.
    live->action(layerChange(QStringLiteral("brand"), QStringLiteral("Heading"), QStringLiteral("fill"),
                             fill == kMauve ? kForest : kMauve, QStringLiteral("Change brand heading")));
}

// Can run at any time and in any state: without a connection the button reads "Go offline" and the
// source line is empty. Reset depends on the selection alone, and its click handler does nothing
// when no connection is found.
void LiveControls::refresh()
{
    const std::shared_ptr<LiveConnection> live = connection();
    m_status->setText(m_model ? m_model->collaborationStatus() : QString());
    m_offline->setText(live && live->offline() ? QStringLiteral("Reconnect") : QStringLiteral("Go offline"));
    m_reset->setEnabled(m_model && m_model->selection().has_value());
    m_source->setText(live ? live->source() : QString());
}

} // namespace brevant
