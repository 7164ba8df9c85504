/*
 * Takes no input and gives the same number on each call.
 */
#include "LazySample.h"

int lazy_gone_answer(void)
{
    return 42;
}
