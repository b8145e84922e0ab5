/*
 * Lets a user invite people to a hosted document by email and change or remove the access already
 * granted. Showing the widget, the Invite button and the controls of each row all go through
 * change(), which lets one request run at a time and hands it to the coroutine run(). Each
 * successful reply is read as the new full list of grants, which showGrants() merges into the
 * existing rows. A failed request leaves the list alone and puts its message in the feedback line.
 * Busy is set before a request starts and cleared last, after list and feedback are up to date.
 */
#include "collaboration/PersonalInvitations.h"

#include "collaboration/ListChange.h"
#include "core/BrevantError.h"
#include "core/Icons.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <unicode/udat.h>

namespace brevant::collaboration {

namespace {

// Texts the request coroutine uses; gcc cannot build QStringLiteral inside a coroutine.
const QString kPeople = QStringLiteral("people");
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPatch = QStringLiteral("PATCH");
const QString kDelete = QStringLiteral("DELETE");
const QString kUrl = QStringLiteral("url");
const QString kDelivery = QStringLiteral("delivery");
const QString kSent = QStringLiteral("sent");
const QString kInvitationSent = QStringLiteral("Invitation sent.");
const QString kRemoved = QStringLiteral("Personal access removed. Existing sharing links still work.");
const QString kUpdated = QStringLiteral("Access updated.");
const QString kNotHosted = QStringLiteral("Open a hosted document.");
const QString kConnectionFailed = QStringLiteral("Connection failed.");

// One choice of access: the label the user reads and the role string exchanged with the server.
struct Level {
    const char* label;
    const char* role;
};
// The order here is the order in the pickers, and levelIndex() relies on it: "commenter" is entry
// 1 and so picker index 1.
constexpr Level kLevels[] = {{"Can edit", "editor"}, {"Can comment", "commenter"}, {"View only", "viewer"}};

// The largest time a date is made of, in milliseconds either side of 1970.
constexpr double kMaxTimeMs = 8.64e15;

// Rethrows the stored exception to sort it by type. A BrevantError gives its own message, another
// standard exception its what(), and anything else the general connection text.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BrevantError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return kConnectionFailed;
}

// The arguments are taken by value because a coroutine can outlive the call that started it. A
// connection that has gone by the time this runs becomes a BrevantError, which run() shows like
// any other failure.
QCoro::Task<QJsonObject> request(QPointer<LiveConnection> live, QString path, QString method,
                                 std::optional<QJsonObject> body)
{
    if (!live)
        throw BrevantError(kNotHosted);
    co_return co_await live->api(std::move(path), std::move(method), std::move(body));
}

QString text(const QJsonObject& object, QLatin1StringView key) { return object.value(key).toString(); }

QComboBox* levels(QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setAccessibleName(QStringLiteral("Access"));
    // The role travels as item data, so handlers read what to send from the chosen item and not
    // from its label.
    for (const Level& level : kLevels)
        picker->addItem(QString::fromLatin1(level.label), QString::fromLatin1(level.role));
    return picker;
}

// The choice of the role; -1 for a role not offered.
int levelIndex(const QString& role)
{
    // The bound is the number of entries in kLevels and has to change with it, or a level added at
    // the end would not be found.
    for (int i = 0; i < 3; ++i) {
        if (role == QLatin1StringView(kLevels[i].role))
            return i;
    }
    return -1;
}

// A name on one line, shortened in the middle to the width it is given.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // With its width ignored by the layout, a long name takes the room left beside the picker
        // and the button and does not widen the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFull(const QString& full)
    {
        // The text test lets the first call through even when the name is empty, as m_full starts
        // out empty too.
        if (full == m_full && !text().isEmpty())
            return;
        m_full = full;
        // Screen readers get the whole name, however short the visible text becomes.
        setAccessibleName(full);
        // Once laid out it keeps its width; until then the first resize shortens it.
        setText(testAttribute(Qt::WA_Resized) ? fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()) : full);
        updateGeometry();
    }
    // Measured from the full name and not from the shortened text, so shortening does not alter
    // the hint.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// Lets a unique_ptr close the ICU formatter with udat_close when its thread ends.
struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

} // namespace

