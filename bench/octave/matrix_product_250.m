% The work of bench/matrix_product_250.l: prints the processor seconds of the timed part.
r = 1:250; o = ones(1, 250);
a = (r' * o) ./ 250 + (o' * r) ./ 1000;
t0 = cputime; for i = 1:40, p = a * a; end; t = cputime - t0;
printf('%.6f\n', t);
