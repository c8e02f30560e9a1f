// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of the synthesis exactly as written, one long double sine
// per term. Slow; the reference the fast path is tested and measured
// against, built for the tests and the benchmarks only.
#pragma once

#include "core/synthesis.h"

namespace tessaro {

void SynthesizeWaterfallLiteral(SynthesisPlan& s, SampleSink& sink, RowObserver* rows = nullptr,
                                SampleWindow window = {});

}  // namespace tessaro