PersonalInvitations::PersonalInvitations(EditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_role(QStringLiteral("commenter"))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    column->setContentsMargins(0, 0, 0, 0);

    auto* heading = new QLabel(QStringLiteral("Invite people"), this);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);

    auto* row = new QHBoxLayout;
    m_emailField = new QLineEdit(this);
    m_emailField->setObjectName(QStringLiteral("inviteEmail"));
    m_emailField->setPlaceholderText(QStringLiteral("Email address"));
    m_emailField->setAccessibleName(QStringLiteral("Email address"));
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_rolePicker = levels(this);
    m_rolePicker->setObjectName(QStringLiteral("inviteRole"));
    // Set before the signal is connected; m_role already holds "commenter", so both start out the
    // same.
    m_rolePicker->setCurrentIndex(levelIndex(m_role));
    m_invite = new QPushButton(QStringLiteral("Invite"), this);
    m_invite->setAutoDefault(false);
    m_invite->setEnabled(false);
    // Prominent: the accent colour fills it.
    m_invite->setStyleSheet(QStringLiteral("QPushButton { background-color: palette(highlight); color: "
                                           "palette(highlighted-text); padding: 4px 10px; } QPushButton:disabled { "
                                           "background-color: palette(button); color: palette(mid); }"));
    row->addWidget(m_emailField, 1);
    row->addWidget(m_rolePicker);
    row->addWidget(m_invite);
    column->addLayout(row);
    connect(m_emailField, &QLineEdit::textChanged, this, [this](const QString& typed) {
        m_email = typed;
        // An @ anywhere is the one check made here. Clearing the field after a successful
        // invitation also runs this, which empties m_email and disables the button again.
        m_invite->setEnabled(m_email.contains(QLatin1Char('@')));
    });
    connect(m_rolePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_role = m_rolePicker->itemData(index).toString();
    });
    connect(m_invite, &QPushButton::clicked, this, [this] {
        change(kPeople, kPost, QJsonObject{{QStringLiteral("email"), m_email}, {QStringLiteral("role"), m_role}});
    });

    auto* caption = new QLabel(
        QStringLiteral("Only the invited account gets access. They may need to sign in again with this address."),
        this);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    caption->setFont(small);
    column->addWidget(caption);

    m_feedbackLabel = new QLabel(this);
    m_feedbackLabel->setObjectName(QStringLiteral("inviteFeedback"));
    m_feedbackLabel->setTextFormat(Qt::PlainText);
    m_feedbackLabel->setWordWrap(true);
    // Hidden explicitly, so that showing the section does not reveal it; showFeedback() decides
    // from then on. The copy button below works the same way.
    m_feedbackLabel->hide();
    column->addWidget(m_feedbackLabel);

    m_copy = new QPushButton(Icons::icon(QStringLiteral("link")), QStringLiteral("Copy Document Link"), this);
    m_copy->setAutoDefault(false);
    m_copy->hide();
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_copyURL);
        // m_copyURL stays set, so the button remains and the link can be copied again until the
        // next request clears it.
        m_feedback = QStringLiteral("Copied. This link requires existing access.");
        showFeedback();
        Q_EMIT stateChanged();
    });
    column->addWidget(m_copy, 0, Qt::AlignLeft);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("grants"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    // The rows get a widget of their own, so that showGrants() can hide it, replace its layout and
    // restack its children without touching the rest of the section.
    m_grid = new QWidget(rows);
    m_grid->setObjectName(QStringLiteral("grantRows"));
    m_rows->addWidget(m_grid);
    column->addWidget(rows);
}

PersonalInvitations::~PersonalInvitations() = default;

// Gives "Pending", with the expiry date added when there is a usable one. A missing, non-numeric
// or out-of-range value gives the bare word. For example, 86400000 is one day after the epoch, so
// in UTC the date is 2 January 1970, written as the locale writes it.
QString PersonalInvitations::pendingText(const QJsonValue& expires)
{
    const QString pending = QStringLiteral("Pending");
    const double ms = expires.toDouble(std::nan(""));
    if (!expires.isDouble() || !std::isfinite(ms) || std::fabs(ms) > kMaxTimeMs)
        return pending;
    // One formatter for the thread, in the user's locale and time zone.
    thread_local const std::unique_ptr<UDateFormat, DateFormatCloser> format = [] {
        UErrorCode status = U_ZERO_ERROR;
        // ICU takes the time style first and the date style second, so this formats the day
        // without a time. A failed opening stores null, and pendingText() then leaves the date
        // out.
        UDateFormat* made = udat_open(UDAT_NONE, UDAT_MEDIUM, nullptr, nullptr, -1, nullptr, -1, &status);
        return std::unique_ptr<UDateFormat, DateFormatCloser>(U_SUCCESS(status) ? made : nullptr);
    }();
    if (!format)
        return pending;
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(format.get(), ms, buffer, 128, nullptr, &status);
    // The length is passed on explicitly below, so a text that fills all 128 units needs no
    // terminator; a longer one is reported by ICU as a failure.
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return pending;
    return pending + QStringLiteral(" \u00b7 expires ")
           + QString(reinterpret_cast<const QChar*>(buffer), static_cast<qsizetype>(length));
}

