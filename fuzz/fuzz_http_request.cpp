// The local backend's HTTP request head parser: any bytes a client sends must parse to a request
// or to nothing, never crash, and what parses must hold together (lower-case header names, no
// line break inside a name or value, the query read the same way twice).

#include "FuzzInput.h"
#include "localbackend/HttpServer.h"

using namespace kestro::localbackend;
using kestro::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray head(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<RecordedRequest> request = detail::parseRequestHead(head);
    if (!request)
        return 0;
    FUZZ_CHECK(!request->method.isEmpty(), QString::fromLatin1(head));
    for (auto it = request->headers.cbegin(); it != request->headers.cend(); ++it) {
        FUZZ_CHECK(it.key() == it.key().toLower(), QString::fromLatin1(it.key()));
        FUZZ_CHECK(!it.key().contains('\n') && !it.key().contains('\r'), QString::fromLatin1(it.key()));
        FUZZ_CHECK(!it.value().contains('\n'), QString::fromLatin1(it.value()));
    }
    const auto again = detail::decodeQuery(request->rawQuery);
    FUZZ_CHECK(again == request->query, request->rawQuery);
    return 0;
}
