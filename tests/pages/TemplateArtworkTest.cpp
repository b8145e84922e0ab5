/*
 * Checks the preview pictures of templates, both rendered ones and drawn placeholders.
 * TemplateArtwork renders a style directly, while TemplatePreviewCache answers through a callback
 * and keeps pictures that came out well. The suite installs fonts and renderer services once as
 * process-wide defaults, and tests that render make their own artwork object, because it remembers
 * whether its engine was tried. Tests that need an altered engine build a ResourceFixture and
 * redirect the resource folder to it before the first render. Results are checked by size, by
 * single pixels or against a named expected picture.
 */
#include "pages/TemplateArtwork.h"
#include "pages/TemplatePreviews.h"

#include "PictureCompare.h"
#include "core/Resource.h"
#include "render/PageRenderer.h"
#include "text/Font.h"
#include "text/RendererServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using brevant::pictures::expectPicture;

namespace {

// The renderer services and fonts the application installs at start-up.
class TemplateArtworkTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Both settings are global, so a test that
    // changes the default services has to put them back itself.
    static void SetUpTestSuite()
    {
        Fonts::registerApplicationFonts();
        PageRenderer::setDefaultServices(rendererServices());
    }
    // Also runs after a test that an ASSERT ended early, so a redirected folder cannot reach the
    // next test.
    void TearDown() override { Resource::overrideFolder({}); }
};

// An unknown id records a failure and yields an empty style, so the calling test goes on without
// dereferencing an empty optional.
TemplateStyle style(const char* id)
{
    const std::optional<TemplateStyle> found = TemplateStyle::find(QString::fromLatin1(id));
    EXPECT_TRUE(found) << id;
    return found.value_or(TemplateStyle{});
}

// A resource folder that is the application's own but for the files given.
class ResourceFixture {
public:
    // Must be built while the real folder is still in force, since that is what gets linked. Only
    // top-level entries are compared with the keys, and a folder is linked as a whole, so a key
    // has to be a bare file name.
    explicit ResourceFixture(const QHash<QString, QByteArray>& replaced)
    {
        const QDir real(Resource::folder());
        for (const QString& entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (!replaced.contains(entry))
                QFile::link(real.filePath(entry), m_dir.filePath(entry));
        // Each QFile closes at the end of its pass, which puts the contents on disk before anyone
        // reads the folder.
        for (auto it = replaced.begin(); it != replaced.end(); ++it) {
            QFile file(m_dir.filePath(it.key()));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*it);
        }
    }
    // Valid only as long as the fixture lives, because the temporary folder is deleted with it.
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Resolved through Resource, so it is called before the folder is redirected.
QByteArray realResource(const QString& name)
{
    QFile file(Resource::path(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Runs the event loop until the request has answered.
QImage awaited(TemplatePreviewCache& cache, const TemplateStyle& style, const RenderCancellation& cancellation = {})
{
    QObject receiver;
    // A null picture is a proper answer for a cancelled or failed render, so a flag of its own
    // tells an answer from silence.
    bool answered = false;
    QImage picture;
    cache.image(style, cancellation, &receiver, [&](const QImage& image) {
        picture = image;
        answered = true;
    });
    // After a minute without an answer the test fails instead of hanging. If the cache answers
    // inside the call, the loop below is not entered.
    const QDeadlineTimer guard(60000);
    while (!answered && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(answered);
    return picture;
}

} // namespace

TEST_F(TemplateArtworkTest, UnknownFormatTouchesNeitherEngineNorRenderer)
{
    TemplateArtwork artwork;
    // Starts from a valid style and spoils only the preset, so the size lookup is the one thing
    // that can fail.
    TemplateStyle unknown = style("menu");
    unknown.preset = QStringLiteral("no-such-format");
    EXPECT_TRUE(artwork.render(unknown, {}).isNull());
    EXPECT_FALSE(artwork.engineTried());
    EXPECT_FALSE(artwork.rendererMade());
}

TEST_F(TemplateArtworkTest, CancelledBeforeTheEngineRendersAndStoresNothing)
{
    TemplateArtwork artwork;
    RenderCancellation cancelled;
    cancelled.cancel();
    EXPECT_TRUE(artwork.render(style("menu"), cancelled).isNull());
    EXPECT_FALSE(artwork.engineTried());

    // A cancelled request still calls back, with a null picture, and leaves no entry behind that
    // would pass for a finished preview.
    TemplatePreviewCache cache(artwork);
    EXPECT_TRUE(awaited(cache, style("menu"), cancelled).isNull());
    EXPECT_FALSE(cache.readyImage(style("menu")));
    EXPECT_FALSE(artwork.engineTried());
}

TEST_F(TemplateArtworkTest, BookletIsBuiltWithEightPagesAndShowsItsFirstPage)
{
    const TemplateStyle booklet = style("booklet");
    const QJsonObject request = TemplateArtwork::creationRequest(booklet, *booklet.size());
    EXPECT_EQ(request.value(u"style").toString(), QStringLiteral("editorial"));
    EXPECT_TRUE(request.value(u"booklet").toBool());
    EXPECT_EQ(request.value(u"pageCount").toInt(), 8);
    EXPECT_EQ(request.value(u"preset").toObject().value(u"id").toString(), QStringLiteral("booklet-a5"));

    TemplateArtwork artwork;
    const QImage picture = artwork.render(booklet, {});
    // One A5 page, not a spread.
    ASSERT_FALSE(picture.isNull());
    // A5 is 148 × 210, so the width is about 451. A spread of 296 × 210 would instead be 640 wide
    // and about 454 high.
    EXPECT_EQ(picture.height(), 640);
    EXPECT_NEAR(picture.width(), 640.0 * 148 / 210, 1.5);
}

TEST_F(TemplateArtworkTest, LongSideIs640Pixels)
{
    struct Case {
        QJsonObject page;
        double scale;
    };
    // The scale is 640 divided by the longer side: 640 / 1920 is one third. A longer side that is
    // missing or below 1 counts as 1, which gives 640 in the last two cases.
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080}}, 1.0 / 3.0},
        {QJsonObject{{QStringLiteral("width"), 210}, {QStringLiteral("height"), 297}}, 640.0 / 297.0},
        {QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}, 640.0},
        {QJsonObject{{QStringLiteral("width"), 0.5}}, 640.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TemplateArtwork::previewScale(c.page), c.scale);

