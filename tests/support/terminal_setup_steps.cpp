/*
 * Builds the expected access sequence from the given starting values. Three registers are read and
 * then written back with bits added; the rest are plain stores. Tests compare the list in order,
 * so the position of a row matters as much as its value.
 */
#include "terminal_setup_steps.hpp"

#include "efr32mg12p.hpp"

namespace testing_support {

std::vector<Step> terminal_setup_steps(const TerminalSetupStart& start)
{
    // The OR keeps the seeded bits in the value expected to be written.
    const std::uint32_t hfperclken0 = start.hfperclken0 | CMU_HFPERCLKEN0_USART0;
    const std::uint32_t hfbusclken0 = start.hfbusclken0 | CMU_HFBUSCLKEN0_GPIO;
    const std::uint32_t pa_model = start.pa_model | GPIO_P_MODEL_MODE0_PUSHPULL | GPIO_P_MODEL_MODE1_INPUT;
    return {
        {R, 4, CMU_HFPERCLKEN0, start.hfperclken0},
        {W, 4, CMU_HFPERCLKEN0, hfperclken0},
        {R, 4, CMU_HFBUSCLKEN0, start.hfbusclken0},
        {W, 4, CMU_HFBUSCLKEN0, hfbusclken0},
        {W, 4, USART0_CLKDIV, USART_CLKDIV_115200_AT_19MHZ},
        {W, 4, USART0_ROUTEPEN, USART_ROUTEPEN_RXPEN | USART_ROUTEPEN_TXPEN},
        {R, 4, GPIO_PA_MODEL, start.pa_model},
        {W, 4, GPIO_PA_MODEL, pa_model},
        {W, 4, USART0_CMD, USART_CMD_RXEN | USART_CMD_TXEN},
        {W, 4, USART0_IEN, USART_IEN_RXDATAV},
    };
}

} // namespace testing_support
