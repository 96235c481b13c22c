#include "register_names.hpp"

#include "efr32mg12p.hpp"

#include <array>
#include <utility>

namespace efr32 {

namespace {

constexpr std::array<std::pair<std::uint32_t, const char*>, 20> names{{
    {EMU_PWRCFG, "EMU_PWRCFG"},
    {EMU_PWRCTRL, "EMU_PWRCTRL"},
    {EMU_DCDCCTRL, "EMU_DCDCCTRL"},
    {EMU_DCDCMISCCTRL, "EMU_DCDCMISCCTRL"},
    {EMU_DCDCCLIMCTRL, "EMU_DCDCCLIMCTRL"},
    {CMU_OSCENCMD, "CMU_OSCENCMD"},
    {CMU_HFCLKSEL, "CMU_HFCLKSEL"},
    {CMU_LFACLKSEL, "CMU_LFACLKSEL"},
    {CMU_LFECLKSEL, "CMU_LFECLKSEL"},
    {CMU_STATUS, "CMU_STATUS"},
    {CMU_HFBUSCLKEN0, "CMU_HFBUSCLKEN0"},
    {CMU_HFPERCLKEN0, "CMU_HFPERCLKEN0"},
    {GPIO_PA_MODEL, "GPIO_PA_MODEL"},
    {USART0_CMD, "USART0_CMD"},
    {USART0_CLKDIV, "USART0_CLKDIV"},
    {USART0_RXDATA, "USART0_RXDATA"},
    {USART0_TXDATA, "USART0_TXDATA"},
    {USART0_IF, "USART0_IF"},
    {USART0_IEN, "USART0_IEN"},
    {USART0_ROUTEPEN, "USART0_ROUTEPEN"},
}};

} // namespace

const char* register_name(std::uint32_t address)
{
    const std::uint32_t word = address & ~3U;
    for (const auto& [register_address, name] : names) {
        if (register_address == word) {
            return name;
        }
    }
    return "?";
}

} // namespace efr32
