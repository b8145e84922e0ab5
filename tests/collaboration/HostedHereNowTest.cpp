// "Here now" in the share panel and one participant's row, on a model whose connection
// and peers are set directly.
#include "collaboration/HostedPersonRow.h"
#include "collaboration/HostedSharePanel.h"

#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::HostedPersonRow;
using brevant::collaboration::HostedSharePanel;

namespace {

// One page, whose id p1 is also the page that each person below is on.
const char* const kDocument = R"({
  "p1": {"kind": "page", "name": "One", "width": 200, "height": 100, "order": 0}
})";

// The fixed platform and role give each row the same detail, "Desktop · editor", so the expected
// rows differ in name and button alone. An empty following means the person follows nobody.
QJsonObject person(const char* id, const char* name, const char* following = "")
{
    return {{QStringLiteral("id"), QString::fromUtf8(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("platform"), QStringLiteral("Desktop")},
            {QStringLiteral("role"), QStringLiteral("editor")},
            {QStringLiteral("following"), QString::fromUtf8(following)},
            {QStringLiteral("page"), QStringLiteral("p1")}};
}

// Sets up an editor model with a live link and peers, and can then build the share panel on it.
// Construction and opening are separate steps so that a test can first start following or begin a
// raster session.
struct Panel {
    explicit Panel(QList<QJsonObject> peers, QString ownID = QStringLiteral("me"))
    {
        link->ownID = ownID;
        link->own = person("", "Mo");
        // The id is a QString, while person takes a C string, so the placeholder id is overwritten
        // here. It has to match ownID, also when that is empty.
        link->own.insert(QStringLiteral("id"), ownID);
        model.setLive(link);
        model.setPeers(peers);
    }
    // Each call builds a fresh panel and destroys the one before it. The callback counts how often
    // the panel asks to be closed.
    HostedSharePanel& open()
    {
        panel = std::make_unique<HostedSharePanel>(&model, [this] { ++dismissals; });
        return *panel;
    }
    // Each row as "<name> | <detail> | <button>" with the button in brackets when disabled.
    QStringList rows() const
    {
        QStringList out;
        auto* here = panel->findChild<QWidget*>(QStringLiteral("hereNow"));
        // Direct children are enough, since a row's labels and button lie deeper. They come in the
        // order of the parent's child list, which the expected lists rely on.
        for (QWidget* line : here->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!line->objectName().startsWith(QStringLiteral("person:")) || line->parent() == nullptr)
                continue;
            QString text = line->findChild<QLabel*>(QStringLiteral("personName"))->text() + QStringLiteral(" | ")
                           + line->findChild<QLabel*>(QStringLiteral("personDetail"))->text();
            // The user's own row has no such button, so its text ends after the detail.
            if (auto* button = line->findChild<QPushButton*>(QStringLiteral("follow")))
                text += QStringLiteral(" | ")
                        + (button->isEnabled() ? button->text() : QLatin1Char('[') + button->text() + QLatin1Char(']'));
            out.append(text);
        }
        return out;
    }
    // Gives null both when there is no row for the id and when the row has no button, so callers
    // have to check before clicking.
    QPushButton* button(const QString& id) const
    {
        auto* line = panel->findChild<QWidget*>(QStringLiteral("person:") + id);
        return line ? line->findChild<QPushButton*>(QStringLiteral("follow")) : nullptr;
    }

    std::shared_ptr<hosted_test::PresentLink> link = std::make_shared<hosted_test::PresentLink>();
    EditorModel model{hosted_test::documentFile(kDocument)};
    // Declared after the model, so it is destroyed first and does not outlive the model it points
    // to.
    std::unique_ptr<HostedSharePanel> panel;
    int dismissals = 0;
};

} // namespace

