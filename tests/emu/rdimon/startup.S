/* The client's own start-up: a vector table, .data copied from flash, then
 * the C runtime's _start (which clears .bss, asks the debugger for the heap
 * and stack, opens the console and calls main). */
    .syntax unified
    .cpu cortex-m4
    .thumb

    .section .vectors, "a"
    .word __stack
    .word Reset_Handler
    .rept 14
    .word Fault_Handler
    .endr

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    ldr r0, =__data_load
    ldr r1, =__data_start
    ldr r2, =__data_end
1:  cmp r1, r2
    bhs 2f
    ldr r3, [r0], #4
    str r3, [r1], #4
    b 1b
2:  b _start

    .thumb_func
Fault_Handler:
    b .
