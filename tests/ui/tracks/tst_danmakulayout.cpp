// The overlay's layout as a pure function of (comments, t, W, H): which comments fly, where and
// how big, and which bodies count as emoji only.

#include "DanmakuOverlayLayout.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;
using kestro::danmaku::isEmojiOnly;
using kestro::danmaku::layoutOverlay;

namespace {

// Only positions scale with W and H; the travel widths expected below depend on font size and body
// alone.
constexpr double W = 1000;
constexpr double H = 500;

// Every comment shares the second field 7 and the author, so only id, time and body vary between
// cases.
DanmakuComment comment(qint64 id, double atSeconds, const QString &body = QStringLiteral("こんにちは"))
{
    return {id, 7, body, atSeconds, QStringLiteral("ミカ")};
}

} // namespace

class DanmakuLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Visible for t in [atSeconds, atSeconds + 8], both ends included, with progress (t −
    // atSeconds) / 8: at 10 s, t = 14 gives 4 / 8 = 0.5; NaN in either time hides the comment.
    void visibility_data()
    {
        QTest::addColumn<double>("atSeconds");
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("progress");
        QTest::newRow("before its time") << 10.0 << 9.999 << false << 0.0;
        QTest::newRow("at its time: right edge") << 10.0 << 10.0 << true << 0.0;
        QTest::newRow("mid-flight") << 10.0 << 14.0 << true << 0.5;
        QTest::newRow("8 s after: still there") << 10.0 << 18.0 << true << 1.0;
        QTest::newRow("just past 8 s: gone") << 10.0 << 18.0001 << false << 0.0;
        QTest::newRow("at 0 s, t 0") << 0.0 << 0.0 << true << 0.0;
        QTest::newRow("time not a number") << std::numeric_limits<double>::quiet_NaN() << 3.0 << false << 0.0;
        QTest::newRow("t not a number") << 1.0 << std::numeric_limits<double>::quiet_NaN() << false << 0.0;
    }

    void visibility()
    {
        QFETCH(double, atSeconds);
        QFETCH(double, t);
        QFETCH(bool, visible);
        QFETCH(double, progress);
        const auto items = layoutOverlay({comment(42, atSeconds)}, t, W, H);
        QCOMPARE(items.size(), visible ? 1 : 0);
        if (!visible)
            return;
        const DanmakuFlyingItem &item = items.first();
        QCOMPARE(item.id, qint64(42));
        QCOMPARE(item.progress, progress);
        // From its left edge on the right edge to its left edge at -w.
        QCOMPARE(item.position.x(), W - progress * (W + item.travelWidth));
        if (progress == 0)
            QCOMPARE(item.position.x(), W);
        if (progress == 1)
            QCOMPARE(item.position.x(), -item.travelWidth);
    }

    void emptyListDrawsNothing()
    {
        QVERIFY(layoutOverlay({}, 5, W, H).isEmpty());
    }

    // Lanes are list positions: rows repeat every 6, sizes every 3; hidden comments keep their
    // lanes so the visible ones do not move rows when others come and go.
    void lanesRowsAndSizes()
    {
        // Eight "ab" comments at 2 s take lanes 0 to 7; the hidden one still takes lane 8, so only
        // 9 items come back and items[8] is in lane 9.
        QList<DanmakuComment> comments;
        for (int i = 0; i < 8; ++i)
            comments.append(comment(100 + i, 2.0, QStringLiteral("ab")));
        comments.append(comment(200, 50.0));   // not visible, still lane 8
        comments.append(comment(201, 2.0, QStringLiteral("🔥")));
        const auto items = layoutOverlay(comments, 2.0, W, H);
        QCOMPARE(items.size(), 9);
        // Row = 0.08 + 0.12 × (lane mod 6) of H and size = 14 + 2 × (lane mod 3): lane 7 gives 7
        // mod 6 = 1, i.e. 0.20, and 7 mod 3 = 1, i.e. 16.
        const double rows[] = {0.08, 0.20, 0.32, 0.44, 0.56, 0.68, 0.08, 0.20};
        const double sizes[] = {14, 16, 18, 14, 16, 18, 14, 16};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(items[i].lane, i);
            QCOMPARE(items[i].position.y(), H * rows[i]);
            QCOMPARE(items[i].fontSize, sizes[i]);
            QVERIFY(!items[i].emojiOnly);
        }
        // Lane 9: row 3, emoji size step 9 mod 3 = 0.
        QCOMPARE(items[8].id, qint64(201));
        QCOMPARE(items[8].lane, 9);
        // 9 mod 6 = 3 gives the fourth row, 0.44.
        QCOMPARE(items[8].position.y(), H * 0.44);
        // Emoji-only bodies are sized 28 + 4 × (lane mod 3), as the lanes 0, 1 and 2 below give
        // 28, 32 and 36.
        QCOMPARE(items[8].fontSize, 28.0);
        QVERIFY(items[8].emojiOnly);
    }

    // Travel is size × characters × 0.72, or × 1.05 for emoji-only bodies, with a floor of 48: "a"
    // at 14 gives 10.08 and one emoji at 28 gives 29.4, both raised to 48. An emoji, or a whole
    // joined family, counts as one character.
    void sizeAndTravel_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("lane");
        QTest::addColumn<bool>("emojiOnly");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("travel");
        const QString fire = QStringLiteral("🔥");
        QTest::newRow("one character: at least 48") << "a" << 0 << false << 14.0 << 48.0;
        QTest::newRow("ten characters, lane 2") << QStringLiteral("あ").repeated(10) << 2 << false << 18.0 << 18 * 10 * 0.72;
        QTest::newRow("one emoji, lane 0") << fire << 0 << true << 28.0 << 48.0;
        QTest::newRow("three emoji, lane 1") << fire.repeated(3) << 1 << true << 32.0 << 32 * 3 * 1.05;
        QTest::newRow("16 emoji, lane 2") << fire.repeated(16) << 2 << true << 36.0 << 36 * 16 * 1.05;
        // Past the emoji-only bound, 17 emoji fall back to the ordinary size and factor: 14 × 17 ×
        // 0.72.
        QTest::newRow("17 emoji: ordinary") << fire.repeated(17) << 0 << false << 14.0 << 14 * 17 * 0.72;
        QTest::newRow("emoji and letters: ordinary") << "w" + fire << 1 << false << 16.0 << 48.0;
        // The spaces do not stop the emoji test but count in the width.
        QTest::newRow("emoji in spaces") << "   " + fire.repeated(2) + "   " << 0 << true << 28.0 << 28 * 8 * 1.05;
        // Two characters of seven code points each.
        QTest::newRow("ZWJ families count once each") << QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦") << 0 << true << 28.0 << 28 * 2 * 1.05;
    }

    void sizeAndTravel()
    {
        QFETCH(QString, body);
        QFETCH(int, lane);
        QFETCH(bool, emojiOnly);
        QFETCH(double, fontSize);
        QFETCH(double, travel);
        QList<DanmakuComment> comments;
        // Comments at 100 s fill lanes 0 to lane − 1 but are hidden at t = 1, so exactly one item
        // comes back, in lane `lane`.
        for (int i = 0; i < lane; ++i)
            comments.append(comment(i, 100));
        comments.append(comment(99, 1, body));
        const auto items = layoutOverlay(comments, 1, W, H);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].lane, lane);
        QCOMPARE(items[0].emojiOnly, emojiOnly);
        QCOMPARE(items[0].fontSize, fontSize);
        QCOMPARE(items[0].travelWidth, travel);
        // The body is drawn exactly as stored.
        QCOMPARE(items[0].body, body);
    }

    // Empty or whitespace-only bodies are not emoji-only, nor are digits, letters or a CJK
    // ideograph; 16 one-code-point emoji pass and 17 fail.
    void emojiOnly_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces only") << "   \n" << false;
        QTest::newRow("one") << "😂" << true;
        QTest::newRow("heart with variation selector") << "❤️" << true;
        // Seven code points in one character.
        QTest::newRow("ZWJ family") << "👨‍👩‍👧‍👦" << true;
        QTest::newRow("two families: 14 code points") << "👨‍👩‍👧‍👦👨‍👩‍👧‍👦" << true;
        // The bound counts code points: three families are 21.
        QTest::newRow("three families: 21 code points") << "👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦" << false;
        // Whitespace between emoji, the ideographic space U+3000 included, does not stop a body
        // from being emoji-only.
        QTest::newRow("spaced, wide space between") << "🔥\u3000🔥 🔥" << true;
        QTest::newRow("16") << QStringLiteral("🎉").repeated(16) << true;
        QTest::newRow("17") << QStringLiteral("🎉").repeated(17) << false;
        QTest::newRow("letters") << "www" << false;
        QTest::newRow("digits") << "88" << false;
        QTest::newRow("emoji then letter") << "👏w" << false;
        QTest::newRow("Japanese") << "草" << false;
    }

    void emojiOnly()
    {
        QFETCH(QString, body);
        QFETCH(bool, expected);
        QCOMPARE(isEmojiOnly(body), expected);
    }

    void positionsScaleWithTheOverlay()
    {
        // Progress is (2 − 0) / 8 = 0.25 and w = 14 × 10 × 0.72 = 100.8, so x = 1440 − 0.25 ×
        // 1540.8 = 1054.8 and y = 810 × 0.08 = 64.8.
        const auto items = layoutOverlay({comment(1, 0, QStringLiteral("abcdefghij"))}, 2, 1440, 810);
        QCOMPARE(items.size(), 1);
        const double w = 14 * 10 * 0.72;
        QCOMPARE(items[0].position, QPointF(1440 - 0.25 * (1440 + w), 810 * 0.08));
    }
};

// No application object is made: the layout is tested only as plain functions.
QTEST_APPLESS_MAIN(DanmakuLayoutTest)
#include "tst_danmakulayout.moc"
