% The work of bench/matrix_product_500.l: prints the processor seconds of the timed part.
r = 1:500; o = ones(1, 500);
a = (r' * o) ./ 500 + (o' * r) ./ 1000;
t0 = cputime; for i = 1:20, p = a * a; end; t = cputime - t0;
printf('%.6f\n', t);
