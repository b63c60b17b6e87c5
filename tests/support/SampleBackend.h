#pragma once

// The local backend with its sample data, served to the composition roots a test makes.

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QtGlobal>

namespace kestro::test {

// Loads the sample data into `backend`, starts it and points the composition roots made
// afterwards at it; false when it cannot listen.
inline bool serveSampleToTheApp(localbackend::LocalBackend &backend)
{
    localbackend::loadSampleData(backend);
    if (!backend.start())
        return false;
    qputenv("KESTRO_BACKEND_URL", backend.baseUrl().toString().toUtf8());
    qputenv("KESTRO_BACKEND_KEY", backend.publishableKey().toUtf8());
    return true;
}

} // namespace kestro::test
