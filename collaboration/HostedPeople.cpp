/*
 * Shows who else is in the open document as a toolbar button, with a menu to follow a person or
 * jump to what they have selected. Model signals go through schedule to one deferred refresh,
 * which redraws the symbol, text and follower mark from the model. The menu is built separately,
 * from the model's state at the moment it opens. Its actions call back into the model, which is
 * held weakly because it may be gone before the button.
 */
#include "collaboration/HostedPeople.h"

#include "core/Icons.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace brevant::collaboration {

namespace {

const QLatin1StringView kID("id");
const QLatin1StringView kName("name");
const QLatin1StringView kPlatform("platform");
const QLatin1StringView kFollowing("following");
const QLatin1StringView kPage("page");
const QLatin1StringView kSelection("selection");

// A node of the table that has not been deleted.
bool present(const QJsonObject& table, const QString& id)
{
    // An empty id, an id with no entry and an entry that is no object all count as absent; a node
    // without a "deleted" flag counts as present.
    if (id.isEmpty())
        return false;
    const auto it = table.constFind(id);
    if (it == table.constEnd() || !it->isObject())
        return false;
    return !it->toObject().value(QLatin1StringView("deleted")).toBool(false);
}

QPixmap symbol(const QString& name, const QColor& colour, const QWidget* widget)
{
    // The image is drawn in device pixels and then tagged with the ratio, so it still takes up 16
    // logical pixels: at a ratio of 1.5 it is 24 pixels wide.
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(Icons::image(name, colour, int(16 * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

HostedPeople::HostedPeople(EditorModel* model, QWidget* parent) : QToolButton(parent), m_model(model)
{
    setObjectName(QStringLiteral("people"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    m_menu = new QMenu(this);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (m_model)
            fillMenu(m_menu, *m_model);
    });

    // A row of its own: the symbol, the count in digits of one width, the follower mark.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(3);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_eye = new QLabel(this);
    // The labels cover the button, so mouse events must pass through them for a press anywhere to
    // open the menu.
    for (QLabel* label : {m_icon, m_text, m_eye})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addWidget(m_eye);

    if (m_model) {
        connect(m_model, &EditorModel::willChange, this, &HostedPeople::schedule);
        connect(m_model, &EditorModel::previewChanged, this, &HostedPeople::schedule);
    }
    refresh();
}

// Menus read a single "&" as a shortcut mark, so names from peers need it doubled: "R&D" becomes
// "R&&D" and shows as "R&D".
QString HostedPeople::menuText(const QString& text)
{
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A missing or non-string value gives an empty string, so callers need only one isEmpty check.
QString HostedPeople::field(const QJsonObject& record, QLatin1StringView key) { return record.value(key).toString(); }

QJsonObject HostedPeople::ownRecord(const EditorModel& model)
{
    const auto& live = model.live();
    return live ? live->selfPeer() : QJsonObject();
}

// Someone who is already following cannot be followed, which prevents chains and loops. fillMenu
// applies the same condition to its "Follow Live" entry, so the two must change together.
bool HostedPeople::canFollow(const EditorModel& model, const QJsonObject& peer)
{
    return field(peer, kFollowing).isEmpty() && !model.pixelEditor();
}

void HostedPeople::goToSelection(EditorModel& model, const QJsonObject& peer)
{
    // Following ends first, so the jump is this user's own move.
    model.stopFollowing();
    const QString page = field(peer, kPage);
    if (!present(model.document(), page))
        return;
    model.choosePage(page, true);
    const QString selection = field(peer, kSelection);
    if (!present(model.document(), selection))
        return;
    // The selection must lie on the page now shown; otherwise the jump ends with the page change
    // alone.
    if (model.document().value(selection).toObject().value(kPage).toString() != model.pageID())
        return;
    model.select(model.selectionUnit(selection, false));
}

void HostedPeople::fillMenu(QMenu* menu, EditorModel& model)
{
    menu->clear();
    const auto& live = model.live();
    const QString own = live ? QStringLiteral("You · ") + field(live->selfPeer(), kName) : QStringLiteral("Connecting");
    menu->addAction(menuText(own))->setEnabled(false);
    const QList<QJsonObject>& peers = model.peers();
    if (peers.isEmpty())
        menu->addAction(QStringLiteral("No other people here yet"))->setEnabled(false);
    // The actions outlive this call, so they hold a weak pointer and do nothing once the model is
    // gone.
    const QPointer<EditorModel> guarded(&model);
    if (const auto followed = model.followedPeer()) {
        menu->addAction(Icons::icon(QStringLiteral("stop.circle")),
                        menuText(QStringLiteral("Stop Following ") + field(*followed, kName)), menu, [guarded] {
                            if (guarded)
                                guarded->stopFollowing();
                        });
        menu->addSeparator();
    }
    const QString self = live ? live->peerID() : QString();
    const QIcon scope = Icons::icon(QStringLiteral("scope"));
    const QIcon location = Icons::icon(QStringLiteral("location"));
    const bool painting = bool(model.pixelEditor());
    for (const QJsonObject& peer : peers) {
        const QString following = field(peer, kFollowing);
        QString title = field(peer, kName) + QStringLiteral(" · ") + field(peer, kPlatform);
        // Without a connection self is empty, and so is the field of a peer who follows nobody;
        // the first test keeps those two from matching.
        if (!following.isEmpty() && following == self)
            title += QStringLiteral(" · Following you");
        QMenu* sub = menu->addMenu(menuText(title));
        sub->menuAction()->setData(field(peer, kID));
        // The peer's record is captured by value, so the action works with the record as it was
        // when the menu was filled.
        sub->addAction(scope, QStringLiteral("Follow Live"), menu,
                       [guarded, peer] {
                           if (guarded)
                               guarded->follow(peer);
                       })
            ->setEnabled(following.isEmpty() && !painting);
        sub->addAction(location, QStringLiteral("Go to Selection"), menu, [guarded, peer] {
            if (guarded)
                goToSelection(*guarded, peer);
        });
    }
}

QString HostedPeople::labelText() const { return m_text->text(); }

// Asks for the mark's own hidden flag, since isVisible would also be false while the button itself
// is not on screen.
bool HostedPeople::followedMarkShown() const { return !m_eye->isHidden(); }

void HostedPeople::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // The zero timer runs refresh from the event loop, after the code that emitted the signal has
    // returned; further signals until then add no second refresh.
    QTimer::singleShot(0, this, &HostedPeople::refresh);
}

void HostedPeople::refresh()
{
    // Cleared before the early return, so that a later signal can schedule again.
    m_scheduled = false;
    if (!m_model)
        return;
    const QColor text = palette().color(QPalette::ButtonText);
    if (const auto followed = m_model->followedPeer()) {
        const QString name = field(*followed, kName);
        m_icon->setPixmap(symbol(QStringLiteral("scope"), text, this));
        m_text->setFont(font());
        m_text->setText(QStringLiteral("Following ") + name);
        m_eye->hide();
        setToolTip(QStringLiteral("Following ") + name + QStringLiteral(" · Use the canvas to stop"));
        setAccessibleName(m_text->text());
    } else {
        m_icon->setPixmap(symbol(QStringLiteral("person.2.fill"), text, this));
        // Digits of one width, so the button keeps its size as people come and go.
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPointSizeF(font().pointSizeF());
        m_text->setFont(digits);
        // The count includes this user: no peers shows "1", two peers show "3".
        m_text->setText(QString::number(m_model->peers().size() + 1));
        const bool watched = !m_model->followers().isEmpty();
        // The mark's pixmap is made on first need and then kept.
        if (watched && m_eye->pixmap().isNull())
            m_eye->setPixmap(symbol(QStringLiteral("eye.fill"), palette().color(QPalette::Highlight), this));
        m_eye->setVisible(watched);
        setToolTip(QStringLiteral("People in this document · Follow live or go to a selection"));
        setAccessibleName(QStringLiteral("People: ") + m_text->text());
    }
    // The text may have changed width, so the toolbar's layout has to ask for the size again.
    updateGeometry();
}

QSize HostedPeople::sizeHint() const
{
    // The content sits in the inner layout rather than in the button's own text and icon, so the
    // size comes from there, with 24 by 24 as the minimum.
    QSize hint = layout() ? layout()->sizeHint() : QSize();
    return hint.expandedTo(QSize(24, 24));
}

} // namespace brevant::collaboration
