/* The compute-bound benchmark image: code and tables in flash, its buffers in
 * RAM (zeroed by its reset handler), a stack at the top. It touches no
 * peripheral, so that it boots unchanged on any Cortex-M4 whose flash is at 0
 * and RAM at 0x20000000. */
ENTRY(Reset_Handler)

INCLUDE memory.ld

SECTIONS
{
    RESET ORIGIN(FLASH) : { KEEP(*(RESET)) } > FLASH
    .text : { *(.text .text.*) *(.rodata .rodata.*) } > FLASH
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; } > SRAM
    STACK (NOLOAD) : { . = ALIGN(8); . += 16384; __initial_sp = .; } > SRAM
    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment .note*) }
}
