/* The first call of a lazily bound function lands here, from the stub that
   scripts/lazy-library-stubs.py writes for it: that stub pushed the function's
   index, and above it lies the caller's return address, as at the function's
   own entry. Every register that can carry an argument (rdi, rsi, rdx, rcx,
   r8, r9, the static chain r10, al with the vector register count of a
   variadic call, xmm0-7) is kept while kivo_lazy_bind loads the library and
   fills the slot; then the real function is entered with the caller's
   registers and stack exactly as the caller left them. Vector arguments wider
   than 128 bits (ymm, zmm) are not kept: none of the lazily loaded C
   libraries takes them. */

	.section .note.GNU-stack,"",@progbits
	.text
	.p2align 4
	.globl kivo_lazy_resolve
	.hidden kivo_lazy_resolve
	.type kivo_lazy_resolve, @function
kivo_lazy_resolve:
	.cfi_startproc
	.cfi_def_cfa_offset 16
	pushq %rbp
	.cfi_def_cfa_offset 24
	.cfi_offset %rbp, -24
	movq %rsp, %rbp
	.cfi_def_cfa_register %rbp
	pushq %rdi
	pushq %rsi
	pushq %rdx
	pushq %rcx
	pushq %r8
	pushq %r9
	pushq %rax
	pushq %r10
	subq $128, %rsp
	andq $-16, %rsp
	movdqa %xmm0, 0(%rsp)
	movdqa %xmm1, 16(%rsp)
	movdqa %xmm2, 32(%rsp)
	movdqa %xmm3, 48(%rsp)
	movdqa %xmm4, 64(%rsp)
	movdqa %xmm5, 80(%rsp)
	movdqa %xmm6, 96(%rsp)
	movdqa %xmm7, 112(%rsp)
	movq 8(%rbp), %rdi
	call kivo_lazy_bind
	movq %rax, %r11
	movdqa 0(%rsp), %xmm0
	movdqa 16(%rsp), %xmm1
	movdqa 32(%rsp), %xmm2
	movdqa 48(%rsp), %xmm3
	movdqa 64(%rsp), %xmm4
	movdqa 80(%rsp), %xmm5
	movdqa 96(%rsp), %xmm6
	movdqa 112(%rsp), %xmm7
	leaq -64(%rbp), %rsp
	popq %r10
	popq %rax
	popq %r9
	popq %r8
	popq %rcx
	popq %rdx
	popq %rsi
	popq %rdi
	popq %rbp
	.cfi_def_cfa %rsp, 16
	addq $8, %rsp
	.cfi_def_cfa_offset 8
	jmp *%r11
	.cfi_endproc
	.size kivo_lazy_resolve, .-kivo_lazy_resolve