    TemplateArtwork artwork;
    const QImage landscape = artwork.render(style("slides"), {});
    ASSERT_FALSE(landscape.isNull());
    EXPECT_EQ(landscape.size(), QSize(640, 360));
    const QImage portrait = artwork.render(style("menu"), {});
    ASSERT_FALSE(portrait.isNull());
    EXPECT_EQ(portrait.height(), 640);
    EXPECT_NEAR(portrait.width(), 640.0 * 210 / 297, 1.5);
}

TEST_F(TemplateArtworkTest, RenderedPreviewLooksAsExpected)
{
    TemplateArtwork artwork;
    expectPicture(artwork.render(style("menu"), {}), QStringLiteral("preview-menu"));
}

TEST_F(TemplateArtworkTest, EngineThatFailsToStartIsTriedOnce)
{
    TemplateArtwork artwork;
    {
        // Not UTF-8: the engine cannot load its first module.
        ResourceFixture broken({{QStringLiteral("core.js"), QByteArray("\xff\xfe\xfd")}});
        // Set before the first render, because the artwork starts its engine on demand and not in
        // its constructor.
        Resource::overrideFolder(broken.path());
        EXPECT_TRUE(artwork.render(style("menu"), {}).isNull());
        EXPECT_TRUE(artwork.engineTried());
        Resource::overrideFolder({});
    }
    // With a sound engine in place the failure stands for the life of the object.
    EXPECT_TRUE(artwork.render(style("menu"), {}).isNull());
    // A second style shows that the failure belongs to the object, not to one template. No
    // document ever arrived, so no renderer was made.
    EXPECT_TRUE(artwork.render(style("exhibition"), {}).isNull());
    EXPECT_FALSE(artwork.rendererMade());
}

TEST_F(TemplateArtworkTest, ReplyWithoutFirstPageStoresNothingAndIsAskedAgain)
{
    // The first answer has no "page-1"; later ones are the engine's own.
    QByteArray templates = realResource(QStringLiteral("templates.js"));
    // Wraps the engine's own function and counts the calls. The first reply is well-formed but
    // holds only a project node; from the second on the call is passed through.
    templates += "\nconst engineTemplateBridge = templateBridge;\nlet templateAnswers = 0;\n"
                 "templateBridge = function (text) {\n"
                 "  templateAnswers += 1;\n"
                 "  return templateAnswers === 1 ? JSON.stringify({document: {project: {kind: 'project'}}})\n"
                 "                               : engineTemplateBridge(text);\n"
                 "};\n";
    ResourceFixture fixture({{QStringLiteral("templates.js"), templates}});
    Resource::overrideFolder(fixture.path());
    TemplateArtwork artwork;
    TemplatePreviewCache cache(artwork);
    EXPECT_TRUE(awaited(cache, style("menu")).isNull());
    EXPECT_FALSE(cache.readyImage(style("menu")));
    // Reaches the engine again, because neither the null picture nor a failed start was
    // remembered.
    const QImage second = awaited(cache, style("menu"));
    EXPECT_FALSE(second.isNull());
    ASSERT_TRUE(cache.readyImage(style("menu")));
    // Copies of a QImage that share their data have the same cache key, so equality means the
    // stored picture is the one delivered, not a second render.
    EXPECT_EQ(cache.readyImage(style("menu"))->cacheKey(), second.cacheKey());
}

