// The display-list fuzzer of the second-generation writer in its HP-GL form.
#include "../gen2/fuzz_gen2.cpp"
