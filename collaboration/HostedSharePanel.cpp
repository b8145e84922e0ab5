/*
 * Builds the share window of a document and carries out its requests: renaming, following people,
 * and making, listing and revoking links. The constructor lays out the sections for the role held
 * at that moment, connects the model's signals and ends with appear(), which fills in the title
 * and loads the links. Model changes come in through follow(), which also redraws the people. Link
 * requests are static coroutines that hold the panel by QPointer and test it after a wait, because
 * it can be closed meanwhile; their results are kept in m_invites, m_link and m_message and shown
 * by the matching methods.
 */
#include "collaboration/HostedSharePanel.h"

#include "collaboration/HostedPersonRow.h"
#include "collaboration/HostedRetainedReview.h"
#include "collaboration/PersonalInvitations.h"
#include "collaboration/PlainLabel.h"

#include "core/BrevantError.h"
#include "core/Icons.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace brevant::collaboration {

namespace {

const QString kCommenter = QStringLiteral("commenter");
// Texts the request coroutines use; gcc cannot build QStringLiteral inside a coroutine.
const QString kInvites = QStringLiteral("invites");
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kDelete = QStringLiteral("DELETE");
const QString kRole = QStringLiteral("role");
const QString kNoLink = QStringLiteral("The server did not return a link.");
const QString kRevoked = QStringLiteral("Link revoked.");
const QString kNotHosted = QStringLiteral("Open a hosted document.");

// Built outside the coroutine: gcc cannot build an initializer list inside one.
QJsonObject roleBody(const QString& role) { return {{kRole, role}}; }

// A role of "editor" gives "Link copied. Can edit." and "viewer" gives "Link copied. View only.";
// the review link has its own wording.
QString createdMessage(const QString& role)
{
    if (role == kCommenter)
        return QStringLiteral("Client review link copied. Recipients can comment without editing the design.");
    return QStringLiteral("Link copied. ") + HostedSharePanel::accessLabel(role) + QLatin1Char('.');
}

// Percent-encoding turns a slash in the id into %2F: "a/b" gives "invites/a%2Fb", still two
// segments instead of three.
QString revokePath(const QString& id)
{
    return kInvites + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// One function for the whole program, shared by all panels. As a local static it is made at the
// first call, so it exists whenever offerFrozenProofs() sets it.
std::function<void(EditorModel&)>& frozenProofs()
{
    static std::function<void(EditorModel&)> open;
    return open;
}

// A document-scoped request through the connection, which may have gone meanwhile.
QCoro::Task<QJsonObject> request(QPointer<LiveConnection> live, QString path, QString method,
                                 std::optional<QJsonObject> body)
{
    // Thrown inside the coroutine, so the caller meets it at its co_await like a failed request
    // and handles both in one place.
    if (!live)
        throw BrevantError(kNotHosted);
    co_return co_await live->api(std::move(path), std::move(method), std::move(body));
}

QLabel* heading(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Callout text in the secondary colour.
QLabel* secondary(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

HostedSharePanel::HostedSharePanel(EditorModel* model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss))
{
    setFixedSize(550, 600);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setContentsMargins(28, 28, 28, 28);

    auto* top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("Share this document"), this));
    top->addStretch();
    column->addLayout(top);

    m_status = secondary(QString(), this);
    m_status->setObjectName(QStringLiteral("status"));
    column->addWidget(m_status);

    auto* renameRow = new QHBoxLayout;
    m_titleField = new QLineEdit(this);
    m_titleField->setObjectName(QStringLiteral("documentName"));
    m_titleField->setPlaceholderText(QStringLiteral("Document name"));
    m_titleField->setAccessibleName(QStringLiteral("Document name"));
    m_rename = new QPushButton(QStringLiteral("Rename"), this);
    m_rename->setAutoDefault(false);
    renameRow->addWidget(m_titleField, 1);
    renameRow->addWidget(m_rename);
    column->addLayout(renameRow);
    // textEdited comes from typing only, not from setText(), so appear() has to set m_title
    // itself. follow() then decides whether Rename is enabled.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_title = text;
        follow();
    });
    connect(m_rename, &QPushButton::clicked, this, &HostedSharePanel::rename);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setSpacing(14);
    sections->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Read once: the sections are those of the role at construction, and a later change of role
    // does not add or remove any. For anyone but an owner m_creation, m_linkRow and m_inviteRows
    // are not made, which setBusy(), showLink() and showInvites() test for.
    const bool owner = isOwner();
    if (owner) {
        auto* invitations = new PersonalInvitations(m_model, content);
        invitations->setObjectName(QStringLiteral("personalInvitations"));
        sections->addWidget(invitations);
        sections->addWidget(divider(content));
    }
    sections->addWidget(heading(QStringLiteral("Here now"), content));
    auto* present = new QWidget(content);
    present->setObjectName(QStringLiteral("hereNow"));
    m_people = new QVBoxLayout(present);
    m_people->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(present);

    // The button exists only when a function was set through offerFrozenProofs() before this panel
    // was made.
    if (frozenProofs()) {
        sections->addWidget(divider(content));
        auto* proofs = new QPushButton(Icons::icon(QStringLiteral("doc.badge.clock")),
                                       QStringLiteral("Frozen Proofs and Delivery…"), content);
        proofs->setObjectName(QStringLiteral("frozenProofs"));
        proofs->setAutoDefault(false);
        connect(proofs, &QPushButton::clicked, this, &HostedSharePanel::openFrozenProofs);
        sections->addWidget(proofs, 0, Qt::AlignLeft);
    }

    if (owner) {
        sections->addWidget(heading(QStringLiteral("Live collaboration links"), content));
        sections->addWidget(secondary(
            QStringLiteral("Anyone with the link can join with its role. Revoking a link disconnects its users."),
            content));
        // The three buttons that make links share this parent, so that setBusy() can disable them
        // together while a request runs.
        m_creation = new QWidget(content);
        m_creation->setObjectName(QStringLiteral("linkCreation"));
        auto* group = new QVBoxLayout(m_creation);
        group->setSpacing(10);
        group->setContentsMargins(0, 0, 0, 0);
        auto* review = new QPushButton(Icons::icon(QStringLiteral("bubble.left.and.bubble.right")),
                                       QStringLiteral("Copy Client Review Link"), m_creation);
        review->setAutoDefault(false);
        // Prominent: the accent colour fills it.
        review->setStyleSheet(QStringLiteral("QPushButton { background-color: palette(highlight); color: "
                                             "palette(highlighted-text); padding: 4px 10px; }"));
        connect(review, &QPushButton::clicked, this, [this] { create(kCommenter); });
        group->addWidget(review, 0, Qt::AlignLeft);
        group->addWidget(secondary(QStringLiteral("Clients can comment and reply, but cannot change the design. They "
                                                  "sign in to review with their verified identity."),
                                   m_creation));
        auto* plain = new QHBoxLayout;
        auto* edit = new QPushButton(QStringLiteral("Copy Edit Link"), m_creation);
        auto* view = new QPushButton(QStringLiteral("Copy View-Only Link"), m_creation);
        for (QPushButton* button : {edit, view}) {
            button->setAutoDefault(false);
            button->setFlat(true);
            plain->addWidget(button);
        }
        plain->addStretch();
        connect(edit, &QPushButton::clicked, this, [this] { create(QStringLiteral("editor")); });
        connect(view, &QPushButton::clicked, this, [this] { create(QStringLiteral("viewer")); });
        group->addLayout(plain);
        sections->addWidget(m_creation);

        m_linkRow = new QWidget(content);
        m_linkRow->setObjectName(QStringLiteral("sharingLink"));
        auto* linkLayout = new QHBoxLayout(m_linkRow);
        linkLayout->setContentsMargins(0, 0, 0, 0);
        m_linkField = new QLineEdit(m_linkRow);
        m_linkField->setReadOnly(true);
        m_linkField->setPlaceholderText(QStringLiteral("Sharing link"));
        m_linkField->setAccessibleName(QStringLiteral("Sharing link"));
        auto* copy = new QPushButton(QStringLiteral("Copy link"), m_linkRow);
        copy->setAutoDefault(false);
        connect(copy, &QPushButton::clicked, this, [this] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(m_link);
        });
        linkLayout->addWidget(m_linkField, 1);
        linkLayout->addWidget(copy);
        // Hidden until createLink() has got a link; loading the list does not fill it.
        m_linkRow->hide();
        sections->addWidget(m_linkRow);

        auto* rows = new QWidget(content);
        rows->setObjectName(QStringLiteral("roleLinks"));
        m_inviteRows = new QVBoxLayout(rows);
        m_inviteRows->setContentsMargins(0, 0, 0, 0);
        sections->addWidget(rows);
    } else {
        // Without a connection the role reads "connecting", which accessLabel() turns into
        // "Connecting", as it does any role it does not know.
        const auto live = m_model ? m_model->live() : nullptr;
        const QString role = live ? live->role() : QStringLiteral("connecting");
        QLabel* access = plainLabel(QStringLiteral("Your access: ") + accessLabel(role)
                                        + QStringLiteral(". Ask the owner for a new invitation link."),
                                    content);
        access->setObjectName(QStringLiteral("yourAccess"));
        access->setWordWrap(true);
        sections->addWidget(access);
    }
    m_review = new HostedRetainedReview(m_model, content);
    sections->addWidget(m_review);
    sections->addStretch();

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(36);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(0, 0, 0, 0);
    m_messageLabel = secondary(QString(), bottom);
    m_messageLabel->setObjectName(QStringLiteral("message"));
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines at most: with a line spacing of 16 that is 34, which fits the 36 of the bottom
    // bar.
    m_messageLabel->setMaximumHeight(m_messageLabel->fontMetrics().lineSpacing() * 2 + 2);
    auto* done = new QPushButton(QStringLiteral("Done"), bottom);
    // The other buttons made in this class turn auto-default off, so that Enter means Done.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    bar->addWidget(m_messageLabel, 1);
    bar->addWidget(done);
    column->addWidget(bottom);

    if (m_model) {
        // The zero timer puts the reading off until control is back in the event loop, so it sees
        // the model after the change the signal announces. With the panel as its context, the
        // timer does nothing once the panel has gone.
        connect(m_model, &EditorModel::willChange, this,
                [this] { QTimer::singleShot(0, this, &HostedSharePanel::follow); });
        connect(m_model, &EditorModel::collaborationStatusChanged, this, &HostedSharePanel::follow);
        // The engine's queue changes with the document and the status line.
        connect(m_model, &EditorModel::documentChanged, m_review, &HostedRetainedReview::refresh);
        connect(m_model, &EditorModel::collaborationStatusChanged, m_review, &HostedRetainedReview::refresh);
    }
    follow();
    // appear() runs straight away up to its first wait and uses the title field and the labels, so
    // everything must be built before it. The returned task is dropped and the work goes on by
    // itself.
    appear(QPointer<HostedSharePanel>(this));
}

