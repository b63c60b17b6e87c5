/*
 * Pauses 350 ms on the flow's token so a sheet can leave the screen before a browser opens, then
 * answers whether the flow is still live.
 */
#include "services/accounts/BrowserStepAside.h"

#include "base/Log.h"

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
        log::dropped(log::auth(), "pausing before the browser opens");
    }
    co_return !flow.isCancelled();
}

} // namespace kestro
