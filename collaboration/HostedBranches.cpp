/*
 * Lets the user move between the workspaces of a hosted document's family, create a branch and
 * merge one back. Showing the button or opening another document starts a refresh, which fetches
 * the branch list, keeps it for the label and menu, and prepares the other active workspaces.
 * Creating and merging each send a request, refresh the list and then switch to the workspace
 * named in the reply. This work runs in static coroutines that hold a guarded pointer to the
 * button and check it after waiting, since the button may be gone by then. Both sheets share one
 * busy flag and one message, which showState puts on screen.
 */
#include "collaboration/HostedBranches.h"

#include "collaboration/BranchReview.h"

#include "core/BrevantError.h"
#include "core/Icons.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "hosted/SessionServices.h"
#include "model/EditorModel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace brevant::collaboration {

namespace {

// Serves both as the request path and as the name of the array in the reply.
const QString kBranches = QStringLiteral("branches");
const QString kActive = QStringLiteral("active");
const QString kSymbol = QStringLiteral("arrow.triangle.branch");
const QString kNotHosted = QStringLiteral("Open a hosted document.");
const QString kNoWorkspace = QStringLiteral("The server did not return the new workspace.");
constexpr int kLabelWidth = 160;

// Made anew each time the create sheet opens and not on a failed attempt, so pressing Create
// Branch again after a failure sends the same id.
QString newCreationID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

QString textField(const QJsonObject& object, QLatin1StringView key)
{
    // A missing field and one of another type both give an empty string, so callers need only one
    // isEmpty check.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// The entry's target launch: this server, the id as document and instance.
SharedLaunch target(const SharedLaunch& open, const QString& id) { return SharedLaunch{open.server, id, id, {}, {}}; }

// Copies the open document's access key under another document of its family; a
// failure to store it is no reason not to go there.
void copyKey(const QString& key, const SharedLaunch& open, const QString& id)
{
    // Without a key there is nothing to pass on, and a key already stored for the other document
    // is left alone.
    if (key.isEmpty())
        return;
    try {
        CollaborationKeys::set(key, open.server + id);
    } catch (...) {
    }
}

const QString kWaitForSaving = QStringLiteral("Wait for all edits to finish saving.");

} // namespace

HostedBranches::HostedBranches(EditorModel* model, QWidget* parent)
    : QToolButton(parent), m_model(model), m_creationID(newCreationID())
{
    setObjectName(QStringLiteral("branches"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Switch workspaces, try an isolated branch, or review changes to merge"));
    m_menu = new QMenu(this);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &HostedBranches::fillMenu);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    for (QLabel* label : {m_icon, m_text}) {
        // The labels cover the button, so clicks must pass through them to open the menu.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
    // The symbol is 16 logical pixels wide. At a ratio of 2 it is rendered at 32 and marked with
    // that ratio, so it is drawn sharp at the same size.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(Icons::image(kSymbol, palette().color(QPalette::ButtonText), int(16 * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    m_icon->setPixmap(pixmap);

    if (m_model) {
        connect(m_model, &EditorModel::liveChanged, this, &HostedBranches::identityMaybeChanged);
        connect(m_model, &EditorModel::promptBranchRequestChanged, this, [this] {
            // Only a change to true is a request; the gate is not asked.
            if (!m_model || !m_model->promptBranchRequest())
                return;
            // Resetting the flag makes the next request a change again. If the reset signals too,
            // the check above ends that call.
            m_model->setPromptBranchRequest(false);
            openCreateSheet();
        });
    }
    // Recorded before any signal arrives, so a later liveChanged for the same document is not
    // taken for a switch.
    m_identity = identity();
    showState();
}

// A refresh still waiting for its reply sees the cancellation, or its emptied pointer, and stops.
HostedBranches::~HostedBranches() { cancelRefresh(); }

void HostedBranches::setWorkspaceActions(SwitchLookup switchWorkspace, NewTab newTab)
{
    m_switchWorkspace = std::move(switchWorkspace);
    m_newTab = std::move(newTab);
}

QList<BrevantBranch> HostedBranches::branchList(const QJsonObject& reply)
{
    // Reads leniently: entries that are not objects are skipped and missing text becomes empty. An
    // entry with only the id "a" is listed as active, with no name and no parent.
    QList<BrevantBranch> list;
    const QJsonValue entries = reply.value(kBranches);
    if (!entries.isArray())
        return list;
    for (const QJsonValue& entry : entries.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        const QJsonValue status = object.value(QLatin1StringView("status"));
        list.append({textField(object, QLatin1StringView("id")), textField(object, QLatin1StringView("name")),
                     textField(object, QLatin1StringView("parent")), status.isString() ? status.toString() : kActive});
    }
    return list;
}

QString HostedBranches::rowText(const BrevantBranch& branch)
{
    QString shown = branch.name;
    if (branch.status != kActive)
        shown += QStringLiteral(" · ") + branch.status;
    // A menu takes a single & as a shortcut mark, so it is doubled. "R&D" with status "merged"
    // becomes "R&&D · merged" and shows as "R&D · merged". Doing this last covers the status as
    // well.
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

std::optional<SharedLaunch> HostedBranches::openLaunch() const
{
    // Empty without a model, without a live connection, or with a connection that is not a
    // SessionConnection. Most methods here treat that as no hosted document being open.
    const auto* live = m_model ? dynamic_cast<const SessionConnection*>(m_model->live().get()) : nullptr;
    return live ? live->launch() : std::nullopt;
}

std::optional<QString> HostedBranches::identity() const
{
    const auto launch = openLaunch();
    if (!launch)
        return std::nullopt;
    // The same server and id form the address under which the access key is stored.
    return launch->server + launch->documentID;
}

std::optional<BrevantBranch> HostedBranches::current() const
{
    const auto launch = openLaunch();
    if (!launch)
        return std::nullopt;
    // There is no match before the first list arrives or when the open document is not in it; the
    // label then falls back to a general word.
    for (const BrevantBranch& branch : m_branches) {
        if (branch.id == launch->documentID)
            return branch;
    }
    return std::nullopt;
}

QString HostedBranches::labelText() const
{
    const auto entry = current();
    return entry ? entry->name : QStringLiteral("Workspaces");
}

LiveConnection* HostedBranches::connection() const
{
    // Looked up anew on each call because the model can change its connection. The pointer is not
    // owned, so it must not be kept across a wait.
    return m_model ? dynamic_cast<LiveConnection*>(m_model->live().get()) : nullptr;
}

bool HostedBranches::gateOpen() const
{
    const LiveConnection* live = connection();
    // The model needs no check of its own: without one, connection() returns null and the test
    // stops there.
    return live && live->canHandoff() && m_model->previewValues().isEmpty() && !m_model->readOnly();
}

bool HostedBranches::offersReview() const
{
    const auto entry = current();
    // Only a branch has a parent to merge into, so a document without one gets no review entry,
    // nor does one whose status is not active.
    return entry && !entry->parent.isEmpty() && entry->status == kActive;
}

HostedBranches::Request HostedBranches::requester() const
{
    if (m_request)
        return m_request;
    // The guarded pointer lives in the closure and not in the coroutine's frame, so the returned
    // function must outlive the request. Callers ensure this by calling and awaiting it in one
    // expression. The arguments are taken by value so that they survive the wait.
    return [live = QPointer<LiveConnection>(connection())](
               QString path, QString method, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
        if (!live)
            throw BrevantError(kNotHosted);
        co_return co_await live->api(std::move(path), std::move(method), std::move(body));
    };
}

HostedSessions& HostedBranches::sessions() const { return m_sessions ? *m_sessions : HostedSessions::shared(); }

void HostedBranches::fillMenu()
{
    // Rebuilt on each opening from the list already held, so the menu does not wait for the
    // server.
    m_menu->clear();
    const auto entry = current();
    for (const BrevantBranch& branch : std::as_const(m_branches)) {
        const bool isCurrent = entry && entry->id == branch.id;
        QAction* row =
            m_menu->addAction(Icons::icon(isCurrent ? QStringLiteral("checkmark") : kSymbol), rowText(branch));
        // The id is copied into the handler because a refresh may replace the list while the menu
        // is open.
        connect(row, &QAction::triggered, this, [this, id = branch.id] { switchTo(id); });
    }
    m_menu->addSeparator();
    const bool open = gateOpen();
    QAction* create = m_menu->addAction(QStringLiteral("New Branch…"));
    create->setEnabled(open);
    connect(create, &QAction::triggered, this, &HostedBranches::openCreateSheet);
    if (offersReview()) {
        QAction* review = m_menu->addAction(QStringLiteral("Review && Merge…"));
        review->setEnabled(open);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        connect(review, &QAction::triggered, this, [self = QPointer<HostedBranches>(this)] { reviewTask(self); });
    }
    QAction* reload = m_menu->addAction(QStringLiteral("Refresh Workspaces"));
    connect(reload, &QAction::triggered, this, [self = QPointer<HostedBranches>(this)] { refreshTask(self, nullptr); });
}

QCoro::Task<void> HostedBranches::refresh() { return refreshTask(QPointer<HostedBranches>(this), nullptr); }

QCoro::Task<void> HostedBranches::refreshTask(QPointer<HostedBranches> self, std::shared_ptr<Cancellation> cancellation)
{
    if (!self)
        co_return;
    const auto asked = self->openLaunch();
    if (!asked)
        co_return;
    // Remembered before the wait so that the reply can be matched to the document it was asked
    // for.
    const QString askedIdentity = asked->server + asked->documentID;
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await self->requester()(kBranches, QStringLiteral("GET"), std::nullopt);
    } catch (...) {
        // A coroutine cannot await inside a catch block, so the failure is kept as text and
        // handled after it.
        failure = describeFailure(std::current_exception());
    }
    // Checked before the failure is shown, so a cancelled refresh leaves no message behind.
    if (!self || (cancellation && cancellation->isCancelled()))
        co_return;
    // On failure the previous list stays, and the label and menu keep working from it.
    if (!reply) {
        self->setMessage(failure);
        co_return;
    }
    const QList<BrevantBranch> list = branchList(*reply);
    // The window may have moved to another document meanwhile.
    const auto now = self->openLaunch();
    if (!now || now->server + now->documentID != askedIdentity)
        co_return;
    // The label and menu get the new list now and do not wait for the other workspaces to be
    // prepared.
    self->m_branches = list;
    self->showState();
    // The key goes only to the active entries of this reply, on this server.
    const QString key = CollaborationKeys::get(now->server + now->documentID);
    QList<SharedLaunch> launches;
    for (const BrevantBranch& branch : list) {
        // With "main" open, "draft" active and "old" merged, only "draft" receives the key and is
        // prepared. An entry without an id could not be addressed.
        if (branch.id == now->documentID || branch.status != kActive || branch.id.isEmpty())
            continue;
        copyKey(key, *now, branch.id);
        launches.append(target(*now, branch.id));
    }
    co_await self->sessions().prewarm(launches, cancellation);
}

QCoro::Task<void> HostedBranches::create() { return createTask(QPointer<HostedBranches>(this)); }

QCoro::Task<void> HostedBranches::createTask(QPointer<HostedBranches> self)
{
    if (!self || !self->m_model)
        co_return;
    const LiveConnection* live = self->connection();
    // Asked again here because edits or previews may have begun since the sheet opened, and a
    // prompted sheet opens without any check.
    if (!live || !live->canHandoff() || !self->m_model->previewValues().isEmpty())
        co_return;
    self->setBusy(true);
    // The name goes out as typed; trimming only decides whether the button is enabled. The body is
    // built before the wait, so later typing does not reach this request.
    const QJsonObject body{{QStringLiteral("name"), self->m_branchName}, {QStringLiteral("id"), self->m_creationID}};
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await self->requester()(kBranches, QStringLiteral("POST"), body);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    const QString documentID = reply ? textField(*reply, QLatin1StringView("documentID")) : QString();
    // A reply without the new document's id names no workspace to go to.
    if (reply && documentID.isEmpty())
        failure = kNoWorkspace;
    // The sheet stays open with the message and the typed name, ready for another attempt.
    if (!failure.isEmpty()) {
        self->setMessage(failure);
        self->setBusy(false);
        co_return;
    }
    self->closeSheet();
    // Refreshing before the switch puts the new branch in the list, and if active it also receives
    // the access key.
    co_await refreshTask(self, nullptr);
    if (!self)
        co_return;
    const QJsonValue seed = reply->value(QLatin1StringView("snapshot"));
    self->setBusy(false);
    // The snapshot from the reply travels along when it is an object; otherwise the workspace is
    // opened without one.
    self->switchTo(documentID, seed.isObject() ? std::optional<QJsonObject>(seed.toObject()) : std::nullopt);
}

QString HostedBranches::value(const QJsonValue& value) { return BranchReviewSheet::value(value); }

void HostedBranches::setChoice(const QString& address, const QString& choice)
{
    // A later choice for the same address replaces the earlier one. An empty choice is kept here
    // but left out of the merge request.
    m_choices.insert(address, choice);
    showState();
}

bool HostedBranches::mayMerge() const
{
    return !m_busy && BranchReviewSheet::allChosen(BranchReviewSheet::entries(m_review), m_choices);
}

QCoro::Task<void> HostedBranches::loadReview() { return reviewTask(QPointer<HostedBranches>(this)); }

QCoro::Task<void> HostedBranches::reviewTask(QPointer<HostedBranches> self)
{
    if (!self)
        co_return;
    self->setBusy(true);
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await self->requester()(QStringLiteral("merge-review"), QStringLiteral("POST"), QJsonObject());
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (!reply) {
        // Shown in the editor window; an open sheet keeps the review it has.
        if (self->m_model)
            self->m_model->setErrorMessage(failure);
        self->setBusy(false);
        co_return;
    }
    // The old choices belong to the old review's addresses, so they are cleared together with it,
    // also when Refresh is pressed in an open sheet.
    self->m_review = *reply;
    self->m_choices.clear();
    self->m_message.clear();
    self->m_reviewSheet = true;
    // Must come before setReview, as the sheet does not exist until the first review has loaded.
    self->buildReviewSheet();
    self->m_reviewDialog->setReview(self->m_review, self->m_choices);
    // Set directly and not through setBusy, so that the state is shown once, after the new review
    // is in place.
    self->m_busy = false;
    self->showState();
    if (!self->m_reviewDialog->isVisible())
        self->m_reviewDialog->open();
}

QCoro::Task<void> HostedBranches::merge() { return mergeTask(QPointer<HostedBranches>(this)); }

QCoro::Task<void> HostedBranches::mergeTask(QPointer<HostedBranches> self)
{
    if (!self || !self->m_model)
        co_return;
    const LiveConnection* live = self->connection();
    // The state may have changed while the sheet was open. Unlike creating, merging tells the user
    // why nothing was sent.
    if (!live || !live->canHandoff() || !self->m_model->previewValues().isEmpty()) {
        self->setMessage(kWaitForSaving);
        co_return;
    }
    self->setBusy(true);
    QJsonObject choices;
    // Choices of "x" for address a and nothing for address b are sent as a alone.
    for (auto it = self->m_choices.cbegin(); it != self->m_choices.cend(); ++it) {
        if (!it.value().isEmpty())
            choices.insert(it.key(), it.value());
    }
    // The review id ties the choices to the review they were made in.
    const QJsonObject body{{QStringLiteral("reviewID"), textField(self->m_review, QLatin1StringView("reviewID"))},
                           {QStringLiteral("choices"), choices}};
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await self->requester()(QStringLiteral("merge"), QStringLiteral("POST"), body);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    const QString targetID = reply ? textField(*reply, QLatin1StringView("targetID")) : QString();
    // A reply without the destination names no workspace to go to.
    if (reply && targetID.isEmpty())
        failure = kNoWorkspace;
    if (!failure.isEmpty()) {
        self->setMessage(failure);
        self->setBusy(false);
        co_return;
    }
    // The same order as after creating: close the sheet, refresh the list, then go to the
    // destination. Busy stays set through the refresh.
    self->closeReviewSheet();
    co_await refreshTask(self, nullptr);
    if (!self)
        co_return;
    self->setBusy(false);
    self->switchTo(targetID);
}

void HostedBranches::buildReviewSheet()
{
    // The sheet is built once and then only hidden and shown; building it again would connect
    // every signal a second time.
    if (m_reviewDialog)
        return;
    m_reviewDialog = new BranchReviewSheet(this);
    connect(m_reviewDialog, &BranchReviewSheet::choiceChanged, this, &HostedBranches::setChoice);
    connect(m_reviewDialog, &BranchReviewSheet::cancelRequested, this, [this] {
        if (!m_busy)
            closeReviewSheet();
    });
    connect(m_reviewDialog, &BranchReviewSheet::refreshRequested, this, [self = QPointer<HostedBranches>(this)] {
        if (self && !self->m_busy)
            reviewTask(self);
    });
    connect(m_reviewDialog, &BranchReviewSheet::mergeRequested, this, [self = QPointer<HostedBranches>(this)] {
        if (self && self->mayMerge())
            mergeTask(self);
    });
    // The window's close button dismisses it as Cancel does, unless busy.
    connect(m_reviewDialog, &QDialog::rejected, this, [this] {
        // The dialog has already hidden itself when rejected arrives, so while a request runs it
        // is opened again.
        if (m_busy && m_reviewSheet)
            m_reviewDialog->open();
        else
            closeReviewSheet();
    });
}

void HostedBranches::closeReviewSheet()
{
    m_reviewSheet = false;
    // Hiding does not emit rejected, so closing from code while busy does not trigger the
    // reopening above.
    if (m_reviewDialog)
        m_reviewDialog->hide();
    showState();
}

void HostedBranches::switchTo(const QString& id, const std::optional<QJsonObject>& seed)
{
    const auto open = openLaunch();
    if (!open)
        return;
    const SharedLaunch launch = target(*open, id);
    // The key is stored before the workspace is opened, so that it is in place when the target is
    // loaded.
    copyKey(CollaborationKeys::get(open->server + open->documentID), *open, id);
    // Asking for the model with the snapshot first gives the sessions its content before a window
    // or tab wants it.
    if (seed)
        sessions().model(launch, seed);
    // The way to switch is looked up at the moment of use. If there is none, the workspace opens
    // in a new tab, and without that callback either, nothing opens.
    const Switch switchWorkspace = m_switchWorkspace ? m_switchWorkspace() : Switch();
    if (switchWorkspace)
        switchWorkspace(launch);
    else if (m_newTab)
        m_newTab(launch);
}

void HostedBranches::openCreateSheet()
{
    m_branchName.clear();
    m_creationID = newCreationID();
    m_message.clear();
    m_createSheet = true;
    // Creates the name field on first use, so it has to come before the field is cleared.
    buildSheet();
    m_nameField->clear();
    showState();
    m_sheet->open();
}

void HostedBranches::setBranchName(const QString& name)
{
    m_branchName = name;
    // Setting equal text would move the cursor to the end while the user types in the middle. A
    // change made here emits no textEdited, so it does not come back to this method.
    if (m_nameField && m_nameField->text() != name)
        m_nameField->setText(name);
    showState();
}

void HostedBranches::closeSheet()
{
    m_createSheet = false;
    // Hiding emits no rejected signal, which matters because a finished creation closes the sheet
    // while still busy.
    if (m_sheet)
        m_sheet->hide();
    showState();
}

void HostedBranches::buildSheet()
{
    if (m_sheet)
        return;
    m_sheet = new QDialog(this);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->setFixedWidth(440);
    auto* column = new QVBoxLayout(m_sheet);
    column->setSpacing(16);
    column->setContentsMargins(28, 28, 28, 28);
    auto* title = new QLabel(QStringLiteral("Try a new direction"), m_sheet);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    auto* explanation = new QLabel(QStringLiteral("An isolated branch shares this document’s unchanged content. "
                                                  "Review and merge when you’re happy with the result."),
                                   m_sheet);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    m_nameField = new QLineEdit(m_sheet);
    m_nameField->setPlaceholderText(QStringLiteral("Branch name"));
    connect(m_nameField, &QLineEdit::textEdited, this, &HostedBranches::setBranchName);
    m_messageLabel = new QLabel(m_sheet);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_messageLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_messageLabel->setFont(caption);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_sheet);
    // Keeps Enter from pressing Cancel; the default button below takes it.
    m_cancel->setAutoDefault(false);
    m_create = new QPushButton(QStringLiteral("Create Branch"), m_sheet);
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_create);
    for (QWidget* item : {static_cast<QWidget*>(title), static_cast<QWidget*>(explanation),
                          static_cast<QWidget*>(m_nameField), static_cast<QWidget*>(m_messageLabel)})
        column->addWidget(item);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &HostedBranches::closeSheet);
    connect(m_create, &QPushButton::clicked, this, [self = QPointer<HostedBranches>(this)] {
        // The button's enabled state is the rule here: showState turns it off while busy or while
        // the name is blank.
        if (self && self->m_create->isEnabled())
            createTask(self);
    });
    // Escape and the window's close button dismiss it as Cancel does, unless busy.
    connect(m_sheet, &QDialog::rejected, this, [this] {
        if (m_busy)
            m_sheet->open();
        else
            closeSheet();
    });
}

