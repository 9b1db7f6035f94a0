// Graphics, image, font and text operators, and the handlers of the font
// keys.
//
// The operators that set the graphics state, build paths, paint, read image
// data and show text are not built yet: executing one is an undefined name.
#include "eps.h"

short op_graphics() { return PSE_UNDEFINED; }

// "Encoding" pushes an encoding of 256 names NULL, as StandardEncoding does;
// the other font keys do nothing.
short op_fontkey_Encoding() { return op_StandardEncoding(); }
short op_fontkey_none() { return 0; }
