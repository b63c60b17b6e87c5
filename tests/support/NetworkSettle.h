#pragma once

class QNetworkAccessManager;

namespace kestro::test {

// Waits until no request made through `network` is still open (false when one stays open past
// `timeoutMs`): what a test awaits before it says a request was never made, or before the
// objects that would answer one go.
bool settleNetwork(QNetworkAccessManager &network, int timeoutMs = 15000);

} // namespace kestro::test
