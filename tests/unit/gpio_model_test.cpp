// The GPIO model: DIN from the chip's outputs, the outside world's drives
// and the pulls, in every kind of mode; DOUTTGL; and the external interrupts
// from pin edges to IF and the GPIO_EVEN and GPIO_ODD lines.
#include "chip.hpp"
#include "efr32mg12p.hpp"
#include "pin_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using efr32::PinDrive;
using efr32::PinLevel;
using efr32::PinSource;

constexpr unsigned port_f = 5;

// Pin's four mode bits in MODEL (pins 0-7) or MODEH (8-15) of port F.
void set_mode(efr32::Chip& chip, unsigned pin, std::uint32_t mode)
{
    const std::uint32_t reg = pin < 8 ? GPIO_PF_MODEL : GPIO_PF_MODEH;
    const unsigned shift = 4 * (pin % 8);
    chip.write(reg, 4, (chip.read(reg, 4) & ~(0xFU << shift)) | (mode << shift));
}

void set_dout(efr32::Chip& chip, unsigned pin, bool high)
{
    const std::uint32_t dout = chip.read(GPIO_PF_DOUT, 4) & ~(1U << pin);
    chip.write(GPIO_PF_DOUT, 4, dout | (high ? 1U << pin : 0U));
}

bool din(efr32::Chip& chip, unsigned pin) { return ((chip.read(GPIO_PF_DIN, 4) >> pin) & 1U) != 0; }

} // namespace

// One row a mode, DOUT and what the outside does; the same on a pin of MODEL
// and one of MODEH; what makes the level is the one the bench is told.
TEST(GpioModel, DinFollowsOutputsDrivesAndPulls)
{
    struct Case {
        const char* what;
        std::uint32_t mode;
        bool dout;
        PinDrive outside;
        bool din;
        PinLevel level;
        PinSource source; // what makes the level, as the bench is told
    };
    const Case cases[] = {
        {"disabled reads 0 whatever drives it", GPIO_P_MODE_DISABLED, false, PinDrive::high, false,
         PinLevel::high, PinSource::outside},
        {"input, nothing on it: floats", GPIO_P_MODE_INPUT, false, PinDrive::released, false,
         PinLevel::floating, PinSource::none},
        {"input driven high", GPIO_P_MODE_INPUT, false, PinDrive::high, true, PinLevel::high,
         PinSource::outside},
        {"pull-up, button released", GPIO_P_MODE_INPUTPULL, true, PinDrive::released, true, PinLevel::high,
         PinSource::pull},
        {"pull-up, button pressed", GPIO_P_MODE_INPUTPULL, true, PinDrive::low, false, PinLevel::low,
         PinSource::outside},
        {"pull-down", GPIO_P_MODE_INPUTPULLFILTER, false, PinDrive::released, false, PinLevel::low,
         PinSource::pull},
        {"pull-down driven high", GPIO_P_MODE_INPUTPULL, false, PinDrive::high, true, PinLevel::high,
         PinSource::outside},
        {"push-pull high", GPIO_P_MODE_PUSHPULL, true, PinDrive::released, true, PinLevel::high,
         PinSource::chip},
        {"push-pull low wins over the outside", GPIO_P_MODE_PUSHPULL, false, PinDrive::high, false,
         PinLevel::low, PinSource::chip},
        {"wired-and released: floats", GPIO_P_MODE_WIREDAND, true, PinDrive::released, false,
         PinLevel::floating, PinSource::none},
        {"wired-and driving low", GPIO_P_MODE_WIREDAND, false, PinDrive::high, false, PinLevel::low,
         PinSource::chip},
        {"wired-and pull-up released", GPIO_P_MODE_WIREDANDPULLUP, true, PinDrive::released, true,
         PinLevel::high, PinSource::pull},
        {"wired-and pull-up pulled low", GPIO_P_MODE_WIREDANDALTPULLUP, true, PinDrive::low, false,
         PinLevel::low, PinSource::outside},
        {"wired-or driving high", GPIO_P_MODE_WIREDOR, true, PinDrive::low, true, PinLevel::high,
         PinSource::chip},
        {"wired-or released, driven high", GPIO_P_MODE_WIREDOR, false, PinDrive::high, true, PinLevel::high,
         PinSource::outside},
        {"wired-or pull-down released", GPIO_P_MODE_WIREDORPULLDOWN, false, PinDrive::released, false,
         PinLevel::low, PinSource::pull},
    };
    for (const unsigned pin : {6U, 12U}) {
        for (const Case& c : cases) {
            efr32::Chip chip;
            set_mode(chip, pin, c.mode);
            set_dout(chip, pin, c.dout);
            chip.drive_pin(port_f, pin, c.outside);
            EXPECT_EQ(din(chip, pin), c.din) << c.what << ", PF" << pin;
            EXPECT_EQ(chip.pin_level(port_f, pin), c.level) << c.what << ", PF" << pin;
            const efr32::PinState state = chip.gpio().state(port_f, pin);
            EXPECT_EQ(state.level, c.level) << c.what;
            EXPECT_EQ(state.source, c.source) << c.what;
            EXPECT_EQ(state.mode, c.mode) << c.what;
            EXPECT_EQ(state.drive, c.outside) << c.what;
            EXPECT_EQ(chip.read(GPIO_PF_DIN, 4) & ~(1U << pin), 0U) << c.what << ": no other pin reads 1";
            EXPECT_EQ(chip.inspect(GPIO_PF_DIN, 4), chip.read(GPIO_PF_DIN, 4)) << c.what;
        }
    }
}

