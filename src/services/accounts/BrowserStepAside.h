#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>

namespace kestro {

// Waits the moment a sheet needs to leave the screen before a browser flow opens, so the sheet
// is gone before the provider's page shows. False when the flow was cancelled meanwhile: then
// nothing may open.
QCoro::Task<bool> stepAsideForBrowser(CancellationToken flow);

} // namespace kestro
