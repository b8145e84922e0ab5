// The Colour section over a real model: the profile file chosen, the plates offered and
// drawn, and the spot settings of the selected layer submitted as one step.
#include "collaboration/ProductionPanel.h"

#include "app/Services.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "output/DocumentPrint.h"
#include "output/PrintExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using brevant::collaboration::ProductionPanel;

namespace {

// An absolute path, so the tests that read it need these profiles installed. fileBytes gives an
// empty array for an absent file, which is why the first test asserts on the CMYK bytes before it
// uses them.
const QString kProfiles = QStringLiteral("/usr/share/color/icc/ghostscript/");
// One text is expected for each profile that is too long, of another colour space, empty, cut
// short or a folder. Only an absent path gives a different message.
const QString kRefused = QStringLiteral("Choose a CMYK ICC profile up to 16 MB.");

// The positions and keys matter to the tests below: "logo" brings both spot inks, "box" is plain
// black without a stroke, "pinned" is locked and "photo" has no pixels. The pixel checks use
// points inside "logo" and "box", so moving either means working those points out again.
constexpr const char* kLogo = R"({
  "poster": {"kind": "page", "order": 0, "width": 400, "height": 200, "fill": "#FFFFFF"},
  "logo": {"kind": "rect", "page": "poster", "x": 20, "y": 20, "width": 100, "height": 60, "fill": "#D4AF37",
           "spotInk": "Gold", "strokeWidth": 3, "stroke": "#000000", "strokeSpotInk": "Ink Black",
           "strokeOverprint": true},
  "box": {"kind": "rect", "page": "poster", "x": 200, "y": 20, "width": 100, "height": 60, "fill": "#000000"},
  "pinned": {"kind": "ellipse", "page": "poster", "x": 200, "y": 100, "width": 40, "height": 40, "locked": true},
  "photo": {"kind": "image", "page": "poster", "x": 0, "y": 150, "width": 10, "height": 10}
})";

// An unreadable file and an empty one both come back as an empty array, so callers that need real
// content must check for it.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns an empty path when the file can't be opened or takes fewer bytes than given. The QFile
// closes as the function returns, which flushes it, so whoever opens the path next reads all the
// bytes.
QString written(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The panel holds a pointer to the model, so the model is declared first: members are destroyed in
// reverse order and the panel goes before the model it points to. Page and selection are set
// before the panel is built, so it opens on them.
struct Sheet {
    explicit Sheet(const char* selected = "", const char* table = kLogo) : model(documentFile(table))
    {
        registerServices();
        model.setPageID(QStringLiteral("poster"));
        if (*selected)
            model.select(QString::fromLatin1(selected));
        // The callback only counts. The panel stays alive after it asks to close, so a test can
        // still look at its state.
        panel = std::make_unique<ProductionPanel>(&model, ProductionPanel::colour, [this] { ++closings; });
        panel->show();
    }
    template <typename T> T* child(const char* name) const { return panel->findChild<T*>(QString::fromLatin1(name)); }
    // Measured against the panel and not the screen: a widget counts as shown when neither it nor
    // a parent below the panel is hidden. The name must exist, as the pointer is not checked.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(panel.get()); }
    QString message() const { return panel->state().message; }
    QComboBox* view() const { return child<QComboBox>("view"); }
    bool itemEnabled(int index) const
    {
        // The cast relies on the picker keeping QComboBox's default model, which is a
        // QStandardItemModel.
        return static_cast<QStandardItemModel*>(view()->model())->item(index)->isEnabled();
    }
    // Emits the signal a user's pick would send. The emission alone does not move the picker's
    // current index, so tests read the chosen plate from the panel's state.
    void choose(int index) { view()->activated(index); }
    EditorModel model;
    std::unique_ptr<ProductionPanel> panel;
    int closings = 0;
};

} // namespace

