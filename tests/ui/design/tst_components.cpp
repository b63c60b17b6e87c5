/*
 * Tests the Kestro.Design QML components and the C++ token and icon tables behind them. The token
 * and icon checks call the tables directly. The component checks build a small inline QML scene
 * through QmlHarness, find its parts by objectName with child/need, drive them with synthetic
 * clicks and key presses, and read properties or pixels back. Every component test builds its own
 * harness, so no window or engine state carries from one test to the next; style and module
 * registration run once per process in the harness constructor. Data-driven tests pair a _data
 * method with a body that reads each row through QFETCH.
 */
#include "support/QmlHarness.h"

#include "KestroIcons.h"
#include "KestroTokens.h"
#include "models/CreatorProfile.h"
#include "models/Track.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace kestro::design;

// Each private slot is one test case run by QTest in declaration order; a slot with a _data twin
// runs once per row that the twin adds.
class ComponentsTest : public QObject
{
    Q_OBJECT

private slots:
    void tokensHaveTheirValues_data();
    void tokensHaveTheirValues();
    void tokensAreStableAndDerived();
    void everySymbolOfTheScreensHasAGlyph();
    void iconDrawsItsGlyph();
    void busyPrimaryButtonBlocksItsAction();
    void secureFieldStillWritesThrough();
    void pillTabsHighlightOnlyAValidSelection_data();
    void pillTabsHighlightOnlyAValidSelection();
    void pillTabsReportEveryPress();
    void nestedPlayButtonDoesNotTriggerTheRow();
    void feedCardSeparatesPlayFromOpen();
    void pageScrollerShowsWhileScrolling();
    void visibilityToggleAsksForTheOppositeUnlessDisabled();
    void sectionHeaderTrailingElement_data();
    void sectionHeaderTrailingElement();
    void studioRowShowsOnlyGivenControls();
    void creatorRowFollowButtonNeedsBothFlags();
    void textFromOthersIsNeverMarkup();
    void rowsReadTheSharedModels();
};

// Each row pairs a design token with its expected opaque colour as lowercase #rrggbb and its
// expected alpha, which the body checks separately.
void ComponentsTest::tokensHaveTheirValues_data()
{
    QTest::addColumn<QColor>("token");
    QTest::addColumn<QString>("rgb");
    QTest::addColumn<double>("opacity");
    QTest::newRow("background") << tokens::background() << "#0c0d10" << 1.0;
    QTest::newRow("surface") << tokens::surface() << "#14161b" << 1.0;
    QTest::newRow("raisedSurface") << tokens::raisedSurface() << "#181b21" << 1.0;
    QTest::newRow("sunkenSurface") << tokens::sunkenSurface() << "#121418" << 1.0;
    QTest::newRow("textPrimary") << tokens::textPrimary() << "#f2f3f5" << 1.0;
    QTest::newRow("textSecondary") << tokens::textSecondary() << "#b9bec9" << 1.0;
    QTest::newRow("textMuted") << tokens::textMuted() << "#8a8f9b" << 1.0;
    QTest::newRow("textFaint") << tokens::textFaint() << "#5a5f6b" << 1.0;
    QTest::newRow("accent") << tokens::accent() << "#ff6952" << 1.0;
    QTest::newRow("accentLight") << tokens::accentLight() << "#ff8a70" << 1.0;
    QTest::newRow("orange") << tokens::orange() << "#ff9a4a" << 1.0;
    QTest::newRow("yellow") << tokens::yellow() << "#ffc94a" << 1.0;
    QTest::newRow("green") << tokens::green() << "#4ac89b" << 1.0;
    QTest::newRow("pink") << tokens::pink() << "#ff6e9a" << 1.0;
    QTest::newRow("blue") << tokens::blue() << "#6e8bff" << 1.0;
    QTest::newRow("hairline") << tokens::hairline() << "#ffffff" << 0.06;
    QTest::newRow("hairlineStrong") << tokens::hairlineStrong() << "#ffffff" << 0.10;
    QTest::newRow("divider") << tokens::divider() << "#ffffff" << 0.14;
    QTest::newRow("barBackground") << tokens::barBackground() << "#121419" << 0.95;
    QTest::newRow("cardTop") << tokens::cardTop() << "#16181e" << 1.0;
    QTest::newRow("cardBottom") << tokens::cardBottom() << "#13151a" << 1.0;
    QTest::newRow("accentGlow") << tokens::accentGlow() << "#ff6952" << 0.28;
}

