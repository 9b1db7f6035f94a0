// epsdebug.h - the interpreter's test entry (linked into the static form
// only by the tests that use it; not exported by the library).
#ifndef QVX_EPSDEBUG_H
#define QVX_EPSDEBUG_H

#include <string>

#include "qvxfilter.h"

struct EpsRun {
    short code = 0;    // the interpreter's own code (0, 980, 1001-1025, 64 ...)
    short result = 0;  // the code as the host gets it
    std::string stack; // the operand stack at the end, bottom first
    std::string list;  // the display list at the end (see psdebug.cpp)
    std::string why;   // the first name whose execution failed, and its code
    // The graphics state at the end: "ctm=a,b,c,d,tx,ty color=BBGGRR
    // width=w dash=n font=name/size point=x,y user=x,y".
    std::string state;
};

// The reason the last conversion of the library ended with an error: the
// first name whose execution failed and its code ("" when none).
std::string EpsLastFailure(void);

// Runs `text` as a PostScript section (the option record gives Disp, may be
// null).
EpsRun EpsRunSnippet(const std::string &text, FILTEROPTION *lpOption = nullptr);

// Lowers the execution budget (0: the default).
extern "C" void QvxEpsHookSetBudget(unsigned long nOps);

#endif
