#pragma once

#include "services/reviews/ArticlesService.h"

#include <QString>
#include <QUuid>

namespace kestro {

// The texts the reviewer and article screens show beside the values the services hand them.

// A profile id as the reviewer screens write it: lower-case, without braces.
QString profileIdText(const QUuid &id);

// The one character in a reviewer's avatar: the first of the trimmed name, its case kept; "?"
// for a blank name.
QString reviewerInitial(const QString &name);
// The same for an article's author.
QString authorInitial(const FeedArticle &article);
// A card's excerpt: every run of whitespace one space, trimmed; past `limit` characters the first
// `limit` and "…" (a space just before the cut stays).
QString articleExcerpt(const QString &text, int limit);
// How many of five stars a rating fills: below 0 none, above 5 all.
int filledStars(qint64 rating);

// "アルバム記事" or "プレイリスト記事".
QString articleKindLabel(ArticleKind kind);
// The reviewed album's or playlist's title, or "アルバム" / "プレイリスト" when it has none.
QString articleTitle(const FeedArticle &article);
// The author's name, or "匿名".
QString articleAuthorName(const FeedArticle &article);
// The reviewed album's or playlist's art, or the neutral gradient.
QString articleArt(const FeedArticle &article);

} // namespace kestro
