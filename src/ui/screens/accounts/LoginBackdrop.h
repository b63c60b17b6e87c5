#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The login page's backdrop: the page colour with two soft coloured glows, one above right of
// the centre and one below left, clipped to a rounded rectangle so the page fits a sheet with
// rounded corners. Painted, so it looks the same with every scene graph backend.
class LoginBackdrop : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor backgroundColor MEMBER m_background WRITE setBackgroundColor NOTIFY changed)
    Q_PROPERTY(QColor upperGlowColor MEMBER m_upperGlow WRITE setUpperGlowColor NOTIFY changed)
    Q_PROPERTY(QColor lowerGlowColor MEMBER m_lowerGlow WRITE setLowerGlowColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius WRITE setCornerRadius NOTIFY changed)

public:
    explicit LoginBackdrop(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    void setBackgroundColor(const QColor &color);
    void setUpperGlowColor(const QColor &color);
    void setLowerGlowColor(const QColor &color);
    void setCornerRadius(qreal radius);

signals:
    void changed();

private:
    template <typename T>
    void assign(T &field, const T &value);

    QColor m_background;
    QColor m_upperGlow;
    QColor m_lowerGlow;
    qreal m_cornerRadius = 0;
};

} // namespace kestro