void HostedBranches::showState()
{
    const QString label = labelText();
    // Only the drawn text is shortened, at 160 pixels; assistive tools get the whole name.
    m_text->setText(fontMetrics().elidedText(label, Qt::ElideRight, kLabelWidth));
    setAccessibleName(label);
    // Either sheet may not have been built yet, so each is updated only if it exists.
    if (m_sheet) {
        m_messageLabel->setText(m_message);
        m_messageLabel->setVisible(!m_message.isEmpty());
        m_cancel->setEnabled(!m_busy);
        m_create->setText(m_busy ? QStringLiteral("Creating…") : QStringLiteral("Create Branch"));
        // A name of spaces alone counts as blank and keeps the button off.
        m_create->setEnabled(!m_busy && !m_branchName.trimmed().isEmpty());
    }
    if (m_reviewDialog) {
        m_reviewDialog->setMessage(m_message);
        m_reviewDialog->setBusy(m_busy, BranchReviewSheet::allChosen(BranchReviewSheet::entries(m_review), m_choices));
    }
    // The label's width may have changed, and the size hint follows it, so the toolbar has to ask
    // again.
    updateGeometry();
    Q_EMIT stateChanged();
}

void HostedBranches::setMessage(const QString& message)
{
    m_message = message;
    showState();
}

