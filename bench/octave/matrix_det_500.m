% The work of bench/matrix_det_500.l: prints the processor seconds of the timed part.
r = 1:500; o = ones(1, 500);
d = r' * o - o' * r; a = 1 ./ (d .* d + 1);
t0 = cputime; for i = 1:20, x = det(a); end; t = cputime - t0;
printf('%.6f\n', t);