TEST_F(TemplateArtworkTest, StoredPreviewIsNotRenderedAgain)
{
    TemplateArtwork artwork;
    TemplatePreviewCache cache(artwork);
    const QImage first = awaited(cache, style("identity"));
    ASSERT_FALSE(first.isNull());
    // Answered at once from the store, the very same pixels.
    bool answered = false;
    QObject receiver;
    // No event loop runs between this call and the check of the flag, so the callback has to fire
    // before image() returns.
    cache.image(style("identity"), {}, &receiver, [&](const QImage& image) {
        answered = true;
        EXPECT_EQ(image.cacheKey(), first.cacheKey());
    });
    EXPECT_TRUE(answered);
}

TEST_F(TemplateArtworkTest, PlaceholdersLookAsExpectedAndNeverStartTheEngine)
{
    TemplateArtwork artwork;
    TemplatePreviewCache cache(artwork);
    struct Case {
        const char* id;
        const char* expected;
        QSize pixels;
    };
    // A default QSize is invalid, which skips the exact size check for the first case. The others
    // are 184 × 260 points at a pixel ratio of 2.
    const Case cases[] = {
        {"image", "placeholder-image", {}},
        {"custom-print", "placeholder-custom-print", QSize(368, 520)},
        {"blank", "placeholder-blank", QSize(368, 520)},
    };
    for (const Case& c : cases) {
        const TemplateStyle m_template = style(c.id);
        QImage picture;
        // The picture is read on the next line without running the event loop, so placeholders
        // must be answered within the call.
        cache.image(m_template, {}, &cache, [&](const QImage& image) { picture = image; });
        ASSERT_FALSE(picture.isNull()) << c.id;
        EXPECT_EQ(picture.devicePixelRatio(), 2.0);
        if (c.pixels.isValid()) {
            EXPECT_EQ(picture.size(), c.pixels) << c.id;
        }
        EXPECT_EQ(std::max(picture.width(), picture.height()), 520) << c.id;
        // Drawn without text: they match closely.
        expectPicture(picture, QString::fromLatin1(c.expected), 24, 0.001);
        EXPECT_TRUE(cache.readyImage(m_template)) << c.id;
    }
    EXPECT_FALSE(artwork.engineTried());
}

TEST_F(TemplateArtworkTest, PlaceholderPixels)
{
    const QImage image = TemplatePreviewCache::placeholder(style("image"));
    const QImage print = TemplatePreviewCache::placeholder(style("custom-print"));
    ASSERT_FALSE(image.isNull());
    ASSERT_FALSE(print.isNull());
    // 12-point squares at scale 2: the first one light grey, its neighbours white.
    const QColor light = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    // A square covers 24 pixels, so 12 and 36 are the middles of the first and second squares. The
    // diagonal neighbour at (36, 36) is light again.
    EXPECT_EQ(image.pixelColor(12, 12).rgb(), light.rgb());
    EXPECT_EQ(image.pixelColor(36, 12).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixelColor(36, 36).rgb(), light.rgb());
    // Plain white corners on the custom sheet.
    EXPECT_EQ(print.pixelColor(12, 12).rgb(), QColor(Qt::white).rgb());
    // The symbol is drawn in the brand green near the centre, nowhere near the edges.
    auto symbolPixels = [](const QImage& picture) {
        // Counts the pixels close to the symbol's colour and checks that each lies less than 50
        // pixels from the centre both ways.
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (pictures::channelDistance(picture.pixel(x, y), qRgb(0x49, 0x73, 0x68)) <= 8) {
                    ++count;
                    EXPECT_LT(std::abs(x - picture.width() / 2), 50);
                    EXPECT_LT(std::abs(y - picture.height() / 2), 50);
                }
        return count;
    };
    // Without a minimum count a missing symbol would pass, since the position checks run only for
    // matching pixels.
    EXPECT_GT(symbolPixels(image), 100);
    EXPECT_GT(symbolPixels(print), 100);
}

TEST_F(TemplateArtworkTest, PreviewsMadeBeforeTheServicesGainTheirTextOnceInstalled)
{
    // Saved so that later tests get the services back. No ASSERT stands before the restoring call,
    // as it would leave the test with the defaults still empty.
    const PageRenderer::Services installed = PageRenderer::defaultServices();
    PageRenderer::setDefaultServices({});
    TemplateArtwork artwork;
    const QImage bare = artwork.render(style("menu"), {});
    PageRenderer::setDefaultServices(installed);
    const QImage full = artwork.render(style("menu"), {});
    ASSERT_FALSE(bare.isNull());
    // Equal sizes keep the loop below inside both pictures.
    ASSERT_EQ(bare.size(), full.size());
    // Without the text services the headings and lines are missing.
    int different = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            different += pictures::channelDistance(bare.pixel(x, y), full.pixel(x, y)) > 24;
    // More than one pixel in a hundred must differ: for 453 × 640 that is over 2899 pixels.
    EXPECT_GT(different, full.width() * full.height() / 100);
    expectPicture(full, QStringLiteral("preview-menu"));
}