TEST(ProductionColour, ProfilesUpTo16MBOfCmykAreTakenAndOthersKeepTheOldOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray cmyk = fileBytes(kProfiles + QStringLiteral("default_cmyk.icc"));
    ASSERT_FALSE(cmyk.isEmpty());
    QByteArray exact = cmyk;
    // 16777216 is 16 * 1024 * 1024, the largest size taken. The profile is padded with zeros to
    // reach it, so bytes after the profile's own data must not cause a refusal, while "over" is a
    // single byte longer and must.
    exact.resize(16777216, '\0');
    QByteArray over = exact;
    over.append('\0');

    Sheet sheet;
    EXPECT_EQ(sheet.panel->state().profileName, QStringLiteral("Choose ICC Profile\u2026"));
    sheet.panel->importProfile(written(dir, "exact.icc", exact));
    EXPECT_EQ(sheet.message(), QString());
    EXPECT_EQ(sheet.panel->state().profileName, QStringLiteral("exact.icc"));
    EXPECT_EQ(sheet.panel->state().profile, exact);
    // The whole proof is an RGBX image; a single plate is Grayscale8, as the next test checks. The
    // format therefore tells which of the two was drawn.
    EXPECT_EQ(sheet.panel->state().proof->format(), QImage::Format_RGBX8888) << "the soft proof shows at once";

    // "cut.icc" keeps 300 bytes, more than the 128 of an ICC header, so its header still says
    // CMYK. It is refused only if the rest of the profile is looked at too.
    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"over.icc", over},
        {"rgb.icc", fileBytes(kProfiles + QStringLiteral("default_rgb.icc"))},
        {"grey.icm", fileBytes(kProfiles + QStringLiteral("default_gray.icc"))},
        {"empty.icc", QByteArray()},
        {"cut.icc", cmyk.left(300)},
    };
    // The cases share one panel on purpose: each refusal has to leave the name and bytes of
    // "exact.icc" in place for the next.
    for (const auto& c : refused) {
        sheet.panel->importProfile(written(dir, c.name, c.bytes));
        EXPECT_EQ(sheet.message(), kRefused) << c.name;
        EXPECT_EQ(sheet.panel->state().profileName, QStringLiteral("exact.icc")) << c.name;
        EXPECT_EQ(sheet.panel->state().profile, exact) << c.name;
    }
    sheet.panel->importProfile(dir.path());
    EXPECT_EQ(sheet.message(), kRefused) << "a folder";
    sheet.panel->importProfile(dir.filePath(QStringLiteral("absent.icc")));
    // A path that doesn't exist reports the system's wording for a missing file instead of the
    // panel's refusal, and it too keeps the earlier profile.
    EXPECT_EQ(sheet.message(), QStringLiteral("No such file or directory"));
    EXPECT_EQ(sheet.panel->state().profileName, QStringLiteral("exact.icc"));
}