HostedSharePanel::~HostedSharePanel() = default;

QString HostedSharePanel::accessLabel(const QString& role)
{
    if (role == QLatin1StringView("owner"))
        return QStringLiteral("Owner");
    if (role == QLatin1StringView("editor"))
        return QStringLiteral("Can edit");
    if (role == QLatin1StringView("commenter"))
        return QStringLiteral("Can comment");
    if (role == QLatin1StringView("viewer"))
        return QStringLiteral("View only");
    return QStringLiteral("Connecting");
}

QList<QJsonObject> HostedSharePanel::inviteRows(const QJsonObject& reply)
{
    // Anything but an array under "invites" gives no rows; unusable items are dropped singly and
    // the rest keep their order.
    QList<QJsonObject> rows;
    const QJsonValue list = reply.value(QLatin1StringView("invites"));
    if (!list.isArray())
        return rows;
    for (const QJsonValue& item : list.toArray()) {
        // A row is known by its id: without a text one it could be neither shown
        // apart nor revoked.
        if (item.isObject() && item.toObject().value(QLatin1StringView("id")).isString())
            rows.append(item.toObject());
    }
    return rows;
}

// Replaces the function for the whole program; an empty one withdraws the offer for panels made
// later. A panel already open keeps its button, and openFrozenProofs() then finds nothing to call.
void HostedSharePanel::offerFrozenProofs(std::function<void(EditorModel&)> openProduction)
{
    frozenProofs() = std::move(openProduction);
}

