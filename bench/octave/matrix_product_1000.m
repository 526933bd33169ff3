% The work of bench/matrix_product_1000.l: prints the processor seconds of the timed part.
r = 1:1000; o = ones(1, 1000);
a = (r' * o) ./ 1000 + (o' * r) ./ 1000;
t0 = cputime; for i = 1:4, p = a * a; end; t = cputime - t0;
printf('%.6f\n', t);
