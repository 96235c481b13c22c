// The EFR32MG12P as the firmware sees it through its peripheral registers:
// USART0 with its serial line, the CMU's oscillator status, and a plain
// register file with reset values for everything else. Every access is logged.
#pragma once

#include "access_log.hpp"
#include "serial_line.hpp"
#include "usart.hpp"

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace efr32 {

class Chip {
public:
    // Called when the firmware is seen waiting for input: it polls IF again
    // and again with the receiver empty and nothing else happening. The
    // handler may block until input can arrive; it returns to let the
    // firmware poll again.
    using WaitHandler = std::function<void()>;
    using Clock = std::function<std::uint64_t()>;

    // Empty-receiver IF polls in a row that count as waiting.
    static constexpr unsigned idle_polls = 2;
    // CMU STATUS reads after LFXOEN before the crystal reports ready.
    static constexpr unsigned lfxo_startup_reads = 3;

    // Register side, for the CPU: width 1, 2 or 4 bytes.
    std::uint32_t read(std::uint32_t address, unsigned width);
    void write(std::uint32_t address, unsigned width, std::uint32_t value);

    // Set a plain register's value without an access (tests seed non-zero
    // values so that a read-modify-write can be told from a plain write).
    void poke(std::uint32_t address, std::uint32_t value) { plain_[address & ~3U] = value; }
    std::uint32_t peek(std::uint32_t address) const;

    void attach(SerialEndpoint* endpoint) { line_.attach(endpoint); }
    void on_wait_for_input(WaitHandler handler) { wait_handler_ = std::move(handler); }
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    // Without the crystal the LFXO never reports ready.
    void set_lfxo_fitted(bool fitted) { lfxo_fitted_ = fitted; }

    AccessLog& log() { return log_; }
    Usart& usart0() { return usart_; }
    const Usart& usart0() const { return usart_; }

private:
    std::uint32_t read_cmu_status();
    void note_usart_access(std::uint32_t address);
    std::uint64_t now() const { return clock_ ? clock_() : accesses_; }

    Usart usart_;
    InstantLine line_;
    AccessLog log_;
    std::unordered_map<std::uint32_t, std::uint32_t> plain_;
    WaitHandler wait_handler_;
    Clock clock_;
    std::uint64_t accesses_ = 0;
    unsigned empty_polls_ = 0;
    bool lfxo_fitted_ = true;
    bool lfxo_enabled_ = false;
    unsigned lfxo_reads_ = 0;
};

} // namespace efr32
