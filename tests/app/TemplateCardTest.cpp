/*
 * Checks how template cards and their thumbnails place, paint, load, fit and announce their
 * content. The paint tests show a widget on a known background, grab it and read single pixels.
 * The loading tests lean on the render queue answering in order: one request goes in first to hold
 * the queue, and a later blocking render marks the point where the earlier jobs are done. Pictures
 * are then compared by cache key. The fixture gives each test a fresh artwork and cache, so no
 * picture is ready from an earlier test.
 */
#include "app/Services.h"
#include "app/TemplateCard.h"
#include "app/TemplateThumbnail.h"

#include "pages/TemplatePreviews.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// The widgets are locals of the test bodies, so they are destroyed before the cache they were
// given.
class TemplateCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerServices(); }
    // Declared before the store, so the store goes first.
    TemplateArtwork artwork;
    TemplatePreviewCache cache{artwork};
};

TemplateStyle style(const char* id) { return TemplateStyle::find(QString::fromLatin1(id)).value(); }

// A grey backdrop that the thumbnail's white parts stand out on.
struct Backdrop {
    // Adding the child to the window's layout makes it the window's child, so the thumbnails the
    // tests create with new are freed with the Backdrop.
    explicit Backdrop(QWidget* child)
    {
        widget.setAutoFillBackground(true);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        widget.setPalette(palette);
        auto* column = new QVBoxLayout(&widget);
        // Without margins the child starts at 0,0 and fills the width of 300, so positions in the
        // grab are the thumbnail's own.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(child);
        widget.resize(300, child->height());
        widget.show();
    }
    QImage grab() { return widget.grab().toImage(); }
    QWidget widget;
};

// Runs the event loop in slices of up to 20 ms. The condition is read once more after the loop, so
// one that turns true in the last slice still passes. A failed ASSERT leaves this function, not
// the calling test.
void waitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer guard(60000);
    while (!done() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done());
}

} // namespace

TEST_F(TemplateCardTest, PicturePaddingFollowsThePreset)
{
    struct Case {
        const char* id;
        double padding;
    };
    // With padding 24 the picture gets 146 - 48 = 98 of height, which makes a 640 x 414 one about
    // 151 wide; with 16 it gets 114 and about 176. Both stay under 300, so the height is what
    // limits the fit and the padding can be read above and below.
    const Case cases[] = {{"identity", 24}, {"menu", 16}, {"format-business", 24}, {"format-A4", 16}};
    const QSizeF area(300, 146);
    for (const Case& c : cases) {
        const TemplateStyle m_template = style(c.id);
        // A square template would take the portrait size.
        const QSizeF picture = m_template.size()->width > m_template.size()->height ? QSizeF(640, 414)
                                                                                    : QSizeF(452, 640);
        const QRectF rect = TemplateThumbnail::pictureRect(m_template, picture, area);
        // Fitted to the padded height, centred.
        EXPECT_NEAR(rect.top(), c.padding, 0.01) << c.id;
        // QRectF's bottom() is top plus height, without the offset of one that the integer QRect
        // has, so this is the exact lower gap.
        EXPECT_NEAR(area.height() - rect.bottom(), c.padding, 0.01) << c.id;
        EXPECT_NEAR(rect.center().x(), 150, 0.01) << c.id;
        EXPECT_NEAR(rect.width() / rect.height(), picture.width() / picture.height(), 0.01) << c.id;
    }
}

TEST_F(TemplateCardTest, BookletShowsItsBackPageBeforeThePreviewArrives)
{
    // Keeps the queue busy so the thumbnails' own renders cannot have finished.
    artwork.request(style("exhibition"), {}, &cache, [](const QImage&) {});
    auto* booklet = new TemplateThumbnail(style("booklet"), 200, cache);
    auto* menu = new TemplateThumbnail(style("menu"), 200, cache);
    Backdrop withBack(booklet), without(menu);
    // The pixels below describe the state without a picture, so this has to hold before the grab.
    ASSERT_TRUE(booklet->image().isNull());
    const QImage a = withBack.grab(), b = without.grab();
    // Right of the front sheet, inside the tilted back page: white only for the booklet.
    EXPECT_EQ(QColor(a.pixel(228, 100)), QColor(Qt::white));
    EXPECT_EQ(QColor(b.pixel(228, 100)), QColor(128, 128, 128));
    // The front sheet is white in both.
    EXPECT_EQ(QColor(a.pixel(150, 100)), QColor(Qt::white));
    EXPECT_EQ(QColor(b.pixel(150, 100)), QColor(Qt::white));
}

