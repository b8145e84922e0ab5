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

const QString kMauve = QStringLiteral("#764BA2");
const QString kForest = QStringLiteral("#203B30");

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

std::shared_ptr<LiveConnection> startLabConnection(EditorModel* model)
{
    if (!model || model->live())
        return nullptr;
    QFile file(QDir(Resource::folder()).filePath(QStringLiteral("usd-lab.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QJsonDocument parsed = QJsonDocument::fromJson(file.readAll());
    if (!parsed.isObject())
        return nullptr;
    const QJsonObject lab = parsed.object();
    auto connection =
        LiveConnection::forLab(model, text(lab, QLatin1StringView("server")), text(lab, QLatin1StringView("key")));
    model->setLive(connection);
    connection->start();
    return connection;
}

bool LiveControls::shows(const EditorModel& model)
{
    const auto* connection = dynamic_cast<const LiveConnection*>(model.live().get());
    return connection && !connection->hosted() && !model.interfaceHidden();
}

LiveControls::LiveControls(EditorModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      status_(new QLabel(this)),
      source_(new QLabel(this)),
      heading_(new QPushButton(QStringLiteral("Change shared heading colour"), this)),
      reset_(new QPushButton(QStringLiteral("Reset selected overrides"), this)),
      template_(new QPushButton(QStringLiteral("Danish template"), this)),
      offline_(new QPushButton(this))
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
    QFont caption = status_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    status_->setFont(caption);
    status_->setObjectName(QStringLiteral("live-status"));
    status_->setAccessibleName(QStringLiteral("live-status"));
    top->addWidget(status_);
    column->addLayout(top);

    auto* actions = new QHBoxLayout;
    for (QPushButton* button : {heading_, reset_, template_, offline_}) {
        button->setFont(caption);
        actions->addWidget(button, 0, Qt::AlignVCenter);
    }
    actions->addStretch(1);
    source_->setFont(caption);
    source_->setForegroundRole(QPalette::PlaceholderText);
    actions->addWidget(source_, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    connect(heading_, &QPushButton::clicked, this, &LiveControls::changeHeading);
    connect(reset_, &QPushButton::clicked, this, [this] {
        if (auto live = connection())
            live->reset();
    });
    connect(template_, &QPushButton::clicked, this, [this] {
        if (auto live = connection())
            live->action(layerChange(QStringLiteral("template"), QStringLiteral("poster"), QStringLiteral("language"),
                                     QStringLiteral("da"), QStringLiteral("Change template language")));
    });
    connect(offline_, &QPushButton::clicked, this, [this] {
        if (auto live = connection())
            live->toggleOffline();
        refresh();
    });
    if (model_) {
        connect(model_, &EditorModel::collaborationStatusChanged, this, &LiveControls::refresh);
        connect(model_, &EditorModel::primarySelectionChanged, this, &LiveControls::refresh);
        connect(model_, &EditorModel::documentChanged, this, &LiveControls::refresh);
        connect(model_, &EditorModel::liveChanged, this, &LiveControls::refresh);
    }
    if (const std::shared_ptr<LiveConnection> live = connection())
        connect(live.get(), &LiveConnection::changed, this, &LiveControls::refresh);
    refresh();
}

std::shared_ptr<LiveConnection> LiveControls::connection() const
{
    return model_ ? std::dynamic_pointer_cast<LiveConnection>(model_->live()) : nullptr;
}

void LiveControls::changeHeading()
{
    const std::shared_ptr<LiveConnection> live = connection();
    if (!live)
        return;
    // Alternates once each change has come back from the engine.
    const QString fill =
        text(model_->document().value(QStringLiteral("poster_alt_title")).toObject(), QLatin1StringView("fill"));
    live->action(layerChange(QStringLiteral("brand"), QStringLiteral("Heading"), QStringLiteral("fill"),
                             fill == kMauve ? kForest : kMauve, QStringLiteral("Change brand heading")));
}

void LiveControls::refresh()
{
    const std::shared_ptr<LiveConnection> live = connection();
    status_->setText(model_ ? model_->collaborationStatus() : QString());
    offline_->setText(live && live->offline() ? QStringLiteral("Reconnect") : QStringLiteral("Go offline"));
    reset_->setEnabled(model_ && model_->selection().has_value());
    source_->setText(live ? live->source() : QString());
}

} // namespace brevant
