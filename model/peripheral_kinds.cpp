/*
 * Builds a peripheral from the kind name in its instance row, by searching a fixed table that
 * pairs each name with a function that makes one. The object comes back without its Links: until
 * link() is called it has no scheduler, its ticks stand at 0 and the events it posts go nowhere.
 */
#include "peripheral_kinds.hpp"

#include "cmu.hpp"
#include "cryotimer.hpp"
#include "energy_management.hpp"
#include "gpio.hpp"
#include "letimer.hpp"
#include "register_block.hpp"
#include "rmu.hpp"
#include "rtcc.hpp"
#include "serial_port.hpp"
#include "timer.hpp"
#include "watchdog.hpp"

#include <array>
#include <string_view>

namespace efr32 {

namespace {

struct Kind {
    std::string_view name;
    std::unique_ptr<Peripheral> (*make)();
};

// The lambdas capture nothing, so they convert to plain function pointers. TIMER and WTIMER share
// a class and differ only in the number passed.
constexpr std::array kinds{
    Kind{"USART", []() -> std::unique_ptr<Peripheral> { return std::make_unique<SerialPort>(); }},
    Kind{"TIMER", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Timer>(16); }},
    Kind{"WTIMER", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Timer>(32); }},
    Kind{"GPIO", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Gpio>(); }},
    Kind{"LETIMER", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Letimer>(); }},
    Kind{"RTCC", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Rtcc>(); }},
    Kind{"WDOG", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Watchdog>(); }},
    Kind{"RMU", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Rmu>(); }},
    Kind{"CRYOTIMER", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Cryotimer>(); }},
    Kind{"CMU", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Cmu>(); }},
    Kind{"EMU", []() -> std::unique_ptr<Peripheral> { return std::make_unique<EnergyManagement>(); }},
};

} // namespace

std::unique_ptr<Peripheral> make_peripheral(const InstanceRow& row)
{
    for (const Kind& kind : kinds) {
        if (kind.name == row.kind) {
            return kind.make();
        }
    }
    // A name that matches no entry gives nullptr, so the caller must test the result.
    return nullptr;
}

} // namespace efr32
