// The second-generation writer in its HP-GL form.
#include "../gen2/g2cases.inc"
