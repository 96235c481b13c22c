#include "register_names.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>
#include <iterator>

namespace efr32 {

namespace {

struct RegisterName {
    std::uint32_t address;
    const char* name;
};

constexpr RegisterName names[] = {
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
    {USART0_STATUS, "USART0_STATUS"},
    {USART0_CLKDIV, "USART0_CLKDIV"},
    {USART0_RXDATA, "USART0_RXDATA"},
    {USART0_TXDATA, "USART0_TXDATA"},
    {USART0_IF, "USART0_IF"},
    {USART0_IFS, "USART0_IFS"},
    {USART0_IFC, "USART0_IFC"},
    {USART0_IEN, "USART0_IEN"},
    {USART0_ROUTEPEN, "USART0_ROUTEPEN"},
};

} // namespace

const char* register_name(std::uint32_t address)
{
    const std::uint32_t word = address & ~3U;
    const auto* const it = std::find_if(std::begin(names), std::end(names),
                                        [word](const RegisterName& entry) { return entry.address == word; });
    return it == std::end(names) ? "?" : it->name;
}

} // namespace efr32
