/*
 * Pins the genre taxonomy: the size and order of its tables, how free text becomes a slug, how tag
 * lists are split and ranked, and how slugs turn back into display names. From the rows,
 * normalizeGenreSlug trims, drops leading "#", folds each whitespace run (ideographic, no-break
 * and tab included) into one dash, lowercases, and tries the alias and canonical tables before
 * falling back to slugifyGenre. slugifyGenre keeps ASCII letters, hiragana, katakana up to but not
 * including the long vowel mark, and ideographs, deletes the rest, merges and trims dashes, and
 * caps the result at 64 characters. Absent, empty or fully deleted input gives no slug.
 */
#include "models/GenreTaxonomy.h"

#include <QSet>
#include <QTest>

using namespace kestro;

using OptText = std::optional<QString>;
// Registers std::optional<QString> so QTest data columns can hold it, absent values included.
Q_DECLARE_METATYPE(OptText)

class GenreTaxonomyTest : public QObject {
    Q_OBJECT
private slots:
    // 34 canonical genres, each with a distinct slug and display name, and 27 aliases.
    void tables()
    {
        QCOMPARE(canonicalGenres().size(), 34);
        QCOMPARE(genreSlugByDisplayName().size(), 34);
        QCOMPARE(genreDisplayNameBySlug().size(), 34);
        QCOMPARE(genreAliases().size(), 27);
        const QStringList slugs = allGenreSlugs();
        QCOMPARE(slugs.size(), 34);
        QCOMPARE(slugs.first(), QStringLiteral("synthwave"));
        // The slug list keeps table order, which puts "r-b" at index 12; reordering the table
        // breaks these index checks.
        QCOMPARE(slugs.at(12), QStringLiteral("r-b"));
        QCOMPARE(slugs.last(), QStringLiteral("trap"));
        QCOMPARE(QSet<QString>(slugs.begin(), slugs.end()).size(), 34);
        // Every slug the tables produce is its own normal form.
        for (const QString &slug : slugs)
            QCOMPARE(normalizeGenreSlug(slug), slug);
        // Aliases resolve only to canonical slugs.
        for (const QString &slug : genreAliases())
            QVERIFY(slugs.contains(slug));
    }

    void normalize_data()
    {
        QTest::addColumn<OptText>("text");
        QTest::addColumn<OptText>("expected");
        // Leading "#" and surrounding whitespace are removed before any lookup.
        QTest::newRow("hash and spaces") << OptText("  #Lo Fi  ") << OptText("lo-fi");
        QTest::newRow("double hash") << OptText("##HipHop") << OptText("hip-hop");
        QTest::newRow("hash then space") << OptText("# jazz") << OptText("jazz");
        QTest::newRow("two spaces") << OptText("Hip  Hop") << OptText("hip-hop");
        QTest::newRow("ideographic space") << OptText(QStringLiteral("Lo\u3000Fi")) << OptText("lo-fi");
        QTest::newRow("no-break space and tab") << OptText(QStringLiteral("City\u00A0\tPop")) << OptText("city-pop");
        QTest::newRow("ideographic space trimmed") << OptText(QStringLiteral("\u3000ジャズ\u3000")) << OptText("jazz");
        // The alias lookup sees the lowercased text, so "R&B" resolves even though slugify alone
        // would give "rb".
        QTest::newRow("R&B alias") << OptText("R&B") << OptText("r-b");
        QTest::newRow("drum & bass alias") << OptText("Drum & Bass") << OptText("drum-and-bass");
        QTest::newRow("EDM") << OptText("EDM") << OptText("electronic");
        QTest::newRow("katakana alias") << OptText("ジャズ") << OptText("jazz");
        // The alias matches before the long vowel mark would be deleted, unlike the ハードコア row
        // below.
        QTest::newRow("katakana with long vowel alias") << OptText("シンセウェーブ") << OptText("synthwave");
        QTest::newRow("dashed alias key") << OptText("Synth Wave") << OptText("synthwave");
        QTest::newRow("spaces become dashes for the alias") << OptText("drum and bass") << OptText("drum-and-bass");
        // Canonical display names match regardless of case and map straight to their slugs.
        QTest::newRow("canonical display name") << OptText("CLASSICAL") << OptText("classical");
        QTest::newRow("canonical with space") << OptText("soundTrack") << OptText("soundtrack");
        QTest::newRow("slugified") << OptText("Future Garage") << OptText("future-garage");
        // Spaces become dashes first, then "&" is deleted and the two dashes it leaves merge into
        // one.
        QTest::newRow("ampersand deleted") << OptText("Rock & Roll") << OptText("rock-roll");
        QTest::newRow("long vowel mark deleted") << OptText("ハードコア") << OptText("ハドコア");
        // Accented Latin letters are outside the kept ASCII range, so they vanish rather than lose
        // their accents: "Café" becomes "caf".
        QTest::newRow("accents deleted") << OptText("Café Música") << OptText("caf-msica");
        QTest::newRow("ideographs and hiragana kept") << OptText("和風 ろっく") << OptText("和風-ろっく");
        QTest::newRow("ideographic comma deleted") << OptText(QStringLiteral("ロック\u3001ポップ")) << OptText("ロックポップ");
        // A lone "#" leaves nothing after the prefix is stripped, which counts as no slug.
        QTest::newRow("only hash") << OptText("#") << OptText();
        QTest::newRow("only spaces") << OptText(" \t\n ") << OptText();
        QTest::newRow("absent") << OptText() << OptText();
        QTest::newRow("empty") << OptText("") << OptText();
        QTest::newRow("every character deleted") << OptText("★☆♪") << OptText();
        // The emoji is deleted and the dashes around it merge, leaving "chill-wave".
        QTest::newRow("emoji deleted") << OptText(QStringLiteral("chill \U0001F30A wave")) << OptText("chill-wave");
    }

