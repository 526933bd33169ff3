% The work of bench/matrix_product_100.l: prints the processor seconds of the timed part.
r = 1:100; o = ones(1, 100);
a = (r' * o) ./ 100 + (o' * r) ./ 1000;
t0 = cputime; for i = 1:2000, p = a * a; end; t = cputime - t0;
printf('%.6f\n', t);
