// The update feed: any document the feed address serves parses to items or fails with
// DecodeError, and the choice of an update never offers something older than what runs.

#include "FuzzInput.h"
#include "base/Errors.h"
#include "platform/updater/Appcast.h"

using namespace kestro;
using kestro::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const QString current = QString::fromUtf8(input.bytes(12));
    const QByteArray xml = input.rest();
    QList<AppcastItem> items;
    try {
        items = parseAppcast(xml);
    } catch (const DecodeError &) {
        return 0;
    }
    for (const AppcastItem &item : items) {
        FUZZ_CHECK(!item.version.isEmpty(), item.title);
        FUZZ_CHECK(compareVersions(item.version, item.version) == 0, item.version);
    }
    if (const auto update = newestUpdate(items, current)) {
        FUZZ_CHECK(compareVersions(update->version, current) > 0, update->version + QStringLiteral(" vs ") + current);
        for (const AppcastItem &item : items)
            FUZZ_CHECK(compareVersions(item.version, update->version) <= 0, item.version);
    }
    // The comparison is a consistent order on any pair.
    if (items.size() >= 2) {
        const int forward = compareVersions(items[0].version, items[1].version);
        const int backward = compareVersions(items[1].version, items[0].version);
        FUZZ_CHECK((forward > 0) == (backward < 0) && (forward == 0) == (backward == 0),
                   items[0].version + QStringLiteral(" vs ") + items[1].version);
    }
    return 0;
}