TEST(HereNow, ListsThisUserOnceKnownThenEveryPeerWithAnId)
{
    QJsonObject guest = person("g", "Gus");
    guest.insert(QStringLiteral("guest"), true);
    // A peer without an id gets no row, and neither does this user while the own id is empty.
    // Someone who already follows another person cannot be followed: Cy follows g, so the button
    // is disabled. A raster session blocks starting to follow, but leaves "Stop Following" usable.
    const struct {
        const char* what;
        QString ownID;
        QList<QJsonObject> peers;
        std::optional<QString> follow;
        bool painting;
        QStringList rows;
    } cases[] = {
        {"own id not yet known",
         QString(),
         {person("b", "Bea")},
         std::nullopt,
         false,
         {QStringLiteral("Bea | Desktop · editor | Follow Live")}},
        {"own row first, without a button",
         QStringLiteral("me"),
         {person("b", "Bea"), person("", "Nobody")},
         std::nullopt,
         false,
         {QStringLiteral("Mo (you) | Desktop · editor"), QStringLiteral("Bea | Desktop · editor | Follow Live")}},
        {"a guest and a follower of someone else",
         QStringLiteral("me"),
         {guest, person("c", "Cy", "g")},
         std::nullopt,
         false,
         {QStringLiteral("Mo (you) | Desktop · editor"), QStringLiteral("Gus · Guest | Desktop · editor | Follow Live"),
          QStringLiteral("Cy | Desktop · editor | [Follow Live]")}},
        {"following one of two",
         QStringLiteral("me"),
         {person("b", "Bea"), person("c", "Cy")},
         QStringLiteral("b"),
         false,
         {QStringLiteral("Mo (you) | Desktop · editor"), QStringLiteral("Bea | Desktop · editor | Stop Following"),
          QStringLiteral("Cy | Desktop · editor | Follow Live")}},
        {"a raster session while following",
         QStringLiteral("me"),
         {person("b", "Bea"), person("c", "Cy")},
         QStringLiteral("b"),
         true,
         {QStringLiteral("Mo (you) | Desktop · editor"), QStringLiteral("Bea | Desktop · editor | Stop Following"),
          QStringLiteral("Cy | Desktop · editor | [Follow Live]")}},
        {"markup in a name stays text",
         QStringLiteral("me"),
         {person("b", "<b>Bea</b> & Co")},
         std::nullopt,
         false,
         {QStringLiteral("Mo (you) | Desktop · editor"),
          QStringLiteral("<b>Bea</b> & Co | Desktop · editor | Follow Live")}},
    };
    for (const auto& c : cases) {
        Panel panel(c.peers, c.ownID);
        // The value itself is not used: the first peer is the one followed, so a case has to list
        // that person first.
        if (c.follow)
            panel.model.follow(c.peers.first());
        if (c.painting)
            panel.model.setPixelEditorValue(std::make_shared<hosted_test::FakePainting>());
        panel.open();
        EXPECT_EQ(panel.rows(), c.rows) << c.what;
        // By default a QLabel guesses the format, and a name such as "<b>Bea</b>" would be shown
        // as bold text with its tags gone. Plain text has to be set on each label.
        for (QLabel* label : panel.panel->findChild<QWidget*>(QStringLiteral("hereNow"))->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.what;
    }
}

TEST(HereNow, TheButtonFollowsSwitchesOrStopsThenClosesThePanel)
{
    // One button covers three actions, depending on who is followed now. Clicking c while
    // following b switches directly, with no separate stop, and clicking b again leaves nobody
    // followed.
    const struct {
        const char* what;
        std::optional<QString> following;
        QString clicked;
        std::optional<QString> after;
    } cases[] = {
        {"start", std::nullopt, QStringLiteral("b"), QStringLiteral("b")},
        {"switch from one to another", QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("c")},
        {"stop", QStringLiteral("b"), QStringLiteral("b"), std::nullopt},
    };
    for (const auto& c : cases) {
        Panel panel({person("b", "Bea"), person("c", "Cy")});
        if (c.following)
            panel.model.follow(c.following == QStringLiteral("b") ? person("b", "Bea") : person("c", "Cy"));
        panel.open();
        QPushButton* button = panel.button(c.clicked);
        ASSERT_TRUE(button) << c.what;
        button->click();
        EXPECT_EQ(panel.model.followingID(), c.after) << c.what;
        // The panel asks to be closed once after each action, stopping included.
        EXPECT_EQ(panel.dismissals, 1) << c.what;
    }
}

TEST(HereNow, RowsFollowThePeersAsTheyChange)
{
    Panel panel({person("b", "Bea")});
    panel.open();
    panel.model.setPeers({person("b", "Bea"), person("c", "Cy")});
    // Gives whatever the panel posted to the event loop its turn before the rows are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.rows(), (QStringList{QStringLiteral("Mo (you) | Desktop · editor"),
                                         QStringLiteral("Bea | Desktop · editor | Follow Live"),
                                         QStringLiteral("Cy | Desktop · editor | Follow Live")}));
    // A move of someone's cursor or selection changes nothing shown: the rows stay.
    QWidget* row = panel.panel->findChild<QWidget*>(QStringLiteral("person:c"));
    QJsonObject moved = person("c", "Cy");
    moved.insert(QStringLiteral("selection"), QStringLiteral("p1"));
    moved.insert(QStringLiteral("cursor"), QJsonObject{{QStringLiteral("x"), 4}, {QStringLiteral("y"), 5}});
    panel.model.setPeers({person("b", "Bea"), moved});
    QCoreApplication::processEvents();
    // Comparing the widget pointers shows that the row was kept. Rebuilding it at each cursor move
    // would take the button away from under a user about to click it.
    EXPECT_EQ(panel.panel->findChild<QWidget*>(QStringLiteral("person:c")), row);
    panel.button(QStringLiteral("c"))->click();
    ASSERT_EQ(panel.model.followingID(), QStringLiteral("c"));
    // The name is shown, so this change does have to reach the row, and the button must still say
    // "Stop Following" for the person being followed.
    panel.model.setPeers({person("b", "Bea"), person("c", "Cyd")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.rows().contains(QStringLiteral("Cyd | Desktop · editor | Stop Following")));
}