void ComponentsTest::tokensHaveTheirValues()
{
    QFETCH(QColor, token);
    QFETCH(QString, rgb);
    QFETCH(double, opacity);
    // HexRgb drops alpha and yields lowercase digits, so the table must hold lowercase hex and the
    // alpha column carries the transparency.
    QCOMPARE(token.name(QColor::HexRgb), rgb);
    // QColor stores alpha quantised, so an exact compare against a decimal such as 0.06 could
    // fail; a tolerance of 0.002 absorbs the rounding.
    QVERIFY(qAbs(token.alphaF() - opacity) < 0.002);
}

void ComponentsTest::tokensAreStableAndDerived()
{
    // Two calls must give equal colours, so a token cannot drift between reads.
    QCOMPARE(tokens::accent(), tokens::accent());
    // accentGlow must be exactly accent with alpha 0.28, not a separately typed colour that could
    // fall out of step when accent changes.
    QColor glow = tokens::accent();
    glow.setAlphaF(0.28f);
    QCOMPARE(tokens::accentGlow(), glow);

    // The brand gradient has exactly two stops, accent first and orange last.
    const QList<QColor> stops = tokens::brandGradientStops();
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops.at(0), tokens::accent());
    QCOMPARE(stops.at(1), tokens::orange());
    // The QML-facing token object must describe the same gradient, running diagonally from the
    // top-left corner (0,0) to the bottom-right corner (1,1).
    KestroTokens qmlFace;
    QCOMPARE(qmlFace.brandGradientStart(), QPointF(0, 0));
    QCOMPARE(qmlFace.brandGradientEnd(), QPointF(1, 1));
    QCOMPARE(qmlFace.brandGradient().size(), 2);
}

// Every name in the list must resolve, must be drawn in exactly one way, and together the names
// must match the size of the catalogue.
void ComponentsTest::everySymbolOfTheScreensHasAGlyph()
{
    // Every symbol name the screens of the app ask for; a screen must never meet a blank icon.
    const QStringList symbols{
        "apple.logo", "arrow.clockwise", "arrow.down.circle.fill", "arrow.down.right.and.arrow.up.left",
        "arrow.up.circle.fill", "arrow.up.left.and.arrow.down.right", "arrow.up.right", "backward.fill",
        "book", "books.vertical", "chart.bar", "checkmark", "checkmark.circle.fill", "chevron.left",
        "chevron.right", "circle.grid.cross", "desktopcomputer", "door.left.hand.open", "ellipsis",
        "exclamationmark.triangle", "forward.fill", "GoogleG", "hand.thumbsup", "heart", "heart.fill",
        "hifispeaker", "house", "house.fill", "iphone", "laptopcomputer", "link", "lock", "magnifyingglass", "music.note",
        "music.note.list", "opticaldisc", "paperplane.fill", "pause.fill", "pencil", "person",
        "person.2", "person.3", "person.badge.plus", "person.crop.circle", "person.fill",
        "person.fill.checkmark", "photo", "play.fill", "plus", "plus.circle",
        "rectangle.portrait.and.arrow.right", "repeat", "repeat.1", "safari", "shuffle", "sidebar.left",
        "sidebar.right", "slider.horizontal.3", "sparkles", "speaker.fill", "speaker.slash.fill",
        "speaker.wave.1.fill", "speaker.wave.2.fill", "square.grid.2x2", "star", "star.fill", "tag",
        "text.bubble", "trash", "tray", "waveform", "xmark", "xmark.circle.fill"};
    // A glyph may be a font ligature, a vector path or an image; ways counts how many are filled,
    // so 0 means nothing to draw and 2 means the choice would be ambiguous.
    for (const QString &symbol : symbols) {
        const auto glyph = iconFor(symbol);
        QVERIFY2(glyph.has_value(), qPrintable(symbol));
        const int ways = int(!glyph->ligature.isEmpty()) + int(!glyph->vectorPath.isEmpty())
            + int(!glyph->image.isEmpty());
        QVERIFY2(ways == 1, qPrintable(symbol));
    }
    // An unknown name must give an empty optional rather than a placeholder glyph, which is why
    // the blank icon in the next test draws nothing.
    QVERIFY(!iconFor(QStringLiteral("no.such.symbol")).has_value());
    // If the list holds no duplicates, matching sizes means the catalogue has no symbol beyond
    // those listed.
    QCOMPARE(knownIconSymbols().size(), symbols.size());
}

