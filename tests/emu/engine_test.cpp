// The CPU engine, opened and closed as the emulator does it, leaves nothing
// behind: a process that makes one engine after another (a test binary, the
// emulator's resets and runs) does not grow with them.
#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the heap in use (GCC ships no header for it).
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

std::size_t allocated_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// One engine's life, opened as the emulator opens it (Thumb, the Cortex-M4
// model), with a page of flash whose loop runs a few hundred instructions (so
// that code is translated and run), then closed. The engine's own state is
// what grows or not; a megabyte of flash would only make each one slower.
void one_engine()
{
    uc_engine* uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc), UC_ERR_OK);
    ASSERT_EQ(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
    emu::write_register(uc, UC_ARM_REG_XPSR, emu::xpsr_thumb); // as at reset
    ASSERT_EQ(uc_mem_map(uc, emu::flash.base, 0x1000, UC_PROT_READ | UC_PROT_EXEC), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc, emu::ram.base, 0x1000, UC_PROT_ALL), UC_ERR_OK);
    // A vector table (SP, reset) and, after it, the loop.
    const std::uint32_t vectors[] = {emu::ram.base + 0x1000, (emu::flash.base + 0x100) | 1U};
    const std::uint16_t loop[] = {0x3001, 0x6008, 0xE7FC}; // adds r0, #1; str r0, [r1]; b loop
    ASSERT_EQ(uc_mem_write(uc, emu::flash.base, vectors, sizeof vectors), UC_ERR_OK);
    ASSERT_EQ(uc_mem_write(uc, emu::flash.base + 0x100, loop, sizeof loop), UC_ERR_OK);
    const std::uint32_t ram_base = emu::ram.base;
    ASSERT_EQ(uc_reg_write(uc, UC_ARM_REG_R1, &ram_base), UC_ERR_OK);
    EXPECT_EQ(uc_emu_start(uc, vectors[1], 0, 0, 300), UC_ERR_OK);
    uc_close(uc);
}

TEST(Engine, AThousandEnginesTakeNoMemoryThatGrowsWithThem)
{
    for (int i = 0; i < 10; ++i) {
        one_engine(); // whatever is made once and kept
    }
    const std::size_t before = allocated_bytes();
    for (int i = 0; i < 1000; ++i) {
        one_engine();
    }
    // Less than a byte an engine: the engine's array of unmapped regions
    // alone once lost 32 bytes each.
    EXPECT_LT(allocated_bytes() - before, 1000U);
}

} // namespace