void HostedBranches::setBusy(bool busy)
{
    m_busy = busy;
    showState();
}

void HostedBranches::cancelRefresh()
{
    // The running refresh shares ownership of this token, so it still sees the cancellation after
    // the member is cleared.
    if (m_refresh)
        m_refresh->cancel();
    m_refresh.reset();
}

void HostedBranches::restartRefresh()
{
    cancelRefresh();
    // Each refresh gets its own token, so cancelling the old one cannot stop the new one.
    m_refresh = std::make_shared<Cancellation>();
    refreshTask(QPointer<HostedBranches>(this), m_refresh);
}

void HostedBranches::identityMaybeChanged()
{
    const auto now = identity();
    // The signal can also arrive while the same document stays open, and that must not cause
    // another fetch.
    if (now == m_identity)
        return;
    m_identity = now;
    showState();
    // A hidden button fetches nothing; its next show event starts the refresh. Here it only drops
    // a request made for the previous document.
    if (isVisible())
        restartRefresh();
    else
        cancelRefresh();
}

void HostedBranches::showEvent(QShowEvent* event)
{
    QToolButton::showEvent(event);
    restartRefresh();
}

void HostedBranches::hideEvent(QHideEvent* event)
{
    QToolButton::hideEvent(event);
    // The list already held is kept, so the label still has its name when the button returns.
    cancelRefresh();
}

QSize HostedBranches::sizeHint() const
{
    // The button's own text and icon are not set, so its size comes from the inner layout, with 24
    // by 24 as the least.
    QSize hint = layout() ? layout()->sizeHint() : QSize();
    return hint.expandedTo(QSize(24, 24));
}

} // namespace brevant::collaboration