// The glyphs are checked by pixels: white icons on the dark window background are counted as lit
// pixels inside each icon's rectangle.
void ComponentsTest::iconDrawsItsGlyph()
{
    kestro::test::QmlHarness h;
    QQuickItem *row = h.create(R"(
        Row {
            spacing: 4
            KestroIcon { objectName: "play"; name: "play.fill"; size: 20; color: "#ffffff" }
            KestroIcon { objectName: "apple"; name: "apple.logo"; size: 20; color: "#ffffff" }
            KestroIcon { objectName: "google"; name: "GoogleG"; size: 20 }
            KestroIcon { objectName: "blank"; name: "no.such.symbol"; size: 20; color: "#ffffff" }
        })", 120, 40);
    QVERIFY(row);
    // Without the icon font the ligature icons would fall back to plain text, so the pixel counts
    // would say nothing about glyphs.
    QVERIFY(KestroTokens().iconFontAvailable());
    const QImage image = h.grab();
    // Maps the icon's scene rectangle into image pixels by scaling with the ratio of image size to
    // window size, which absorbs a device pixel ratio above 1. Example: a 120-wide window grabbed
    // as a 240-wide image maps scene x 10 to image x 20.
    auto litPixels = [&](const char *name) {
        QQuickItem *icon = kestro::test::child(row, name);
        const QRectF r = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
        int lit = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x)
                lit += qGray(image.pixel(x * image.width() / int(h.window.width()),
                                         y * image.height() / int(h.window.height()))) > 128;
        return lit;
    };
    // A size of 20 must still give an item 24 wide, so that is the expected width.
    QCOMPARE(kestro::test::child(row, "play")->width(), 24.0);
    // A ligature the font did not resolve would draw a long word; a resolved one fills its square.
    QVERIFY(litPixels("play") > 30);
    QVERIFY(litPixels("apple") > 30);
    // The Google icon sets no colour, so it is held to a lower count than the white icons.
    QVERIFY(litPixels("google") > 10);
    // An unknown name must leave its whole square at the background colour.
    QCOMPARE(litPixels("blank"), 0);
}

namespace {

// Logs the missing name before returning null, so a failing test shows which objectName was not
// found.
QQuickItem *need(QObject *root, const char *name)
{
    QQuickItem *item = kestro::test::child(root, name);
    if (!item)
        qWarning() << "no item named" << name;
    return item;
}

// Returns a point in the item's own coordinates; QmlHarness::click maps it to the scene.
QPointF centreOf(QQuickItem *item)
{
    return QPointF(item->width() / 2, item->height() / 2);
}

} // namespace

// The alias busy lets the test flip the button's isBusy from C++ through the root item's property.
void ComponentsTest::busyPrimaryButtonBlocksItsAction()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Item {
            property int presses: 0
            property alias busy: button.isBusy
            width: 300; height: 100
            KestroPrimaryButton { id: button; objectName: "button"; title: "保存"; iconName: "checkmark"
                isBusy: true; onClicked: parent.presses++ }
        })");
    QVERIFY(root);
    QQuickItem *button = need(root, "button");
    QVERIFY(button);
    // While busy, the spinner replaces the title, and a click at the centre must not reach
    // onClicked.
    QVERIFY(need(root, "busySpinner")->isVisible());
    QVERIFY(!need(root, "title")->isVisible());
    h.click(button, centreOf(button));
    QCOMPARE(root->property("presses").toInt(), 0);

    // After busy is cleared the title returns and the same click must count exactly once.
    root->setProperty("busy", false);
    QVERIFY(!need(root, "busySpinner")->isVisible());
    QVERIFY(need(root, "title")->isVisible());
    h.click(button, centreOf(button));
    QCOMPARE(root->property("presses").toInt(), 1);
}

