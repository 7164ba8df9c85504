/* Takes lazy_sample_identity from liblazyshadow, loaded before the sample
   library: the stub generator must refuse to stand in for it. */
#include "LazySample.h"

int main(void)
{
    return (int)(lazy_sample_identity(1) + lazy_sample_weigh8(1, 1, 1, 1, 1, 1, 1, 1));
}
