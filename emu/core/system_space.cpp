/*
 * Answers loads and stores to the system control space by sending each offset to the NVIC, the
 * system priority bytes, SysTick or a register held as a word. A read lets SysTick's own read take
 * effect and leaves the rest to the const inspect(). A write turns a byte or half-word into an
 * in-place value and mask for write_word(), then tells the machine through core_changed. ICSR and
 * the status bits of SHCSR are not stored: they are put together on each read from the NVIC's
 * pending and active state, so the two cannot disagree. The functions in links_ must be set before
 * the registers are used, since an empty one throws when called.
 */
#include "core/system_space.hpp"

#include "core/system_registers.hpp"

namespace emu::core {

namespace {

constexpr std::uint32_t ictr = system_offset("SCB_ICTR");
constexpr std::uint32_t actlr = system_offset("SCB_ACTLR");
constexpr std::uint32_t systick_begin = system_offset("SYST_CSR");
constexpr std::uint32_t systick_end = system_offset("SYST_CALIB") + 4;
constexpr std::uint32_t nvic_begin = system_offset("NVIC_ISER0");
constexpr std::uint32_t nvic_end = 0x4F0;
constexpr std::uint32_t cpuid = system_offset("SCB_CPUID");
constexpr std::uint32_t icsr_offset = system_offset("SCB_ICSR");
constexpr std::uint32_t vtor_offset = system_offset("SCB_VTOR");
constexpr std::uint32_t aircr = system_offset("SCB_AIRCR");
constexpr std::uint32_t scr_offset = system_offset("SCB_SCR");
constexpr std::uint32_t ccr_offset = system_offset("SCB_CCR");
constexpr std::uint32_t shpr_begin = system_offset("SCB_SHPR1"); // byte k: exception 4 + k
constexpr std::uint32_t shpr_end = system_offset("SCB_SHCSR");
constexpr std::uint32_t shcsr_offset = system_offset("SCB_SHCSR");
constexpr std::uint32_t cfsr_offset = system_offset("SCB_CFSR");
constexpr std::uint32_t hfsr_offset = system_offset("SCB_HFSR");
constexpr std::uint32_t dfsr_offset = system_offset("SCB_DFSR");
constexpr std::uint32_t mmfar_offset = system_offset("SCB_MMFAR");
constexpr std::uint32_t bfar_offset = system_offset("SCB_BFAR");
constexpr std::uint32_t afsr = system_offset("SCB_AFSR");
constexpr std::uint32_t cpacr_offset = system_offset("SCB_CPACR");
constexpr std::uint32_t stir = system_offset("NVIC_STIR");
constexpr std::uint32_t fpccr_offset = system_offset("FPU_FPCCR");
constexpr std::uint32_t fpcar_offset = system_offset("FPU_FPCAR");
constexpr std::uint32_t fpdscr_offset = system_offset("FPU_FPDSCR");

// ICSR
constexpr std::uint32_t rettobase = 1U << 11;
constexpr unsigned vectpending_shift = 12;
constexpr std::uint32_t isrpending = 1U << 22;
constexpr std::uint32_t pendstclr = 1U << 25;
constexpr std::uint32_t pendstset = 1U << 26;
constexpr std::uint32_t pendsvclr = 1U << 27;
constexpr std::uint32_t pendsvset = 1U << 28;
constexpr std::uint32_t nmipendset = 1U << 31;
// AIRCR
constexpr std::uint32_t vectkey = 0x05FAU;
constexpr std::uint32_t vectkeystat = 0xFA05U;
constexpr std::uint32_t sysresetreq = 1U << 2;
constexpr unsigned prigroup_shift = 8;
constexpr std::uint32_t prigroup_mask = 7;
// SHCSR
constexpr std::uint32_t memfaultena = 1U << 16;
constexpr std::uint32_t busfaultena = 1U << 17;
constexpr std::uint32_t usgfaultena = 1U << 18;

// The low seven bits of VTOR do not stick, so the vector table starts on a 128-byte boundary: a
// write of 0x20000044 reads back as 0x20000000.
constexpr std::uint32_t vtor_mask = 0xFFFFFF80U;
constexpr std::uint32_t scr_mask = 0x16U; // SLEEPONEXIT, SLEEPDEEP, SEVONPEND
constexpr std::uint32_t ccr_mask = 0x31BU;
constexpr std::uint32_t cpacr_mask = 0x00F00000U; // CP10 and CP11
constexpr std::uint32_t cp10_cp11_privileged = 0x00500000U;
constexpr std::uint32_t fpccr_mask = 0xC00001FBU;

// The priority bytes with no exception behind them: write() drops stores to them, so a word store
// to SHPR2 changes only exception 11.
bool is_reserved_system_exception(unsigned number) { return (number >= 7 && number <= 10) || number == 13; }

// Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined; width 2 gives
// 0xFFFF.
std::uint32_t width_mask(unsigned width) { return width >= 4 ? 0xFFFFFFFFU : (1U << (8 * width)) - 1; }

} // namespace

// Both coprocessors must be open: 0x00100000 in CPACR opens CP10 alone and gives false, and so
// does 0x00A00000, where both fields are 0b10.
bool SystemSpace::fpu_enabled() const
{
    // Each field 0b01 (privileged) or 0b11 (full): the low bit of both.
    return (cpacr_ & cp10_cp11_privileged) == cp10_cp11_privileged;
}

// Only the three faults with an enable bit in SHCSR can give true; any other number, HardFault
// included, gives false.
bool SystemSpace::fault_enabled(unsigned number) const
{
    switch (number) {
    case mem_manage_exception:
        return (shcsr_enables_ & memfaultena) != 0;
    case bus_fault_exception:
        return (shcsr_enables_ & busfaultena) != 0;
    case usage_fault_exception:
        return (shcsr_enables_ & usgfaultena) != 0;
    default:
        return false;
    }
}

// Clears the low PRIGROUP + 1 bits, so priorities that differ only there compare equal. With
// PRIGROUP 5, six bits go and 0xE0 becomes 0xC0. With PRIGROUP 7 every priority byte becomes 0,
// while no_priority (256) stays 256 and so still ranks below them all.
int SystemSpace::group_priority(int priority) const
{
    // The fixed priorities must skip the masking: with PRIGROUP 0, -1 would turn into -2, and
    // HardFault would rank level with NMI.
    if (priority < 0) {
        return priority;
    }
    const unsigned subpriority_bits = prigroup_ + 1;
    return static_cast<int>(static_cast<unsigned>(priority) >> subpriority_bits << subpriority_bits);
}

// Status bits add up over faults until software clears them. An address register changes only when
// its valid bit comes with the fault, so a stacking error recorded without one leaves the earlier
// address in place.
void SystemSpace::record_fault(std::uint32_t cfsr_bits, std::uint32_t address)
{
    cfsr_ |= cfsr_bits;
    if ((cfsr_bits & cfsr::bfarvalid) != 0) {
        bfar_ = address;
    }
    if ((cfsr_bits & cfsr::mmarvalid) != 0) {
        mmfar_ = address;
    }
}

std::uint32_t SystemSpace::icsr() const
{
    const unsigned active = links_.active_exception();
    std::uint32_t value = active;
    // With a single exception active, there is no other one to return to.
    if (active != 0 && nvic_.active_count() <= 1) { // in thread mode it reads 0
        value |= rettobase;
    }
    // VECTPENDING names only an exception that is enabled, while ISRPENDING below looks at the
    // pending bits alone. A device interrupt that is pending but disabled therefore sets
    // ISRPENDING and can leave VECTPENDING at 0.
    if (const auto pending = nvic_.highest_pending()) {
        value |= *pending << vectpending_shift;
    }
    for (unsigned number = first_device_exception; number < exception_count; ++number) {
        if (nvic_.pending(number)) {
            value |= isrpending;
            break;
        }
    }
    value |= nvic_.pending(systick_exception) ? pendstset : 0U;
    value |= nvic_.pending(pendsv_exception) ? pendsvset : 0U;
    value |= nvic_.pending(nmi_exception) ? nmipendset : 0U;
    return value;
}

std::uint32_t SystemSpace::shcsr() const
{
    // Maps exception numbers to their active bits in SHCSR, which do not follow the numbering:
    // UsageFault is exception 6 but bit 3.
    constexpr struct {
        unsigned number;
        unsigned active_bit;
    } active_bits[] = {{mem_manage_exception, 0}, {bus_fault_exception, 1},     {usage_fault_exception, 3},
                       {svcall_exception, 7},     {debug_monitor_exception, 8}, {pendsv_exception, 10},
                       {systick_exception, 11}};
    std::uint32_t value = shcsr_enables_;
    for (const auto& bit : active_bits) {
        value |= nvic_.active(bit.number) ? 1U << bit.active_bit : 0U;
    }
    value |= nvic_.pending(svcall_exception) ? 1U << 15 : 0U;
    return value;
}

std::uint32_t SystemSpace::read(std::uint32_t offset, unsigned width)
{
    if (offset >= systick_begin && offset < systick_end) {
        // A count brought up to date may have made SysTick due: the machine
        // follows SysTick after every access to the space.
        const std::uint32_t word = systick_.read((offset & ~3U) - systick_begin, now());
        // SysTick works in whole words, so the bytes asked for are shifted down: a byte read at
        // CSR + 2 takes bits 16 to 23 and shows COUNTFLAG as bit 0. The whole word was read, so
        // the effects on COUNTFLAG are those of a word read.
        return (word >> (8 * (offset & 3U))) & width_mask(width);
    }
    return inspect(offset, width);
}

std::uint32_t SystemSpace::inspect(std::uint32_t offset, unsigned width) const
{
    if (offset >= nvic_begin && offset < nvic_end) {
        return nvic_.read(offset - nvic_begin, width);
    }
    // Gathers the bytes one by one, lowest address in the lowest bits. Byte 7 of the range, for
    // example, is the priority of exception 11, SVCall.
    if (offset >= shpr_begin && offset < shpr_end) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value |= std::uint32_t{nvic_.priority_byte(4 + offset - shpr_begin + i)} << (8 * i);
        }
        return value;
    }
    std::uint32_t word = 0;
    if (offset >= systick_begin && offset < systick_end) {
        // A read brings the counter up to the clock and clears COUNTFLAG:
        // on a copy, so that the core's own next read finds them as before.
        SysTick seen = systick_;
        word = seen.read((offset & ~3U) - systick_begin, now());
    } else {
        word = register_word(offset & ~3U);
    }
    return (word >> (8 * (offset & 3U))) & width_mask(width);
}

