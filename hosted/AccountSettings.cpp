/*
 * Builds the account sheet from a handful of fields and rebuilds all of its widgets whenever those
 * fields or the workspace model change. User actions go through run(), which marks the panel busy,
 * awaits one coroutine against the model, stores any failure as text and renders again. The first
 * show starts load(), which fills the profile page. Deletion takes two steps: the server first
 * returns a confirmation, whose presence switches the sheet to the deletion page, and the alert
 * there sends it back. Coroutines hold guarded pointers because the panel or model can go away
 * while a request is out.
 */
#include "hosted/AccountSettings.h"

#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/SharedLaunch.h"
#include "hosted/WorkspaceModel.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brevant {
namespace {

// The cast drops the fraction, so 2.9 gives 2; a missing or non-numeric value gives 0.
qint64 truncated(const QJsonValue& value) { return value.isDouble() ? qint64(value.toDouble()) : 0; }

QString alertMessage(AccountSettings::Action action)
{
    switch (action) {
    case AccountSettings::Action::signOut: return QStringLiteral("You’ll need to sign in again on this device.");
    case AccountSettings::Action::others:
        return QStringLiteral("Other browsers, apps and command-line sessions will need to sign in again.");
    case AccountSettings::Action::deleteAccount:
        return QStringLiteral(
            "This permanently deletes your Vesk account and all documents you own. You can’t undo this.");
    }
    return {};
}

// The box starts without a parent; adding it to a layout that is installed on a widget gives it an
// owner.
QGroupBox* section(QVBoxLayout* layout, const QString& header)
{
    auto* box = new QGroupBox(header);
    box->setLayout(new QVBoxLayout);
    layout->addWidget(box);
    return box;
}

// The box must already have a layout, as section() provides. The title doubles as the object name,
// so changing the text also changes the name by which the button can be found.
QPushButton* button(QWidget* box, const QString& title)
{
    auto* b = new QPushButton(title);
    b->setObjectName(title);
    box->layout()->addWidget(b);
    return b;
}

// The label shows rich text, so both parts are escaped. The two-argument arg() fills both places
// in one pass, so a "%2" inside the address would not be replaced.
QLabel* link(const QString& url, const QString& title)
{
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), title.toHtmlEscaped()));
    label->setObjectName(title);
    label->setOpenExternalLinks(true);
    return label;
}

} // namespace

// The layout must be set before render(), which adds the content to it. Nothing is requested yet:
// the first render shows the loading line, and showEvent() starts the request.
AccountSettings::AccountSettings(WorkspaceModel& workspace, QWidget* parent) : QDialog(parent), m_workspace(&workspace)
{
    setFixedSize(470, 510);
    setLayout(new QVBoxLayout);
    connect(&workspace, &WorkspaceModel::changed, this, &AccountSettings::render);
    render();
}

QString AccountSettings::actionTitle(Action action)
{
    switch (action) {
    case Action::signOut: return QStringLiteral("Sign Out");
    case Action::others: return QStringLiteral("Sign Out Other Devices");
    case Action::deleteAccount: return QStringLiteral("Delete Vesk Account");
    }
    return {};
}

// The tests are case-sensitive and the first match wins: "browser on iPad" gives "ipad", not
// "globe". A label that matches none of them gets the desktop symbol.
QString AccountSettings::sessionSymbol(const QString& label)
{
    if (label.contains(QLatin1String("iPad")))
        return QStringLiteral("ipad");
    if (label.contains(QLatin1String("browser")))
        return QStringLiteral("globe");
    if (label.contains(QLatin1String("CLI")))
        return QStringLiteral("terminal");
    return QStringLiteral("desktopcomputer");
}

// QString counts UTF-16 units, so an emoji outside the basic plane takes two of the 80. Callers
// trim first; a name of blanks alone is then empty and refused.
bool AccountSettings::nameAllowed(const QString& trimmed) { return !trimmed.isEmpty() && trimmed.size() <= 80; }

void AccountSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag is not reset, so showing the panel again does not load again. After a failed first
    // load the "Try Again" button repeats it.
    if (!m_loadStarted) {
        m_loadStarted = true;
        run([this] { return load(); });
    }
}

// QDialog sends both the Escape key and the window's close button here, so this one check covers
// them along with the "Done" button.
void AccountSettings::reject()
{
    // The sheet stays while an operation runs.
    if (!m_busy)
        QDialog::reject();
}

