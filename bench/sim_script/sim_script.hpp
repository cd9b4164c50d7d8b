#pragma once
// The bundled simulator's start script (sim/bin/kelvaro-sim.js of the
// checkout) for the latency harnesses. The path is compiled into
// sim_script.cpp alone, so the harnesses' own objects are the same in every
// checkout and a shared compiler cache serves them.

#include <string>

namespace kelvaro::bench {

std::string sim_script();

}  // namespace kelvaro::bench