// Reads the list as a whole or not at all: a single entry that is not an object, as in [{...}, 5],
// gives an empty result and not a partial one.
QList<QJsonObject> PersonalInvitations::grantRows(const QJsonObject& reply)
{
    const QJsonValue list = reply.value(QLatin1StringView("people"));
    if (!list.isArray())
        return {};
    QList<QJsonObject> rows;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            return {};
        rows.append(item.toObject());
    }
    return rows;
}

// Words the result of an invitation whose email was not reported as sent. The grant with the id of
// the reply decides the first half: without a userID it is still pending. For example, such a
// grant with delivery "failed" gives "Invitation saved for their next sign-in. Email delivery
// failed." If no grant has that id, the person counts as added.
QString PersonalInvitations::invitedFeedback(const QJsonObject& reply, const QList<QJsonObject>& grants)
{
    const QString id = text(reply, QLatin1StringView("id"));
    bool pending = false;
    for (const QJsonObject& grant : grants) {
        if (text(grant, QLatin1StringView("id")) == id) {
            pending = text(grant, QLatin1StringView("userID")).isEmpty();
            break;
        }
    }
    const QString first = pending ? QStringLiteral("Invitation saved for their next sign-in. ")
                                  : QStringLiteral("Added to their workspace. ");
    const bool failed = reply.value(QLatin1StringView("delivery")) == QJsonValue(QStringLiteral("failed"));
    return first + (failed ? QStringLiteral("Email delivery failed.") : QStringLiteral("No email was sent."));
}

// Prefers the request set on the panel, then the live connection of the model. An empty function
// means there is nothing to send through, and change() then does nothing.
PersonalInvitations::Request PersonalInvitations::requester() const
{
    if (m_request)
        return m_request;
    if (!m_model)
        return {};
    const QPointer<LiveConnection> live(dynamic_cast<LiveConnection*>(m_model->live().get()));
    if (!live)
        return {};
    // Captures the guarded connection and not this, so a request under way does not depend on the
    // widget.
    return [live](QString path, QString method, std::optional<QJsonObject> body) {
        return request(live, std::move(path), std::move(method), std::move(body));
    };
}

void PersonalInvitations::change(const QString& path, const QString& method, std::optional<QJsonObject> body)
{
    // A second request is dropped, not queued.
    if (m_busy)
        return;
    Request send = requester();
    if (!send)
        return;
    // Has to come before run(): the coroutine starts at once and may finish without suspending,
    // and its setBusy(false) must be the later of the two.
    setBusy(true);
    m_feedback.clear();
    m_copyURL.clear();
    showFeedback();
    // setBusy() has already signalled, but before the old feedback and link were cleared; this
    // announces the cleared state.
    Q_EMIT stateChanged();
    run(QPointer<PersonalInvitations>(this), std::move(send), path, method, std::move(body));
}

// Static and with a guarded pointer, since the widget may be deleted while the reply is awaited.
// Nothing of self is touched until the pointer has been tested after the await.
QCoro::Task<void> PersonalInvitations::run(QPointer<PersonalInvitations> self, Request request, QString path,
                                           QString method, std::optional<QJsonObject> body)
{
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        // The method is copied, not moved, because it is compared below to choose the feedback. An
        // exception leaves reply empty, which marks the failure.
        reply = co_await request(std::move(path), method, std::move(body));
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!reply) {
        self->m_feedback = failure;
    } else {
        // Replies to changes are read for the list as well as the reply to GET, so no second
        // request is needed to refresh it.
        self->m_grants = grantRows(*reply);
        if (method == kPost) {
            // Done on success only, so after a failure the address is still there to try again.
            self->m_emailField->clear();
            if (reply->value(kDelivery) == QJsonValue(kSent)) {
                self->m_feedback = kInvitationSent;
            } else {
                self->m_feedback = invitedFeedback(*reply, self->m_grants);
                // The link is offered for copying when no email went out, so that the inviter can
                // pass it on.
                self->m_copyURL = reply->value(kUrl).toString();
            }
        } else if (method == kDelete) {
            self->m_feedback = kRemoved;
        } else if (method == kPatch) {
            self->m_feedback = kUpdated;
        }
        self->showGrants();
    }
    // Feedback goes first because setBusy() emits stateChanged, and listeners should then find the
    // final state.
    self->showFeedback();
    self->setBusy(false);
}

