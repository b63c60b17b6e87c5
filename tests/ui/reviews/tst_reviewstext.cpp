// The texts the reviewer and article screens make from the services' values: avatar initials,
// card excerpts, filled stars and an article's fallbacks.

#include "ReviewsScreenText.h"

#include <QTest>

using namespace kestro;

// Checks of the reviews text helpers on plain values, with no view or backend involved, so a wrong
// string here points at the helper itself and not at QML or loading.
class TestReviewsText : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a display name with the initial expected from it; a name made only of
    // whitespace, including the full-width space U+3000, gives "?".
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("blanks and line breaks") << "  \n\t " << "?";
        QTest::newRow("full-width space only") << QStringLiteral("\u3000") << "?";
        QTest::newRow("lower case kept") << "alice" << "a";
        QTest::newRow("leading blanks") << "  Bob" << "B";
        QTest::newRow("japanese") << QStringLiteral("水城 ハル") << QStringLiteral("水");
        // The expected initial keeps the skin-tone modifier with its emoji, so the helper takes a
        // whole grapheme rather than one QChar or code point.
        QTest::newRow("emoji with modifier") << QStringLiteral("👍🏽 fan") << QStringLiteral("👍🏽");
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        // The same name goes through reviewerInitial and through a FeedArticle's authorName, so
        // both paths must agree row by row.
        QCOMPARE(reviewerInitial(name), initial);
        FeedArticle article;
        article.authorName = name;
        QCOMPARE(authorInitial(article), initial);
    }

    void excerpts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("excerpt");
        const QString hundred = QString(100, QLatin1Char('a'));
        QTest::newRow("exactly the limit") << hundred << 100 << hundred;
        // With a limit of 100, a text of exactly 100 comes back whole, while 101 gives the first
        // 100 followed by U+2026.
        QTest::newRow("one past the limit") << hundred + QLatin1Char('b') << 100 << hundred + QChar(0x2026);
        QTest::newRow("whitespace folds")
            << QStringLiteral("  first\n\nsecond\t\tthird   fourth\u3000fifth \n") << 100
            << "first second third fourth fifth";
        // The cut "abc def" at 4 keeps the trailing space before U+2026; nothing is trimmed after
        // cutting.
        QTest::newRow("a cut on a space keeps it") << "abc def" << 4 << QStringLiteral("abc \u2026");
        // Characters as a reader counts them: a flag is one.
        QTest::newRow("graphemes") << QStringLiteral("🇯🇵🇯🇵🇯🇵") << 2 << QStringLiteral("🇯🇵🇯🇵\u2026");
        // An empty text gives an empty excerpt, with no ellipsis.
        QTest::newRow("empty") << "" << 100 << "";
    }

    void excerpts()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, excerpt);
        QCOMPARE(articleExcerpt(text, limit), excerpt);
    }

    void starsClampToFive()
    {
        // Each pair is a rating and its filled stars: below zero gives 0, above five gives 5, e.g.
        // 7 gives 5 and -3 gives 0.
        const QList<QPair<qint64, int>> cases{{0, 0}, {-1, 0}, {-3, 0}, {3, 3}, {5, 5}, {7, 5}, {9, 5}};
        for (const auto &[rating, stars] : cases)
            QCOMPARE(filledStars(rating), stars);
    }

    void articleFallbacks()
    {
        FeedArticle album;
        album.kind = ArticleKind::Album;
        QCOMPARE(articleKindLabel(album.kind), QStringLiteral("アルバム記事"));
        QCOMPARE(articleTitle(album), QStringLiteral("アルバム"));
        QCOMPARE(articleAuthorName(album), QStringLiteral("匿名"));
        QCOMPARE(articleArt(album), QStringLiteral("linear-gradient(135deg,#8A8F9B,#4A8FFF)"));

        FeedArticle playlist;
        playlist.kind = ArticleKind::Playlist;
        QCOMPARE(articleKindLabel(playlist.kind), QStringLiteral("プレイリスト記事"));
        QCOMPARE(articleTitle(playlist), QStringLiteral("プレイリスト"));

        // Only what is missing falls back; a name of blanks is still a name, an empty art a value.
        playlist.title = QStringLiteral("夜のドライブ");
        playlist.authorName = QStringLiteral("  ");
        playlist.art = QString();
        QCOMPARE(articleTitle(playlist), QStringLiteral("夜のドライブ"));
        QCOMPARE(articleAuthorName(playlist), QStringLiteral("  "));
        // The blank name stays as the author name, yet its initial is "?", as in the initials
        // rows.
        QCOMPARE(authorInitial(playlist), QStringLiteral("?"));
        QCOMPARE(articleArt(playlist), QString());
    }
};

// No application object is created, so these helpers must work without one.
QTEST_APPLESS_MAIN(TestReviewsText)

#include "tst_reviewstext.moc"