TEST(GpioModel, DouttglInvertsDoutBitsAndReadsZero)
{
    efr32::Chip chip;
    set_mode(chip, 4, GPIO_P_MODE_PUSHPULL);
    chip.write(GPIO_PF_DOUT, 4, 0x0011);
    chip.write(GPIO_PF_DOUTTGL, 4, 0x0110);
    EXPECT_EQ(chip.read(GPIO_PF_DOUT, 4), 0x0101U);
    EXPECT_EQ(chip.read(GPIO_PF_DOUTTGL, 4), 0U);
    EXPECT_EQ(chip.pin_level(port_f, 4), PinLevel::low);
    chip.write(GPIO_PF_DOUTTGL + 1, 1, 0x01); // a byte write toggles bits of its own byte: pin 8
    EXPECT_EQ(chip.read(GPIO_PF_DOUT, 4), 0x0001U);
    chip.write(GPIO_PF_DOUTTGL, 4, 1U << 4);
    EXPECT_EQ(chip.pin_level(port_f, 4), PinLevel::high);
    EXPECT_TRUE(din(chip, 4)) << "an output reads back in DIN";
    EXPECT_EQ(chip.read(GPIO_PE_DOUT, 4), 0U) << "ports are apart";
    chip.write(GPIO_PF_DOUT, 4, 0xFFFFFFFFU);
    chip.write(GPIO_PF_DOUTTGL, 4, 0xFFFF0000U);
    EXPECT_EQ(chip.read(GPIO_PF_DOUT, 4), 0xFFFFU) << "a bit a pin, no more";
}

TEST(GpioModel, ResetRestoresTheTableValuesAndKeepsTheOutsideDrives)
{
    efr32::Chip chip;
    EXPECT_EQ(chip.read(GPIO_PA_CTRL, 4), 0x00500050U);
    EXPECT_EQ(chip.read(GPIO_PL_PINLOCKN, 4), 0xFFFFU);
    EXPECT_EQ(chip.read(GPIO_EXTIPINSELL, 4), 0x32103210U);
    set_mode(chip, 6, GPIO_P_MODE_INPUT);
    chip.drive_pin(port_f, 6, PinDrive::high);
    chip.write(GPIO_PA_CTRL, 4, 0);
    chip.reset();
    EXPECT_EQ(chip.read(GPIO_PA_CTRL, 4), 0x00500050U);
    EXPECT_EQ(chip.read(GPIO_PF_MODEL, 4), 0U);
    set_mode(chip, 6, GPIO_P_MODE_INPUT);
    EXPECT_TRUE(din(chip, 6)) << "the board still drives the pin";
}

