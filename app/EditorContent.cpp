#include "app/EditorContent.h"

#include "app/EditorCanvasPane.h"
#include "app/EditorSheets.h"
#include "app/EditorSplit.h"
#include "app/EditorToolbar.h"
#include "app/LayerSidebar.h"
#include "app/PageList.h"
#include "app/PreflightMonitor.h"
#include "canvas/CanvasView.h"
#include "raster/ImageDocumentHost.h"
#include "raster/RastrelOverlay.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "hosted/PendingHandoff.h"
#include "inspector/InspectorView.h"
#include "render/InteractionRenderer.h"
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

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace brevant {

namespace {

// How long page thumbnails and preflight wait for the canvas's first frame at most, in
// milliseconds, unless its first picture is still being drawn.
constexpr int kThumbnailWait = 3000;

// Calls `release` once the canvas has shown its first frame, or after a while when none
// comes (a canvas that shows no page); not while the first picture of a page is still to
// come, which a large page takes longer than the while to read and draw (up to ten whiles).
void afterFirstFrame(CanvasView* canvas, QObject* receiver, const std::function<void()>& release)
{
    QObject::connect(canvas, &CanvasView::stillFrameShown, receiver, release);
    const QPointer<CanvasView> watched(canvas);
    auto wait = std::make_shared<std::function<void(int)>>();
    *wait = [watched, receiver, release, weak = std::weak_ptr<std::function<void(int)>>(wait)](int round) {
        const EditorModel* model = watched ? watched->model() : nullptr;
        const bool coming = watched && watched->stillFramesShown() == 0 && watched->stillFramesFailed() == 0
                            && (watched->interaction().busy()
                                || (watched->stillFramesSubmitted() == 0 && model && !model->imageOnly()
                                    && !model->pageID().isEmpty()));
        if (coming && round < 10) {
            if (const auto again = weak.lock())
                QTimer::singleShot(kThumbnailWait, receiver, [again, round] { (*again)(round + 1); });
            return;
        }
        release();
    };
    QTimer::singleShot(kThumbnailWait, receiver, [wait] { (*wait)(1); });
}
// The picture the canvas shows when it is the whole current page of the model's render
// table as it is now, at the model's revision, without previews.
std::optional<QImage> wholePageShown(CanvasView& canvas)
{
    const EditorModel* model = canvas.model();
    const InteractionRenderer& shown = canvas.interaction();
    if (!model || shown.image().isNull() || canvas.stillFramesShown() == 0 || shown.presentedPageID() != model->pageID()
        || canvas.renderedPage() != model->pageID() || canvas.renderedRevision() != model->revision()
        || !sharesData(canvas.visibleSnapshot(), model->renderDocument()) || model->previewOriginal())
        return std::nullopt;
    const QJsonObject page = model->renderDocument().value(model->pageID()).toObject();
    const QRectF whole(0, 0, number(page, QLatin1StringView("width"), 0), number(page, QLatin1StringView("height"), 0));
    const std::optional<QRectF>& region = shown.presentedRegion();
    if (!region || std::abs(region->left()) > 1e-6 || std::abs(region->top()) > 1e-6
        || std::abs(region->width() - whole.width()) > 1e-6 || std::abs(region->height() - whole.height()) > 1e-6)
        return std::nullopt;
    return shown.image();
}

const QString kOpening = QStringLiteral("Opening shared document…");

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
    : QWidget(parent), m_model(model), m_launch(std::move(launch)), m_presenceStep(this, [this] {
          if (m_model)
              m_model->sendPresence(std::nullopt);
      })
{
    m_toolbar = new EditorToolbar(model, this);
    if (m_launch && model && connections().keptCanvas)
        m_canvas = connections().keptCanvas(*model);
    m_keptCanvas = m_canvas != nullptr;
    if (!m_canvas)
        m_canvas = new CanvasView;
    m_canvas->setRasterLayerFactory(RastrelOverlay::factory());
    m_canvas->setModel(model);
    // The first synchronisation fits all pages and absorbs earlier fit requests, so a
    // new document's page is fitted once, after it.
    if (m_launch && m_launch->newDocument && model && !m_keptCanvas) {
        const QPointer<EditorModel> fitted(model);
        connect(
            m_canvas, &CanvasView::firstPageShown, this,
            [fitted] {
                if (fitted)
                    fitted->setFitRequest(fitted->fitRequest() + 1);
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    m_inspector = new InspectorView(model);
    m_sidebar = new LayerSidebar(model);
    // Page thumbnails wait for the canvas's first frame, or a while when none comes (a
    // canvas that shows no page).
    // The current page's comes from that frame: the page is not drawn a second time at start.
    if (m_canvas->stillFramesShown() == 0) {
        PageList* pages = m_sidebar->pages()->list();
        pages->holdThumbnails();
        const QPointer<CanvasView> canvas(m_canvas);
        afterFirstFrame(m_canvas, pages, [pages, canvas] {
            if (pages->thumbnailsHeld() && canvas)
                if (const std::optional<QImage> drawn = wholePageShown(*canvas))
                    pages->takeThumbnail(canvas->model()->pageID(), *drawn);
            pages->releaseThumbnails();
        });
    }
    m_pane = new EditorCanvasPane(model, m_canvas);
    m_split = new EditorSplit(model, m_sidebar, m_pane, m_inspector, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    // Focusing the window's content focuses its canvas, where the shortcuts act.
    setFocusProxy(m_canvas);

    m_coverProgress = new QProgressBar;
    m_coverProgress->setRange(0, 0);
    m_coverProgress->setTextVisible(false);
    m_coverProgress->setFixedWidth(160);
    m_cover = coverPanel(this, kOpening, m_coverProgress);
    m_coverLine = m_cover->findChild<QLabel*>();
    auto* signInButton = new QPushButton(QStringLiteral("Sign In…"));
    connect(signInButton, &QPushButton::clicked, this, [] {
        if (connections().signIn)
            connections().signIn();
    });
    m_signIn = coverPanel(this, QStringLiteral("Sign in to open this shared document."), signInButton);

    // An image document's picture or opening state over the editor area; empty otherwise.
    new ImageDocumentHost(model, this);

    m_printing = new PrintPreparation(model, this);

    m_sheets = new SheetHost(model, this);
    if (model) {
        m_preflight = new PreflightMonitor(model, this);
        // Like the thumbnails, the check of the whole document waits for the first frame.
        if (m_canvas->stillFramesShown() == 0) {
            m_preflight->hold();
            PreflightMonitor* preflight = m_preflight;
            afterFirstFrame(m_canvas, preflight, [preflight] { preflight->release(); });
        }
    }

    if (m_model) {
        for (auto signal : {&EditorModel::showSidebarChanged, &EditorModel::showInspectorChanged,
                            &EditorModel::interfaceHiddenChanged})
            connect(m_model, signal, m_split, &EditorSplit::updateVisibility);
        connect(m_model, &EditorModel::interfaceHiddenChanged, this,
                [this] { m_toolbar->setVisible(!m_model->interfaceHidden()); });
        m_toolbar->setVisible(!m_model->interfaceHidden());
        // After the operation that changed them, once however many changes it made.
        connect(m_model, &EditorModel::primarySelectionChanged, this, [this] { m_presenceStep.request(); });
        connect(m_model, &EditorModel::pageIDChanged, this, [this] { m_presenceStep.request(); });
        auto titles = [this] {
            updateCovers();
            if (title() != m_lastTitle || subtitle() != m_lastSubtitle) {
                m_lastTitle = title();
                m_lastSubtitle = subtitle();
                Q_EMIT titleChanged();
            }
        };
        for (auto signal :
             {&EditorModel::documentChanged, &EditorModel::collaborationStatusChanged, &EditorModel::liveChanged})
            connect(m_model, signal, this, titles);
        m_lastTitle = title();
        m_lastSubtitle = subtitle();
    }
    updateCovers();
}

EditorContent::~EditorContent()
{
    if (m_appeared)
        disappear();
    // Handed back to the session cache before the children go, unless the cache has
    // already let the session (and so the canvas) go.
    if (m_keptCanvas && m_canvas && m_model) {
        m_canvas->hide();
        m_canvas->setParent(nullptr);
    }
}

EditorModel* EditorContent::model() const { return m_model; }

QToolBar* EditorContent::toolbar() const { return m_toolbar; }

QString EditorContent::title() const { return m_model ? m_model->title() : QString(); }

QString EditorContent::subtitle() const
{
    if (!m_model)
        return {};
    return syncWarning(m_model->collaborationStatus(), m_launch.has_value()).value_or(QString());
}

void EditorContent::setLaunch(std::optional<SharedLaunch> launch)
{
    const EditorConnections& hooks = connections();
    if (m_launch && hooks.sessionVisibility)
        hooks.sessionVisibility(*m_launch, false);
    m_launch = std::move(launch);
    if (m_launch && hooks.sessionVisibility)
        hooks.sessionVisibility(*m_launch, true);
    updateCovers();
    Q_EMIT titleChanged();
}

void EditorContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
}

void EditorContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still open; only a real hide ends the appearance.
    if (m_appeared && !event->spontaneous()) {
        m_appeared = false;
        disappear();
    }
}

void EditorContent::appear()
{
    const EditorConnections& hooks = connections();
    if (m_launch && hooks.sessionVisibility)
        hooks.sessionVisibility(*m_launch, true);
    connectLive();
}

void EditorContent::connectLive()
{
    if (!m_model || m_model->live()) {
        updateCovers();
        return; // a cached session keeps its running connection
    }
    const EditorConnections& hooks = connections();
    if (m_launch) {
        // The connection binds the replica cache to the account: never to no account.
        const QString account = hooks.accountID ? hooks.accountID() : QString();
        if (account.isEmpty() || !hooks.openHosted) {
            updateCovers();
            return;
        }
        setPendingHandoff(*m_model, std::make_shared<const SharedLaunch>(*m_launch));
        m_model->setLive(hooks.openHosted(*m_model, *m_launch, account));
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
    m_model->setLive(hooks.openExperiment(*m_model, lab.value(QLatin1StringView("server")).toString(),
                                          lab.value(QLatin1StringView("key")).toString()));
}

void EditorContent::accountChanged()
{
    if (m_appeared)
        connectLive();
    updateCovers();
}

void EditorContent::disappear()
{
    const EditorConnections& hooks = connections();
    if (m_launch) {
        if (hooks.sessionVisibility)
            hooks.sessionVisibility(*m_launch, false);
        return;
    }
    if (m_model && m_model->live() && hooks.stop)
        hooks.stop(*m_model->live());
}

void EditorContent::updateCovers()
{
    bool opening = false;
    bool signIn = false;
    if (m_launch && m_model) {
        const std::shared_ptr<LiveLink> live = m_model->live();
        const EditorConnections& hooks = connections();
        if (!live) {
            const bool signedIn = hooks.accountID && !hooks.accountID().isEmpty();
            signIn = !signedIn;
            opening = signedIn;
        } else {
            opening = live->role() == QLatin1StringView("connecting") && !(hooks.hasContent && hooks.hasContent(*live));
            if (m_watched.lock() != live && hooks.watchArrival) {
                m_watched = live;
                hooks.watchArrival(*live, this, [this] { updateArrival(); });
            }
        }
    }
    m_cover->setVisible(opening);
    if (opening) {
        m_fitOnArrival = true;
    } else if (m_fitOnArrival && !signIn && m_model) {
        m_fitOnArrival = false;
        // As a document opens: a new one with its first page fitted, any other with all
        // of them; after the change that brought the document has been published.
        const bool page = m_launch && m_launch->newDocument;
        QMetaObject::invokeMethod(
            m_model.data(),
            [model = m_model, page] {
                if (page)
                    model->setFitRequest(model->fitRequest() + 1);
                else
                    model->setFitAllRequest(model->fitAllRequest() + 1);
            },
            Qt::QueuedConnection);
    }
    updateArrival();
    m_signIn->setVisible(signIn);
    placeCovers();
}

// A real figure while a large document arrives: the bytes the engine has of all; else the
// bar only says that something is under way.
void EditorContent::updateArrival()
{
    std::optional<std::pair<qint64, qint64>> arrival;
    const std::shared_ptr<LiveLink> live = m_model ? m_model->live() : nullptr;
    if (live && live == m_watched.lock() && connections().arrival)
        arrival = connections().arrival(*live);
    if (arrival && arrival->second > 0) {
        // In KiB, so that the bar's int range holds any document.
        m_coverProgress->setRange(0, int(arrival->second / 1024) + 1);
        m_coverProgress->setValue(int(std::min(arrival->first, arrival->second) / 1024));
        m_coverLine->setText(QStringLiteral("Receiving shared document… %1 of %2 MB")
                                 .arg(double(arrival->first) / 1048576, 0, 'f', 1)
                                 .arg(double(arrival->second) / 1048576, 0, 'f', 1));
    } else {
        m_coverProgress->setRange(0, 0);
        m_coverLine->setText(kOpening);
    }
}

void EditorContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCovers();
}

void EditorContent::placeCovers()
{
    if (auto* host = findChild<ImageDocumentHost*>(QString(), Qt::FindDirectChildrenOnly)) {
        host->setGeometry(rect());
        host->raise();
    }
    for (QWidget* cover : {m_cover, m_signIn}) {
        cover->setGeometry(rect());
        cover->raise();
    }
    m_printing->place();
}

} // namespace brevant
