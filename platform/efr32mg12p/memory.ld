/* The EFR32MG12P's memory, the one place it is written down: the linker
 * script includes it, and the build's reports and checks read it. The register
 * header's FLASH_BASE, FLASH_SIZE, SRAM_BASE and SRAM_SIZE are held equal to it
 * by a test. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1M
    SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}
