#!/bin/sh
# The blackbox of param.txt. qarno runs it with the name of a file that holds
# one point per line, "x1 x2"; it prints one line per point, in their order,
# with the values that BB_OUTPUT_TYPE lists: the objective f, then the
# constraint c (the point is feasible when c <= 0). An exit status other than
# 0 would fail every point of the file. Numbers are read and written with a
# point whatever the user's locale (one with decimal commas would make awk
# print 15,25, which is no number, and read 1.5 as 1): the C locale.
LC_ALL=C awk '{
    x1 = $1; x2 = $2
    f = (x1 - 3) ^ 2 + (x2 - 2.5) ^ 2
    c = x1 + x2 - 5
    print f, c
}' "$1"
