// Linked by scripts/lazy-link.py (LazyLinkedUser) and by the program's stub
// step (LazyDataProgram) with the three sample libraries named lazy. It reads
// the sample library's data, so that one must stay linked as usual, and with
// it the library it loads itself, whose function it also calls; it calls the
// absent library's function only when given an argument, through a stub (its
// file is missing under its SONAME).
#include "LazySample.h"

int main(int argc, char**)
{
    if (argc > 1)
        return lazy_gone_answer();
    return lazy_sample_counter == 7 && lazy_sample_identity(5) == 5 && lazy_dep_half(8) == 4 ? 0 : 1;
}