// Takes a word-aligned offset, as the cases match only the first byte of a register; inspect()
// picks out the bytes afterwards.
std::uint32_t SystemSpace::register_word(std::uint32_t offset) const
{
    switch (offset) {
    case ictr:
        // ICTR holds the number of 32-interrupt groups less one: for 51 interrupts, 82 / 32 is 2,
        // which gives 1.
        return (device_interrupts + 31) / 32 - 1;
    case cpuid:
        return cpuid_value;
    case icsr_offset:
        return icsr();
    case vtor_offset:
        return vtor_;
    case aircr:
        // The key reads back as 0xFA05, not the 0x05FA a write needs, so software that stores back
        // what it read without replacing the key changes nothing.
        return vectkeystat << 16 | prigroup_ << prigroup_shift;
    case scr_offset:
        return scr_;
    case ccr_offset:
        return ccr_;
    case shcsr_offset:
        return shcsr();
    case cfsr_offset:
        return cfsr_;
    case hfsr_offset:
        return hfsr_;
    case dfsr_offset:
        return dfsr_;
    case mmfar_offset:
        return mmfar_;
    case bfar_offset:
        return bfar_;
    case cpacr_offset:
        return cpacr_;
    case fpccr_offset:
        return fpccr_;
    case fpcar_offset:
        return fpcar_;
    case fpdscr_offset:
        return fpdscr_;
    case actlr:
    case afsr:
    case stir: // write-only
    default:   // and what is not modelled
        return 0;
    }
}

