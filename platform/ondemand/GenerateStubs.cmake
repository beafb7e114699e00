# cmake -DNM=... -DOBJDUMP=... -DLIBRARIES="a;b" -DOUTPUT=stubs.S -P GenerateStubs.cmake
#
# Writes one x86-64 entry point for every function the given shared libraries export. An entry jumps
# through its slot in a table; the first call finds the slot empty and goes to the common path, which
# loads the first library (its dependencies come with it), looks the name up there, fills the slot and
# jumps on with every argument register as it was.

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
    foreach(line IN LISTS lines)
        # Functions and indirect functions at their default version (or unversioned).
        if(line MATCHES "^[0-9a-fA-F]+ [Ti] ([A-Za-z_][A-Za-z0-9_]*)(@@[A-Za-z0-9_.]+)?$")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
    message(FATAL_ERROR "no functions found in ${LIBRARIES}")
endif()

# One exported, hidden data symbol of the given section.
function(append_symbol section alignment symbol body)
    string(APPEND text "    .section ${section}\n    .globl ${symbol}\n    .hidden ${symbol}\n")
    string(APPEND text "    .p2align ${alignment}\n${symbol}:\n${body}")
    set(text "${text}" PARENT_SCOPE)
endfunction()

set(text "/* Generated from ${LIBRARIES}; do not edit. */\n    .section .note.GNU-stack,\"\",@progbits\n")
append_symbol(.rodata 0 vantrel_on_demand_library "    .asciz \"${first_soname}\"\n")
append_symbol(.rodata 3 vantrel_on_demand_count "    .quad ${count}\n")
# Name offsets from the start of the name block: assembler constants, so nothing here needs relocating.
set(offsets)
set(strings)
set(index 0)
foreach(name IN LISTS names)
    string(APPEND offsets "    .long .Lname${index} - vantrel_on_demand_names\n")
    string(APPEND strings ".Lname${index}: .asciz \"${name}\"\n")
    math(EXPR index "${index} + 1")
endforeach()
append_symbol(.rodata 2 vantrel_on_demand_name_offsets "${offsets}")
append_symbol(.rodata 0 vantrel_on_demand_names "${strings}")
math(EXPR table_bytes "${count} * 8")
append_symbol(.bss 3 vantrel_on_demand_addresses "    .zero ${table_bytes}\n")

# The common path: the entry pushed its index. Save the argument registers (%rax carries the number of
# vector registers a variadic call uses), keep the stack 16-byte aligned for the call, and leave the
# stack as the caller left it before jumping on, so arguments passed on the stack stay in place.
string(APPEND text [=[

    .text
    .p2align 4
    .type vantrel_on_demand_common, @function
vantrel_on_demand_common:
    .cfi_startproc
    .cfi_adjust_cfa_offset 8
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    pushq %rcx
    .cfi_adjust_cfa_offset 8
    pushq %r8
    .cfi_adjust_cfa_offset 8
    pushq %r9
    .cfi_adjust_cfa_offset 8
    pushq %rax
    .cfi_adjust_cfa_offset 8
    subq $136, %rsp
    .cfi_adjust_cfa_offset 136
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq 192(%rsp), %rdi
    call vantrel_on_demand_address
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    .cfi_adjust_cfa_offset -136
    popq %rax
    .cfi_adjust_cfa_offset -8
    popq %r9
    .cfi_adjust_cfa_offset -8
    popq %r8
    .cfi_adjust_cfa_offset -8
    popq %rcx
    .cfi_adjust_cfa_offset -8
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    jmpq *%r11
    .cfi_endproc
    .size vantrel_on_demand_common, . - vantrel_on_demand_common
]=])

set(index 0)
foreach(name IN LISTS names)
    math(EXPR offset "${index} * 8")
    string(APPEND text "
    .p2align 4
    .globl ${name}
    .hidden ${name}
    .type ${name}, @function
${name}:
    movq vantrel_on_demand_addresses+${offset}(%rip), %r11
    testq %r11, %r11
    jz 1f
    jmpq *%r11
1:  pushq $${index}
    jmp vantrel_on_demand_common
    .size ${name}, . - ${name}
")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
