/* Has a function of the sample library's name: a program that loads this
   library first calls this one, which a stub for the sample library's would
   silently change. */
#include "LazySample.h"

long lazy_sample_identity(long value)
{
    return -value;
}
