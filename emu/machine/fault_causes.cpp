/*
 * Translates the way Unicorn stopped into the exception record that Exceptions::take works on.
 * Each entry point looks its code up in its own table, and taken_for fills the record from the row
 * found and from the FaultContext, with text_of putting the address into the message. Nothing is
 * stored between calls. The two differ when no row matches: an unlisted error gives no value, an
 * unlisted CPU exception still gives a HardFault.
 */
#include "machine/fault_causes.hpp"

#include "base/hex.hpp"
#include "core/system_space.hpp"

#include <array>
#include <string>
#include <string_view>

namespace emu {

namespace {

namespace cfsr = core::cfsr;

// Where the stacked return address comes from, and whether it is exact.
enum class At {
    pc,             // the instruction that faulted
    block_of_pc,    // a load or store somewhere in the block that starts at pc
    previous_block, // somewhere in the block that ran before
};

// The address a cause's text names in place of its '%'.
enum class Names { nothing, bad_address, pc, pc_thumb };

// The code is a plain int so that one lookup serves both tables, but their numbers overlap: 7 is a
// write to an unmapped address as a uc_err and a bkpt as a CpuException. A row must therefore
// stand in the right table. The text holds at most one '%', and an escalated_from of 0 means there
// is no underlying fault.
struct Cause {
    int code; // uc_err, or CpuException
    unsigned number;
    unsigned escalated_from;
    At at;
    bool fetch;
    Names names;
    std::string_view text;
    std::uint32_t cfsr; // the status bits it sets
};

// Loads and stores know the failing address but not the exact instruction, so their rows pair
// block_of_pc with bad_address. For a failed fetch the pc is itself the failing address. Only the
// bus faults on data set bfarvalid; the unaligned rows name the address in the text without
// claiming that BFAR holds it.
constexpr std::array error_causes{
    Cause{UC_ERR_READ_UNMAPPED, hard_fault, bus_fault, At::block_of_pc, false, Names::bad_address,
          "read of unmapped address %", cfsr::preciserr | cfsr::bfarvalid},
    Cause{UC_ERR_WRITE_UNMAPPED, hard_fault, bus_fault, At::block_of_pc, false, Names::bad_address,
          "write to unmapped address %", cfsr::preciserr | cfsr::bfarvalid},
    Cause{UC_ERR_WRITE_PROT, hard_fault, bus_fault, At::block_of_pc, false, Names::bad_address,
          "write to read-only flash at %", cfsr::preciserr | cfsr::bfarvalid},
    Cause{UC_ERR_READ_PROT, hard_fault, bus_fault, At::block_of_pc, false, Names::bad_address,
          "read of protected address %", cfsr::preciserr | cfsr::bfarvalid},
    Cause{UC_ERR_READ_UNALIGNED, hard_fault, usage_fault, At::block_of_pc, false, Names::bad_address,
          "unaligned access to %", cfsr::unaligned},
    Cause{UC_ERR_WRITE_UNALIGNED, hard_fault, usage_fault, At::block_of_pc, false, Names::bad_address,
          "unaligned access to %", cfsr::unaligned},
    Cause{UC_ERR_FETCH_UNMAPPED, hard_fault, bus_fault, At::pc, true, Names::pc,
          "instruction fetch from unmapped address %", cfsr::ibuserr},
    Cause{UC_ERR_FETCH_PROT, hard_fault, mem_manage, At::pc, true, Names::pc,
          "instruction fetch from %, which is not executable", cfsr::iaccviol},
    Cause{UC_ERR_FETCH_UNALIGNED, hard_fault, mem_manage, At::pc, true, Names::pc,
          "instruction fetch from %, which is not executable", cfsr::iaccviol},
    Cause{UC_ERR_INSN_INVALID, hard_fault, usage_fault, At::pc, false, Names::nothing,
          "undefined instruction", cfsr::undefinstr},
    Cause{UC_ERR_EXCEPTION, hard_fault, 0, At::pc, false, Names::nothing, "CPU exception", 0},
};

// UC_ERR_INSN_INVALID with the T bit clear: nothing was decoded at all.
constexpr Cause even_branch{UC_ERR_INSN_INVALID,
                            hard_fault,
                            usage_fault,
                            At::pc,
                            false,
                            Names::nothing,
                            "invalid state: a branch to an even address (Thumb bit clear)",
                            core::cfsr::invstate};

// An invalid exception return is placed in the previous block because pc then holds the EXC_RETURN
// value, not code. The svc row is the only one that is not a HardFault to begin with; take
// escalates it if SVCall cannot preempt. The bkpt row's debug_monitor makes take set DEBUGEVT
// instead of FORCED. A data abort comes without an address, so its row leaves bfarvalid out.
constexpr std::array cpu_exception_causes{
    Cause{excp_exception_exit, hard_fault, usage_fault, At::previous_block, false, Names::pc_thumb,
          "exception return to %, not a valid EXC_RETURN here", cfsr::invpc},
    Cause{excp_swi, svcall, 0, At::pc, false, Names::nothing, "svc instruction", 0},
    Cause{excp_bkpt, hard_fault, debug_monitor, At::pc, false, Names::nothing,
          "bkpt instruction with no debugger attached", 0},
    Cause{excp_udef, hard_fault, usage_fault, At::pc, false, Names::nothing, "undefined instruction",
          cfsr::undefinstr},
    Cause{excp_prefetch_abort, hard_fault, mem_manage, At::pc, true, Names::pc,
          "instruction fetch from %, which is not executable", cfsr::iaccviol},
    Cause{excp_data_abort, hard_fault, bus_fault, At::pc, false, Names::nothing, "data access fault",
          cfsr::preciserr},
    Cause{excp_nocp, hard_fault, usage_fault, At::pc, false, Names::nothing,
          "floating-point instruction with the FPU off (CP10 and CP11 not enabled in CPACR)", cfsr::nocp},
    Cause{excp_invstate, hard_fault, usage_fault, At::pc, false, Names::nothing, "invalid execution state",
          cfsr::invstate},
    Cause{excp_unaligned, hard_fault, usage_fault, At::pc, false, Names::nothing, "unaligned access",
          cfsr::unaligned},
};

std::string text_of(const Cause& cause, const FaultContext& context)
{
    const std::size_t mark = cause.text.find('%');
    if (mark == std::string_view::npos) {
        return std::string(cause.text);
    }
    // The default when a text has a '%'. With 0x30000000, "read of unmapped address %" becomes
    // "read of unmapped address 0x30000000".
    std::uint32_t address = context.bad_address;
    if (cause.names == Names::pc || cause.names == Names::pc_thumb) {
        // The pc has lost bit 0, which belongs to an EXC_RETURN: 0xFFFFFFF8 is shown as
        // 0xFFFFFFF9, the value the code returned with.
        address = cause.names == Names::pc ? context.pc : context.pc | 1U;
    }
    return std::string(cause.text.substr(0, mark)) + hex(address) + std::string(cause.text.substr(mark + 1));
}

ExceptionTaken taken_for(const Cause& cause, const FaultContext& context)
{
    ExceptionTaken taken;
    taken.number = cause.number;
    taken.escalated_from = cause.escalated_from;
    taken.cause = text_of(cause, context);
    taken.return_address = cause.at == At::previous_block ? context.last_block : context.pc;
    // False for previous_block as well as for block_of_pc: both give the start of a block, not the
    // instruction.
    taken.exact = cause.at == At::pc;
    taken.fetch = cause.fetch;
    taken.came_from = context.last_block;
    taken.cfsr = cause.cfsr;
    // Copied for every cause, also where no access failed; the row's cfsr bits tell whether it
    // means anything.
    taken.fault_address = context.bad_address;
    return taken;
}

// The first row with the code wins, so a second row for the same code would never be used. The
// pointer stays valid, as the tables are constants at namespace scope.
template <std::size_t n> const Cause* find(const std::array<Cause, n>& causes, int code)
{
    for (const Cause& cause : causes) {
        if (cause.code == code) {
            return &cause;
        }
    }
    return nullptr;
}

} // namespace

std::optional<ExceptionTaken> fault_for_error(uc_err error, const FaultContext& context)
{
    const Cause* cause = find(error_causes, error);
    if (cause == nullptr) {
        // Without a row the error is not the firmware's doing, and no exception is made up for it.
        return std::nullopt;
    }
    // Unicorn reports the same error for an undefined instruction and for code reached with the T
    // bit clear. Only the T bit tells them apart, and the CFSR bit changes with it from undefinstr
    // to invstate.
    if (error == UC_ERR_INSN_INVALID && !context.thumb) {
        cause = &even_branch;
    }
    return taken_for(*cause, context);
}

ExceptionTaken fault_for_cpu_exception(std::uint32_t number, const FaultContext& context)
{
    const Cause* cause = find(cpu_exception_causes, static_cast<int>(number));
    if (cause != nullptr) {
        return taken_for(*cause, context);
    }
    // A number with no row, say 5, becomes "CPU exception 5". With escalated_from and cfsr left at
    // 0, take enters it as a plain HardFault, setting no FORCED bit and trying no configurable
    // handler first.
    ExceptionTaken taken;
    taken.number = hard_fault;
    taken.cause = "CPU exception " + std::to_string(number);
    taken.return_address = context.pc;
    taken.came_from = context.last_block;
    return taken;
}

} // namespace emu
