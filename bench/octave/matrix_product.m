% The work of bench/matrix_product.l: prints the seconds of the timed part.
r = 1:300; o = ones(1, 300);
a = (r' * o) ./ 300 + (o' * r) ./ 1000;
tic; for i = 1:40, p = a * a; end; t = toc;
printf('%.6f\n', t);
