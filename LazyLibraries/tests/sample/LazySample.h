#pragma once

/* A library the tests load lazily: functions of every argument shape the
   resolver must pass on untouched, and data, which it cannot stand for. */

#ifdef __cplusplus
extern "C" {
#endif

/* Six arguments in registers and two on the stack, each weighed by its place. */
long lazy_sample_weigh8(long a, long b, long c, long d, long e, long f, long g, long h);
/* Ten doubles (eight in xmm0-7, two on the stack) among seven integers (six
   in registers, one on the stack). */
double lazy_sample_weigh_mixed(int i0, double d0, long i1, double d1, int i2, double d2, long i3, double d3,
    double d4, double d5, double d6, double d7, double d8, double d9, long i4, long i5, long i6);
/* A variadic function: snprintf into `out`. */
int lazy_sample_format(char* out, unsigned long size, const char* format, ...);
/* Returned through memory the caller passes in rdi. */
struct LazySampleTriple {
    long a, b, c;
};
struct LazySampleTriple lazy_sample_triple(long x, double y);
long lazy_sample_identity(long value);

extern int lazy_sample_counter;
extern __thread int lazy_sample_tls;

/* In liblazydep, which the sample library loads itself. */
long lazy_dep_half(long value);

/* In liblazygone, whose file is absent under its recorded name. */
int lazy_gone_answer(void);

#ifdef __cplusplus
}
#endif
