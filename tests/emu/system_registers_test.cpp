// The system control space as the register table describes it: after reset
// every register the table lists reads its reset value there, at its offset,
// so that the table (and the header made from it) and the model agree.
#include "core/system_registers.hpp"
#include "core/system_space.hpp"

#include <gtest/gtest.h>

namespace {

using emu::core::SystemRegister;

class SystemRegisters : public testing::TestWithParam<SystemRegister> {};

TEST_P(SystemRegisters, ReadTheirResetValueAtTheirOffset)
{
    emu::core::SystemSpace space({[] { return std::uint64_t{0}; }, [] { return 0U; }, [] {}});
    const SystemRegister& row = GetParam();
    EXPECT_EQ(space.read(row.offset, 4), efr32::reads_stored(row.access) ? row.reset : 0U) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SystemRegisters, testing::ValuesIn(emu::core::system_registers),
                         [](const testing::TestParamInfo<SystemRegister>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