// The field is bound one way from password and writes back only through onTextEdited, so the test
// checks that typed text reaches the caller even while masked.
void ComponentsTest::secureFieldStillWritesThrough()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Item {
            property string password: ""
            property alias secure: field.isSecure
            width: 300; height: 100
            KestroTextField { id: field; objectName: "field"; placeholder: "パスワード"; isSecure: true
                text: parent.password; onTextEdited: parent.password = text }
        })");
    QVERIFY(root);
    QQuickItem *field = need(root, "field");
    QVERIFY(need(root, "placeholder")->isVisible());
    QCOMPARE(root->property("password").toString(), QString());

    // A click alone may not focus the field, so focus is forced before typing.
    h.click(field, centreOf(field));
    field->forceActiveFocus();
    // Iterating a QByteArray made from a string literal gives its six characters without the
    // terminating zero.
    for (char c : QByteArray("s3cret"))
        QTest::keyClick(&h.window, c);
    QCOMPARE(root->property("password").toString(), QStringLiteral("s3cret"));
    // While secure, displayText must differ from the real text, so the characters are masked on
    // screen.
    QVERIFY(field->property("displayText").toString() != QStringLiteral("s3cret"));
    QVERIFY(!need(root, "placeholder")->isVisible());

    // Switching to the plain field keeps the caller's text and shows it as typed.
    root->setProperty("secure", false);
    QCOMPARE(field->property("displayText").toString(), QStringLiteral("s3cret"));
    // Return must not clear or alter the caller's text.
    QTest::keyClick(&h.window, Qt::Key_Return);
    QCOMPARE(root->property("password").toString(), QStringLiteral("s3cret"));
}

// The selection is highlighted only when it is a valid index among the three tabs. Example: 3
// equals the count, so no tab is highlighted, the same as -1 and 42.
void ComponentsTest::pillTabsHighlightOnlyAValidSelection_data()
{
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("highlighted");
    QTest::newRow("second") << 1 << 1;
    QTest::newRow("minus one") << -1 << -1;
    QTest::newRow("equal to count") << 3 << -1;
    QTest::newRow("far beyond") << 42 << -1;
}

void ComponentsTest::pillTabsHighlightOnlyAValidSelection()
{
    QFETCH(int, selection);
    QFETCH(int, highlighted);
    kestro::test::QmlHarness h;
    // Two tabs share a title, so highlighting must follow the index; a match by title would light
    // both tab0 and tab1.
    QQuickItem *tabs = h.create("KestroPillTabs { titles: [\"同じ\", \"同じ\", \"別\"]; selection: "
                                + QByteArray::number(selection) + " }");
    QVERIFY(tabs);
    for (int i = 0; i < 3; ++i) {
        QQuickItem *tab = need(tabs, qPrintable(QStringLiteral("tab%1").arg(i)));
        QVERIFY(tab);
        QCOMPARE(tab->property("highlighted").toBool(), i == highlighted);
    }
}

// Pressing the tab that is already selected still reports, and each report makes a new array so
// the property changes every time.
void ComponentsTest::pillTabsReportEveryPress()
{
    kestro::test::QmlHarness h;
    QQuickItem *tabs = h.create(R"(
        KestroPillTabs {
            property var reported: []
            titles: ["フォロー中", "フォロワー", "おすすめ"]
            selection: 1
            onSelect: index => reported = reported.concat([index])
        })");
    QVERIFY(tabs);
    QQuickItem *second = need(tabs, "tab1");
    h.click(second, centreOf(second));
    h.click(second, centreOf(second));
    QQuickItem *third = need(tabs, "tab2");
    h.click(third, centreOf(third));
    // Two presses on tab1 and one on tab2 give 1, 1, 2 in press order.
    QCOMPARE(tabs->property("reported").toList(), (QVariantList{1, 1, 2}));
    // The control never moves the selection itself.
    QCOMPARE(tabs->property("selection").toInt(), 1);

    // With no titles the tabs still keep an 8 by 8 implicit size, which the two checks below pin
    // down.
    QQuickItem *empty = h.create("KestroPillTabs { titles: [] }");
    QVERIFY(empty);
    QCOMPARE(empty->implicitWidth(), 8.0);
    QCOMPARE(empty->implicitHeight(), 8.0);
}