namespace {

// Line `line` on port F's pin of the same number (EXTIPINSEL as at reset).
void select_port_f(efr32::Chip& chip, unsigned line)
{
    const std::uint32_t reg = line < 8 ? GPIO_EXTIPSELL : GPIO_EXTIPSELH;
    const unsigned shift = 4 * (line % 8);
    chip.write(reg, 4, (chip.read(reg, 4) & ~(0xFU << shift)) | (port_f << shift));
}

constexpr std::uint64_t even_line = std::uint64_t{1} << GPIO_EVEN_IRQ;
constexpr std::uint64_t odd_line = std::uint64_t{1} << GPIO_ODD_IRQ;

} // namespace

// A button on a pulled-up input: each row presses and releases it with
// EXTIRISE and EXTIFALL as given, and says which flags and lines follow.
TEST(GpioModel, PinEdgesSetIfAndRaiseTheEvenAndOddLines)
{
    struct Case {
        const char* what;
        unsigned pin;
        bool rise;
        bool fall;
        bool press;   // drive low
        bool release; // then let go
        bool flagged;
        std::uint64_t lines;
    };
    const Case cases[] = {
        {"falling edge, even line", 6, false, true, true, false, true, even_line},
        {"falling edge, odd line", 7, false, true, true, false, true, odd_line},
        {"falling edge, only rising asked", 6, true, false, true, false, false, 0},
        {"rising edge on release", 7, true, false, true, true, true, odd_line},
        {"no edge at all", 6, true, true, false, false, false, 0},
        {"odd line of MODEH", 9, false, true, true, false, true, odd_line},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        set_mode(chip, c.pin, GPIO_P_MODE_INPUTPULL);
        set_dout(chip, c.pin, true);
        select_port_f(chip, c.pin);
        chip.write(GPIO_EXTIRISE, 4, c.rise ? 1U << c.pin : 0U);
        chip.write(GPIO_EXTIFALL, 4, c.fall ? 1U << c.pin : 0U);
        chip.write(GPIO_IEN, 4, 1U << c.pin);
        EXPECT_EQ(chip.read(GPIO_IF, 4), 0U) << c.what << ": setting up makes no edge";
        if (c.press) {
            chip.drive_pin(port_f, c.pin, PinDrive::low);
        }
        if (c.release) {
            chip.drive_pin(port_f, c.pin, PinDrive::released);
        }
        EXPECT_EQ(chip.read(GPIO_IF, 4), c.flagged ? 1U << c.pin : 0U) << c.what;
        EXPECT_EQ(chip.interrupt_lines(), c.lines) << c.what;
        chip.write(GPIO_IFC, 4, 0xFFFFU);
        EXPECT_EQ(chip.interrupt_lines(), 0U) << c.what << ": IFC clears";
    }
}

TEST(GpioModel, IfsIenAndTheChipsOwnOutputs)
{
    efr32::Chip chip;
    chip.write(GPIO_IFS, 4, 1U << 3);
    EXPECT_EQ(chip.read(GPIO_IF, 4), 1U << 3);
    EXPECT_EQ(chip.read(GPIO_IFS, 4), 0U);
    EXPECT_EQ(chip.interrupt_lines(), 0U) << "not enabled";
    chip.write(GPIO_IEN, 4, 1U << 3);
    EXPECT_EQ(chip.interrupt_lines(), odd_line);
    chip.write(GPIO_IFC, 4, 1U << 3);
    EXPECT_EQ(chip.interrupt_lines(), 0U);

    // Line 4 on PF4, a push-pull output the firmware toggles.
    set_mode(chip, 4, GPIO_P_MODE_PUSHPULL);
    select_port_f(chip, 4);
    chip.write(GPIO_EXTIRISE, 4, 1U << 4);
    chip.write(GPIO_IEN, 4, 1U << 4);
    chip.write(GPIO_PF_DOUTTGL, 4, 1U << 4);
    EXPECT_EQ(chip.read(GPIO_IF, 4), 1U << 4);
    EXPECT_EQ(chip.interrupt_lines(), even_line);

    // Line 5 chooses PF6 (the third pin of its group of four) with
    // EXTIPINSELL; the choice alone is no edge.
    efr32::Chip other;
    set_mode(other, 6, GPIO_P_MODE_INPUT);
    other.drive_pin(port_f, 6, PinDrive::high);
    other.write(GPIO_EXTIRISE, 4, 1U << 5);
    other.write(GPIO_EXTIFALL, 4, 1U << 5);
    select_port_f(other, 5);
    other.write(GPIO_EXTIPINSELL, 4, (other.read(GPIO_EXTIPINSELL, 4) & ~(0x3U << 20)) | (2U << 20));
    EXPECT_EQ(other.read(GPIO_IF, 4), 0U);
    other.drive_pin(port_f, 6, PinDrive::low);
    EXPECT_EQ(other.read(GPIO_IF, 4), 1U << 5);
}

