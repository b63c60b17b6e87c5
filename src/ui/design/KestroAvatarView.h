#pragma once

#include "ArtImageSlot.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// A circular avatar `size` points across: the image its art value names (with the art view's
// faint ring), else a gradient disc with the person's initial or a person glyph; a light ring
// over either.
class KestroAvatarView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A text, or null/undefined when the person has no art value at all.
    Q_PROPERTY(QVariant art READ art WRITE setArt NOTIFY artChanged)
    Q_PROPERTY(QString initial READ initial WRITE setInitial NOTIFY initialChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool showsPersonFallback READ showsPersonFallback WRITE setShowsPersonFallback NOTIFY showsPersonFallbackChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY artChanged)
    Q_PROPERTY(bool imageShown READ imageShown NOTIFY imageShownChanged)
public:
    explicit KestroAvatarView(QQuickItem *parent = nullptr);
    ~KestroAvatarView() override;

    QVariant art() const { return m_art; }
    void setArt(const QVariant &art);
    QString initial() const { return m_initial; }
    void setInitial(const QString &initial);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    bool showsPersonFallback() const { return m_showsPersonFallback; }
    void setShowsPersonFallback(bool shows);
    QUrl imageUrl() const { return m_image.url(); }
    bool imageShown() const { return m_image.isShown(); }

    // Pixel sizes of the initial and of the person glyph for an avatar `size` across.
    static qreal initialPixelSize(qreal size) { return 0.38 * size; }
    static qreal glyphPixelSize(qreal size) { return 0.4 * size; }
    // The text whose colours paint the disc: the art value when present, else the initial.
    QString gradientSeed() const;

    void paint(QPainter *painter) override;

signals:
    void artChanged();
    void initialChanged();
    void sizeChanged();
    void showsPersonFallbackChanged();
    void imageShownChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // The longer side the view draws, in device pixels.
    int drawnPixels() const;
    bool hasArt() const;

    QVariant m_art;
    QString m_initial;
    qreal m_size = 40;
    bool m_showsPersonFallback = false;
    ArtImageSlot m_image;
};

} // namespace kestro
