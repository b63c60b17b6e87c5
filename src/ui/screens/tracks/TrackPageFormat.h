#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestro::tracks {

// The side column's width on a page `pageWidth` wide: 34 % of it, never below 360 nor above 440.
double sideColumnWidth(double pageWidth);

// A comment's time as "m:ss": rounded to the nearest second (halves away from zero); minutes are
// not folded into hours (3725 → "62:05").
QString commentTimeLabel(double seconds);

// A like count: below 1000 the number, below 10000 thousands with one decimal and "K", from there
// ten-thousands with one decimal and "万" (9999 → "10.0K", 12345 → "1.2万").
QString compactCount(qint64 count);

} // namespace kestro::tracks

// The track pages' formatters for QML.
class TrackPageFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE double sideColumnWidth(double pageWidth) const { return kestro::tracks::sideColumnWidth(pageWidth); }
    Q_INVOKABLE QString commentTimeLabel(double seconds) const { return kestro::tracks::commentTimeLabel(seconds); }
};
