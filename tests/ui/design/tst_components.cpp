#include "QmlHarness.h"

#include "KestroIcons.h"
#include "KestroTokens.h"

#include <QGuiApplication>
#include <QTest>

using namespace kestro::design;

class ComponentsTest : public QObject
{
    Q_OBJECT

private slots:
    void tokensHaveTheirValues_data();
    void tokensHaveTheirValues();
    void tokensAreStableAndDerived();
    void everySymbolOfTheScreensHasAGlyph();
    void iconDrawsItsGlyph();
};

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
    QCOMPARE(token.name(QColor::HexRgb), rgb);
    QVERIFY(qAbs(token.alphaF() - opacity) < 0.002);
}

void ComponentsTest::tokensAreStableAndDerived()
{
    QCOMPARE(tokens::accent(), tokens::accent());
    QColor glow = tokens::accent();
    glow.setAlphaF(0.28f);
    QCOMPARE(tokens::accentGlow(), glow);

    const QList<QColor> stops = tokens::brandGradientStops();
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops.at(0), tokens::accent());
    QCOMPARE(stops.at(1), tokens::orange());
    KestroTokens qmlFace;
    QCOMPARE(qmlFace.brandGradientStart(), QPointF(0, 0));
    QCOMPARE(qmlFace.brandGradientEnd(), QPointF(1, 1));
    QCOMPARE(qmlFace.brandGradient().size(), 2);
}

void ComponentsTest::everySymbolOfTheScreensHasAGlyph()
{
    // Every symbol name the screens of the app ask for; a screen must never meet a blank icon.
    const QStringList symbols{
        "apple.logo", "arrow.clockwise", "arrow.down.circle.fill", "arrow.down.right.and.arrow.up.left",
        "arrow.up.circle.fill", "arrow.up.left.and.arrow.down.right", "arrow.up.right", "backward.fill",
        "book", "books.vertical", "chart.bar", "checkmark", "checkmark.circle.fill", "chevron.left",
        "chevron.right", "circle.grid.cross", "desktopcomputer", "door.left.hand.open", "ellipsis",
        "exclamationmark.triangle", "forward.fill", "GoogleG", "hand.thumbsup", "heart", "heart.fill",
        "hifispeaker", "house.fill", "iphone", "laptopcomputer", "lock", "magnifyingglass", "music.note",
        "music.note.list", "opticaldisc", "paperplane.fill", "pause.fill", "pencil", "person",
        "person.2", "person.3", "person.badge.plus", "person.crop.circle", "person.fill",
        "person.fill.checkmark", "photo", "play.fill", "plus", "plus.circle",
        "rectangle.portrait.and.arrow.right", "repeat", "repeat.1", "shuffle", "sidebar.left",
        "sidebar.right", "slider.horizontal.3", "sparkles", "speaker.fill", "speaker.slash.fill",
        "speaker.wave.1.fill", "speaker.wave.2.fill", "square.grid.2x2", "star", "star.fill", "tag",
        "text.bubble", "trash", "waveform", "xmark", "xmark.circle.fill"};
    for (const QString &symbol : symbols) {
        const auto glyph = iconFor(symbol);
        QVERIFY2(glyph.has_value(), qPrintable(symbol));
        const int ways = int(!glyph->ligature.isEmpty()) + int(!glyph->vectorPath.isEmpty())
            + int(!glyph->image.isEmpty());
        QVERIFY2(ways == 1, qPrintable(symbol));
    }
    QVERIFY(!iconFor(QStringLiteral("no.such.symbol")).has_value());
    QCOMPARE(knownIconSymbols().size(), symbols.size());
}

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
    QVERIFY(KestroTokens().iconFontAvailable());
    const QImage image = h.grab();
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
    QCOMPARE(kestro::test::child(row, "play")->width(), 24.0);
    // A ligature the font did not resolve would draw a long word; a resolved one fills its square.
    QVERIFY(litPixels("play") > 30);
    QVERIFY(litPixels("apple") > 30);
    QVERIFY(litPixels("google") > 10);
    QCOMPARE(litPixels("blank"), 0);
}

QTEST_MAIN(ComponentsTest)
#include "tst_components.moc"
