cmake_minimum_required(VERSION 3.25)
# cmake -DNM=... -DOBJDUMP=... -DLIBRARIES="a;b" -DOUTPUT=stubs.S -P GenerateStubs.cmake
#
# Writes one x86-64 entry point for every function the given shared libraries export. An entry jumps
# through a slot of its own; the first call finds the slot empty and goes to the common path with the
# slot and the function's name, which loads the first library (its dependencies come with it), looks
# the name up there, fills the slot and jumps on with every argument register as it was.

set(names)
set(first_soname)
foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND ${OBJDUMP} -p ${library} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
    if(NOT headers MATCHES "SONAME +([^\n ]+)")
        message(FATAL_ERROR "${library} names no SONAME")
    endif()
    if(NOT first_soname)
        set(first_soname ${CMAKE_MATCH_1})
    endif()
    execute_process(COMMAND ${NM} -D --defined-only ${library} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" lines "${symbols}")
    # Functions and indirect functions at their default version (or unversioned).
    set(function "^[0-9a-fA-F]+ [Ti] ([A-Za-z_][A-Za-z0-9_]*)(@@[A-Za-z0-9_.]+)?$")
    list(FILTER lines INCLUDE REGEX "${function}")
    list(TRANSFORM lines REPLACE "${function}" "\\1")
    list(APPEND names ${lines})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
    message(FATAL_ERROR "no functions found in ${LIBRARIES}")
endif()

# The common path: the entry pushed its slot, then its name. Save the argument registers (%rax
# carries the number of vector registers a variadic call uses), keep the stack 16-byte aligned for
# the call, and leave the stack as the caller left it before jumping on, so arguments passed on the
# stack stay in place.
set(text "/* Generated from ${LIBRARIES}; do not edit. */
    .section .note.GNU-stack,\"\",@progbits

    .section .rodata
    .globl vantrel_on_demand_library
    .hidden vantrel_on_demand_library
vantrel_on_demand_library:
    .asciz \"${first_soname}\"

    .text
    .p2align 4
    .type vantrel_on_demand_common, @function
vantrel_on_demand_common:
    .cfi_startproc
    .cfi_adjust_cfa_offset 16
")
foreach(register rdi rsi rdx rcx r8 r9 rax)
    string(APPEND text "    pushq %${register}\n    .cfi_adjust_cfa_offset 8\n")
endforeach()
string(APPEND text "    subq $128, %rsp\n    .cfi_adjust_cfa_offset 128\n")
foreach(index RANGE 7)
    math(EXPR offset "${index} * 16")
    string(APPEND text "    movdqu %xmm${index}, ${offset}(%rsp)\n")
endforeach()
string(APPEND text "    movq 184(%rsp), %rdi\n    movq 192(%rsp), %rsi\n    call vantrel_on_demand_address\n")
string(APPEND text "    movq %rax, %r11\n")
foreach(index RANGE 7)
    math(EXPR offset "${index} * 16")
    string(APPEND text "    movdqu ${offset}(%rsp), %xmm${index}\n")
endforeach()
string(APPEND text "    addq $128, %rsp\n    .cfi_adjust_cfa_offset -128\n")
foreach(register rax r9 r8 rcx rdx rsi rdi)
    string(APPEND text "    popq %${register}\n    .cfi_adjust_cfa_offset -8\n")
endforeach()
string(APPEND text "    addq $16, %rsp\n    .cfi_adjust_cfa_offset -16\n    jmpq *%r11\n    .cfi_endproc
    .size vantrel_on_demand_common, . - vantrel_on_demand_common
")

# One entry per function, its slot zero-filled (nothing to relocate) and its name beside it, each in
# sections of its own: the linker keeps only the entries a program calls.
set(entry "
    .pushsection .bss.vantrel_on_demand.\\1,\"aw\",@nobits
    .p2align 3
.Lslot_\\1: .zero 8
    .popsection
    .pushsection .rodata.vantrel_on_demand.\\1,\"a\",@progbits
.Lname_\\1: .asciz \"\\1\"
    .popsection
    .section .text.vantrel_on_demand.\\1,\"ax\",@progbits
    .p2align 4
    .globl \\1
    .hidden \\1
    .type \\1, @function
\\1:
    movq .Lslot_\\1(%rip), %r11
    testq %r11, %r11
    jz 1f
    jmpq *%r11
1:  leaq .Lslot_\\1(%rip), %r11
    pushq %r11
    leaq .Lname_\\1(%rip), %r11
    pushq %r11
    jmp vantrel_on_demand_common
    .size \\1, . - \\1
")
list(TRANSFORM names REPLACE "^(.+)$" "${entry}")
list(JOIN names "" entries)
string(APPEND text "${entries}")

file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