TEST(HostedPersonRow, InitialsAreTheFirstTwoWholeCharacters)
{
    // What counts is a character as the reader sees it, not a code unit. A thumb with its skin
    // tone is one, as are an e with its combining accent and two emoji held together by a joiner.
    // Cutting after two code units would keep just the bare thumb. Letters are put in upper case,
    // and short names give fewer initials.
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {QStringLiteral("bea"), QStringLiteral("BE")},
        {QStringLiteral("b"), QStringLiteral("B")},
        {QString(), QString()},
        {QStringLiteral("\U0001F44D\U0001F3FDzed"), QStringLiteral("\U0001F44D\U0001F3FDZ")},
        {QStringLiteral("e\u0301va"), QStringLiteral("E\u0301V")},
        {QStringLiteral("\U0001F469\u200D\U0001F4BB\U0001F680x"),
         QStringLiteral("\U0001F469\u200D\U0001F4BB\U0001F680")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostedPersonRow::initials(c.name), c.initials) << c.name.toStdString();
}

TEST(HostedPersonRow, TheAvatarTakesTheRecordsColourOrTheFallback)
{
    const struct {
        const char* what;
        // No value leaves the key out of the record, which is a different input from an empty
        // string. Both end in the fallback colour, as do text that names no colour and a value
        // that is not text.
        std::optional<QJsonValue> color;
        QColor fill;
    } cases[] = {
        {"a colour", QJsonValue(QStringLiteral("#FF8000")), QColor(0xFF, 0x80, 0x00)},
        {"none", std::nullopt, QColor(0x20, 0x3B, 0x30)},
        {"empty", QJsonValue(QString()), QColor(0x20, 0x3B, 0x30)},
        {"unreadable", QJsonValue(QStringLiteral("teal-ish")), QColor(0x20, 0x3B, 0x30)},
        {"not text", QJsonValue(12), QColor(0x20, 0x3B, 0x30)},
    };
    for (const auto& c : cases) {
        QJsonObject peer = person("b", "Bea");
        if (c.color)
            peer.insert(QStringLiteral("color"), *c.color);
        HostedPersonRow row(peer, false);
        EXPECT_EQ(row.avatarFill().rgb(), c.fill.rgb()) << c.what;
        // The initials come from the name and stay the same whichever colour was used.
        EXPECT_EQ(row.avatarText(), QStringLiteral("BE")) << c.what;
    }
}