bool HostedSharePanel::offersFrozenProofs() { return bool(frozenProofs()); }

QPointer<LiveConnection> HostedSharePanel::connection() const
{
    if (!m_model)
        return {};
    // The cast gives null for a live connection of another class, just as for none; request() then
    // reports that no hosted document is open.
    return QPointer<LiveConnection>(dynamic_cast<LiveConnection*>(m_model->live().get()));
}

HostedSharePanel::Request HostedSharePanel::requester() const
{
    // A request function in m_request takes the place of the connection altogether.
    if (m_request)
        return m_request;
    // The lambda carries the connection as a QPointer taken now, and not the panel, so a request
    // under way does not depend on the panel still existing.
    return [live = connection()](QString path, QString method, std::optional<QJsonObject> body) {
        return request(live, std::move(path), std::move(method), std::move(body));
    };
}

bool HostedSharePanel::isOwner() const
{
    // Without a model or a connection nobody counts as owner, and load() then asks for nothing.
    const auto live = m_model ? m_model->live() : nullptr;
    return live && live->role() == QLatin1StringView("owner");
}

void HostedSharePanel::takeInvites(const QJsonObject& reply)
{
    m_invites = inviteRows(reply);
    showInvites();
    Q_EMIT stateChanged();
}

void HostedSharePanel::follow()
{
    if (!m_model)
        return;
    m_status->setText(m_model->collaborationStatus());
    const bool readOnly = m_model->readOnly();
    m_titleField->setEnabled(!readOnly);
    // Judged by m_title, which appear() and typing set, not by the field's text. A title of spaces
    // alone keeps the button off.
    m_rename->setEnabled(!readOnly && !m_title.trimmed().isEmpty());
    showPeople();
}

