/*
 * Halves a long, truncating toward zero, so -3 gives -1.
 */
#include "LazySample.h"

long lazy_dep_half(long value)
{
    return value / 2;
}