// A press on the nested play button must raise only playRequested, and a press elsewhere on the
// row only tapped.
void ComponentsTest::nestedPlayButtonDoesNotTriggerTheRow()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Item {
            property int plays: 0
            property int taps: 0
            width: 600; height: 100
            KestroTrackRow {
                objectName: "row"
                width: 600
                track: ({ title: "曲", creatorName: "Aoi", genre: "ポップ", durationSeconds: 245, playCount: 1000 })
                showsMeta: true
                isPlaying: false
                showsPlayButton: true
                onPlayRequested: parent.plays++
                onTapped: parent.taps++
            }
        })");
    QVERIFY(root);
    QQuickItem *play = need(root, "playButton");
    QVERIFY(play && play->isVisible());
    h.click(play, centreOf(play));
    QCOMPARE(root->property("plays").toInt(), 1);
    QCOMPARE(root->property("taps").toInt(), 0);

    QQuickItem *title = need(root, "title");
    h.click(title, centreOf(title));
    QCOMPARE(root->property("plays").toInt(), 1);
    QCOMPARE(root->property("taps").toInt(), 1);

    // 245 seconds is 4 minutes and 5 seconds, shown with two-digit seconds as 4:05; 1000 plays is
    // shown as 1.0K.
    QCOMPARE(need(root, "duration")->property("text").toString(), QStringLiteral("4:05"));
    QCOMPARE(need(root, "playCount")->property("text").toString(), QStringLiteral("1.0K"));
    // The playing badge stays hidden while isPlaying is false.
    QVERIFY(!need(root, "playingBadge")->isVisible());
}

// Play and open are kept apart: the play button raises only play, while the art and the text raise
// only open.
void ComponentsTest::feedCardSeparatesPlayFromOpen()
{
    kestro::test::QmlHarness h;
    QQuickItem *card = h.create(R"(
        KestroFeedCard {
            property int plays: 0
            property int opens: 0
            width: 430
            track: ({ title: "曲", creatorName: "Aoi", genre: "ポップ", art: "#FF6952", durationSeconds: 3725,
                      ratingAvg: 4.49, playCount: 12345 })
            isCurrent: false
            isPlaying: true
            onPlay: plays++
            onOpen: opens++
        })");
    QVERIFY(card);
    QQuickItem *play = need(card, "playButton");
    h.click(play, centreOf(play));
    QCOMPARE(card->property("plays").toInt(), 1);
    QCOMPARE(card->property("opens").toInt(), 0);

    QQuickItem *art = need(card, "artBlock");
    // Clicks near the top-left of the art and near the right edge of the text both open, so each
    // block takes presses across its whole area.
    h.click(art, QPointF(10, 10));
    QQuickItem *textBlock = need(card, "textBlock");
    h.click(textBlock, QPointF(textBlock->width() - 2, textBlock->height() / 2));
    QCOMPARE(card->property("opens").toInt(), 2);
    // The padding does nothing.
    h.click(card, QPointF(4, 4));
    QCOMPARE(card->property("opens").toInt(), 2);
    QCOMPARE(card->property("plays").toInt(), 1);

    // 3725 seconds gives 62 minutes and 5 seconds, shown as 62:05 with no hour field.
    QCOMPARE(need(card, "duration")->property("text").toString(), QStringLiteral("62:05"));
    // A rating of 4.49 is shown to one decimal as 4.5 but fills 4 stars, so the text and the stars
    // do not share one rounded value.
    QCOMPARE(need(card, "ratingText")->property("text").toString(), QStringLiteral("4.5"));
    QCOMPARE(need(card, "stars")->property("filled").toInt(), 4);
    QCOMPARE(need(card, "playCount")->property("text").toString(), QString::fromUtf8("1.2万"));
    // The playing layer shows when isPlaying is true even though isCurrent is false.
    QVERIFY(need(card, "playingLayer")->isVisible());
}