TEST(GpioModel, PinsByTheirBoardNames)
{
    struct Case {
        const char* name = nullptr;
        std::optional<efr32::Pin> pin;
    };
    const Case cases[] = {
        {"PF6", efr32::Pin{5, 6}},    {"pf4", efr32::Pin{5, 4}}, {"PA0", efr32::Pin{0, 0}},
        {"PL15", efr32::Pin{11, 15}}, {"PM0", std::nullopt},     {"PF16", std::nullopt},
        {"PF06", std::nullopt},       {"PF", std::nullopt},      {"F6", std::nullopt},
        {"PF6 ", std::nullopt},       {"PF-1", std::nullopt},    {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(efr32::parse_pin(c.name), c.pin) << '"' << c.name << '"';
        if (c.pin) {
            EXPECT_EQ(efr32::parse_pin(efr32::pin_name(*c.pin)), c.pin) << c.name;
        }
    }
    EXPECT_EQ(efr32::pin_name({5, 6}), "PF6");
}

// The listener hears each change of a level once, with the new level, from
// a write, a toggle, a drive and a reset alike; writes that move nothing, and
// a drive on a pin the chip outputs, say nothing.
TEST(GpioModel, PinChangesAreToldOnceEachWithTheNewLevel)
{
    struct Change {
        efr32::Pin pin;
        PinLevel level;
        bool operator==(const Change&) const = default;
    };
    efr32::Chip chip;
    std::vector<Change> heard;
    chip.on_pin_change([&heard](efr32::Pin pin, PinLevel level) { heard.push_back({pin, level}); });
    const efr32::Pin pf4{port_f, 4};
    const efr32::Pin pf6{port_f, 6};
    EXPECT_FALSE(chip.gpio().configured(port_f, 4));

    set_mode(chip, 4, GPIO_P_MODE_PUSHPULL); // DOUT 0: floating to low
    set_dout(chip, 4, true);
    set_dout(chip, 4, true); // the same level again
    chip.write(GPIO_PF_DOUTTGL, 4, 1U << 4);
    chip.drive_pin(port_f, 4, PinDrive::high); // the chip's output wins
    EXPECT_TRUE(chip.gpio().configured(port_f, 4));
    set_mode(chip, 6, GPIO_P_MODE_INPUTPULL);
    set_dout(chip, 6, true); // the pull-up
    chip.drive_pin(port_f, 6, PinDrive::low);
    chip.drive_pin(port_f, 6, PinDrive::released);
    chip.drive_pin(port_f, 6, PinDrive::low);
    chip.reset(); // both disabled: PF4 has the board's high, PF6 stays low
    const std::vector<Change> expected{
        {pf4, PinLevel::low},  {pf4, PinLevel::high}, {pf4, PinLevel::low},
        {pf6, PinLevel::low},  {pf6, PinLevel::high}, {pf6, PinLevel::low},
        {pf6, PinLevel::high}, {pf6, PinLevel::low},  {pf4, PinLevel::high},
    };
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(heard[i], expected[i]) << "change " << i << ": " << efr32::pin_name(heard[i].pin) << ' '
                                         << static_cast<int>(heard[i].level);
    }
    EXPECT_FALSE(chip.gpio().configured(port_f, 4)) << "a reset disables every pin";
}
