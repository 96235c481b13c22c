// The vector table's size for this chip: the core's 15 exceptions and the
// device's 51 interrupts (the registers, SCB_VTOR and the rest, are in the
// board's register header).
#pragma once

// Device interrupt N is exception 16 + N, vector word 16 + N.
inline constexpr unsigned device_vectors = 51;
