/* Memory areas of every EFR32MG12P image. No C runtime runs, before main or
 * after: nothing is copied to RAM or zeroed, and no constructors run. So RAM
 * holds only areas without an initial value, and the ASSERTs below fail the
 * link, saying what to change, if an input section would need start-up work.
 *
 * The flash budget comes from the build, per image (all of flash if not):
 *     -Wl,--defsym=__flash_budget=<bytes>
 */
ENTRY(Reset_Handler)

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1M
    SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}

PROVIDE(__flash_budget = LENGTH(FLASH));

SECTIONS
{
    /* Flash: the vector table at address 0, then code, then constants. */
    RESET ORIGIN(FLASH) :
    {
        KEEP(*(RESET))
    } > FLASH

    .text :
    {
        *(.text .text.*)
    } > FLASH

    .rodata :
    {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __flash_end = .;
    } > FLASH

    /* Nothing of the image may need unwinding: build with -fno-exceptions. */
    .ARM.exidx :
    {
        *(.ARM.exidx* .ARM.extab*)
    } > FLASH

    /* RAM, in this order: HEAP (reserved, nothing allocates from it), the
     * application's line buffer s, STACK. None of them is loaded or cleared. */
    HEAP ORIGIN(SRAM) (NOLOAD) :
    {
        . += 4096;
    } > SRAM

    RAM (NOLOAD) :
    {
        *(.bss.s)
    } > SRAM

    STACK (NOLOAD) :
    {
        . += 4096;
        __initial_sp = .;
    } > SRAM

    /* Everything below must stay empty: start-up would have to copy, zero or
     * call it, and there is no start-up code for that. KEEP holds constructor
     * tables in the link so that the check sees them. */
    .data :
    {
        *(.data .data.* .tdata .tdata.*)
    } > SRAM

    .bss (NOLOAD) :
    {
        *(.bss .bss.* COMMON .tbss .tbss.*)
    } > SRAM

    .init_array :
    {
        KEEP(*(.preinit_array .preinit_array.* .init_array .init_array.* .ctors .ctors.*))
        KEEP(*(.fini_array .fini_array.* .dtors .dtors.*))
    } > FLASH
}

ASSERT(__Vectors == ORIGIN(FLASH) && ADDR(RESET) == ORIGIN(FLASH),
       "__Vectors must be at address 0: keep the table in the section RESET and RESET first in flash")
ASSERT(SIZEOF(RESET) == 268,
       "the vector table must be 67 words (268 bytes): see app/startup/vectors.cpp")
ASSERT(SIZEOF(.data) == 0,
       "a variable with an initial value (.data) would need copying at start-up, which never runs: make it const (it stays in flash), or a local of the function that uses it")
ASSERT(SIZEOF(.bss) == 0,
       "a zero-initialised variable (.bss) would need zeroing at start-up, which never runs: RAM holds only HEAP, s and STACK; make it const, or a local of the function that uses it")
ASSERT(SIZEOF(.init_array) == 0,
       "a constructor or destructor table (.init_array, .ctors, .fini_array) would need start-up code, which never runs: give the object a constant initialiser (constinit), or set it in main")
ASSERT(SIZEOF(.ARM.exidx) == 0,
       "unwind tables (.ARM.exidx) in the image: compile with -fno-exceptions and without -funwind-tables")
ASSERT(__initial_sp % 8 == 0,
       "__initial_sp must be 8-byte aligned, as the procedure call standard asks: make HEAP, RAM and STACK add up to a multiple of 8")
ASSERT(__flash_end - ORIGIN(FLASH) <= __flash_budget,
       "the flash image is over its budget: see the .map file for what grew, or raise FLASH_BUDGET in add_firmware_image")