void PersonalInvitations::setBusy(bool busy)
{
    m_busy = busy;
    // Disables all controls at once. The Invite button keeps its own disabled state, so it does
    // not come back enabled when the field holds no @.
    setEnabled(!busy);
    Q_EMIT stateChanged();
}

void PersonalInvitations::showFeedback()
{
    m_feedbackLabel->setText(m_feedback);
    m_feedbackLabel->setVisible(!m_feedback.isEmpty());
    m_copy->setVisible(!m_copyURL.isEmpty());
}

// Builds the fixed widgets of one row, unfilled; fillRow() adds everything that depends on the
// grant. The handlers keep the id by value, so a row serves the same grant for as long as it
// exists.
PersonalInvitations::GrantRow PersonalInvitations::makeRow(const QString& id)
{
    // A widget per row, so that painting one row looks through the few parts of its own row
    // and not through those of all rows.
    GrantRow row;
    row.line = new QWidget(m_grid);
    auto* columns = new QHBoxLayout(row.line);
    columns->setContentsMargins(0, 0, 0, 0);
    row.who = new QWidget(row.line);
    row.who->setObjectName(QStringLiteral("grant:") + id);
    auto* lines = new QVBoxLayout(row.who);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    row.name = new ElidedLabel(row.who);
    lines->addWidget(row.name);

    columns->addWidget(row.who, 1);

    QComboBox* picker = levels(row.line);
    picker->setObjectName(QStringLiteral("role:") + id);
    // Adding items selects the first one, so the choice is cleared, and this happens before the
    // connection below so that it sends nothing.
    picker->setCurrentIndex(-1);
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, id](int index) {
        if (index < 0)
            return;
        // The id is encoded as a single path segment: "a/b" becomes people/a%2Fb and does not add
        // a level to the path.
        change(kPeople + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)), kPatch,
               QJsonObject{{QStringLiteral("role"), picker->itemData(index).toString()}});
    });
    row.picker = picker;
    columns->addWidget(picker);

    auto* remove = new QPushButton(QStringLiteral("Remove"), row.line);
    remove->setObjectName(QStringLiteral("remove:") + id);
    remove->setAutoDefault(false);
    // Destructive: in red, through the palette.
    if (!m_hasDestructive) {
        // Derived once from the first button and then reused for the rows that follow.
        m_destructive = remove->palette();
        m_destructive.setColor(QPalette::ButtonText, QColor(0xc6, 0x28, 0x28));
        m_hasDestructive = true;
    }
    remove->setPalette(m_destructive);
    connect(remove, &QPushButton::clicked, this, [this, id] {
        change(kPeople + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)), kDelete, std::nullopt);
    });
    row.remove = remove;
    columns->addWidget(remove);
    return row;
}

// Brings a new or kept row in line with its grant, touching only what differs. A label added to a
// row already on screen goes into appearing, because Qt does not show a child added to a visible
// parent by itself.
void PersonalInvitations::fillRow(GrantRow& row, const QJsonObject& grant, QList<QWidget*>& appearing)
{
    const QJsonValue name = grant.value(QLatin1StringView("name"));
    // The cast relies on makeRow(), which creates the name as an ElidedLabel. The email stands in
    // when the name is missing or null.
    static_cast<ElidedLabel*>(row.name)->setFull(name.isString() ? name.toString()
                                                                 : text(grant, QLatin1StringView("email")));
    if (text(grant, QLatin1StringView("userID")).isEmpty()) {
        const QString when = pendingText(grant.value(QLatin1StringView("expires")));
        if (!row.pending) {
            row.pending = new QLabel(row.who);
            row.pending->setObjectName(QStringLiteral("pending"));
            row.pending->setTextFormat(Qt::PlainText);
            row.pending->setForegroundRole(QPalette::PlaceholderText);
            QFont small = row.pending->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            row.pending->setFont(small);
            row.who->layout()->addWidget(row.pending);
            // In a row not yet visible, the label appears together with its row and needs no entry
            // of its own.
            if (row.who->isVisible())
                appearing.append(row.pending);
        }
        if (row.pending->text() != when)
            row.pending->setText(when);
    } else if (row.pending) {
        delete row.pending;
        // Reset so that a later reply without a userID creates the label anew.
        row.pending = nullptr;
    }
    // A role not offered gives -1 and leaves the picker without a choice.
    const int level = levelIndex(text(grant, QLatin1StringView("role")));
    if (row.picker->currentIndex() != level) {
        // Listing the grants sends nothing: only a choice of the user does.
        const QSignalBlocker quiet(row.picker);
        row.picker->setCurrentIndex(level);
    }
}

