/*
 * Weighs arguments by position, formats text, fills a struct and combines its own counter with a
 * call into another library, so a lost or swapped argument shows in the result.
 */
#include "LazySample.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

int lazy_sample_counter = 7;
__thread int lazy_sample_tls = 3;

/* Loading takes a while, so threads making their first calls at once meet
   while the library is still being loaded. */
__attribute__((constructor)) static void lazySampleSlowLoad(void)
{
    struct timespec pause = { 0, 100 * 1000 * 1000 };
    nanosleep(&pause, NULL);
}

long lazy_sample_weigh8(long a, long b, long c, long d, long e, long f, long g, long h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double lazy_sample_weigh_mixed(int i0, double d0, long i1, double d1, int i2, double d2, long i3, double d3,
    double d4, double d5, double d6, double d7, double d8, double d9, long i4, long i5, long i6)
{
    const double doubles = d0 + 2 * d1 + 3 * d2 + 4 * d3 + 5 * d4 + 6 * d5 + 7 * d6 + 8 * d7 + 9 * d8 + 10 * d9;
    /* With all seventeen arguments 1, the doubles give 55 and the integers 7654321, so the result
       is 7654376. */
    const long integers = i0 + 20L * i1 + 300L * i2 + 4000L * i3 + 50000L * i4 + 600000L * i5 + 7000000L * i6;
    return doubles + (double)integers;
}

int lazy_sample_format(char* out, unsigned long size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    /* The result is the length the whole text needs, even when size cut it short. */
    const int written = vsnprintf(out, size, format, arguments);
    va_end(arguments);
    return written;
}

struct LazySampleTriple lazy_sample_triple(long x, double y)
{
    struct LazySampleTriple triple = { x, x * 2, (long)(y * 10) };
    return triple;
}

long lazy_sample_identity(long value)
{
    /* The counter's initial 7 cancels out: 5 gives lazy_dep_half(10) + 7 - 7 = 5. */
    return lazy_dep_half(2 * value) + lazy_sample_counter - 7;
}
