#include "machine.hpp"

#include "efr32mg12p.hpp"
#include "exceptions.hpp"
#include "hex.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace emu {

namespace {

// Cached per block start: known, a branch to itself, instruction count.
constexpr std::uint16_t block_known = 0x8000U;
constexpr std::uint16_t block_self_loop = 0x4000U;
constexpr std::uint16_t block_count_mask = 0x3FFFU;

constexpr std::uint16_t thumb_b_self = 0xE7FEU;                         // b.n .
constexpr std::array<std::uint16_t, 2> thumb_bw_self{0xF7FFU, 0xBFFEU}; // b.w .
constexpr std::uint8_t erased_flash = 0xFF;
constexpr std::uint32_t xpsr_thumb = 1U << 24;

// Unicorn's numbers for the CPU exceptions that reach UC_HOOK_INTR.
enum CpuException : std::uint32_t {
    excp_udef = 1,
    excp_swi = 2,
    excp_prefetch_abort = 3,
    excp_data_abort = 4,
    excp_bkpt = 7,
    excp_exception_exit = 8,
    excp_nocp = 17,
    excp_invstate = 18,
    excp_unaligned = 22,
};

void check(uc_err error, const char* what)
{
    if (error != UC_ERR_OK) {
        throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(error));
    }
}

std::uint64_t read_peripheral(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, void* chip)
{
    return static_cast<efr32::Chip*>(chip)->read(PER_BASE + static_cast<std::uint32_t>(offset), size);
}

void write_peripheral(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, std::uint64_t value, void* chip)
{
    static_cast<efr32::Chip*>(chip)->write(PER_BASE + static_cast<std::uint32_t>(offset), size,
                                           static_cast<std::uint32_t>(value));
}

// uc_hook_add takes every kind of callback as a void pointer.
template <typename Callback> void* hook_callback(Callback* callback)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): Unicorn's API
    return reinterpret_cast<void*>(callback);
}

bool in_flash(std::uint32_t address) { return address - FLASH_BASE < FLASH_SIZE; }
bool in_ram(std::uint32_t address) { return address - SRAM_BASE < SRAM_SIZE; }

bool is_handler(std::uint32_t address)
{
    return (address & 1U) != 0 && (in_flash(address) || in_ram(address));
}

} // namespace

Machine::Machine(efr32::Chip& chip, FirmwareImage image, const RamFill& fill)
    : chip_(chip), image_(std::move(image)), initial_ram_(ram_contents(fill, SRAM_SIZE)),
      flash_blocks_(FLASH_SIZE / 2), sample_sp_(!fill.random)
{
    // Thumb only, not MCLASS: with MCLASS Unicorn runs a Cortex-M33 whatever
    // model is asked for. The M4 model is M-profile all the same.
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
    try {
        check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "select the Cortex-M4");
        check(uc_mem_map(uc_, FLASH_BASE, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC), "map flash");
        check(uc_mem_map(uc_, SRAM_BASE, SRAM_SIZE, UC_PROT_ALL), "map RAM");
        check(uc_mmio_map(uc_, PER_BASE, PER_SIZE, read_peripheral, &chip_, write_peripheral, &chip_),
              "map the peripherals");
        const std::vector<std::uint8_t> erased(FLASH_SIZE, erased_flash);
        check(uc_mem_write(uc_, FLASH_BASE, erased.data(), erased.size()), "erase flash");
        for (const auto& segment : image_.segments) {
            check(uc_mem_write(uc_, segment.address, segment.bytes.data(), segment.bytes.size()),
                  "load flash");
        }
        check(uc_mem_write(uc_, SRAM_BASE, initial_ram_.data(), initial_ram_.size()), "fill RAM");

        uc_hook hook = 0;
        check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, hook_callback(on_block), this, 1, 0),
              "add the block hook");
        check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, hook_callback(on_interrupt), this, 1, 0),
              "add the interrupt hook");
        // Called only for accesses that fail: no cost to the others.
        check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, hook_callback(on_bad_access),
                          this, 1, 0),
              "add the bad access hook");

        // Reset: SP from word 0, PC from word 1.
        check(uc_reg_write(uc_, UC_ARM_REG_SP, &image_.initial_sp), "set SP");
    } catch (...) {
        uc_close(uc_);
        throw;
    }
    pc_ = image_.reset;
    lowest_sp_ = image_.initial_sp;
    chip_.set_clock([this] { return instructions_; });
    chip_.on_wait_for_input([this] {
        // Never uc_emu_stop() here: inside an access it rewinds the block,
        // which would repeat the accesses before this one.
        waiting_ = true;
        stop_ = 1;
    });
}

