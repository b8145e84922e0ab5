#include "collaboration/PersonalInvitations.h"

#include "core/BrevantError.h"
#include "core/Icons.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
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

struct Level {
    const char* label;
    const char* role;
};
constexpr Level kLevels[] = {{"Can edit", "editor"}, {"Can comment", "commenter"}, {"View only", "viewer"}};

// The largest time a date is made of, in milliseconds either side of 1970.
constexpr double kMaxTimeMs = 8.64e15;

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
    for (const Level& level : kLevels)
        picker->addItem(QString::fromLatin1(level.label), QString::fromLatin1(level.role));
    return picker;
}

// The choice of the role; -1 for a role not offered.
int levelIndex(const QString& role)
{
    for (int i = 0; i < 3; ++i) {
        if (role == QLatin1StringView(kLevels[i].role))
            return i;
    }
    return -1;
}

// A name on one line, shortened in the middle to the width it is given.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), m_full(full)
    {
        setTextFormat(Qt::PlainText);
        setAccessibleName(full);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full);
    }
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
    m_feedbackLabel->hide();
    column->addWidget(m_feedbackLabel);

    m_copy = new QPushButton(Icons::icon(QStringLiteral("link")), QStringLiteral("Copy Document Link"), this);
    m_copy->setAutoDefault(false);
    m_copy->hide();
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_copyURL);
        m_feedback = QStringLiteral("Copied. This link requires existing access.");
        showFeedback();
        Q_EMIT stateChanged();
    });
    column->addWidget(m_copy, 0, Qt::AlignLeft);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("grants"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rows);
}

PersonalInvitations::~PersonalInvitations() = default;

QString PersonalInvitations::pendingText(const QJsonValue& expires)
{
    const QString pending = QStringLiteral("Pending");
    const double ms = expires.toDouble(std::nan(""));
    if (!expires.isDouble() || !std::isfinite(ms) || std::fabs(ms) > kMaxTimeMs)
        return pending;
    // One formatter for the thread, in the user's locale and time zone.
    thread_local const std::unique_ptr<UDateFormat, DateFormatCloser> format = [] {
        UErrorCode status = U_ZERO_ERROR;
        UDateFormat* made = udat_open(UDAT_NONE, UDAT_MEDIUM, nullptr, nullptr, -1, nullptr, -1, &status);
        return std::unique_ptr<UDateFormat, DateFormatCloser>(U_SUCCESS(status) ? made : nullptr);
    }();
    if (!format)
        return pending;
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(format.get(), ms, buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return pending;
    return pending + QStringLiteral(" \u00b7 expires ")
           + QString(reinterpret_cast<const QChar*>(buffer), static_cast<qsizetype>(length));
}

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

PersonalInvitations::Request PersonalInvitations::requester() const
{
    if (m_request)
        return m_request;
    if (!m_model)
        return {};
    const QPointer<LiveConnection> live(dynamic_cast<LiveConnection*>(m_model->live().get()));
    if (!live)
        return {};
    return [live](QString path, QString method, std::optional<QJsonObject> body) {
        return request(live, std::move(path), std::move(method), std::move(body));
    };
}

void PersonalInvitations::change(const QString& path, const QString& method, std::optional<QJsonObject> body)
{
    if (m_busy)
        return;
    Request send = requester();
    if (!send)
        return;
    setBusy(true);
    m_feedback.clear();
    m_copyURL.clear();
    showFeedback();
    Q_EMIT stateChanged();
    run(QPointer<PersonalInvitations>(this), std::move(send), path, method, std::move(body));
}

QCoro::Task<void> PersonalInvitations::run(QPointer<PersonalInvitations> self, Request request, QString path,
                                           QString method, std::optional<QJsonObject> body)
{
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await request(std::move(path), method, std::move(body));
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!reply) {
        self->m_feedback = failure;
    } else {
        self->m_grants = grantRows(*reply);
        if (method == kPost) {
            self->m_emailField->clear();
            if (reply->value(kDelivery) == QJsonValue(kSent)) {
                self->m_feedback = kInvitationSent;
            } else {
                self->m_feedback = invitedFeedback(*reply, self->m_grants);
                self->m_copyURL = reply->value(kUrl).toString();
            }
        } else if (method == kDelete) {
            self->m_feedback = kRemoved;
        } else if (method == kPatch) {
            self->m_feedback = kUpdated;
        }
        self->showGrants();
    }
    self->showFeedback();
    self->setBusy(false);
}

void PersonalInvitations::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    Q_EMIT stateChanged();
}

void PersonalInvitations::showFeedback()
{
    m_feedbackLabel->setText(m_feedback);
    m_feedbackLabel->setVisible(!m_feedback.isEmpty());
    m_copy->setVisible(!m_copyURL.isEmpty());
}

void PersonalInvitations::showGrants()
{
    if (m_grid) {
        // Out of the section at once; freed once the event that got here has ended.
        m_grid->hide();
        m_grid->setParent(nullptr);
        m_grid->deleteLater();
    }
    // One grid of all rows, filled before it is shown: the rows are laid out once.
    m_grid = new QWidget(m_rows->parentWidget());
    auto* layout = new QGridLayout(m_grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(0, 1);
    QPalette red;
    for (qsizetype i = 0; i < m_grants.size(); ++i) {
        const QJsonObject& grant = m_grants[i];
        const QString id = text(grant, QLatin1StringView("id"));
        const int row = static_cast<int>(i);
        const QJsonValue name = grant.value(QLatin1StringView("name"));
        auto* who = new QWidget(m_grid);
        who->setObjectName(QStringLiteral("grant:") + id);
        auto* lines = new QVBoxLayout(who);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        lines->addWidget(
            new ElidedLabel(name.isString() ? name.toString() : text(grant, QLatin1StringView("email")), who));
        if (text(grant, QLatin1StringView("userID")).isEmpty()) {
            auto* pending = new QLabel(pendingText(grant.value(QLatin1StringView("expires"))), who);
            pending->setObjectName(QStringLiteral("pending"));
            pending->setTextFormat(Qt::PlainText);
            pending->setForegroundRole(QPalette::PlaceholderText);
            QFont small = pending->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            pending->setFont(small);
            lines->addWidget(pending);
        }
        layout->addWidget(who, row, 0);
        QComboBox* picker = levels(m_grid);
        picker->setObjectName(QStringLiteral("role:") + id);
        {
            // Listing the grants sends nothing: only a choice of the user does.
            const QSignalBlocker quiet(picker);
            picker->setCurrentIndex(levelIndex(text(grant, QLatin1StringView("role"))));
        }
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, id](int index) {
            if (index < 0)
                return;
            change(kPeople + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)), kPatch,
                   QJsonObject{{QStringLiteral("role"), picker->itemData(index).toString()}});
        });
        layout->addWidget(picker, row, 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), m_grid);
        remove->setObjectName(QStringLiteral("remove:") + id);
        remove->setAutoDefault(false);
        // Destructive: in red, through the palette.
        if (i == 0) {
            red = remove->palette();
            red.setColor(QPalette::ButtonText, QColor(0xc6, 0x28, 0x28));
        }
        remove->setPalette(red);
        connect(remove, &QPushButton::clicked, this, [this, id] {
            change(kPeople + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)), kDelete,
                   std::nullopt);
        });
        layout->addWidget(remove, row, 2);
    }
    m_rows->addWidget(m_grid);
}

void PersonalInvitations::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    change(kPeople, kGet, std::nullopt);
}

} // namespace brevant::collaboration
