/* Layout of a program with the C runtime start-up (startup/c_runtime.cpp):
 * flash holds the vector table, code, constants, the constructor tables and
 * the initial values of .data; RAM holds, from its start, .data, .bss and
 * .noinit (neither loaded nor zeroed), then the heap up to the stack's area
 * at the top of RAM.
 *
 *     end, _end, __heap_start   the heap's first byte (_sbrk starts here)
 *     __heap_end, __stack_limit the heap's end, the stack's lowest byte
 *     __initial_sp              the top of RAM, vector word 0
 *
 * Every section the toolchain and the C library emit is placed or discarded
 * here by name (the build links with --orphan-handling=error).
 *
 * From the build, per image (defaults: all of flash, 8 KB of stack):
 *     -Wl,--defsym=__flash_budget=<bytes> -Wl,--defsym=__stack_size=<bytes>
 */
ENTRY(Reset_Handler)

INCLUDE memory.ld

PROVIDE(__flash_budget = LENGTH(FLASH));
PROVIDE(__stack_size = 8192);

SECTIONS
{
    RESET ORIGIN(FLASH) :
    {
        KEEP(*(RESET))
    } > FLASH

    .text :
    {
        KEEP(*(.text.Reset_Handler))
        *(.text .text.*)
        /* The C library's own start and end hooks: empty here, since this
         * start-up runs the tables itself, but some objects still carry them. */
        KEEP(*(.init))
        KEEP(*(.fini))
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } > FLASH

    .rodata :
    {
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    /* Unwind tables: the C library and libgcc carry them even when the
     * program is built without exceptions; they are only read, never run. */
    .ARM.extab :
    {
        *(.ARM.extab* .gnu.linkonce.armextab.*)
    } > FLASH

    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > FLASH

    /* Run by Reset_Handler in this order, before main. */
    .preinit_array :
    {
        . = ALIGN(4);
        __preinit_array_start = .;
        KEEP(*(.preinit_array .preinit_array.*))
        __preinit_array_end = .;
    } > FLASH

    .init_array :
    {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    } > FLASH

    /* main never returns to run these; kept for the C library, which names them. */
    .fini_array :
    {
        . = ALIGN(4);
        __fini_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*) SORT_BY_INIT_PRIORITY(.dtors.*)))
        KEEP(*(.fini_array .dtors))
        __fini_array_end = .;
    } > FLASH

    /* Initial values in flash, copied to RAM word by word at reset. */
    .data : ALIGN(4)
    {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > SRAM AT > FLASH
    __data_load = LOADADDR(.data);
    __flash_end = LOADADDR(.data) + SIZEOF(.data);

    /* Zeroed word by word at reset. */
    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        __bss_start__ = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
        __bss_end__ = .;
    } > SRAM

    /* Neither loaded nor zeroed (noinit.hpp): it keeps what RAM held. */
    .noinit (NOLOAD) :
    {
        *(.noinit .noinit.*)
        . = ALIGN(8);
    } > SRAM

    /* Everything between the variables and the stack's area. */
    HEAP (NOLOAD) :
    {
        end = .;
        _end = .;
        __heap_start = .;
        . = ORIGIN(SRAM) + LENGTH(SRAM) - __stack_size;
        __heap_end = .;
    } > SRAM

    STACK (NOLOAD) :
    {
        __stack_limit = .;
        . += __stack_size;
        __initial_sp = .;
    } > SRAM

    /* Refused below: thread-local storage, which has no threads to belong
     * to, and the tables of position-independent code and indirect
     * functions, which a loader would have to fill. */
    .tdata : { *(.tdata .tdata.*) } > SRAM
    .tbss (NOLOAD) : { *(.tbss .tbss.*) } > SRAM
    .got : { *(.got .got.* .got.plt) } > SRAM
    .iplt : { *(.iplt) } > FLASH
    .igot.plt : { *(.igot.plt) } > SRAM
    .rel.dyn : { *(.rel.* .rela.*) } > FLASH

    /* Not loaded: debug information for the debugger, and the tools' notes. */
    .comment 0 : { *(.comment) }
    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
    .stab 0 : { *(.stab) }
    .stabstr 0 : { *(.stabstr) }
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
ASSERT(SIZEOF(.tdata) == 0 && SIZEOF(.tbss) == 0,
       "a thread-local variable (.tdata, .tbss, thread_local) has no thread to belong to: make it an ordinary variable")
ASSERT(SIZEOF(.got) == 0,
       "a global offset table (.got) would need filling at start-up, which does not: build without -fPIC, -fpic or -fPIE")
ASSERT(SIZEOF(.iplt) == 0 && SIZEOF(.igot.plt) == 0,
       "an indirect function (.iplt, .igot.plt, from an ifunc attribute) would need resolving at start-up, which does not: call a plain function")
ASSERT(SIZEOF(.rel.dyn) == 0,
       "dynamic relocations (.rel.*) would need a loader, and there is none: link a static image, without -shared or -pie")
ASSERT(__stack_size >= 1024 && __stack_size % 8 == 0,
       "the stack must be at least 1024 bytes and a multiple of 8, as the procedure call standard asks: see STACK_SIZE in efr32_add_program")
ASSERT(end <= __stack_limit,
       "RAM is full: the variables (.data, .bss, .noinit) and the stack do not fit together: see the .map file for what grew, or lower STACK_SIZE")
ASSERT(__initial_sp % 8 == 0,
       "__initial_sp must be 8-byte aligned, as the procedure call standard asks")
ASSERT(__flash_end - ORIGIN(FLASH) <= __flash_budget,
       "the flash image is over its budget: see the .map file for what grew, or raise FLASH_BUDGET in efr32_add_program")
