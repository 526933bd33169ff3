% The work of bench/matrix_divide.l: prints the processor seconds of the timed part.
r = 1:300; o = ones(1, 300);
d = r' * o - o' * r; a = 1 ./ (d .* d + 1); b = a * o';
t0 = cputime; for i = 1:40, x = a \ b; end; t = cputime - t0;
printf('%.6f\n', t);
