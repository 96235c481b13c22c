// What the firmware's polling of USART0 IF says about it. Polls in a row
// with no other access between them are a spin; the USART's state tells a
// spin that input can end (an empty receiver, a transmitter with room) from
// one that nothing the far end does can end (a disabled transmitter with
// frames it will never send, or a disabled receiver).
#pragma once

#include "usart.hpp"

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace efr32 {

class IdleWatch {
public:
    using WaitHandler = std::function<void()>;
    using StuckHandler = std::function<void(std::string_view why)>;

    // IF polls in a row that make a spin.
    static constexpr unsigned spin_polls = 2;

    void on_wait_for_input(WaitHandler handler) { wait_handler_ = std::move(handler); }
    void on_stuck(StuckHandler handler) { stuck_handler_ = std::move(handler); }

    void reset()
    {
        spin_ = Spin::none;
        polls_ = 0;
    }

    // Every register access, after the peripheral has seen it.
    void note(std::uint32_t address, bool write, const Usart& usart);

private:
    enum class Spin : std::uint8_t { none, for_input, on_transmitter, on_receiver };

    static Spin classify(const Usart& usart);

    WaitHandler wait_handler_;
    StuckHandler stuck_handler_;
    Spin spin_ = Spin::none;
    unsigned polls_ = 0;
};

} // namespace efr32
