// SPDX-License-Identifier: GPL-3.0-or-later
// The way back: a recording to a picture (--analyse), and our own picture
// found in a recording (--recover).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessaro::cli {

// Whether the arguments ask for the way back.
bool AsksForAnalysis(const std::vector<std::string>& args);

// Exit status as RunCli's.
int RunAnalysis(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string AnalysisHelpText();

}  // namespace tessaro::cli
