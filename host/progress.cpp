// The host's Disp callback: a progress bar on a terminal, and Ctrl-C.
//
// The first SIGINT only sets a flag; Disp then answers 998 so that the
// filter stops the way it defines, closes its files and returns its result.
// The handler is installed with SA_RESETHAND, so a second Ctrl-C meets the
// default action and ends the process at once.
#include "qvxconv.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qvxconv {

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

struct ProgressBar {
    bool enabled = false;
    bool drawn = false;
    const FILTEROPTION *lpOption = nullptr;
    uint16_t wStart = 0, wEnd = 0;  // the range the host asked for
    int nCells = 0;
    int nLastPercent = -1;
} g_bar;

constexpr short kStopAnswer = 998;

void WriteStderr(const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(STDERR_FILENO, s.data() + done, s.size() - done);
        if (n <= 0) return;  // nothing more to do for a bar
        done += static_cast<size_t>(n);
    }
}

// Percentage of v within the range, or -1 when there is no range to measure
// against. The host's own range is used while it is not empty, so that a
// two-phase filter that narrows the record's range for each phase still
// gives one bar from 0 to 100; else the record's current range (the "-V"
// switch may have set 0..100).
int Percent(uint16_t v)
{
    uint16_t s = g_bar.wStart, e = g_bar.wEnd;
    if (s >= e && g_bar.lpOption != nullptr) {
        s = g_bar.lpOption->start;
        e = g_bar.lpOption->end;
    }
    if (s >= e) return -1;
    if (v <= s) return 0;
    if (v >= e) return 100;
    return static_cast<int>((static_cast<uint32_t>(v - s) * 100u) / static_cast<uint32_t>(e - s));
}

void Draw(int percent)
{
    if (percent == g_bar.nLastPercent) return;
    g_bar.nLastPercent = percent;
    int filled = g_bar.nCells * percent / 100;
    std::string line = "\rqvxconv [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(g_bar.nCells - filled), '.');
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    line += tail;
    WriteStderr(line);
    g_bar.drawn = true;
}

}  // namespace

void ProgressBegin(const FILTEROPTION *lpOption)
{
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);

    g_bar = ProgressBar{};
    g_bar.lpOption = lpOption;
    g_bar.wStart = lpOption->start;
    g_bar.wEnd = lpOption->end;
    g_bar.enabled = isatty(STDERR_FILENO) == 1;
    if (g_bar.enabled) {
        int columns = 80;
        struct winsize ws = {};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns = ws.ws_col;
        // "qvxconv [" + cells + "] 100%" and one column spare.
        g_bar.nCells = columns - 16;
        if (g_bar.nCells > 50) g_bar.nCells = 50;
        if (g_bar.nCells < 10) g_bar.nCells = 10;
    }
}

short HostDisp(short nValue)
{
    if (g_interrupted) return kStopAnswer;
    if (g_bar.enabled) {
        int percent = Percent(static_cast<uint16_t>(nValue));
        if (percent >= 0) Draw(percent);
    }
    return 0;
}

void ProgressEnd()
{
    if (g_bar.drawn) {
        int width = 16 + g_bar.nCells;
        std::string clear = "\r";
        clear.append(static_cast<size_t>(width), ' ');
        clear += '\r';
        WriteStderr(clear);
    }
    g_bar = ProgressBar{};
}

bool Interrupted() { return g_interrupted != 0; }

}  // namespace qvxconv
