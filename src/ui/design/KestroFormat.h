#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestro::design::format {

// Play count for display: under 1000 the plain number (negative counts too), under 10000 the
// count in thousands with one decimal and "K", otherwise in ten-thousands with one decimal and "万".
QString playCountText(qint64 count);

// "m:ss" from whole seconds; minutes are not folded into hours (3725 → "62:05"). Negative,
// non-finite or absurdly large inputs never reach the integer conversion: they show as "0:00"
// (or the largest representable duration).
QString durationText(double seconds);

// Filled stars for an average rating: rounded to the nearest whole number with halves away from
// zero, then limited to 0…5. Not-a-number gives 0.
int starCount(double rating);

// The average rating with one decimal ("%.1f"); a non-finite average shows as "0.0".
QString ratingText(double rating);

// A whole number in decimal digits with a leading minus and no grouping ("%lld"). Accepts the
// integer or floating-point values QML hands over; non-finite values show as "0".
QString integerText(const QVariant &value);

// Caption text in capitals, independent of the user's locale (letters without case stay).
QString captionText(const QString &text);

} // namespace kestro::design::format

// QML face of the formatters, so every screen formats numbers the same way.
class KestroFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString playCountText(const QVariant &count) const;
    Q_INVOKABLE QString durationText(double seconds) const { return kestro::design::format::durationText(seconds); }
    Q_INVOKABLE int starCount(double rating) const { return kestro::design::format::starCount(rating); }
    Q_INVOKABLE QString ratingText(double rating) const { return kestro::design::format::ratingText(rating); }
    Q_INVOKABLE QString integerText(const QVariant &value) const { return kestro::design::format::integerText(value); }
    Q_INVOKABLE QString captionText(const QString &text) const { return kestro::design::format::captionText(text); }
};