// Sets the busy flag before the coroutine starts, so a second click is dropped even if the first
// request has not returned. An operation that needs fresh data afterwards has to await load()
// itself, since a nested run() would be dropped too.
void AccountSettings::run(std::function<QCoro::Task<void>()> operation)
{
    if (m_busy)
        return;
    m_busy = true;
    m_error.clear();
    render();
    // The panel pointer and the operation are parameters, not captures, because parameters are
    // kept in the coroutine's frame. The operation is itself a lambda whose captures are read
    // after its awaits, so it has to live until the work is done.
    [](QPointer<AccountSettings> self, std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await work();
        } catch (...) {
            // The failure is kept so that one check for a closed panel serves success and failure
            // alike.
            failure = std::current_exception();
        }
        // The panel may have closed meanwhile; the result then lands nowhere.
        if (!self)
            co_return;
        if (failure)
            self->m_error = describeFailure(failure);
        self->m_busy = false;
        self->render();
    }(QPointer<AccountSettings>(this), std::move(operation));
}

// Fills the fields without rendering or touching the busy flag; run() does both around it. A
// failed request throws out of here before any field has changed.
QCoro::Task<void> AccountSettings::load()
{
    const QPointer<AccountSettings> self(this);
    const QPointer<WorkspaceModel> workspace = m_workspace;
    const QJsonObject reply = co_await workspace->account(QString(), QString::fromLatin1("GET"), std::nullopt);
    if (!self || !workspace)
        co_return;
    m_name = workspace->userName();
    m_sessions.clear();
    const QJsonValue sessions = reply.value(QLatin1String("sessions"));
    // The list is taken whole or not at all: a reply with one object and one number leaves no
    // sessions, and so does a missing or non-array value.
    bool allObjects = sessions.isArray();
    for (const QJsonValue& item : sessions.toArray())
        allObjects = allObjects && item.isObject();
    if (allObjects) {
        for (const QJsonValue& item : sessions.toArray())
            m_sessions.append(item.toObject());
    }
    m_connections = truncated(reply.value(QLatin1String("connected")));
    // Stays true from here on, so a later failure is shown below the profile instead of replacing
    // it.
    m_loaded = true;
}

void AccountSettings::ask(Action action)
{
    m_action = action;
    const QString title = actionTitle(action);
    m_alert = new QMessageBox(QMessageBox::Warning, title + QLatin1Char('?'), alertMessage(action), QMessageBox::Cancel,
                              this);
    m_alert->setObjectName(QStringLiteral("alert"));
    QPushButton* destructive = m_alert->addButton(title, QMessageBox::DestructiveRole);
    destructive->setObjectName(title);
    connect(m_alert, &QMessageBox::finished, this, [this] { m_action.reset(); });
    connect(destructive, &QPushButton::clicked, this, [this, action] {
        const QPointer<WorkspaceModel> workspace = m_workspace;
        switch (action) {
        case Action::signOut:
            // Captures the model alone, as nothing of the panel is needed once the session has
            // ended.
            run([workspace]() -> QCoro::Task<void> { co_await workspace->endAccountSession(std::nullopt); });
            break;
        case Action::others:
            run([this, workspace]() -> QCoro::Task<void> {
                const QJsonObject others{{QStringLiteral("others"), true}};
                co_await workspace->account(QString::fromLatin1("/sign-out"), QString::fromLatin1("POST"), others);
                co_await load();
            });
            break;
        case Action::deleteAccount: {
            // Copied before the request, so what is sent does not depend on the field, which other
            // steps clear.
            const QString confirmation = m_confirmation;
            run([this, workspace, confirmation]() -> QCoro::Task<void> {
                const QPointer<AccountSettings> self(this);
                try {
                    co_await workspace->endAccountSession(confirmation);
                } catch (...) {
                    // A new attempt needs a new confirmation from the server.
                    if (self) {
                        m_confirmation.clear();
                        m_typed.clear();
                    }
                    // Passed on so that run() shows the error. With the confirmation now empty,
                    // its render goes back to the profile page, where deletion starts afresh.
                    throw;
                }
            });
            break;
        }
        }
    });
    // Returns at once, without waiting for an answer; the choice arrives through the connections
    // above, which is why the action is captured by value.
    m_alert->open();
}