// The page's scroller sits over the content at its right edge and shows only while the page
// moves.
void ComponentsTest::pageScrollerShowsWhileScrolling()
{
    // Eighty headers of height 44 make 3520 of content in a 480-high page, enough to scroll.
    kestro::test::QmlHarness h;
    QQuickItem *page = h.create(R"(
        KestroPage {
            width: 700; height: 480
            title: "ライブラリ"
            subtitle: "保存したプレイリストといいねした曲"
            Repeater {
                model: 80
                KestroSectionHeader { required property int index; width: parent.width; title: "セクション " + (index + 1)
                    systemImage: "music.note.list"; trailing: "12 件"; height: 44 }
            }
        })", 700, 480);
    QVERIFY(page);
    // The page exposes its Flickable as the flickable property; the scroll bar is found inside it
    // by objectName.
    auto *flick = page->property("flickable").value<QQuickItem *>();
    QVERIFY(flick);
    QQuickItem *bar = need(flick, "scrollBar");
    QVERIFY(bar && bar->isVisible());
    // The bar's right edge meets the page's right edge and it spans the full height, so it lies
    // over the content rather than beside it.
    QCOMPARE(bar->x() + bar->width(), page->width());
    QCOMPARE(bar->height(), page->height());
    auto *knob = bar->property("contentItem").value<QQuickItem *>();
    QVERIFY(knob);
    // At rest the bar is present but not active, and its knob is fully transparent.
    QVERIFY(!bar->property("active").toBool());
    QCOMPARE(knob->opacity(), 0.0);

    // flick is called by name on the Flickable with an x velocity of 0 and a y velocity of -2500,
    // so the test depends on no touch or wheel input.
    QMetaObject::invokeMethod(flick, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -2500));
    // The QTRY checks poll, since becoming active and fading the knob in happen over later frames.
    QTRY_VERIFY(bar->property("active").toBool());
    QTRY_COMPARE(knob->opacity(), 1.0);
    QVERIFY(flick->property("moving").toBool());
    h.save(QStringLiteral("ui_design"), QStringLiteral("page_scrolling"));

    // The fling may take several seconds to settle, so the wait is raised to 10 seconds before the
    // knob is expected to fade out.
    QTRY_VERIFY_WITH_TIMEOUT(!flick->property("moving").toBool(), 10000);
    QTRY_VERIFY(!bar->property("active").toBool());
    QTRY_COMPARE(knob->opacity(), 0.0);
}

// The toggle asks for the opposite of isPublic through changeRequested and leaves its own state to
// the caller.
void ComponentsTest::visibilityToggleAsksForTheOppositeUnlessDisabled()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Item {
            property var asked: []
            property alias disabled: toggle.disabled
            width: 200; height: 60
            KestroVisibilityToggle { id: toggle; objectName: "toggle"; isPublic: true
                onChangeRequested: value => parent.asked = parent.asked.concat([value]) }
        })");
    QVERIFY(root);
    QQuickItem *toggle = need(root, "toggle");
    h.click(toggle, centreOf(toggle));
    // With isPublic true, a press asks for false.
    QCOMPARE(root->property("asked").toList(), (QVariantList{false}));
    // It waits for the caller to pass the new state.
    QCOMPARE(need(root, "label")->property("text").toString(), QString::fromUtf8("公開"));

    // When disabled, the toggle drops to half opacity and ignores presses, so asked keeps its
    // single entry.
    root->setProperty("disabled", true);
    QCOMPARE(toggle->opacity(), 0.5);
    h.click(toggle, centreOf(toggle));
    QCOMPARE(root->property("asked").toList(), (QVariantList{false}));
}

// Each row gives the header's QML fields and which of the trailing button, trailing label and icon
// tile must show.
void ComponentsTest::sectionHeaderTrailingElement_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<bool>("button");
    QTest::addColumn<bool>("label");
    QTest::addColumn<bool>("tile");
    // Set together, showsTrailingButton hides the label, and systemImage shows the tile.
    QTest::newRow("all three: only the button") << QByteArray(
        "systemImage: \"tag\"; trailing: \"12\"; trailingActionTitle: \"すべて\"; showsTrailingButton: true")
                                                << true << false << true;
    // An action title without showsTrailingButton gives no button, so the label shows.
    QTest::newRow("title without action: the label")
        << QByteArray("trailing: \"12\"; trailingActionTitle: \"すべて\"") << false << true << false;
    // Without showsTrailingButton and without trailing, neither a button nor a label shows.
    QTest::newRow("title without action or label: nothing")
        << QByteArray("trailingActionTitle: \"すべて\"") << false << false << false;
}

