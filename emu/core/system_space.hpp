// The core's system control space at 0xE000E000: the system control block
// (CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR1-3, SHCSR, the fault status and
// address registers, CPACR), SysTick, the NVIC and the FPU's context
// registers, as Cortex-M4 r0p1 software reads and writes them. It holds the
// state; the machine decides when an exception is taken from it.
#pragma once

#include "core/nvic.hpp"
#include "core/system_registers.hpp"
#include "core/systick.hpp"
#include "image/memory_map.hpp"

#include <cstdint>
#include <functional>
#include <utility>

namespace emu::core {

inline constexpr std::uint32_t system_space_base = 0xE000E000U;
inline constexpr std::uint32_t system_space_size = 0x1000U;
// The same as a region of the address space, beside flash, RAM and the
// peripherals.
inline constexpr Region system_space_region{system_space_base, system_space_size};

// SysTick's CSR, as an offset in the space.
inline constexpr std::uint32_t systick_csr_offset = system_offset("SYST_CSR");

inline constexpr std::uint32_t cpuid_value = system_reset("SCB_CPUID");

// CFSR bits, by the fault status register they live in.
namespace cfsr {
inline constexpr std::uint32_t iaccviol = 1U << 0;
inline constexpr std::uint32_t daccviol = 1U << 1;
inline constexpr std::uint32_t mstkerr = 1U << 4;
inline constexpr std::uint32_t mmarvalid = 1U << 7;
inline constexpr std::uint32_t ibuserr = 1U << 8;
inline constexpr std::uint32_t preciserr = 1U << 9;
inline constexpr std::uint32_t stkerr = 1U << 12;
inline constexpr std::uint32_t bfarvalid = 1U << 15;
inline constexpr std::uint32_t undefinstr = 1U << 16;
inline constexpr std::uint32_t invstate = 1U << 17;
inline constexpr std::uint32_t invpc = 1U << 18;
inline constexpr std::uint32_t nocp = 1U << 19;
inline constexpr std::uint32_t unaligned = 1U << 24;
inline constexpr std::uint32_t divbyzero = 1U << 25;
} // namespace cfsr

namespace hfsr {
inline constexpr std::uint32_t vecttbl = 1U << 1;
inline constexpr std::uint32_t forced = 1U << 30;
inline constexpr std::uint32_t debugevt = 1U << 31;
} // namespace hfsr

namespace ccr {
inline constexpr std::uint32_t nonbasethrdena = 1U << 0;
inline constexpr std::uint32_t unalign_trp = 1U << 3;
inline constexpr std::uint32_t div_0_trp = 1U << 4;
inline constexpr std::uint32_t stkalign = 1U << 9;
} // namespace ccr

namespace scr {
inline constexpr std::uint32_t sleeponexit = 1U << 1;
inline constexpr std::uint32_t sleepdeep = 1U << 2;
inline constexpr std::uint32_t sevonpend = 1U << 4;
} // namespace scr

class SystemSpace {
public:
    // What the registers need from the rest of the core: the clock, the
    // exception being handled (IPSR), and word that something changed that
    // the machine must look at before the next block (an interrupt may be
    // due, a reset was asked for, the traps to check changed).
    struct Links {
        std::function<std::uint64_t()> now;
        std::function<unsigned()> active_exception;
        std::function<void()> core_changed;
    };

    explicit SystemSpace(Links links) : links_(std::move(links)) {}

    // offset from 0xE000E000, width 1, 2 or 4.
    std::uint32_t read(std::uint32_t offset, unsigned width);
    void write(std::uint32_t offset, unsigned width, std::uint32_t value);
    // What read() would return, with none of a read's effects: a debugger's
    // view (SysTick's COUNTFLAG stays set, as a debugger's read leaves it).
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const;

    Nvic& nvic() { return nvic_; }
    const Nvic& nvic() const { return nvic_; }
    SysTick& systick() { return systick_; }

    std::uint32_t vtor() const { return vtor_; }
    std::uint32_t ccr() const { return ccr_; }
    std::uint32_t scr() const { return scr_; }
    std::uint32_t cpacr() const { return cpacr_; }
    std::uint32_t cfsr() const { return cfsr_; }
    std::uint32_t hfsr() const { return hfsr_; }
    // CP10 and CP11 both allow access (privileged or full).
    bool fpu_enabled() const;
    // A configurable fault's handler is enabled in SHCSR.
    bool fault_enabled(unsigned number) const;
    // The part of a priority that decides preemption, by PRIGROUP.
    int group_priority(int priority) const;

    // What a fault writes: status bits and, where they are valid, the
    // faulting address.
    void record_fault(std::uint32_t cfsr_bits, std::uint32_t address);
    void record_hard_fault(std::uint32_t hfsr_bits) { hfsr_ |= hfsr_bits; }

    bool reset_requested() const { return reset_requested_; }
    // SYSRESETREQ was written; taken (and cleared) by the machine.
    bool take_reset_request() { return std::exchange(reset_requested_, false); }
    // The state after a reset: every register at its reset value.
    void reset();

private:
    // Any word but SysTick's, which have a read's effects.
    std::uint32_t register_word(std::uint32_t offset) const;
    void write_word(std::uint32_t offset, std::uint32_t value, std::uint32_t mask);
    std::uint32_t icsr() const;
    std::uint32_t shcsr() const;
    std::uint64_t now() const { return links_.now(); }

    Links links_;
    Nvic nvic_;
    SysTick systick_;
    std::uint32_t vtor_ = 0;
    std::uint32_t prigroup_ = 0;
    std::uint32_t scr_ = 0;
    std::uint32_t ccr_ = system_reset("SCB_CCR");
    std::uint32_t shcsr_enables_ = 0;
    std::uint32_t cfsr_ = 0;
    std::uint32_t hfsr_ = 0;
    std::uint32_t dfsr_ = 0;
    std::uint32_t mmfar_ = 0;
    std::uint32_t bfar_ = 0;
    std::uint32_t cpacr_ = 0;
    std::uint32_t fpccr_ = system_reset("FPU_FPCCR");
    std::uint32_t fpcar_ = 0;
    std::uint32_t fpdscr_ = 0;
    bool reset_requested_ = false;
};

} // namespace emu::core
