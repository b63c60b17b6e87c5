/*
 * Pure helpers that turn review and article values into display text: initials, excerpts, star
 * counts, and fallback titles, names and art.
 */
#include "ReviewsScreenText.h"

#include "base/Graphemes.h"
#include "services/reviews/ReviewModels.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestro {

QString reviewerInitial(const QString &name)
{
    const QString trimmed = name.trimmed();
    // The prefix is taken in graphemes, so a character built from several code points stays whole.
    return trimmed.isEmpty() ? QStringLiteral("?") : graphemePrefix(trimmed, 1);
}

QString authorInitial(const FeedArticle &article)
{
    return reviewerInitial(article.authorName);
}

QString articleExcerpt(const QString &text, int limit)
{
    // Unicode whitespace, so a full-width space folds like any other.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString folded = text;
    folded.replace(whitespace, QStringLiteral(" "));
    folded = folded.trimmed();
    // The count is in graphemes. With limit 3, "abcdef" gives "abc…", while "abc" is returned
    // unchanged.
    if (graphemeCount(folded) <= limit)
        return folded;
    return graphemePrefix(folded, limit) + QChar(0x2026);
}

int filledStars(qint64 rating)
{
    // A rating of 7 fills 5 stars, and -2 fills 0.
    return int(std::clamp<qint64>(rating, 0, 5));
}

QString articleKindLabel(ArticleKind kind)
{
    return kind == ArticleKind::Album ? QStringLiteral("アルバム記事") : QStringLiteral("プレイリスト記事");
}

QString articleTitle(const FeedArticle &article)
{
    if (!article.title.isEmpty())
        return article.title;
    return article.kind == ArticleKind::Album ? QStringLiteral("アルバム") : QStringLiteral("プレイリスト");
}

QString articleAuthorName(const FeedArticle &article)
{
    return article.authorName.isEmpty() ? QStringLiteral("匿名") : article.authorName;
}

QString articleArt(const FeedArticle &article)
{
    // When the article has no art, the neutral gradient is used.
    return article.art.value_or(neutralGradient());
}

QString profileIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace kestro
