#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The art-value rules for QML: screens that paint their own gradient backgrounds from an art
// value ask here for its colours, so they match the art views exactly.
class KestroArt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList fallbackPalettes READ fallbackPalettes CONSTANT)
public:
    using QObject::QObject;

    Q_INVOKABLE QUrl imageUrl(const QString &art) const;
    Q_INVOKABLE bool hasImageUrl(const QString &art) const;
    // At least two colours, in gradient order.
    Q_INVOKABLE QVariantList gradientColors(const QString &art) const;
    // Eight lists of two colours.
    QVariantList fallbackPalettes() const;
};

} // namespace kestro
