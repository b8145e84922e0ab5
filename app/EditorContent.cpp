#include "app/EditorContent.h"

#include "app/EditorCanvasPane.h"
#include "app/EditorSheets.h"
#include "app/EditorSplit.h"
#include "app/EditorToolbar.h"
#include "app/LayerSidebar.h"
#include "app/PageList.h"
#include "app/PreflightMonitor.h"
#include "canvas/CanvasView.h"
#include "core/Resource.h"
#include "hosted/PendingHandoff.h"
#include "inspector/InspectorView.h"
#include "model/EditorModel.h"
#include "app/PrintPreparation.h"
#include "output/PrintJob.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace brevant {

namespace {

// How long page thumbnails wait for the canvas's first frame at most, in milliseconds.
constexpr int kThumbnailWait = 3000;

EditorConnections& connections()
{
    static EditorConnections installed;
    return installed;
}

QWidget* coverPanel(QWidget* parent, const QString& text, QWidget* extra)
{
    auto* cover = new QWidget(parent);
    cover->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(cover);
    column->setSpacing(16);
    column->addStretch(1);
    if (extra)
        column->addWidget(extra, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, cover);
    QFont headline = label->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    label->setFont(headline);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    cover->hide();
    return cover;
}

} // namespace

void EditorConnections::install(EditorConnections installed) { connections() = std::move(installed); }

const EditorConnections& EditorConnections::installed() { return connections(); }

std::optional<QString> EditorContent::syncWarning(const QString& status, bool hasLaunch)
{
    if (!hasLaunch)
        return std::nullopt;
    if (status.startsWith(QLatin1StringView("Offline")) || status.contains(QLatin1StringView("need review"))
        || status.startsWith(QLatin1StringView("Connection stopped")))
        return status;
    return std::nullopt;
}

