// The peripheral kinds the model gives behaviour, one row each: the chip makes
// every instance of the table of instances whose kind is here, and leaves the
// others unmodelled (their registers read 0 and ignore writes). A new kind
// is its class and one row below.
#pragma once

#include "peripheral.hpp"
#include "register_table.hpp"

#include <memory>

namespace efr32 {

// The behaviour of an instance of this row's kind, or nullptr for a kind the
// model does not have.
std::unique_ptr<Peripheral> make_peripheral(const InstanceRow& row);

} // namespace efr32
