// The RTCC, the real-time counter: PRECNT and CNT count on its clock in the
// CMU (LFECLK, gated by LFECLKEN0.RTCC) while CTRL.ENABLE is set, as
// RtccCounter says, with the flags OF, CNTTICK and the compare flags CC0-CC2
// (a channel in OUTPUTCOMPARE mode, against CNT or, with COMPBASE, PRECNT)
// in IF, with IFS, IFC and IEN to interrupt 30 at their time with no
// access. COMBCNT shows CNT above PRECNT's 15 bits. The 32 retention
// registers keep their words over every reset but power-on, and read 0
// (losing what they held) while POWERDOWN.RAM is set. EM4WUEN.EM4WU lets a
// raised interrupt wake the chip from EM4 (wakes_from_em4).
//
// Not modelled: CALENDAR mode (CNT counts as in NORMAL; TIME, DATE and the
// channels' TIME and DATE are stored words, with no minute, hour, day or
// month flags), input capture (no PRS), COMPMASK (a compare is of every
// bit), the oscillator failure detector, and LOCK (a stored word: writes
// are never refused).
#pragma once

#include "register_bank.hpp"
#include "register_block.hpp"
#include "register_table.hpp"
#include "rtcc_counter.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace efr32 {

class Rtcc final : public RegisterBlock {
public:
    static constexpr std::size_t retention_words = 32;

    Rtcc();

    void fire() override;
    void retime() override;
    RegisterChange next_change(std::uint32_t offset) const override;
    std::uint32_t lines() const override { return raised() != 0 ? 1U : 0U; }

    // IF & IEN.
    std::uint32_t raised() const;
    // Its interrupt is raised and EM4WUEN lets it wake the chip from EM4.
    bool wakes_from_em4() const;
    // Power-on: the retention registers lose their words (a reset keeps them).
    void power_on();

    // The counters brought to a count of its clock's ticks (never back), and
    // the tick at which a flag that IEN enables is next newly set.
    void advance(std::uint64_t now);
    std::uint64_t next_event() const;

private:
    Changes changes_by_itself(std::uint32_t offset) const override;
    void before_access() override { advance(ticks()); }
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override;
    void post_next();

    std::uint32_t stored(std::size_t index) const;
    void store(std::size_t index, std::uint32_t word);
    bool enabled() const;
    RtccCounter counter() const;
    // The ticks until any of these IF bits is next set, or never.
    std::uint64_t ticks_until(std::uint32_t flags) const;
    Time time_after(std::uint64_t ticks) const;
    // A retention register's index, or retention_words for another offset.
    static std::size_t retention_index(std::uint32_t offset);

    std::array<std::uint32_t, retention_words> retained_{};
    std::uint64_t now_ = 0;                    // the clock's count at the last advance()
    std::uint64_t posted_ = ~std::uint64_t{0}; // the tick of the event posted last
};

} // namespace efr32
