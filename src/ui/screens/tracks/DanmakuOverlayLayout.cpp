#include "DanmakuOverlayLayout.h"

#include "base/Graphemes.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestro::danmaku {

namespace {

// Rows start at 8, 20, 32, 44, 56 and 68 % of the height.
constexpr int kRows = 6;
constexpr double kFirstRow = 0.08;
constexpr double kRowStep = 0.12;
constexpr double kMinimumTravel = 48;

struct TextStyle {
    double baseSize;
    double sizeStep;
    double widthFactor;
};
constexpr TextStyle kOrdinary{14, 2, 0.72};
constexpr TextStyle kEmoji{28, 4, 1.05};

// Compiled once per process. \s stands for Unicode white space, as for trimming; {1,16} counts
// code points.
const QRegularExpression &emojiOnlyPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[\\p{Extended_Pictographic}\\x{FE0F}\\x{200D}\\s]{1,16}$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

bool isEmojiOnly(const QString &body)
{
    const QRegularExpression &pattern = emojiOnlyPattern();
    if (!pattern.isValid())
        return false;
    const QString text = body.trimmed();
    // At most sixteen code points match, which take at most 32 UTF-16 units and are never more
    // than sixteen characters.
    if (text.isEmpty() || text.size() > 32)
        return false;
    return pattern.match(text).hasMatch();
}

QList<DanmakuFlyingItem> layoutOverlay(const QList<DanmakuComment> &comments, double t, double width, double height)
{
    QList<DanmakuFlyingItem> items;
    for (qsizetype i = 0; i < comments.size(); ++i) {
        const DanmakuComment &comment = comments[i];
        const double elapsed = t - comment.atSeconds;
        // Written so that a time that is not a number is never visible.
        if (!(elapsed >= 0 && elapsed <= flightSeconds))
            continue;
        DanmakuFlyingItem item;
        item.id = comment.id;
        item.body = comment.body;
        item.progress = elapsed * 0.125;
        item.lane = int(i);
        item.emojiOnly = isEmojiOnly(comment.body);
        const TextStyle &style = item.emojiOnly ? kEmoji : kOrdinary;
        item.fontSize = style.baseSize + style.sizeStep * double(i % 3);
        const double n = graphemeCount(comment.body);
        item.travelWidth = std::max(item.fontSize * n * style.widthFactor, kMinimumTravel);
        const double row = double(i % kRows);
        item.position = QPointF(width - item.progress * (width + item.travelWidth), height * (kFirstRow + kRowStep * row));
        items.append(std::move(item));
    }
    return items;
}

} // namespace kestro::danmaku
