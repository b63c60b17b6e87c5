#pragma once

// Tests name the generated-audio helpers in their own namespace.
#include "wav/Wav.h"

namespace kestro::test {
using audio::makeWav;
using audio::WavSpec;
using audio::writeWav;
} // namespace kestro::test
