/* Layout of every EFR32MG12P image. No C runtime runs, before main or after:
 * nothing is copied to RAM or zeroed, and no constructors run. So RAM holds
 * only areas without an initial value, and the ASSERTs below fail the link,
 * saying what to change, if an input section would need start-up work.
 *
 * Every section the toolchain emits is placed or discarded here by name; the
 * build links with --orphan-handling=error, so a section of any other name
 * stops the link instead of landing somewhere nobody looked.
 *
 * The flash budget comes from the build, per image (all of flash if not):
 *     -Wl,--defsym=__flash_budget=<bytes>
 */
ENTRY(Reset_Handler)

INCLUDE memory.ld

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
        /* main straight after Reset_Handler, whose branch to it is the short
         * form (2 KB of reach) whatever the program's size: main's section
         * with function sections (the toolchain file sets them) at any
         * optimisation, or the start-up section that holds it without them.
         * Unoptimised and without function sections, main stays in its
         * object's .text: a link with more than 2 KB of code before it then
         * fails with "relocation truncated to fit" against main. */
        KEEP(*(.text.Reset_Handler))
        *(.text.startup.main .text.main .text.startup)
        /* Largest alignment first: the functions without a literal pool
         * (2-byte aligned) come last, so no padding falls between them. */
        *(SORT_BY_ALIGNMENT(.text) SORT_BY_ALIGNMENT(.text.*))
        /* Interworking and erratum veneers: the linker's own, empty for
         * Thumb-only code on this core. */
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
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
     * programs' uninitialised buffers, STACK. None of them is loaded or
     * cleared: a buffer goes in RAM by the attribute in noinit.hpp. */
    HEAP ORIGIN(SRAM) (NOLOAD) :
    {
        . += 4096;
    } > SRAM

    RAM (NOLOAD) :
    {
        *(.noinit .noinit.*)
        /* The stack above starts 8-byte aligned, as the procedure call
         * standard asks, whatever size the buffers add up to. */
        . = ALIGN(8);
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

    /* Position-independent code and indirect functions: tables that a loader
     * or start-up code would have to fill, and neither exists. */
    .got :
    {
        *(.got .got.* .got.plt)
    } > SRAM

    .iplt :
    {
        *(.iplt)
    } > FLASH

    .igot.plt :
    {
        *(.igot.plt)
    } > SRAM

    .rel.dyn :
    {
        *(.rel.* .rela.*)
    } > FLASH

    /* Not loaded: debug information for the debugger, and the tools' notes. */
    .comment 0 : { *(.comment) }
    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_str 0 : { *(.debug_str) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loc 0 : { *(.debug_loc) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_ranges 0 : { *(.debug_ranges) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_macro 0 : { *(.debug_macro) }
    .debug_addr 0 : { *(.debug_addr) }
    .debug_str_offsets 0 : { *(.debug_str_offsets) }

    /DISCARD/ :
    {
        *(.note.GNU-stack .gnu_debuglink .gnu.lto_*)
    }
}

ASSERT(__Vectors == ORIGIN(FLASH) && ADDR(RESET) == ORIGIN(FLASH),
       "__Vectors must be at address 0: keep the table in the section RESET and RESET first in flash")
ASSERT(SIZEOF(RESET) == 268,
       "the vector table must be 67 words (268 bytes): see platform/efr32mg12p/startup/vectors.cpp")
ASSERT(SIZEOF(.data) == 0,
       "a variable with an initial value (.data) would need copying at start-up, which never runs: make it const (it stays in flash), or a local of the function that uses it, or build with the C runtime start-up (STARTUP c-runtime)")
ASSERT(SIZEOF(.bss) == 0,
       "a zero-initialised variable (.bss) would need zeroing at start-up, which never runs: mark a buffer that every use writes before reading NOINIT (noinit.hpp), make it const, or a local of the function that uses it, or build with the C runtime start-up (STARTUP c-runtime)")
ASSERT(SIZEOF(.init_array) == 0,
       "a constructor or destructor table (.init_array, .ctors, .fini_array) would need start-up code, which never runs: make the object a local of main, or build with the C runtime start-up (STARTUP c-runtime)")
ASSERT(SIZEOF(.ARM.exidx) == 0,
       "unwind tables (.ARM.exidx) in the image: compile with -fno-exceptions and without -funwind-tables; libgcc's helpers (64-bit division, soft float) carry them too: build those with the C runtime start-up (STARTUP c-runtime)")
ASSERT(SIZEOF(.got) == 0,
       "a global offset table (.got) would need filling at start-up, which never runs: build without -fPIC, -fpic or -fPIE")
ASSERT(SIZEOF(.iplt) == 0 && SIZEOF(.igot.plt) == 0,
       "an indirect function (.iplt, .igot.plt, from an ifunc attribute) would need resolving at start-up, which never runs: call a plain function")
ASSERT(SIZEOF(.rel.dyn) == 0,
       "dynamic relocations (.rel.*) would need a loader, and there is none: link a static image, without -shared or -pie")
ASSERT(__initial_sp % 8 == 0,
       "__initial_sp must be 8-byte aligned, as the procedure call standard asks: make HEAP, RAM and STACK add up to a multiple of 8")
ASSERT(__flash_end - ORIGIN(FLASH) <= __flash_budget,
       "the flash image is over its budget: see the .map file for what grew, or raise FLASH_BUDGET in efr32_add_program")
