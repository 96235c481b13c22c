// Registers that only keep what is written: every word reads 0 until it is
// written or poked. The model knows no other reset values.
#pragma once

#include "peripheral.hpp"

#include <cstdint>
#include <unordered_map>

namespace efr32 {

class RegisterFile : public Peripheral {
public:
    std::uint32_t read(std::uint32_t offset, unsigned width) override;
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
    void poke(std::uint32_t offset, std::uint32_t value) override { words_[offset & ~3U] = value; }
    std::uint32_t peek(std::uint32_t offset) const override;
    void reset() override { words_.clear(); }

private:
    std::unordered_map<std::uint32_t, std::uint32_t> words_;
};

} // namespace efr32