    void normalize()
    {
        QFETCH(OptText, text);
        QFETCH(OptText, expected);
        QCOMPARE(normalizeGenreSlug(text), expected);
    }

    // slugifyGenre alone, with no alias or canonical lookup.
    void slugify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptText>("expected");
        // 63 letters followed by " b" is 65 characters before the cut.
        const QString sixtyThree(63, QLatin1Char('a'));
        QTest::newRow("words joined") << "Future  Garage" << OptText("future-garage");
        QTest::newRow("dash runs merged and trimmed") << "--Neo---Soul--" << OptText("neo-soul");
        QTest::newRow("no alias lookup") << "R&B" << OptText("rb");
        QTest::newRow("ideographic space is a separator") << QStringLiteral("lo\u3000fi") << OptText("lo-fi");
        // Only characters the slug treats as spaces become dashes; a vertical tab is deleted
        // instead.
        QTest::newRow("vertical tab is not pattern space") << QStringLiteral("lo\vfi") << OptText("lofi");
        // The long vowel mark ー lies just outside the kept katakana range.
        QTest::newRow("katakana range ends before the long vowel") << "ァンー" << OptText("ァン");
        QTest::newRow("full-width letters deleted") << "ＲＯＣＫ rock" << OptText("rock");
        QTest::newRow("exactly 64") << QString(64, QLatin1Char('b')) << OptText(QString(64, QLatin1Char('b')));
        QTest::newRow("cut to 64") << QString(70, QLatin1Char('b')) << OptText(QString(64, QLatin1Char('b')));
        // The cut follows the trimming, so the slug may end in "-".
        QTest::newRow("cut may end in dash") << sixtyThree + " b" << OptText(sixtyThree + "-");
        // Kana count one per character, so 70 become 64.
        QTest::newRow("kana cut by characters") << QString(70, QChar(0x30AB)) << OptText(QString(64, QChar(0x30AB)));
        // Nothing left after deletion and dash trimming means no slug.
        QTest::newRow("nothing left") << "!!!" << OptText();
        QTest::newRow("only dashes") << " - " << OptText();
    }

    void slugify()
    {
        QFETCH(QString, text);
        QFETCH(OptText, expected);
        QCOMPARE(slugifyGenre(text), expected);
    }

    // Each input string is cut at ",", "/", ";" and "|", every piece is normalised, and repeats
    // are dropped in first-seen order.
    void split_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected");
        // "rock" appears once and "ジャズ" collapses into the earlier "jazz".
        QTest::newRow("separators and duplicates") << QStringList{"Rock/Pop; rock", "Jazz|ジャズ"}
                                                   << QStringList{"rock", "pop", "jazz"};
        QTest::newRow("empty pieces dropped") << QStringList{",,/;|", "", "EDM,,"} << QStringList{"electronic"};
        // Only the ASCII separators split; the full-width solidus and ideographic comma are
        // deleted inside the piece, joining the words.
        QTest::newRow("full-width separators stay inside") << QStringList{QStringLiteral("Rock\uFF0FPop")}
                                                           << QStringList{"rockpop"};
        QTest::newRow("ideographic comma not split") << QStringList{QStringLiteral("Rock\u3001Pop")}
                                                     << QStringList{"rockpop"};
        // "#" and "★" normalise to nothing and are dropped rather than kept as empty strings.
        QTest::newRow("pieces that normalise to nothing") << QStringList{"#, ★ ,House"} << QStringList{"house"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }

    void split()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        QCOMPARE(splitGenreTags(texts), expected);
    }

    // topGenreSlugs counts, for each slug, how many lists contain it, and returns at most three,
    // by count descending and then by slug in code-point order.
    void top_data()
    {
        QTest::addColumn<QList<QStringList>>("lists");
        QTest::addColumn<QStringList>("expected");
        // pop is in two lists; ambient, jazz and rock tie at one and only the first two in slug
        // order fit.
        QTest::newRow("ties in slug order")
            << QList<QStringList>{{"pop", "jazz"}, {"Pop", "rock"}, {"ambient"}}
            << QStringList{"pop", "ambient", "jazz"};
        // "ROCK/rock" is split too, yet all four spellings in the first list count once.
        QTest::newRow("counted once per list")
            << QList<QStringList>{{"rock", "Rock", "ROCK/rock"}, {"jazz"}, {"jazz"}}
            << QStringList{"jazz", "rock"};
        QTest::newRow("more than three")
            << QList<QStringList>{{"a", "b", "c", "d"}, {"d"}, {"c", "d"}}
            << QStringList{"d", "c", "a"};
        // Code-point order puts ASCII slugs before kana.
        QTest::newRow("code-point order") << QList<QStringList>{{"ジャズ風", "zouk", "afro"}}
                                          << QStringList{"afro", "zouk", "ジャズ風"};
        QTest::newRow("empty input") << QList<QStringList>{} << QStringList{};
        QTest::newRow("no slugs") << QList<QStringList>{{"#"}, {}} << QStringList{};
    }

    void top()
    {
        QFETCH(QList<QStringList>, lists);
        QFETCH(QStringList, expected);
        QCOMPARE(topGenreSlugs(lists), expected);
    }

    // Canonical slugs use their table name; any other slug is split at "-", empty pieces dropped,
    // each piece's first character upper-cased and the words joined with spaces.
    void displayNames_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("expected");
        QTest::newRow("canonical") << "r-b" << "R&B";
        QTest::newRow("canonical with and") << "drum-and-bass" << "Drum & Bass";
        QTest::newRow("words capitalised") << "future-garage" << "Future Garage";
        QTest::newRow("empty pieces dropped") << "k--pop" << "K Pop";
        // Only the first character of each word changes; "mIX" keeps its case.
        QTest::newRow("rest unchanged") << "dj-mIX" << "Dj MIX";
        QTest::newRow("kana unchanged") << "和風-ろっく" << "和風 ろっく";
        QTest::newRow("empty") << "" << "";
    }

    void displayNames()
    {
        QFETCH(QString, slug);
        QFETCH(QString, expected);
        QCOMPARE(genreDisplayName(slug), expected);
    }

    // A canonical slug wins over an earlier non-canonical one; with only a non-canonical slug its
    // generic name is used.
    void primaryDisplayName()
    {
        QCOMPARE(primaryGenreDisplayName({"future-garage", "jazz"}), QStringLiteral("Jazz"));
        QCOMPARE(primaryGenreDisplayName({"future-garage"}), QStringLiteral("Future Garage"));
        // lo-fi and jazz are both canonical, so the earlier one is chosen, with its table spelling
        // "Lo-fi".
        QCOMPARE(primaryGenreDisplayName({"lo-fi", "jazz"}), QStringLiteral("Lo-fi"));
        // No slugs, no name.
        QCOMPARE(primaryGenreDisplayName({}), std::nullopt);
    }
};

// Runs without a GUI application.
QTEST_GUILESS_MAIN(GenreTaxonomyTest)
#include "tst_genretaxonomy.moc"