TEST(ProductionColour, ThePickerOffersProcessPlatesOnlyWithAProfile)
{
    Sheet plainPage("", R"({"poster": {"kind": "page", "width": 10, "height": 10}})");
    EXPECT_FALSE(plainPage.view()->isEnabled()) << "no profile, no inks";
    EXPECT_FALSE(plainPage.child<QCheckBox>("keepBlack")->isEnabled());
    ASSERT_TRUE(plainPage.panel->state().proof) << plainPage.message().toStdString();
    // The longer side of the proof is 1200 pixels: this 10 by 10 page gives 1200 by 1200, and the
    // 400 by 200 page below gives 1200 by 600, which is 3 pixels a unit.
    EXPECT_EQ(plainPage.panel->state().proof->size(), QSize(1200, 1200));

    Sheet sheet;
    QComboBox* view = sheet.view();
    // Entry 0, then the process plates at 1 to 4, then one entry for each spot ink used on the
    // page, here the fill and the stroke ink of "logo" at 5 and 6.
    ASSERT_EQ(view->count(), 7);
    EXPECT_EQ(view->itemText(5), QStringLiteral("Spot \u00B7 Gold"));
    EXPECT_EQ(view->itemText(6), QStringLiteral("Spot \u00B7 Ink Black"));
    EXPECT_TRUE(view->isEnabled()) << "the page has spot inks";
    // Without a profile the process entries stay listed but disabled, so the spot entries keep
    // their indexes when a profile arrives.
    for (int plate = 1; plate <= 4; ++plate)
        EXPECT_FALSE(sheet.itemEnabled(plate)) << plate;
    EXPECT_TRUE(sheet.itemEnabled(5));
    EXPECT_EQ(sheet.panel->state().proof->size(), QSize(1200, 600));

    QTemporaryDir dir;
    sheet.panel->importProfile(written(dir, "press.icc", fileBytes(kProfiles + QStringLiteral("default_cmyk.icc"))));
    for (int plate = 1; plate <= 4; ++plate)
        EXPECT_TRUE(sheet.itemEnabled(plate)) << plate;
    EXPECT_TRUE(sheet.child<QCheckBox>("keepBlack")->isEnabled());

    // The black plate: the black box prints full black only with the option.
    const QJsonObject before = sheet.model.document();
    sheet.choose(4);
    ASSERT_EQ(sheet.panel->state().plate, 4);
    ASSERT_EQ(sheet.panel->state().proof->format(), QImage::Format_Grayscale8);
    const QPoint inBox(750, 150); // page (250, 50) at 3 pixels a unit
    // Plates are drawn dark where ink goes, so 0 is full ink and a higher value is less of it.
    EXPECT_EQ(qGray(sheet.panel->state().proof->pixel(inBox)), 0);
    // The option starts on, so one click turns it off. The plate has to be drawn again from the
    // click alone, as no entry is chosen in between.
    sheet.child<QCheckBox>("keepBlack")->click();
    EXPECT_FALSE(sheet.panel->state().black);
    EXPECT_GT(qGray(sheet.panel->state().proof->pixel(inBox)), 0) << "rich black lays less black ink";

    // The Gold plate: the logo black, the black box knocked out white.
    sheet.choose(5);
    const QImage gold = *sheet.panel->state().proof;
    // Pixel (140, 100) is about (47, 33) on the page, inside "logo" and clear of its 3-unit
    // stroke, so only the fill ink is read.
    EXPECT_EQ(QColor(gold.pixel(140, 100)), QColor(Qt::black));
    EXPECT_EQ(QColor(gold.pixel(inBox)), QColor(Qt::white));
    EXPECT_EQ(sheet.model.document(), before) << "the plates draw copies";
    EXPECT_EQ(sheet.message(), QString());
}

TEST(ProductionColour, ApplySetsTheFourKeysAsOneStepAndCloses)
{
    Sheet sheet("logo");
    EXPECT_EQ(sheet.child<QLineEdit>("spotFill")->text(), QStringLiteral("Gold"));
    EXPECT_EQ(sheet.child<QLineEdit>("spotStroke")->text(), QStringLiteral("Ink Black"));
    EXPECT_TRUE(sheet.child<QCheckBox>("overprintStroke")->isChecked());
    EXPECT_TRUE(sheet.shown("applySpot"));

    QLineEdit* fill = sheet.child<QLineEdit>("spotFill");
    // Selecting all first makes the typed letters replace "Gold" instead of being added to it.
    fill->selectAll();
    const QString seventy = QString(70, QLatin1Char('P'));
    QTest::keyClicks(fill, seventy);
    QLineEdit* stroke = sheet.child<QLineEdit>("spotStroke");
    stroke->selectAll();
    // Each "é" here is two code points and one character.
    QString accented;
    for (int i = 0; i < 70; ++i)
        accented += QStringLiteral("e\u0301");
    stroke->setText(accented);
    // QLineEdit does not emit textEdited for setText, so it is emitted by hand to pass for a
    // user's edit.
    stroke->textEdited(accented);
    // "logo" has no spotOverprint key, so this click turns it on; strokeOverprint was on already
    // and has to survive the step.
    sheet.child<QCheckBox>("overprint")->click();
    sheet.child<QPushButton>("applySpot")->click();

    EXPECT_EQ(sheet.closings, 1);
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Set spot ink"));
    const QJsonObject logo = sheet.model.document().value(u"logo").toObject();
    EXPECT_EQ(logo.value(u"spotInk").toString(), seventy.left(64));
    // The limit is 64 characters as a reader counts them. An accented letter here takes two code
    // units, so 64 of them are 128; cutting at 64 units would keep only 32.
    EXPECT_EQ(logo.value(u"strokeSpotInk").toString(), accented.left(128));
    EXPECT_TRUE(logo.value(u"spotOverprint").toBool());
    EXPECT_TRUE(logo.value(u"strokeOverprint").toBool());
    sheet.model.undo();
    EXPECT_EQ(sheet.model.document().value(u"logo").toObject().value(u"spotInk").toString(), QStringLiteral("Gold"));
}

