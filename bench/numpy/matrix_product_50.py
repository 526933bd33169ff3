# The work of bench/matrix_product_50.l: prints the wall-clock seconds of the timed part
# (threaded OpenBLAS runs the product on every core).
import time

import numpy as np

r = np.arange(1, 51, dtype=np.float64).reshape(1, 50)
o = np.ones((1, 50))
a = (r.T @ o) / 50 + (o.T @ r) / 1000
t0 = time.perf_counter()
for i in range(10000):
    p = a @ a
t = time.perf_counter() - t0
print('%.6f' % t)
