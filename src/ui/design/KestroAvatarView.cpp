/*
 * Paints a circular avatar size points across, centred in the item. When the art value yields an
 * image URL, the disc shows that image, or the art value's gradient until it arrives, with a faint
 * ring; otherwise it shows a gradient seeded by the art text or the initial, with a person glyph
 * or a bold initial over it. Image loading follows the same pattern as the art view: the pixel
 * size is set at completion and on size and geometry changes, and the slot's callback repaints.
 * Both branches end with the same light outer ring.
 */
#include "KestroAvatarView.h"

#include "ArtPainting.h"
#include "ArtValue.h"
#include "DesignColours.h"
#include "KestroIcons.h"
#include "KestroTokens.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QtMath>

namespace kestro {

namespace {

struct AvatarFonts {
    QString text;
    QString icons;
    QString personGlyph;
};

const AvatarFonts &avatarFonts()
{
    // Built once, on first use; when the icon table has no entry for the glyph, the ligature text
    // "person" is used.
    static const AvatarFonts fonts = [] {
        KestroTokens tokens;
        // Called for its loading side effect; the result is ignored.
        tokens.iconFontAvailable(); // loads the icon font when it is not installed system-wide
        const auto glyph = design::iconFor(QStringLiteral("person.fill"));
        return AvatarFonts{tokens.fontFamily(), tokens.iconFontFamily(),
                           glyph ? glyph->ligature : QStringLiteral("person")};
    }();
    return fonts;
}

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

KestroAvatarView::KestroAvatarView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_image(this, [this](bool shownChanged) {
        if (shownChanged)
            emit imageShownChanged();
        update();
    })
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

KestroAvatarView::~KestroAvatarView() = default;

bool KestroAvatarView::hasArt() const
{
    // An undefined or null value both count as no art.
    return m_art.isValid() && !m_art.isNull();
}

QString KestroAvatarView::gradientSeed() const
{
    // With no art and initial "A", the disc's colours come from "A", so people with the same
    // initial share colours.
    return hasArt() ? m_art.toString() : m_initial;
}

void KestroAvatarView::setArt(const QVariant &art)
{
    // Null is compared as well, so a change between a null and a non-null value that compare equal
    // still counts.
    if (art == m_art && art.isNull() == m_art.isNull())
        return;
    m_art = art;
    // No art gives an empty URL, which sends paint to the gradient-disc branch.
    const QUrl url = hasArt() ? ArtValue::imageUrl(m_art.toString()) : QUrl();
    m_image.setUrl(url, isComponentComplete());
    emit artChanged();
    update();
}

void KestroAvatarView::setInitial(const QString &initial)
{
    if (initial == m_initial)
        return;
    m_initial = initial;
    emit initialChanged();
    update();
}

void KestroAvatarView::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    // drawnPixels depends on size, so the decode size is updated with it.
    m_image.setPixels(drawnPixels(), isComponentComplete());
    emit sizeChanged();
    update();
}

void KestroAvatarView::setShowsPersonFallback(bool shows)
{
    if (shows == m_showsPersonFallback)
        return;
    m_showsPersonFallback = shows;
    emit showsPersonFallbackChanged();
    update();
}

void KestroAvatarView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        m_image.setPixels(drawnPixels(), isComponentComplete());
}

void KestroAvatarView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Loaded once the view has a size to decode it at.
    m_image.setPixels(drawnPixels(), false);
    if (m_image.hasPixels())
        m_image.request();
}

int KestroAvatarView::drawnPixels() const
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
    // The larger of size and the item's sides: size 40 in a 30 by 30 item at ratio 2 gives 80.
    return qCeil(qMax(m_size, qMax(width(), height())) * dpr);
}

void KestroAvatarView::paint(QPainter *painter)
{
    using namespace design::colours;
    // A zero or negative size draws nothing.
    if (m_size <= 0)
        return;
    // The disc is centred in the item whatever the item's own width and height.
    const QRectF frame(width() / 2 - m_size / 2, height() / 2 - m_size / 2, m_size, m_size);
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath disc = artpaint::clipShape(frame, true, 0);

    // The branch depends on the URL, not on hasArt: an art value without an image URL is painted
    // as a gradient disc seeded by its text.
    if (!m_image.url().isEmpty()) {
        // The art view's picture: the image, or the art value's gradient until it arrives.
        if (!m_image.isShown())
            artpaint::fillGradient(*painter, disc, frame, ArtValue::gradientColors(m_art.toString()));
        else
            artpaint::fillImage(*painter, disc, frame, m_image.image());
        artpaint::strokeInside(*painter, frame, true, 0, 0.5, white(0.08));
    } else {
        artpaint::fillGradient(*painter, disc, frame, ArtValue::gradientColors(gradientSeed()));
        painter->save();
        // The clip keeps the glyph or initial inside the disc.
        painter->setClipPath(disc);
        // The person glyph takes precedence over the initial when both are set.
        if (m_showsPersonFallback) {
            QFont icons(avatarFonts().icons);
            painter->fillPath(artpaint::centredText(avatarFonts().personGlyph, icons,
                                                    glyphPixelSize(m_size), frame.center()),
                              rgb(background(), 0.9));
        } else if (!m_initial.isEmpty()) {
            QFont font(avatarFonts().text);
            font.setWeight(QFont::Bold);
            painter->fillPath(artpaint::centredText(m_initial, font, initialPixelSize(m_size),
                                                    frame.center()),
                              rgb(background()));
        }
        painter->restore();
    }
    // The outer ring is 1 point at 28% white; in the image branch it lies over the faint ring.
    artpaint::strokeInside(*painter, frame, true, 0, 1.0, white(0.28));
}

} // namespace kestro