TEST(ProductionColour, TheSpotRowsFollowTheSelectedLayer)
{
    // "box" has a fill but no stroke, so the stroke row is hidden. "pinned" is locked: its fill
    // can be read but not applied. An image has neither row.
    const struct {
        const char* selected;
        bool fill;
        bool stroke;
        bool apply;
    } cases[] = {
        {"", false, false, false},      {"logo", true, true, true},     {"box", true, false, true},
        {"pinned", true, false, false}, {"photo", false, false, false},
    };
    for (const auto& c : cases) {
        Sheet sheet(c.selected);
        EXPECT_EQ(sheet.shown("spotFill"), c.fill) << c.selected;
        EXPECT_EQ(sheet.child<QLineEdit>("spotStroke")->isVisibleTo(sheet.panel.get()), c.stroke) << c.selected;
        // The button counts as offered only when it is both shown and enabled, so a case passes
        // with false whichever of the two withholds it.
        EXPECT_EQ(sheet.child<QPushButton>("applySpot")->isVisibleTo(sheet.panel.get())
                      && sheet.child<QPushButton>("applySpot")->isEnabled(),
                  c.apply)
            << c.selected;
    }
    // Text shorter than the limit comes back whole, and a null string is accepted.
    EXPECT_EQ(ProductionPanel::firstGraphemes(QStringLiteral("ab"), 64), QStringLiteral("ab"));
    EXPECT_EQ(ProductionPanel::firstGraphemes(QString(), 64), QString());
}

TEST(ProductionColour, ASpotFillSetHerePrintsInItsSeparation)
{
    Sheet sheet("box");
    QLineEdit* fill = sheet.child<QLineEdit>("spotFill");
    fill->selectAll();
    QTest::keyClicks(fill, QStringLiteral("Pantone Blue"));
    sheet.child<QPushButton>("applySpot")->click();
    ASSERT_EQ(sheet.closings, 1);

    ExportOptions options;
    options.paper = QStringLiteral("current");
    options.press = true;
    options.profile = fileBytes(kProfiles + QStringLiteral("default_cmyk.icc"));
    options.profileName = QStringLiteral("Ghostscript CMYK");
    // A copy: taking the image out below leaves the model's document as it was.
    QJsonObject document = sheet.model.document();
    document.remove(QStringLiteral("photo")); // an image without pixels is refused
    const QByteArray pdf = ArtworkPrintPDF::make(document, QStringLiteral("Poster"), options);
    QTemporaryDir dir;
    const QString path = written(dir, "press.pdf", pdf);
    ASSERT_FALSE(path.isEmpty());
    // Needs the qpdf tool on the path. QProcess::execute returns a negative number when a program
    // can't be started, so a missing tool fails here as a broken PDF would.
    EXPECT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}), 0);
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    // The QDF form has its streams uncompressed, so the objects can be searched as text.
    ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, plain}), 0);
    // Latin-1 turns each byte into one character, so binary data in the file can't upset the
    // search.
    const QString objects = QString::fromLatin1(fileBytes(plain));
    const QRegularExpression separation(QStringLiteral(R"(/Separation\s*/(\S+)\s*/DeviceCMYK)"));
    QStringList inks;
    for (const QRegularExpressionMatch& match : separation.globalMatch(objects))
        inks.append(match.captured(1));
    // A PDF name can't hold a plain space, so the one in the ink's name is written as #20. The
    // list is only searched for this ink, because the inks of "logo" are still in the document.
    EXPECT_TRUE(inks.contains(QStringLiteral("Pantone#20Blue"))) << inks.join(u' ').toStdString();
}
