# The work of bench/compare.l: prints the processor seconds of the timed part.
import time

import numpy as np

x = np.sin(np.arange(1, 1000001, dtype=np.float64))
t0 = time.process_time()
for i in range(10):
    y = x > 0
t = time.process_time() - t0
print('%.6f' % t)
