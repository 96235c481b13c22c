// The exception each way Unicorn stops the CPU stands for, on its own: the
// number, what a disabled fault escalated from, the words of the report, and
// which address the frame holds.
#include "machine/fault_causes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The three addresses differ so that a mix-up shows: 0x1000 is the pc, 0x30000000 the address a
// load or store failed on, and 0xF00 the block that ran before. The last field says that the Thumb
// bit was set.
constexpr emu::FaultContext seen{0x00001000U, 0x30000000U, 0x00000F00U, true};

// Selects the function under test, and with it how the code of a case is to be read.
enum class Source { error, cpu_exception };

struct CauseCase {
    const char* name;
    Source source;
    // Either a uc_err or a CPU exception number, depending on source; an int holds both, and the
    // test casts it back.
    int code;
    emu::FaultContext context;
    unsigned number;
    // The fault that was disabled and so became a HardFault, or 0 when nothing escalated, as for
    // svc, which keeps its own number.
    unsigned escalated_from;
    // Compared whole, so a change to the wording of a report has to be made here as well.
    const char* cause;
    std::uint32_t return_address;
    // False when return_address gives only a block, not the instruction itself, as for loads and
    // stores.
    bool exact;
    // True only where fetching the instruction failed; an undefined instruction was fetched, so it
    // has false here.
    bool fetch;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class Cause : public testing::TestWithParam<CauseCase> {};

// Passes the code of a case to the function its source selects, then compares each field of the
// result. came_from has no column in the table, because it must equal the context's last block in
// every case.
TEST_P(Cause, NamesTheExceptionAndWhereItHappened)
{
    const CauseCase& c = GetParam();
    const std::optional<emu::ExceptionTaken> taken =
        c.source == Source::error
            ? emu::fault_for_error(static_cast<uc_err>(c.code), c.context)
            : emu::fault_for_cpu_exception(static_cast<std::uint32_t>(c.code), c.context);
    // ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->number, c.number);
    EXPECT_EQ(taken->escalated_from, c.escalated_from);
    EXPECT_EQ(taken->cause, c.cause);
    EXPECT_EQ(taken->return_address, c.return_address);
    EXPECT_EQ(taken->exact, c.exact);
    EXPECT_EQ(taken->fetch, c.fetch);
    EXPECT_EQ(taken->came_from, c.context.last_block);
}

// The same context shape with the Thumb bit clear. UC_ERR_INSN_INVALID then has to be reported as
// a branch to an even address, where with the bit set it is an undefined instruction.
constexpr emu::FaultContext not_thumb{0x00000056U, 0, 0x00000F00U, false};
constexpr Source E = Source::error;
constexpr Source X = Source::cpu_exception;
using emu::bus_fault;
using emu::hard_fault;
using emu::mem_manage;
using emu::usage_fault;

// The expected values follow from the contexts above. For the bad exception return, the pc 0x1000
// is reported as 0x00001001, with bit 0 set, and the return address is the last block, 0xF00, so
// it is not exact. A number with no known meaning, 99, still ends as a HardFault, with nothing it
// escalated from.
INSTANTIATE_TEST_SUITE_P(
    Table, Cause,
    testing::Values(
        // Loads and stores: the address that failed, in the block at pc.
        CauseCase{"read_unmapped", E, UC_ERR_READ_UNMAPPED, seen, hard_fault, bus_fault,
                  "read of unmapped address 0x30000000", 0x1000, false, false},
        CauseCase{"write_unmapped", E, UC_ERR_WRITE_UNMAPPED, seen, hard_fault, bus_fault,
                  "write to unmapped address 0x30000000", 0x1000, false, false},
        CauseCase{"write_flash", E, UC_ERR_WRITE_PROT, seen, hard_fault, bus_fault,
                  "write to read-only flash at 0x30000000", 0x1000, false, false},
        CauseCase{"unaligned_read", E, UC_ERR_READ_UNALIGNED, seen, hard_fault, usage_fault,
                  "unaligned access to 0x30000000", 0x1000, false, false},
        // Fetches: pc is where the branch went, exactly.
        CauseCase{"fetch_unmapped", E, UC_ERR_FETCH_UNMAPPED, seen, hard_fault, bus_fault,
                  "instruction fetch from unmapped address 0x00001000", 0x1000, true, true},
        CauseCase{"fetch_protected", E, UC_ERR_FETCH_PROT, seen, hard_fault, mem_manage,
                  "instruction fetch from 0x00001000, which is not executable", 0x1000, true, true},
        CauseCase{"prefetch_abort", X, emu::excp_prefetch_abort, seen, hard_fault, mem_manage,
                  "instruction fetch from 0x00001000, which is not executable", 0x1000, true, true},
        // Instructions.
        CauseCase{"undefined", E, UC_ERR_INSN_INVALID, seen, hard_fault, usage_fault, "undefined instruction",
                  0x1000, true, false},
        CauseCase{"even_branch", E, UC_ERR_INSN_INVALID, not_thumb, hard_fault, usage_fault,
                  "invalid state: a branch to an even address (Thumb bit clear)", 0x56, true, false},
        CauseCase{"svc", X, emu::excp_swi, seen, emu::svcall, 0, "svc instruction", 0x1000, true, false},
        CauseCase{"bkpt", X, emu::excp_bkpt, seen, hard_fault, emu::debug_monitor,
                  "bkpt instruction with no debugger attached", 0x1000, true, false},
        CauseCase{"nocp", X, emu::excp_nocp, seen, hard_fault, usage_fault,
                  "floating-point instruction with the FPU off (CP10 and CP11 not enabled in CPACR)", 0x1000,
                  true, false},
        // A bad EXC_RETURN: the branch was in the block that ran before.
        CauseCase{"bad_exception_return", X, emu::excp_exception_exit, seen, hard_fault, usage_fault,
                  "exception return to 0x00001001, not a valid EXC_RETURN here", 0xF00, false, false},
        CauseCase{"unknown_cpu_exception", X, 99, seen, hard_fault, 0, "CPU exception 99", 0x1000, true,
                  false}),
    [](const testing::TestParamInfo<CauseCase>& param) { return std::string(param.param.name); });

// Errors of Unicorn's own (out of memory, a bad argument) are no fault the
// firmware made: no exception stands for them.
TEST(FaultCauses, ErrorsOfTheEmulatorItselfAreNoException)
{
    // UC_ERR_OK is among them: a run that ended without an error must not yield an exception
    // either, although the context passed in looks like that of a fault.
    for (const uc_err error : {UC_ERR_OK, UC_ERR_NOMEM, UC_ERR_ARG, UC_ERR_HOOK}) {
        EXPECT_FALSE(emu::fault_for_error(error, seen).has_value()) << uc_strerror(error);
    }
}

} // namespace
