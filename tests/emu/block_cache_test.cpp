// The run loop's memory of flash blocks: nothing is remembered before it
// has been described, anywhere in flash, and forget() takes it all back.
#include "machine/block_cache.hpp"

#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstdint>

namespace {

constexpr std::uint16_t b_self = 0xE7FE; // b.n .
constexpr std::uint16_t nop = 0xBF00;

class BlockCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), UC_ERR_OK);
        ASSERT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
        emu::write_register(uc_, UC_ARM_REG_XPSR, emu::xpsr_thumb); // as at reset
        ASSERT_EQ(uc_mem_map(uc_, emu::flash.base, emu::flash.size, UC_PROT_READ | UC_PROT_EXEC), UC_ERR_OK);
        const std::uint16_t code[] = {nop, b_self};
        ASSERT_EQ(uc_mem_write(uc_, emu::flash.base, code, sizeof code), UC_ERR_OK);
    }
    void TearDown() override { uc_close(uc_); }
    uc_engine* uc() const { return uc_; }

private:
    uc_engine* uc_ = nullptr;
};

TEST_F(BlockCacheTest, RemembersOnlyWhatItDescribed)
{
    emu::BlockCache cache;
    const std::uint32_t last = emu::flash.base + emu::flash.size - 2;
    for (const std::uint32_t address : {emu::flash.base, emu::flash.base + 2, last}) {
        EXPECT_EQ(cache.fast(address), nullptr) << std::hex << address;
    }

    // A branch to itself is remembered, but never fast: the hook takes the
    // whole path at it.
    const emu::Block parked = cache.at(uc(), emu::flash.base + 2);
    EXPECT_TRUE(cache.fresh());
    EXPECT_TRUE(parked.known);
    EXPECT_TRUE(parked.branch_to_itself);
    EXPECT_FALSE(parked.fast);
    EXPECT_EQ(parked.instructions, 1U);
    EXPECT_EQ(cache.fast(emu::flash.base + 2), nullptr);
    cache.at(uc(), emu::flash.base + 2);
    EXPECT_FALSE(cache.fresh()) << "a block seen before is not described again";

    cache.forget();
    cache.at(uc(), emu::flash.base + 2);
    EXPECT_TRUE(cache.fresh()) << "forgotten";
}

} // namespace
