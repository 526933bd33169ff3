# The work of bench/matrix_product_2000.l: prints the wall-clock seconds of the timed part
# (threaded OpenBLAS runs the product on every core).
import time

import numpy as np

r = np.arange(1, 2001, dtype=np.float64).reshape(1, 2000)
o = np.ones((1, 2000))
a = (r.T @ o) / 2000 + (o.T @ r) / 1000
t0 = time.perf_counter()
for i in range(1):
    p = a @ a
t = time.perf_counter() - t0
print('%.6f' % t)