Machine::~Machine()
{
    chip_.on_wait_for_input(nullptr);
    chip_.set_clock(nullptr);
    uc_close(uc_);
}

void Machine::watch_ram(RamWatcher watcher)
{
    ram_watcher_ = std::move(watcher);
    uc_hook hook = 0;
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, hook_callback(on_ram_access), this,
                      SRAM_BASE, SRAM_BASE + SRAM_SIZE - 1),
          "add the RAM hook");
}

Stop Machine::run() { return run_until(1); }

Stop Machine::run_until(std::uint32_t address)
{
    if (address != until_) {
        // A stop address cuts the block that holds it short.
        std::fill(flash_blocks_.begin(), flash_blocks_.end(), 0);
        until_ = address;
    }
    for (;;) {
        if (locked_) {
            return {Stop::Kind::locked_up, pc_, lockup_why_};
        }
        if (parked_) {
            return {Stop::Kind::parked, pc_, {}};
        }
        const uc_err error = uc_emu_start(uc_, pc_ | 1U, address, 0, 0);
        pc_ = read_pc();
        if (locked_) {
            continue;
        }
        if (error != UC_ERR_OK) {
            fault(error);
            continue;
        }
        if (parked_) {
            continue;
        }
        if (nmi_due_) {
            nmi_due_ = false;
            ExceptionTaken taken;
            taken.number = nmi;
            taken.cause = "injected (--nmi-after)";
            taken.return_address = pc_;
            take_exception(std::move(taken));
            continue;
        }
        if (stop_ != 0) {
            stop_ = 0;
            const bool waiting = std::exchange(waiting_, false);
            return {waiting ? Stop::Kind::waiting_for_input : Stop::Kind::requested, pc_, {}};
        }
        if (pc_ == address) {
            return {Stop::Kind::reached, pc_, {}};
        }
        // Nothing else ends a run without an error: WFI or WFE, and no
        // interrupt is ever enabled that could end the sleep.
        return {Stop::Kind::asleep, pc_, {}};
    }
}

void Machine::on_block(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    static_cast<Machine*>(self)->block(static_cast<std::uint32_t>(address));
}

// The hot path: once per translation block executed.
void Machine::block(std::uint32_t address)
{
    if (stop_ != 0) {
        uc_emu_stop(uc_); // before the block runs: resuming here is exact
        return;
    }
    std::uint16_t entry = 0;
    if (in_flash(address)) {
        entry = flash_blocks_[(address - FLASH_BASE) / 2];
        if (entry == 0) {
            entry = describe_block(address);
            if ((entry & block_known) != 0) {
                flash_blocks_[(address - FLASH_BASE) / 2] = entry;
            }
        }
    } else {
        entry = describe_block(address); // code in RAM may change: no cache
    }
    if ((entry & block_self_loop) != 0) {
        parked_ = true;
        uc_emu_stop(uc_);
        return;
    }
    if (instructions_ >= nmi_at_) {
        nmi_at_ = std::numeric_limits<std::uint64_t>::max();
        nmi_due_ = true;
        uc_emu_stop(uc_);
        return;
    }
    instructions_ += entry & block_count_mask;
    last_block_ = address;
    if (sample_sp_) {
        std::uint32_t sp = 0;
        uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
        lowest_sp_ = std::min(lowest_sp_, sp);
    }
}

std::uint16_t Machine::describe_block(std::uint32_t address)
{
    if ((read_register(UC_ARM_REG_XPSR) & xpsr_thumb) == 0) {
        // A branch to an even address: the first instruction faults, and this
        // is no block to remember.
        return 1;
    }
    uc_tb tb{};
    std::uint16_t count = 1;
    if (uc_ctl_request_cache(uc_, address, &tb) == UC_ERR_OK && tb.icount != 0) {
        count = static_cast<std::uint16_t>(std::min<unsigned>(tb.icount, block_count_mask));
    }
    std::array<std::uint16_t, 2> code{};
    bool self_loop = false;
    if (count == 1 && uc_mem_read(uc_, address, code.data(), sizeof code) == UC_ERR_OK) {
        self_loop = code[0] == thumb_b_self || code == thumb_bw_self;
    }
    return static_cast<std::uint16_t>(block_known | (self_loop ? block_self_loop : 0U) | count);
}

