// Checks the simulated device makes on what it is asked to store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devsim/simulator.h"

namespace tellan::devsim {

bool validPartNumber(const std::uint8_t* p);            // 13 bytes
bool validDate(const std::uint8_t* p);                  // 11 bytes, "dd/mm/yyyy" and a zero
bool validMachineRecord(const MachineRecord& m);
bool validDateTime(const std::uint8_t* p, std::size_t n);

} // namespace tellan::devsim