// This user comes first, then the peers in the model's order. A record whose id is missing, not
// text or empty is left out, as rows are named and followed by id.
QList<QJsonObject> HostedSharePanel::presentRecords(const EditorModel& model)
{
    QList<QJsonObject> records;
    const auto& live = model.live();
    const QJsonObject own = live ? live->selfPeer() : QJsonObject();
    const auto listed = [](const QJsonObject& record) {
        return !record.value(QLatin1StringView("id")).toString().isEmpty();
    };
    if (listed(own))
        records.append(own);
    for (const QJsonObject& peer : model.peers())
        if (listed(peer))
            records.append(peer);
    return records;
}

void HostedSharePanel::showPeople()
{
    if (!m_model || !m_people)
        return;
    // Only what a row shows counts: presence changes with every move of a cursor.
    QList<QJsonObject> records;
    for (const QJsonObject& record : presentRecords(*m_model)) {
        QJsonObject shown;
        for (const char* key : {"id", "name", "platform", "role", "following", "color", "guest"})
            if (const QJsonValue value = record.value(QLatin1StringView(key)); !value.isUndefined())
                shown.insert(QLatin1StringView(key), value);
        records.append(shown);
    }
    const bool painting = bool(m_model->pixelEditor());
    // Rebuilding replaces the buttons, so it is avoided when nothing shown differs. Whom this user
    // follows and whether a pixel editor is open are not in the records but decide a button's text
    // and state, so they are compared as well. m_peopleBuilt lets the first call through even with
    // an empty list.
    if (m_peopleBuilt && records == m_peopleShown && m_model->followingID() == m_peopleFollowing
        && painting == m_peoplePainting)
        return;
    m_peopleBuilt = true;
    m_peopleShown = std::move(records);
    m_peopleFollowing = m_model->followingID();
    m_peoplePainting = painting;
    while (QLayoutItem* item = m_people->takeAt(0)) {
        // A row's own button may be what got here: freed once its event has ended.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget it held.
        delete item;
    }
    const auto& live = m_model->live();
    const QString self = live ? live->peerID() : QString();
    for (const QJsonObject& record : std::as_const(m_peopleShown)) {
        const QString id = record.value(QLatin1StringView("id")).toString();
        const bool isSelf = live && id == self;
        auto* line = new QWidget(m_people->parentWidget());
        line->setObjectName(QStringLiteral("person:") + id);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new HostedPersonRow(record, isSelf, line), 1, Qt::AlignVCenter);
        if (!isSelf) {
            const bool followed = m_peopleFollowing == id;
            auto* button =
                new QPushButton(followed ? QStringLiteral("Stop Following") : QStringLiteral("Follow Live"), line);
            button->setObjectName(QStringLiteral("follow"));
            button->setAutoDefault(false);
            // Stop Following is enabled in any case. Follow Live is not while that person follows
            // someone, nor while a pixel editor is open.
            button->setEnabled(followed
                               || (record.value(QLatin1StringView("following")).toString().isEmpty() && !painting));
            // Only the id is captured: the record shown here lacks the fields cut away above and
            // may be old. When the person has left meanwhile, the loop finds nothing and the click
            // does nothing.
            connect(button, &QPushButton::clicked, this, [this, id] {
                // The participant's record as it is now.
                for (const QJsonObject& current : m_model ? m_model->peers() : QList<QJsonObject>())
                    if (current.value(QLatin1StringView("id")).toString() == id)
                        return followButton(current);
            });
            layout->addWidget(button, 0, Qt::AlignVCenter);
        }
        m_people->addWidget(line);
    }
}