// Replaces the whole content instead of updating widgets. Whatever must survive a rebuild, such as
// typed text, therefore has to be kept in a field; cursor position and focus are not.
void AccountSettings::render()
{
    if (!m_workspace)
        return;
    setWindowTitle(m_confirmation.isEmpty() ? QStringLiteral("Account Settings")
                                            : QStringLiteral("Delete Vesk Account"));
    if (m_content) {
        // Hidden at once, deleted later: a handler of one of its buttons may still run.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    layout()->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);

    auto* bar = new QHBoxLayout;
    auto* close = new QPushButton(m_confirmation.isEmpty() ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    close->setObjectName(close->text());
    close->setEnabled(!m_busy);
    // One button with two roles: on the profile page it closes the sheet, on the deletion page it
    // only steps back, forgetting the confirmation and the typed word without a request.
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_confirmation.isEmpty()) {
            reject();
            return;
        }
        m_confirmation.clear();
        m_typed.clear();
        m_error.clear();
        render();
    });
    bar->addWidget(close);
    bar->addStretch();
    if (m_busy) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("busy"));
        // An equal minimum and maximum make Qt show a moving busy bar without a percentage.
        progress->setRange(0, 0);
        progress->setMaximumWidth(40);
        bar->addWidget(progress);
    }
    column->addLayout(bar);

    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("form"));
    // Disabling the form disables every field and button inside it, so the pages need no busy
    // checks of their own.
    form->setEnabled(!m_busy);
    auto* sections = new QVBoxLayout(form);
    // The sheet keeps its size; sections that do not fit scroll instead of being squeezed.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);
    column->addWidget(scroll);
    // The order matters: a confirmation takes precedence over the loaded profile. When the first
    // load has failed, none of the three branches applies and the error box stands alone.
    if (!m_confirmation.isEmpty()) {
        addDeletion(sections);
    } else if (m_loaded) {
        addProfile(sections);
    } else if (m_error.isEmpty()) {
        auto* loading = new QLabel(QStringLiteral("Loading account…"));
        loading->setObjectName(QStringLiteral("loading"));
        sections->addWidget(loading);
    }
    if (!m_error.isEmpty()) {
        auto* box = new QGroupBox;
        box->setLayout(new QVBoxLayout);
        auto* text = new QLabel(m_error);
        text->setObjectName(QStringLiteral("error"));
        text->setStyleSheet(QStringLiteral("color: red"));
        box->layout()->addWidget(text);
        // Offered until a load has succeeded; later errors belong to other operations, which the
        // user repeats with their own buttons.
        if (!m_loaded)
            connect(button(box, QStringLiteral("Try Again")), &QPushButton::clicked, this,
                    [this] { run([this] { return load(); }); });
        sections->addWidget(box);
    }
    sections->addStretch();
}