void ComponentsTest::sectionHeaderTrailingElement()
{
    QFETCH(QByteArray, fields);
    QFETCH(bool, button);
    QFETCH(bool, label);
    QFETCH(bool, tile);
    kestro::test::QmlHarness h;
    QQuickItem *header = h.create("KestroSectionHeader { width: 500; title: \"見出し\"; " + fields + " }");
    QVERIFY(header);
    QCOMPARE(need(header, "trailingButton")->isVisible(), button);
    QCOMPARE(need(header, "trailingLabel")->isVisible(), label);
    QCOMPARE(need(header, "iconTile")->isVisible(), tile);
}

// The bare row sets none of the shows flags or rating and must hide every optional control; the
// full row must show them all from left to right.
void ComponentsTest::studioRowShowsOnlyGivenControls()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Column {
            property var calls: []
            width: 700
            KestroStudioRow { objectName: "bare"; width: 700; art: "#FF6952"; title: "A"; subtitle: "B" }
            KestroStudioRow { objectName: "full"; width: 700; art: "#FF6952"; title: "A"; subtitle: "B"
                ratingAvg: 3.49; isPublic: true
                showsVisibilityToggle: true; showsEdit: true; showsDelete: true; showsOpen: true
                onVisibilityChangeRequested: v => parent.calls = parent.calls.concat(["toggle:" + v])
                onEditRequested: parent.calls = parent.calls.concat(["edit"])
                onDeleteRequested: parent.calls = parent.calls.concat(["delete"])
                onOpenRequested: parent.calls = parent.calls.concat(["open"]) }
        })", 760, 300);
    QVERIFY(root);
    QQuickItem *bare = need(root, "bare");
    for (const char *name : {"stars", "visibilityToggle", "editButton", "deleteButton", "openButton"})
        QVERIFY2(!need(bare, name)->isVisible(), name);

    QQuickItem *full = need(root, "full");
    // A rating of 3.49 fills 3 stars.
    QCOMPARE(need(full, "stars")->property("filled").toInt(), 3);
    // Each control's x in the full row must be greater than the one before, which pins their
    // order.
    qreal lastX = -1;
    for (const char *name : {"stars", "visibilityToggle", "editButton", "deleteButton", "openButton"}) {
        QQuickItem *item = need(full, name);
        QVERIFY2(item->isVisible(), name);
        const qreal x = item->mapToItem(full, QPointF(0, 0)).x();
        QVERIFY2(x > lastX, name);
        lastX = x;
        // Five clicks record four calls because a click on the stars records nothing.
        h.click(item, centreOf(item));
    }
    QCOMPARE(root->property("calls").toStringList(),
             (QStringList{"toggle:false", "edit", "delete", "open"}));
}

// The follow button shows only when showFollowButton and followButtonEnabled are both true; either
// one alone keeps it hidden.
void ComponentsTest::creatorRowFollowButtonNeedsBothFlags()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Column {
            width: 500
            KestroCreatorRow { objectName: "flagOnly"; width: 500; showFollowButton: true
                creator: ({ displayName: "aoi", subtitle: "@aoi" }) }
            KestroCreatorRow { objectName: "enabledOnly"; width: 500; showFollowButton: false; followButtonEnabled: true
                creator: ({ displayName: "aoi", subtitle: "@aoi" }) }
            KestroCreatorRow { objectName: "following"; width: 500; showFollowButton: true; isFollowing: true
                followButtonEnabled: true; creator: ({ displayName: "aoi", subtitle: "@aoi", bio: "" }) }
        })");
    QVERIFY(root);
    QVERIFY(!need(need(root, "flagOnly"), "followButton")->isVisible());
    QVERIFY(!need(need(root, "enabledOnly"), "followButton")->isVisible());
    QQuickItem *following = need(root, "following");
    QQuickItem *button = need(following, "followButton");
    QVERIFY(button->isVisible());
    // When isFollowing is true the button's title switches to the following wording.
    QCOMPARE(button->property("title").toString(), QString::fromUtf8("フォロー中"));
    // An empty bio hides the bio text instead of leaving a blank line.
    QVERIFY(!need(following, "bio")->isVisible());

    // The signal is the only way a press reaches the screen, and it does not also open the row.
    QSignalSpy toggles(following, SIGNAL(followToggleRequested()));
    QSignalSpy taps(following, SIGNAL(tapped()));
    h.click(button, centreOf(button));
    QCOMPARE(toggles.count(), 1);
    QCOMPARE(taps.count(), 0);
}