void PersonalInvitations::showGrants()
{
    // The rows of grants still listed are kept, their texts and choices set again; only
    // new grants get new widgets, so a reply costs what changed in it.
    QHash<QString, GrantRow> kept;
    kept.reserve(m_grants.size());
    QStringList order;
    order.reserve(m_grants.size());
    QHash<QString, int> repeats;
    QList<QWidget*> appearing;
    for (const QJsonObject& grant : std::as_const(m_grants)) {
        const QString id = text(grant, QLatin1StringView("id"));
        int& seen = repeats[id];
        // Repeated ids get separate rows: the first "a" has the key "a", the second "a", a null
        // character and "1". The null character keeps that key apart from a real id "a1".
        const QString key = seen == 0 ? id : id + QChar(0) + QString::number(seen);
        ++seen;
        auto found = m_shown.find(key);
        GrantRow row;
        if (found != m_shown.end()) {
            row = *found;
            // Taking each matched row out leaves in m_shown just the rows whose grants are no
            // longer listed.
            m_shown.erase(found);
        } else {
            row = makeRow(id);
            appearing.append(row.line);
        }
        // Works on a copy of the row, so the insertion has to follow: fillRow() may create or
        // delete the pending label and change the pointer.
        fillRow(row, grant, appearing);
        kept.insert(key, row);
        order.append(key);
    }
    // What is left went from the list: out of the section at once, freed once the event
    // that got here has ended (one of its buttons may have sent the request).
    for (const GrantRow& gone : std::as_const(m_shown)) {
        gone.line->hide();
        // Without a parent, the row is no longer among the children of m_grid that stackInOrder()
        // compares with the listed rows.
        gone.line->setParent(nullptr);
        gone.line->deleteLater();
    }
    // Compared before m_shownOrder is overwritten. The keys alone count, so a changed name or role
    // still leaves the rows the same.
    const bool sameRows = order == m_shownOrder;
    m_shown = std::move(kept);
    m_shownOrder = std::move(order);
    // Lives until the function returns, so the list reappears after the layout and stacking are
    // done. With unchanged rows only pending labels can be appearing: up to eight are shown one by
    // one, while nine hide the list for the change.
    ListChange change(m_grid, !sameRows || appearing.size() > 8);
    change.show(appearing);
    if (sameRows)
        return;
    // One column of all rows in the listed order, filled before it is set so that no row is
    // looked for in it, and the keyboard going through the rows in that order.
    delete m_grid->layout();
    // Deleting the old layout leaves the row widgets alone, as they belong to m_grid. It has to go
    // first, because a widget does not accept a second layout.
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab chain starts at the copy button, the last control above the list, and runs picker,
    // Remove, next picker.
    QWidget* previous = m_copy;
    QList<QWidget*> lines;
    lines.reserve(m_shownOrder.size());
    for (const QString& key : std::as_const(m_shownOrder)) {
        const GrantRow& row = m_shown[key];
        layout->addWidget(row.line);
        lines.append(row.line);
        QWidget::setTabOrder(previous, row.picker);
        QWidget::setTabOrder(row.picker, row.remove);
        previous = row.remove;
    }
    m_grid->setLayout(layout);
    stackInOrder(m_grid, lines);
}

// Each show asks for the list again, which also clears earlier feedback. If a request is still
// running, change() drops this one.
void PersonalInvitations::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    change(kPeople, kGet, std::nullopt);
}

} // namespace brevant::collaboration