void AccountSettings::addProfile(QVBoxLayout* layout)
{
    WorkspaceModel& workspace = *m_workspace;
    auto* place = section(layout, QStringLiteral("Workspace · ") + workspace.workspaceLabel());
    auto* note = new QLabel(QStringLiteral(
        "Missing documents? Compare the workspace code on your other device. Finish syncing edits, then sign out "
        "here and sign in the same way as before. Apple can open a separate workspace even with the same email."));
    note->setWordWrap(true);
    place->layout()->addWidget(note);

    auto* profile = section(layout, QStringLiteral("Profile"));
    auto* field = new QLineEdit(m_name);
    field->setObjectName(QStringLiteral("Display name"));
    field->setPlaceholderText(QStringLiteral("Display name"));
    profile->layout()->addWidget(field);
    auto* update = button(profile, QStringLiteral("Update Name"));
    // The button shows when the trimmed text differs from the model's name: with "Ann" stored, "
    // Ann " hides it and "Anna" shows it. An emptied field shows it disabled.
    const auto showUpdate = [this, update, &workspace] {
        const QString trimmed = m_name.trimmed();
        update->setVisible(trimmed != workspace.userName());
        update->setEnabled(nameAllowed(trimmed));
    };
    showUpdate();
    // Typing updates the field's copy and the button without render(), which would replace the
    // line edit in the middle of the input.
    connect(field, &QLineEdit::textEdited, this, [this, showUpdate](const QString& text) {
        m_name = text;
        showUpdate();
    });
    connect(update, &QPushButton::clicked, this, [this] {
        const QPointer<WorkspaceModel> model = m_workspace;
        const QString trimmed = m_name.trimmed();
        run([this, model, trimmed]() -> QCoro::Task<void> {
            const QPointer<AccountSettings> self(this);
            const QJsonObject body{{QStringLiteral("name"), trimmed}};
            co_await model->account(QString(), QString::fromLatin1("PATCH"), body);
            if (self && model)
                m_name = model->userName();
        });
    });
    auto* footer = new QLabel(QStringLiteral("Other people see this name in Vesk when you collaborate."));
    profile->layout()->addWidget(footer);

    auto* signedIn = section(layout, QStringLiteral("Signed in"));
    for (const QJsonObject& session : m_sessions) {
        const QString label = text(session, QLatin1String("label"));
        QString value;
        if (flag(session, QLatin1String("current"))) {
            value = QStringLiteral("This device");
        } else if (const double created = number(session, QLatin1String("created"), 0); created > 0) {
            value = QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(created)).date(), QLocale::ShortFormat);
        }
        auto* row = new QLabel(QStringLiteral("[%1] %2    %3").arg(sessionSymbol(label), label, value));
        row->setObjectName(QStringLiteral("session"));
        signedIn->layout()->addWidget(row);
    }
    // With a single session there is no other device to sign out, so the button appears from two
    // sessions on.
    if (m_sessions.size() >= 2)
        connect(button(signedIn, QStringLiteral("Sign Out Other Devices…")), &QPushButton::clicked, this,
                [this] { ask(Action::others); });
    connect(button(signedIn, QStringLiteral("Sign Out…")), &QPushButton::clicked, this,
            [this] { ask(Action::signOut); });

    // Page names are appended directly, so this base, like the server address below, has to end in
    // a slash.
    const QString production = SharedLaunch::production();
    auto* help = section(layout, QStringLiteral("Help and privacy"));
    help->layout()->addWidget(link(production + QStringLiteral("support.html"), QStringLiteral("Vesk Support")));
    help->layout()->addWidget(link(production + QStringLiteral("privacy.html"), QStringLiteral("Privacy Policy")));

    auto* apps = section(layout, QStringLiteral("Connected apps"));
    apps->layout()->addWidget(link(workspace.server() + QStringLiteral("connections"),
                                   QStringLiteral("Manage AI Connections (%1)").arg(m_connections)));

    auto* danger = section(layout, QString());
    // This first step deletes nothing: it fetches the number of owned documents and a
    // confirmation. Once the confirmation is set, run()'s final render shows the deletion page; an
    // empty one leaves the profile in place.
    connect(button(danger, QStringLiteral("Delete Vesk Account…")), &QPushButton::clicked, this, [this] {
        const QPointer<WorkspaceModel> model = m_workspace;
        run([this, model]() -> QCoro::Task<void> {
            const QPointer<AccountSettings> self(this);
            const QJsonObject empty;
            const QJsonObject reply =
                co_await model->account(QString::fromLatin1("/deletion"), QString::fromLatin1("POST"), empty);
            if (!self)
                co_return;
            m_owned = truncated(reply.value(QLatin1String("owned")));
            m_confirmation = text(reply, QLatin1String("confirmation"));
            m_typed.clear();
        });
    });
}

void AccountSettings::addDeletion(QVBoxLayout* layout)
{
    auto* texts = section(layout, QString());
    // Only 1 takes the singular, so 0 reads "You own 0 documents."
    const QString owned = m_owned == 1
                              ? QStringLiteral("You own one document. It will be permanently deleted.")
                              : QStringLiteral("You own %1 documents. They will be permanently deleted.").arg(m_owned);
    for (const QString& line :
         {owned,
          QStringLiteral("This also removes their branches, versions, images and sharing links. Collaborators will "
                         "lose access. Export any files you want to keep first."),
          QStringLiteral("Documents owned by others keep your design edits. Your comments are removed and your name "
                         "is removed from proof decisions."),
          QStringLiteral("All Vesk sessions and connected apps will be signed out. Other services using your sign-in "
                         "are unaffected.")}) {
        auto* label = new QLabel(line);
        label->setWordWrap(true);
        texts->layout()->addWidget(label);
    }
    auto* confirm = section(layout, QStringLiteral("Type DELETE to confirm"));
    auto* field = new QLineEdit(m_typed);
    field->setObjectName(QStringLiteral("DELETE"));
    field->setPlaceholderText(QStringLiteral("DELETE"));
    confirm->layout()->addWidget(field);
    auto* remove = button(confirm, QStringLiteral("Delete Vesk Account…"));
    // The match is exact: "delete" or "DELETE" with a trailing blank keeps the button disabled. It
    // is checked here as well as while typing, because a rebuild restores the typed text without a
    // textEdited signal.
    remove->setEnabled(m_typed == QLatin1String("DELETE"));
    connect(field, &QLineEdit::textEdited, this, [this, remove](const QString& typed) {
        m_typed = typed;
        remove->setEnabled(m_typed == QLatin1String("DELETE"));
    });
    // Still only a question; the request goes out from the alert's own button.
    connect(remove, &QPushButton::clicked, this, [this] { ask(Action::deleteAccount); });
}

} // namespace brevant
