% The work of bench/matrix_product_50.l: prints the processor seconds of the timed part.
r = 1:50; o = ones(1, 50);
a = (r' * o) ./ 50 + (o' * r) ./ 1000;
t0 = cputime; for i = 1:10000, p = a * a; end; t = cputime - t0;
printf('%.6f\n', t);
