% The work of bench/matrix_rank.l: prints the processor seconds of the timed part.
r = 1:300; o = ones(1, 300);
d = r' * o - o' * r; a = 1 ./ (d .* d + 1);
t0 = cputime; for i = 1:40, x = rank(a); end; t = cputime - t0;
printf('%.6f\n', t);