void Machine::on_interrupt(uc_engine* /*uc*/, std::uint32_t number, void* self)
{
    static_cast<Machine*>(self)->cpu_exception(number);
}

bool Machine::on_bad_access(uc_engine* /*uc*/, uc_mem_type /*type*/, std::uint64_t address, int /*size*/,
                            std::int64_t /*value*/, void* self)
{
    static_cast<Machine*>(self)->bad_address_ = static_cast<std::uint32_t>(address);
    return false; // not handled: the access fails
}

void Machine::on_ram_access(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
                            std::int64_t value, void* self)
{
    auto* machine = static_cast<Machine*>(self);
    const bool write = type == UC_MEM_WRITE;
    machine->ram_watcher_({write, static_cast<std::uint32_t>(address), static_cast<unsigned>(size),
                           write ? static_cast<std::uint32_t>(value) : 0U});
}

// Exceptions Unicorn hands over while it runs: SVC, BKPT, exception return
// and the faults it detects itself. The PC is exact here.
void Machine::cpu_exception(std::uint32_t number)
{
    const std::uint32_t pc = read_pc();
    ExceptionTaken taken;
    taken.number = hard_fault;
    taken.return_address = pc;
    taken.came_from = last_block_;
    switch (number) {
    case excp_exception_exit:
        if (return_from_exception(uc_, pc | 1U)) {
            if (!active_.empty()) {
                active_.pop_back();
            }
            return;
        }
        taken.escalated_from = usage_fault;
        taken.cause = "exception return to " + hex(pc | 1U) + ", not a valid EXC_RETURN here";
        taken.return_address = last_block_;
        taken.exact = false;
        break;
    case excp_swi:
        taken.number = svcall;
        taken.cause = "svc instruction";
        break;
    case excp_bkpt:
        taken.escalated_from = debug_monitor;
        taken.cause = "bkpt instruction with no debugger attached";
        break;
    case excp_udef:
        taken.escalated_from = usage_fault;
        taken.cause = "undefined instruction";
        break;
    case excp_prefetch_abort:
        taken.escalated_from = mem_manage;
        taken.cause = "instruction fetch from " + hex(pc) + ", which is not executable";
        break;
    case excp_data_abort:
        taken.escalated_from = bus_fault;
        taken.cause = "data access fault";
        break;
    case excp_nocp:
        taken.escalated_from = usage_fault;
        taken.cause = "coprocessor instruction with the coprocessor off (the FPU is never enabled)";
        break;
    case excp_invstate:
        taken.escalated_from = usage_fault;
        taken.cause = "invalid execution state";
        break;
    case excp_unaligned:
        taken.escalated_from = usage_fault;
        taken.cause = "unaligned access";
        break;
    default:
        taken.cause = "CPU exception " + std::to_string(number);
        break;
    }
    if (!take_exception(std::move(taken))) {
        uc_emu_stop(uc_);
    }
}

// The faults that end uc_emu_start with an error. Every configurable fault
// is disabled after reset (and nothing here enables one), so each enters
// HardFault.
bool Machine::fault(uc_err error)
{
    ExceptionTaken taken;
    taken.number = hard_fault;
    taken.return_address = pc_;
    taken.came_from = last_block_;
    switch (error) {
    case UC_ERR_READ_UNMAPPED:
        taken.escalated_from = bus_fault;
        taken.cause = "read of unmapped address " + hex(bad_address_);
        taken.exact = false;
        break;
    case UC_ERR_WRITE_UNMAPPED:
        taken.escalated_from = bus_fault;
        taken.cause = "write to unmapped address " + hex(bad_address_);
        taken.exact = false;
        break;
    case UC_ERR_WRITE_PROT:
        taken.escalated_from = bus_fault;
        taken.cause = "write to read-only flash at " + hex(bad_address_);
        taken.exact = false;
        break;
    case UC_ERR_READ_PROT:
        taken.escalated_from = bus_fault;
        taken.cause = "read of protected address " + hex(bad_address_);
        taken.exact = false;
        break;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
        taken.escalated_from = usage_fault;
        taken.cause = "unaligned access to " + hex(bad_address_);
        taken.exact = false;
        break;
    case UC_ERR_FETCH_UNMAPPED:
        taken.escalated_from = bus_fault;
        taken.cause = "instruction fetch from unmapped address " + hex(pc_);
        break;
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNALIGNED:
        taken.escalated_from = mem_manage;
        taken.cause = "instruction fetch from " + hex(pc_) + ", which is not executable";
        break;
    case UC_ERR_INSN_INVALID: {
        std::uint32_t xpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
        taken.escalated_from = usage_fault;
        taken.cause = (xpsr & xpsr_thumb) == 0
                          ? "invalid state: a branch to an even address (Thumb bit clear)"
                          : "undefined instruction";
        break;
    }
    case UC_ERR_EXCEPTION:
        taken.cause = "CPU exception";
        break;
    default:
        lock_up(std::string("emulation stopped: ") + uc_strerror(error));
        return false;
    }
    return take_exception(std::move(taken));
}