// Serves both directions of the button: it compares with the model's followingID(), not with the
// button's text, so the click acts on the current state. The dismiss function comes last, since it
// may close the panel.
void HostedSharePanel::followButton(const QJsonObject& peer)
{
    if (!m_model)
        return;
    const QString id = peer.value(QLatin1StringView("id")).toString();
    if (m_model->followingID() == id)
        m_model->stopFollowing();
    else
        m_model->follow(peer); // starts following, or switches from someone else
    // The canvas comes into view.
    if (m_dismiss)
        m_dismiss();
}

void HostedSharePanel::rename()
{
    // The button's state follows the model a little later, so the conditions are tested once more
    // here.
    if (!m_model || m_model->readOnly() || m_title.trimmed().isEmpty())
        return;
    // As typed: the name keeps its spaces.
    m_model->patch({{QStringLiteral("title"), m_title}}, QStringLiteral("project"), QStringLiteral("Rename document"));
}

void HostedSharePanel::openFrozenProofs()
{
    if (!m_model)
        return;
    m_model->setProductionStart(3);
    // Copied before m_dismiss() runs, which may destroy the panel; the timer below uses these two
    // alone. With the model as its context it does not fire once the model has gone.
    const QPointer<EditorModel> model = m_model;
    const auto open = frozenProofs();
    if (m_dismiss)
        m_dismiss();
    // Once the share sheet has gone.
    QTimer::singleShot(350, model.data(), [model, open] {
        if (model && open)
            open(*model);
    });
}

void HostedSharePanel::setMessage(const QString& message)
{
    m_message = message;
    m_messageLabel->setText(message);
    Q_EMIT stateChanged();
}

// Covers only the buttons that make links; renaming, following and revoking stay available during
// a request.
void HostedSharePanel::setBusy(bool busy)
{
    m_busy = busy;
    if (m_creation)
        m_creation->setEnabled(!busy);
    Q_EMIT stateChanged();
}

void HostedSharePanel::showLink()
{
    if (!m_linkRow)
        return;
    m_linkField->setText(m_link);
    m_linkRow->setVisible(!m_link.isEmpty());
}