void SystemSpace::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    // Bits above the width must go first: write_word() ORs the value in without masking it, so a
    // stray bit would spill into the neighbouring bytes.
    value &= width_mask(width);
    if (offset >= nvic_begin && offset < nvic_end) {
        nvic_.write(offset - nvic_begin, width, value);
    } else if (offset >= shpr_begin && offset < shpr_end) {
        for (unsigned i = 0; i < width; ++i) {
            const unsigned number = 4 + offset - shpr_begin + i;
            if (!is_reserved_system_exception(number)) {
                nvic_.set_priority(number, static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
    } else {
        const unsigned shift = 8 * (offset & 3U);
        write_word(offset & ~3U, value << shift, width_mask(width) << shift);
    }
    // Runs after every write, even one the registers ignored, so the machine need not know which
    // offsets matter.
    links_.core_changed();
}

// value holds the written bytes in place, mask says which they are.
void SystemSpace::write_word(std::uint32_t offset, std::uint32_t value, std::uint32_t mask)
{
    // Replaces only the written bytes: with 0x11223344 held, a byte 0xAA at offset 1 comes as
    // value 0xAA00 and mask 0xFF00, and gives 0x1122AA44.
    const auto merged = [value, mask](std::uint32_t old) { return (old & ~mask) | value; };
    if (offset >= systick_begin && offset < systick_end) {
        // A part-word write keeps the other bytes (reading CSR for them
        // clears COUNTFLAG, as any read does); a CVR write of any value clears.
        const std::uint32_t local = offset - systick_begin;
        const bool whole = mask == 0xFFFFFFFFU || local == 8;
        systick_.write(local, whole ? value : merged(systick_.read(local, now())), now());
        return;
    }
    switch (offset) {
    case icsr_offset:
        // The bits act on the NVIC and nothing is stored. Zeros do nothing, so no merge with the
        // old word is needed, and where a set and its clear bit are both written, the set wins.
        if ((value & nmipendset) != 0) {
            nvic_.set_pending(nmi_exception);
        }
        if ((value & pendsvset) != 0) {
            nvic_.set_pending(pendsv_exception);
        } else if ((value & pendsvclr) != 0) {
            nvic_.clear_pending(pendsv_exception);
        }
        if ((value & pendstset) != 0) {
            nvic_.set_pending(systick_exception);
        } else if ((value & pendstclr) != 0) {
            nvic_.clear_pending(systick_exception);
        }
        break;
    case vtor_offset:
        vtor_ = merged(vtor_) & vtor_mask;
        break;
    case aircr:
        // Without the key in the same word the write is ignored.
        if (mask == 0xFFFFFFFFU && value >> 16 == vectkey) {
            prigroup_ = value >> prigroup_shift & prigroup_mask;
            reset_requested_ = reset_requested_ || (value & sysresetreq) != 0;
        }
        break;
    case scr_offset:
        scr_ = merged(scr_) & scr_mask;
        break;
    case ccr_offset:
        ccr_ = merged(ccr_) & ccr_mask;
        break;
    case shcsr_offset:
        // Only the enables are kept, so writing the active or pending bits of SHCSR has no effect
        // on the NVIC.
        shcsr_enables_ = merged(shcsr_enables_) & (memfaultena | busfaultena | usgfaultena);
        break;
    case cfsr_offset:
        // Needs no mask, since bytes outside the write are 0 in value: a byte 0x80 at CFSR + 1
        // arrives as 0x8000 and clears BFARVALID alone.
        cfsr_ &= ~value; // write 1 to clear
        break;
    case hfsr_offset:
        hfsr_ &= ~value;
        break;
    case dfsr_offset:
        dfsr_ &= ~value;
        break;
    case mmfar_offset:
        mmfar_ = merged(mmfar_);
        break;
    case bfar_offset:
        bfar_ = merged(bfar_);
        break;
    case cpacr_offset:
        cpacr_ = merged(cpacr_) & cpacr_mask;
        break;
    case stir:
        // Interrupt numbers past the last device line are ignored; 50, the highest, pends
        // exception 66.
        if ((value & 0x1FFU) < device_interrupts) {
            nvic_.set_pending(first_device_exception + (value & 0x1FFU));
        }
        break;
    case fpccr_offset:
        fpccr_ = merged(fpccr_) & fpccr_mask;
        break;
    case fpcar_offset:
        fpcar_ = merged(fpcar_) & ~7U;
        break;
    case fpdscr_offset:
        fpdscr_ = merged(fpdscr_) & 0x07C00000U;
        break;
    default: // CPUID, ICTR, ACTLR, AFSR and what is not modelled ignore writes
        break;
    }
}

// Must agree with the member initialisers in the class, so that a reset core matches a newly made
// one. The links stay, and a waiting reset request is dropped so that it is not taken again.
void SystemSpace::reset()
{
    nvic_.reset();
    systick_.reset();
    vtor_ = 0;
    prigroup_ = 0;
    scr_ = 0;
    ccr_ = system_reset("SCB_CCR");
    shcsr_enables_ = 0;
    cfsr_ = hfsr_ = dfsr_ = mmfar_ = bfar_ = 0;
    cpacr_ = 0;
    fpccr_ = system_reset("FPU_FPCCR");
    fpcar_ = fpdscr_ = 0;
    reset_requested_ = false;
}

} // namespace emu::core
