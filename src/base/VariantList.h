#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

namespace kestro {

// Values a view model hands to QML as a plain list (for a handful of gadgets such as Track).
template <typename T>
QVariantList variantList(const QList<T> &values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const T &value : values)
        list.append(QVariant::fromValue(value));
    return list;
}

} // namespace kestro
