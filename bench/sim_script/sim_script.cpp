/*
 * Returns the simulator start script path, built in as KELVARO_SIM_SCRIPT.
 */
#include "sim_script.hpp"

namespace kelvaro::bench {

std::string sim_script() { return KELVARO_SIM_SCRIPT; }

}  // namespace kelvaro::bench
