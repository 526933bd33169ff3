# The work of bench/sqrt.l: prints the processor seconds of the timed part.
import time

import numpy as np

x = np.arange(1, 1000001, dtype=np.float64)
t0 = time.process_time()
for i in range(10):
    y = np.sqrt(x)
t = time.process_time() - t0
print('%.6f' % t)
