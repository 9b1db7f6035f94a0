// The test entry of the interpreter: runs a snippet of PostScript through the
// main loop and describes the operand stack it leaves, one entry a line from
// the bottom: "<type> <attribute> <value or text>".
#include <cstdio>
#include <cstring>
#include <string>

#include "eps.h"
#include "epsdebug.h"

namespace {

const char *TypeName(SHORT t)
{
    switch (t) {
    case PS_NULL: return "null";
    case PS_INTEGER: return "int";
    case PS_BOOLEAN: return "bool";
    case PS_REAL: return "real";
    case PS_ARRAY: return "array";
    case PS_PROC: return "proc";
    case PS_STRING: return "string";
    case PS_NAME: return "name";
    case PS_MATRIX: return "matrix";
    case PS_FONT: return "font";
    case PS_HEXTEXT: return "hex";
    case PS_HEXDATA: return "hexdata";
    case PS_MARK: return "mark";
    case PS_SAVE: return "save";
    case PS_DICT: return "dict";
    default: return "?";
    }
}

void DumpStack(void *ctx)
{
    auto *out = static_cast<std::string *>(ctx);
    out->clear();
    for (SHORT i = 0; i <= ps.top; i++) {
        const PSOBJECT &o = ps.stack[i];
        char line[64];
        std::snprintf(line, sizeof line, "%s %d ", TypeName(o.type), o.attribute);
        *out += line;
        if (o.type == PS_REAL) {
            std::snprintf(line, sizeof line, "%.9g", static_cast<double>(o.f));
            *out += line;
        } else if (o.type == PS_DICT) {
            std::snprintf(line, sizeof line, "%u", static_cast<unsigned>(DictCount(o.h)));
            *out += line;
        } else if (PsHoldsBlock(o.type)) {
            *out += PsText(o.h);
        } else {
            *out += std::to_string(o.l);
        }
        *out += '\n';
    }
}

}  // namespace

EpsRun EpsRunSnippet(const std::string &text, FILTEROPTION *lpOption)
{
    EpsRun run;
    lpEPSOption = lpOption;
    run.result = InterpretSnippet(text.data(), text.size(), &run.code, DumpStack, &run.stack);
    lpEPSOption = nullptr;
    return run;
}