// Titles and subtitles that look like HTML must be shown as plain text, so no tag is rendered and
// no image URL is loaded.
void ComponentsTest::textFromOthersIsNeverMarkup()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Column {
            width: 500
            KestroTrackRow { width: 500; track: ({ title: "<b>x</b><img src='http://127.0.0.1:1/a.png'>" }) }
            KestroPlaylistRow { width: 500; title: "<i>y</i>"; subtitle: "<a href='x'>z</a>" }
            KestroEmptyState { width: 500; title: "<h1>t</h1>"; systemImage: "star"; message: "<u>m</u>" }
        })");
    QVERIFY(root);
    // findChildren walks the whole QObject tree below the column and keeps only items of the
    // QQuickText type.
    const auto texts = root->findChildren<QQuickItem *>();
    int checked = 0;
    for (QQuickItem *item : texts) {
        if (!item->inherits("QQuickText"))
            continue;
        const int format = item->property("textFormat").toInt();
        // Text.PlainText has the enum value 0, so any other format such as StyledText or RichText
        // fails and prints the text concerned.
        QVERIFY2(format == 0 /* Text.PlainText */, qPrintable(item->property("text").toString()));
        ++checked;
    }
    // Requiring more than five checked texts keeps the test from passing when few text items are
    // found.
    QVERIFY(checked > 5);
}

// The rows take the C++ Track and CreatorProfile models through QVariant as well as plain
// JavaScript objects.
void ComponentsTest::rowsReadTheSharedModels()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Column {
            width: 600
            KestroTrackRow { objectName: "trackRow"; width: 600; showsMeta: true }
            KestroFeedCard { objectName: "card"; width: 430 }
            KestroCreatorRow { objectName: "creatorRow"; width: 600 }
        })", 640, 400);
    QVERIFY(root);
    kestro::Track track;
    track.title = QStringLiteral("夜明け");
    track.creatorName = QStringLiteral("Aoi");
    track.genre = QStringLiteral("ポップ");
    // 60 seconds gives 1:00, and 12345 plays gives 1.2万 in the row.
    track.durationSeconds = 60;
    track.playCount = 12345;
    // A rating of 3.5 fills 4 stars and is shown as 3.5.
    track.ratingAvg = 3.5;
    need(root, "trackRow")->setProperty("track", QVariant::fromValue(track));
    need(root, "card")->setProperty("track", QVariant::fromValue(track));
    QQuickItem *row = need(root, "trackRow");
    QCOMPARE(need(row, "title")->property("text").toString(), QString::fromUtf8("夜明け"));
    QCOMPARE(need(row, "meta")->property("text").toString(), QString::fromUtf8("Aoi · ポップ"));
    QCOMPARE(need(row, "playCount")->property("text").toString(), QString::fromUtf8("1.2万"));
    QCOMPARE(need(row, "duration")->property("text").toString(), QStringLiteral("1:00"));
    QQuickItem *card = need(root, "card");
    QCOMPARE(need(card, "stars")->property("filled").toInt(), 4);
    QCOMPARE(need(card, "ratingText")->property("text").toString(), QStringLiteral("3.5"));

    kestro::CreatorProfile creator;
    creator.displayName = QStringLiteral("ren");
    creator.handle = QStringLiteral("ren");
    creator.followerCount = 3;
    need(root, "creatorRow")->setProperty("creator", QVariant::fromValue(creator));
    QQuickItem *creatorRow = need(root, "creatorRow");
    // The row shows whatever the model's own subtitle() builds, so both sides use the same
    // formatting.
    QCOMPARE(need(creatorRow, "subtitle")->property("text").toString(), creator.subtitle());
    QVERIFY(!need(creatorRow, "bio")->isVisible());
}

// QTEST_MAIN supplies main, which builds the GUI application the harness windows need.
QTEST_MAIN(ComponentsTest)
#include "tst_components.moc"
