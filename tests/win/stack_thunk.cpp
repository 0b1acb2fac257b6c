// SPDX-License-Identifier: MIT
#include "stack_thunk.h"

extern "C" {
int32_t g_thunk_stack_delta = 0;
}

#if DIAMOND_HAS_STACK_THUNK
// Arguments: function at 8(%ebp), first at 12, second at 16, misalign at 20.
// The stack is aligned to 16, lowered by the misalignment, and the two pushed
// arguments leave %esp at (16-aligned - misalign) on the call. %esi keeps the
// pre-call stack pointer so the callee's pops can be measured.
__asm__(
    ".text\n"
    ".globl _CallWithStackOffset\n"
    "_CallWithStackOffset:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  andl $-16, %esp\n"
    "  subl $8, %esp\n"
    "  subl 20(%ebp), %esp\n"
    "  pushl 16(%ebp)\n"
    "  pushl 12(%ebp)\n"
    "  movl %esp, %esi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %esi, %ecx\n"
    "  movl %ecx, _g_thunk_stack_delta\n"
    "  leal -4(%ebp), %esp\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");
#endif
