// Art values and the images they name: any text another user stored as a cover or avatar
// resolves to no image or to one of our storage (never another host), any bytes a server sends
// decode to nothing or to an image within the limits, and no address on this machine or a
// private network passes as public.

#include "FuzzInput.h"
#include "ui/design/ArtImageLoader.h"
#include "ui/design/ArtValue.h"

#include <QHostAddress>

using namespace kestro;
using kestro::fuzz::FuzzInput;

namespace {

const QString kBase = QStringLiteral("https://project.example.co");

void artValue(FuzzInput &input)
{
    const QString art = QString::fromUtf8(input.bytes(256));
    const QUrl url = ArtValue::imageUrl(art, kBase);
    if (!url.isEmpty()) {
        FUZZ_CHECK(url.isValid() && !url.host().isEmpty(), art);
        const QString trimmed = art.trimmed();
        if (!trimmed.startsWith(QLatin1String("http://")) && !trimmed.startsWith(QLatin1String("https://"))) {
            // A storage path stays in our storage.
            FUZZ_CHECK(url.scheme() == QLatin1String("https") && url.host() == QLatin1String("project.example.co")
                           && url.port() == -1 && url.userInfo().isEmpty(),
                       art + QStringLiteral(" -> ") + url.toString());
            FUZZ_CHECK(url.path().startsWith(QLatin1String("/storage/v1/object/public/")), url.toString());
        }
    }
    const QList<QColor> colours = ArtValue::gradientColors(art);
    FUZZ_CHECK(colours.size() >= 2, art);
    FUZZ_CHECK(ArtValue::hexColors(art).size() <= art.count(QLatin1Char('#')), art);
    FUZZ_CHECK(ArtValue::paletteIndex(art) >= 0 && ArtValue::paletteIndex(art) < 8, art);
    ArtImageLoader::isLoadable(url);
}

void address(FuzzInput &input)
{
    const QString text = QString::fromLatin1(input.rest());
    const QHostAddress parsed(text);
    if (ArtImageLoader::isPublicAddress(parsed)) {
        FUZZ_CHECK(!parsed.isLoopback() && !parsed.isLinkLocal() && !parsed.isMulticast()
                       && !parsed.isUniqueLocalUnicast() && !parsed.isNull(),
                   parsed.toString());
    }
}

void image(FuzzInput &input)
{
    ArtImageLoader::Limits limits;
    limits.maxDecodedPixels = 256 * 256;
    const QImage decoded = ArtImageLoader::decodeImage(input.rest(), limits);
    if (!decoded.isNull()) {
        FUZZ_CHECK(qint64(decoded.width()) * decoded.height() <= limits.maxDecodedPixels,
                   QStringLiteral("%1x%2").arg(decoded.width()).arg(decoded.height()));
        FUZZ_CHECK(decoded.format() == QImage::Format_ARGB32_Premultiplied, QString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    switch (input.below(3)) {
    case 0:
        artValue(input);
        break;
    case 1:
        address(input);
        break;
    default:
        image(input);
        break;
    }
    return 0;
}