bool Machine::take_exception(ExceptionTaken taken)
{
    const unsigned active = active_exception(uc_);
    if (taken.number == nmi && active == nmi) {
        return true; // an NMI cannot preempt itself
    }
    if (taken.number == svcall && active != 0) {
        // An SVC in a handler of the same or higher priority escalates.
        taken.number = hard_fault;
        taken.escalated_from = svcall;
    }
    std::uint32_t handler = vector(taken.number);
    if (!is_handler(handler) && taken.number != hard_fault) {
        // Entering a handler at an even address is a UsageFault.
        taken.cause =
            exception_name(taken.number) + " vector " + hex(handler) + " is no Thumb handler address";
        taken.number = hard_fault;
        taken.escalated_from = usage_fault;
        handler = vector(hard_fault);
    }
    const std::string what = exception_name(taken.number) + " (" + taken.cause + ")";
    if (taken.number == hard_fault && (active == hard_fault || active == nmi)) {
        lock_up(what + " in the " + exception_name(active) + " handler at " +
                describe_address(image_, taken.return_address));
        return false;
    }
    if (!is_handler(handler)) {
        lock_up(what + ", and the HardFault vector " + hex(handler) + " is no Thumb handler address");
        return false;
    }
    if (!enter_exception(uc_, taken.number, taken.return_address, handler & ~1U)) {
        lock_up(what + ", and its frame cannot be stacked: SP " + hex(read_register(UC_ARM_REG_SP)) +
                " is outside RAM");
        return false;
    }
    taken.instructions = instructions_;
    exceptions_.push_back(taken);
    active_.push_back(std::move(taken));
    lowest_sp_ = std::min(lowest_sp_, read_register(UC_ARM_REG_SP));
    pc_ = handler & ~1U;
    return true;
}

std::uint32_t Machine::vector(unsigned number)
{
    std::uint32_t handler = 0;
    uc_mem_read(uc_, FLASH_BASE + 4 * number, &handler, sizeof handler);
    return handler;
}

void Machine::lock_up(std::string why)
{
    locked_ = true;
    lockup_why_ = std::move(why);
    uc_emu_stop(uc_);
}

std::uint32_t Machine::read_register(int id)
{
    std::uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

std::uint32_t Machine::read_pc() { return read_register(UC_ARM_REG_PC); }

std::vector<std::uint8_t> Machine::read_memory(std::uint32_t address, std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size);
    check(uc_mem_read(uc_, address, bytes.data(), bytes.size()), "read memory");
    return bytes;
}

// The lowest word of the stack area that no longer holds its reset contents:
// with random contents a pushed word matches them by chance once in 2^32.
// Over a fill of one byte value a pushed 0 may well match, so then the SP
// sampled at every block boundary (and at exception entry) counts as well.
StackUse Machine::stack_use()
{
    StackUse use{image_.initial_sp, lowest_sp_};
    const auto area = ram_area_at(image_, image_.initial_sp - 1);
    if (area && image_.initial_sp - area->address <= area->size) {
        const std::uint32_t size = image_.initial_sp - area->address;
        const std::vector<std::uint8_t> now = read_memory(area->address, size);
        const std::uint8_t* reset = initial_ram_.data() + (area->address - SRAM_BASE);
        for (std::uint32_t i = 0; i + 4 <= size; i += 4) {
            if (std::memcmp(now.data() + i, reset + i, 4) != 0) {
                use.lowest = std::min(use.lowest, area->address + i);
                break;
            }
        }
    }
    return use;
}

} // namespace emu
