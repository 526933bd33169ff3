% The work of bench/max.l: prints the processor seconds of the timed part.
x = 1:1000000;
t0 = cputime; for i = 1:10, s = max(x); end; t = cputime - t0;
printf('%.6f\n', t);