TEST_F(TemplateCardTest, AChangedTemplateNeverShowsTheOldPicture)
{
    auto* thumbnail = new TemplateThumbnail(style("menu"), 146, cache);
    Backdrop backdrop(thumbnail);
    // The menu's render is on its way; the placeholder of blank comes at once.
    thumbnail->setTemplateStyle(style("blank"));
    // Asserted, because the next line dereferences the result.
    ASSERT_TRUE(cache.readyImage(style("blank")));
    // Copies of a QImage that share their data have the same cache key, so this proves the same
    // picture and not just a similar one.
    EXPECT_EQ(thumbnail->image().cacheKey(), cache.readyImage(style("blank"))->cacheKey());
    // The queue runs its jobs in order: once this returns, the menu's render has answered.
    artwork.render(style("list"), {});
    // The render has returned, but its answers may still wait as events. These passes let a late
    // menu picture arrive, which the next check would then catch.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(thumbnail->image().cacheKey(), cache.readyImage(style("blank"))->cacheKey());

    // Changing to a template that renders shows its own picture once it comes.
    thumbnail->setTemplateStyle(style("editorial"));
    // The blank picture goes at the change itself; it is not kept until the new one is ready.
    EXPECT_TRUE(thumbnail->image().isNull());
    waitUntil([&] { return !thumbnail->image().isNull(); });
    ASSERT_TRUE(cache.readyImage(style("editorial")));
    EXPECT_EQ(thumbnail->image().cacheKey(), cache.readyImage(style("editorial"))->cacheKey());
}

TEST_F(TemplateCardTest, AHiddenThumbnailCancelsItsLoad)
{
    artwork.request(style("exhibition"), {}, &cache, [](const QImage&) {});
    auto* thumbnail = new TemplateThumbnail(style("todo"), 146, cache);
    Backdrop backdrop(thumbnail);
    thumbnail->hide();
    artwork.render(style("list"), {});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(cache.readyImage(style("todo")));
    // Shown again, it loads again.
    thumbnail->show();
    waitUntil([&] { return !thumbnail->image().isNull(); });
    EXPECT_TRUE(cache.readyImage(style("todo")));
}

TEST_F(TemplateCardTest, SelectionAndHoverLooks)
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 100, 200));
    struct Case {
        bool selected;
        bool hovering;
        QColor plate;
        bool border;
    };
    // Worked on white: the accent at 8 % gives 255 x 0.92 = 234.6 for red and 234.6 + 8 = 242.6
    // for green; black at 5.5 % gives 241 and at 2.5 % 248.6. Hovering a selected card leaves its
    // plate unchanged.
    const Case cases[] = {
        {true, false, QColor(235, 243, 250), true}, // accent at 8 %
        {true, true, QColor(235, 243, 250), true},
        {false, true, QColor(241, 241, 241), false}, // text colour at 5.5 %
        {false, false, QColor(249, 249, 249), false}, // 2.5 %
    };
    for (const Case& c : cases) {
        QWidget host;
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* card = new TemplateCard(style("blank"), c.selected, 146, cache, &host);
        card->setGeometry(0, 0, 200, card->sizeHint().height());
        host.resize(200, card->sizeHint().height());
        host.show();
        if (c.hovering) {
            // A synthetic event, so the hover does not depend on where the real pointer is.
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QCoreApplication::sendEvent(card, &enter);
        }
        EXPECT_EQ(card->isHovering(), c.hovering);
        const QImage picture = host.grab().toImage();
        // Two steps per channel absorb rounding: the accent's blue works out at 250.6, while the
        // table says 250.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
                   && std::abs(a.blue() - b.blue()) <= 2;
        };
        // The plate shows beside the sheet; the border runs along the plate's edge.
        EXPECT_TRUE(near(picture.pixelColor(20, 73), c.plate))
            << c.selected << c.hovering << " " << picture.pixelColor(20, 73).name().toStdString();
        EXPECT_EQ(near(picture.pixelColor(1, 73), QColor(0, 100, 200)), c.border) << c.selected << c.hovering;
        // The badge: accent in the bottom trailing corner of the preview.
        const QColor badge = picture.pixelColor(176, 130);
        // The point is 24 from the right edge of 200 and 16 above the bottom of the 146 high
        // preview.
        EXPECT_EQ(near(badge, QColor(0, 100, 200)), c.selected) << badge.name().toStdString();
    }
}

TEST_F(TemplateCardTest, LongTextsShrinkThenElide)
{
    QFont base;
    base.setPointSizeF(13 * 0.75);
    const QFontMetricsF metrics(base);
    const QString text = QStringLiteral("Quarterly report");
    const double natural = metrics.horizontalAdvance(text);
    struct Case {
        int width;
        double size;
        bool elided;
    };
    // At 90 % of the natural width the font shrinks to 0.9 and the text stays whole. At 50 % it
    // would need 0.5, below the floor of 0.82 passed in, so it stops there and the rest is elided.
    const Case cases[] = {
        {int(natural) + 2, 1.0, false},
        {int(natural * 0.9), 0.9, false},
        {int(natural * 0.5), 0.82, true},
    };
    for (const Case& c : cases) {
        const TemplateCard::FittedLine line = TemplateCard::fitted(base, text, c.width, 0.82);
        EXPECT_NEAR(line.font.pointSizeF() / base.pointSizeF(), c.size, 0.02) << c.width;
        EXPECT_EQ(line.text != text, c.elided) << c.width;
        EXPECT_LE(QFontMetricsF(line.font).horizontalAdvance(line.text), c.width + 1) << c.width;
    }
}

TEST_F(TemplateCardTest, IsOneAccessibleElementWithItsSelection)
{
    TemplateCard card(style("menu"), false, 146, cache);
    card.resize(200, card.sizeHint().height());
    card.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Sunday Table, Café menu"));
    // Both texts are in the one name, so no child may repeat them.
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_FALSE(element->state().selected);
    card.setSelected(true);
    // The interface was fetched before the change, so it has to read the card's present state.
    EXPECT_TRUE(element->state().selected);
}
