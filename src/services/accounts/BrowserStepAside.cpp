#include "services/accounts/BrowserStepAside.h"

#include <chrono>

namespace kestro {

QCoro::Task<bool> stepAsideForBrowser(CancellationToken flow)
{
    constexpr std::chrono::milliseconds stepAside{350};
    try {
        auto pausing = sleepFor(stepAside, flow);
        co_await std::move(pausing);
    } catch (...) {
        // Interrupted: the flow's state says why.
    }
    co_return !flow.isCancelled();
}

} // namespace kestro
