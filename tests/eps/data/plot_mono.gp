# A monochrome dashed plot and a surface for the EPS filter's render check.
set terminal postscript eps level1 monochrome dashed size 5in,3.5in
set output ARG1
set multiplot layout 1,2
set title "dashed"
plot [-3:3] x**2 with lines, 4-x**2 with lines, 2 with lines
set title "splot"
set isosamples 12
splot [-2:2][-2:2] exp(-(x*x+y*y)) with lines
unset multiplot