void HostedSharePanel::showInvites()
{
    if (!m_inviteRows)
        return;
    while (QLayoutItem* item = m_inviteRows->takeAt(0)) {
        // Out of the panel at once; freed once the event that got here has ended.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // One grid of all rows, filled before it is shown: the rows are laid out once.
    auto* grid = new QWidget(m_inviteRows->parentWidget());
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    // Column 0 holds the role and column 2 the button; the stretch in the empty column 1 pushes
    // them apart.
    layout->setColumnStretch(1, 1);
    QPalette red;
    for (qsizetype i = 0; i < m_invites.size(); ++i) {
        const QJsonObject& invite = m_invites[i];
        const QString id = invite.value(QLatin1StringView("id")).toString();
        const int row = static_cast<int>(i);
        QLabel* label =
            plainLabel(accessLabel(invite.value(QLatin1StringView("role")).toString()) + QStringLiteral(" link"), grid);
        label->setObjectName(QStringLiteral("invite:") + id);
        layout->addWidget(label, row, 0);
        auto* revoke = new QPushButton(QStringLiteral("Revoke"), grid);
        revoke->setObjectName(QStringLiteral("revoke:") + id);
        revoke->setAutoDefault(false);
        // Destructive: in red, through the palette (a style sheet per row would give
        // each its own style).
        if (i == 0) {
            // The first button's palette is the base for all, so that only the text colour differs
            // from an ordinary button.
            red = revoke->palette();
            red.setColor(QPalette::ButtonText, QColor(0xc6, 0x28, 0x28));
        }
        revoke->setPalette(red);
        // The id is captured by value, because takeInvites() replaces m_invites while this row's
        // click may still be under way.
        connect(revoke, &QPushButton::clicked, this, [this, id] { revokeLink(QPointer<HostedSharePanel>(this), id); });
        layout->addWidget(revoke, row, 2);
    }
    m_inviteRows->addWidget(grid);
}

void HostedSharePanel::create(const QString& role)
{
    // Set before the request starts, so that a second click cannot make a second link;
    // createLink() ends it on success and on a reported failure, as long as the panel exists.
    setBusy(true);
    createLink(QPointer<HostedSharePanel>(this), role);
}

QCoro::Task<void> HostedSharePanel::appear(QPointer<HostedSharePanel> self)
{
    if (!self || !self->m_model)
        co_return;
    self->m_title = self->m_model->title();
    self->m_titleField->setText(self->m_title);
    // Needed again after the constructor's call, which ran before m_title was known and so left
    // Rename disabled.
    self->follow();
    co_await load(self);
}

// Reads the whole list from the server: appear() runs it at opening, createLink() and revokeLink()
// after a change, so the rows are rebuilt and not edited in place. On failure the old rows stay
// and the message gives the reason.
QCoro::Task<void> HostedSharePanel::load(QPointer<HostedSharePanel> self)
{
    if (!self || !self->isOwner())
        co_return;
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await self->requester()(kInvites, kGet, std::nullopt);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    // The panel may have been destroyed while the request was waiting; the QPointer is then null,
    // and neither the answer nor the failure has anywhere to go.
    if (!self)
        co_return;
    if (!reply) {
        self->setMessage(failure);
        co_return;
    }
    self->takeInvites(*reply);
}

// `self` and `role` are taken by value: the coroutine goes on after its caller has returned, when
// a reference could dangle.
QCoro::Task<void> HostedSharePanel::createLink(QPointer<HostedSharePanel> self, QString role)
{
    if (!self)
        co_return;
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await self->requester()(kInvites, kPost, roleBody(role));
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    const QString url = reply ? reply->value(QLatin1StringView("url")).toString() : QString();
    // A reply without a link is no link: nothing is copied and nothing said to be.
    if (reply && url.isEmpty())
        failure = kNoLink;
    // Nothing has touched the clipboard yet, so a failure leaves its content as it was.
    if (!failure.isEmpty()) {
        if (self) {
            self->setMessage(failure);
            self->setBusy(false);
        }
        co_return;
    }
    // The owner asked for it: it reaches the clipboard even when the panel has closed.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(url);
    if (!self)
        co_return;
    self->m_link = url;
    self->showLink();
    // Set before load(), so a failure to read the list replaces it with its own text.
    self->setMessage(createdMessage(role));
    // The new link gets its row only through this reload; the buttons stay disabled until it is
    // done.
    co_await load(self);
    // Tested again, since load() waits too.
    if (self)
        self->setBusy(false);
}

QCoro::Task<void> HostedSharePanel::revokeLink(QPointer<HostedSharePanel> self, QString id)
{
    if (!self)
        co_return;
    QString failure;
    bool revoked = false;
    try {
        // The id goes into the path as one segment whatever it holds.
        co_await self->requester()(revokePath(id), kDelete, std::nullopt);
        revoked = true;
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (!revoked) {
        self->setMessage(failure);
        co_return;
    }
    // The row goes only with the list the server now returns. The message is set after that, so it
    // is the last one to show.
    co_await load(self);
    if (self)
        self->setMessage(kRevoked);
}

} // namespace brevant::collaboration
