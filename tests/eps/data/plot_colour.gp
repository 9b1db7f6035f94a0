# A colour plot for the EPS filter's render check: lines, points, a key.
set terminal postscript eps level1 color solid size 5in,3.5in
set output ARG1
set title "sin and cos"
set xrange [-6:6]
set key top left
plot sin(x) title "sin(x)" with lines linewidth 2, cos(x) title "cos(x)" with linespoints pointtype 6, x/6 with lines
