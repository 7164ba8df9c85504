/* Uses data of the sample library: the stub generator must refuse to load
   that library lazily for this program. */
#include "LazySample.h"

int main(void)
{
    return lazy_sample_counter + lazy_sample_tls + (int)lazy_sample_identity(0);
}
