% The work of bench/elementwise.l: prints the processor seconds of the timed part.
x = 1:1000000;
t0 = cputime; for i = 1:10, y = x .* x + 1; end; t = cputime - t0;
printf('%.6f\n', t);
