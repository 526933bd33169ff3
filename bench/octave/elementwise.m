% The work of bench/elementwise.l: prints the seconds of the timed part.
x = 1:1000000;
tic; for i = 1:10, y = x .* x + 1; end; t = toc;
printf('%.6f\n', t);
