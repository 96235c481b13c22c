#include "peripheral_kinds.hpp"

#include "cmu.hpp"
#include "energy_management.hpp"
#include "gpio.hpp"
#include "register_block.hpp"
#include "serial_port.hpp"
#include "timer.hpp"

#include <array>
#include <string_view>

namespace efr32 {

namespace {

struct Kind {
    std::string_view name;
    std::unique_ptr<Peripheral> (*make)();
};

constexpr std::array kinds{
    Kind{"USART", []() -> std::unique_ptr<Peripheral> { return std::make_unique<SerialPort>(); }},
    Kind{"TIMER", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Timer>(16); }},
    Kind{"WTIMER", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Timer>(32); }},
    Kind{"GPIO", []() -> std::unique_ptr<Peripheral> { return std::make_unique<Gpio>(); }},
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
    return nullptr;
}

} // namespace efr32
