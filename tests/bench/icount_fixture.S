/* A program of known instructions for icount's test: it forks, the parent
 * waits for the child and exits with status 3. The parent executes 13
 * instructions, the child 5 (from the return of the fork). */
    .globl _start
    .text
_start:
    mov $57, %eax           /* fork */
    syscall
    test %eax, %eax
    jz child
    mov $61, %eax           /* wait4(-1, NULL, 0, NULL) */
    mov $-1, %edi
    xor %esi, %esi
    xor %edx, %edx
    xor %r10d, %r10d
    syscall
    mov $60, %eax           /* exit(3) */
    mov $3, %edi
    syscall
child:
    mov $60, %eax           /* exit(0) */
    xor %edi, %edi
    syscall
    .section .note.GNU-stack, "", @progbits
