// The second-generation writer in its plain form.
#include "g2cases.inc"