EditorContent::EditorContent(EditorModel* model, std::optional<SharedLaunch> launch, QWidget* parent)
    : QWidget(parent), model_(model), launch_(std::move(launch)), presenceStep_(this, [this] {
          if (model_)
              model_->sendPresence(std::nullopt);
      })
{
    toolbar_ = new EditorToolbar(model, this);
    if (launch_ && model && connections().keptCanvas)
        canvas_ = connections().keptCanvas(*model);
    keptCanvas_ = canvas_ != nullptr;
    if (!canvas_)
        canvas_ = new CanvasView;
    canvas_->setModel(model);
    // The first synchronisation fits all pages and absorbs earlier fit requests, so a
    // new document's page is fitted once, after it.
    if (launch_ && launch_->newDocument && model && !keptCanvas_) {
        const QPointer<EditorModel> fitted(model);
        connect(
            canvas_, &CanvasView::firstPageShown, this,
            [fitted] {
                if (fitted)
                    fitted->setFitRequest(fitted->fitRequest() + 1);
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    inspector_ = new InspectorView(model);
    sidebar_ = new LayerSidebar(model);
    // Page thumbnails wait for the canvas's first frame, or a while when none comes (a
    // canvas that shows no page).
    if (canvas_->stillFramesShown() == 0) {
        PageList* pages = sidebar_->pages()->list();
        pages->holdThumbnails();
        connect(canvas_, &CanvasView::stillFrameShown, pages, [pages] { pages->releaseThumbnails(); });
        QTimer::singleShot(kThumbnailWait, pages, [pages] { pages->releaseThumbnails(); });
    }
    pane_ = new EditorCanvasPane(model, canvas_);
    split_ = new EditorSplit(model, sidebar_, pane_, inspector_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
    // Focusing the window's content focuses its canvas, where the shortcuts act.
    setFocusProxy(canvas_);

    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    cover_ = coverPanel(this, QStringLiteral("Opening shared document…"), progress);
    auto* signInButton = new QPushButton(QStringLiteral("Sign In…"));
    connect(signInButton, &QPushButton::clicked, this, [] {
        if (connections().signIn)
            connections().signIn();
    });
    signIn_ = coverPanel(this, QStringLiteral("Sign in to open this shared document."), signInButton);

    printing_ = new PrintPreparation(model, this);

    sheets_ = new SheetHost(model, this);
    if (model)
        preflight_ = new PreflightMonitor(model, this);

    if (model_) {
        for (auto signal : {&EditorModel::showSidebarChanged, &EditorModel::showInspectorChanged,
                            &EditorModel::interfaceHiddenChanged})
            connect(model_, signal, split_, &EditorSplit::updateVisibility);
        connect(model_, &EditorModel::interfaceHiddenChanged, this,
                [this] { toolbar_->setVisible(!model_->interfaceHidden()); });
        toolbar_->setVisible(!model_->interfaceHidden());
        // After the operation that changed them, once however many changes it made.
        connect(model_, &EditorModel::primarySelectionChanged, this, [this] { presenceStep_.request(); });
        connect(model_, &EditorModel::pageIDChanged, this, [this] { presenceStep_.request(); });
        auto titles = [this] {
            updateCovers();
            if (title() != lastTitle_ || subtitle() != lastSubtitle_) {
                lastTitle_ = title();
                lastSubtitle_ = subtitle();
                Q_EMIT titleChanged();
            }
        };
        for (auto signal :
             {&EditorModel::documentChanged, &EditorModel::collaborationStatusChanged, &EditorModel::liveChanged})
            connect(model_, signal, this, titles);
        lastTitle_ = title();
        lastSubtitle_ = subtitle();
    }
    updateCovers();
}

EditorContent::~EditorContent()
{
    if (appeared_)
        disappear();
    // Handed back to the session cache before the children go, unless the cache has
    // already let the session (and so the canvas) go.
    if (keptCanvas_ && canvas_ && model_) {
        canvas_->hide();
        canvas_->setParent(nullptr);
    }
}

EditorModel* EditorContent::model() const { return model_; }

QToolBar* EditorContent::toolbar() const { return toolbar_; }

QString EditorContent::title() const { return model_ ? model_->title() : QString(); }

QString EditorContent::subtitle() const
{
    if (!model_)
        return {};
    return syncWarning(model_->collaborationStatus(), launch_.has_value()).value_or(QString());
}

void EditorContent::setLaunch(std::optional<SharedLaunch> launch)
{
    const EditorConnections& hooks = connections();
    if (launch_ && hooks.sessionVisibility)
        hooks.sessionVisibility(*launch_, false);
    launch_ = std::move(launch);
    if (launch_ && hooks.sessionVisibility)
        hooks.sessionVisibility(*launch_, true);
    updateCovers();
    Q_EMIT titleChanged();
}

void EditorContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        appear();
    }
}

void EditorContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still open; only a real hide ends the appearance.
    if (appeared_ && !event->spontaneous()) {
        appeared_ = false;
        disappear();
    }
}

void EditorContent::appear()
{
    const EditorConnections& hooks = connections();
    if (launch_ && hooks.sessionVisibility)
        hooks.sessionVisibility(*launch_, true);
    connectLive();
}

void EditorContent::connectLive()
{
    if (!model_ || model_->live()) {
        updateCovers();
        return; // a cached session keeps its running connection
    }
    const EditorConnections& hooks = connections();
    if (launch_) {
        // The connection binds the replica cache to the account: never to no account.
        const QString account = hooks.accountID ? hooks.accountID() : QString();
        if (account.isEmpty() || !hooks.openHosted) {
            updateCovers();
            return;
        }
        setPendingHandoff(*model_, std::make_shared<const SharedLaunch>(*launch_));
        model_->setLive(hooks.openHosted(*model_, *launch_, account));
        updateCovers();
        return;
    }
    if (!hooks.openExperiment)
        return;
    QFile file(QDir(Resource::folder()).filePath(QStringLiteral("usd-lab.json")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isObject())
        return;
    const QJsonObject lab = json.object();
    model_->setLive(hooks.openExperiment(*model_, lab.value(QLatin1StringView("server")).toString(),
                                         lab.value(QLatin1StringView("key")).toString()));
}

void EditorContent::accountChanged()
{
    if (appeared_)
        connectLive();
    updateCovers();
}

void EditorContent::disappear()
{
    const EditorConnections& hooks = connections();
    if (launch_) {
        if (hooks.sessionVisibility)
            hooks.sessionVisibility(*launch_, false);
        return;
    }
    if (model_ && model_->live() && hooks.stop)
        hooks.stop(*model_->live());
}

void EditorContent::updateCovers()
{
    bool opening = false;
    bool signIn = false;
    if (launch_ && model_) {
        const std::shared_ptr<LiveLink> live = model_->live();
        const EditorConnections& hooks = connections();
        if (!live) {
            const bool signedIn = hooks.accountID && !hooks.accountID().isEmpty();
            signIn = !signedIn;
            opening = signedIn;
        } else {
            opening = live->role() == QLatin1StringView("connecting") && !(hooks.hasContent && hooks.hasContent(*live));
        }
    }
    cover_->setVisible(opening);
    signIn_->setVisible(signIn);
    placeCovers();
}

void EditorContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCovers();
}

void EditorContent::placeCovers()
{
    for (QWidget* cover : {cover_, signIn_}) {
        cover->setGeometry(rect());
        cover->raise();
    }
    printing_->place();
}

} // namespace brevant
